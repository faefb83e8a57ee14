#!/usr/bin/env python3
"""Start-up benchmark of the administration console `SevantoAdmin`, as whole processes under a private X server,
runs interleaved with a reference in the same run:

  console      SevantoAdmin in a program folder of its own with a Sevanto.ini, until its password prompt is on screen
  bare-dialog  a bare QApplication showing a small dialog like the prompt (reference, bench/console_bare_dialog.cpp)

For each run: the time from the start until a window titled "Sevanto Admin" is viewable, the CPU time the process
used (less disturbed than wall time when the machine is busy), and its resident memory a moment later (the prompt
waiting for its password). Prints medians and the ratios console / bare-dialog. Needs a build folder (cmake --build BUILD --target SevantoAdmin).

  python3 bench/console_startup.py [--build BUILD] [--runs 20] [--settle-ms 300]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from sevanto_e2e import start_private_display  # noqa: E402

TITLE = "Sevanto Admin"


def build_helpers(work):
    waiter = os.path.join(work, "window_wait")
    subprocess.run(["cc", "-O2", os.path.join(HERE, "window_wait.c"), "-o", waiter, "-lX11"], check=True)
    bare = os.path.join(work, "console_bare_dialog")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["g++", "-O2", "-fPIC", os.path.join(HERE, "console_bare_dialog.cpp"), "-o", bare, *flags],
                   check=True)
    return waiter, bare


def run_to_window(waiter, settle_ms, argv, env):
    """(ms until the window is viewable, resident MB after the settle, CPU ms)."""
    out = subprocess.run([waiter, TITLE, str(settle_ms), *argv], env=env, capture_output=True, text=True).stdout
    fields = out.split()
    if len(fields) != 4:
        sys.exit("%s: no window titled %r (%s)" % (argv[0], TITLE, out.strip() or "no output"))
    return float(fields[0]), int(fields[1]) / 1024, float(fields[3])


def quartiles(values):
    return statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--settle-ms", type=int, default=300)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="sevanto-console-bench-")
    stop_display = start_private_display()
    try:
        waiter, bare = build_helpers(work)
        app = os.path.join(work, "app")
        os.makedirs(app)
        shutil.copy2(os.path.join(build, "admin", "SevantoAdmin"), app)
        module = os.path.join(build, "admin", "libSevantoWebView.so")
        if os.path.exists(module):
            shutil.copy2(module, app)  # as installed; the prompt must not load it
        # A settings file, so that the prompt is the first window (a first run warns before it).
        with open(os.path.join(app, "Sevanto.ini"), "w") as f:
            f.write("[Sevanto]\nSeqNum=1\n[SevantoControl]\nDatabaseServer=bench\n")

        env = dict(os.environ)
        if not env.get("XDG_RUNTIME_DIR"):
            env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="sevanto-bench-xdg-")
        os.chmod(env["XDG_RUNTIME_DIR"], 0o700)

        runs = {"console": ([], [], []), "bare-dialog": ([], [], [])}
        for _ in range(args.runs):
            for name, argv in (("console", [os.path.join(app, "SevantoAdmin")]), ("bare-dialog", [bare])):
                for values, value in zip(runs[name], run_to_window(waiter, args.settle_ms, argv, env)):
                    values.append(value)

        print("SevantoAdmin to its password prompt, %d interleaved runs, load average %.1f" % (
            args.runs, os.getloadavg()[0]))
        for name, (times, memory, cpu) in runs.items():
            q = quartiles(times)
            print("%-12s median %7.1f ms (quartiles %.1f .. %.1f), CPU %6.1f ms, resident at the prompt %6.1f MB" % (
                name, statistics.median(times), q[0], q[2], statistics.median(cpu), statistics.median(memory)))

        def ratio(index):
            return statistics.median(runs["console"][index]) / statistics.median(runs["bare-dialog"][index])
        print("start to the prompt: console / bare-dialog = %.2f (target at most 2); CPU time %.2f" % (
            ratio(0), ratio(2)))
        print("resident at the prompt: console / bare-dialog = %.2f (target at most 2)" % ratio(1))
    finally:
        stop_display()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
