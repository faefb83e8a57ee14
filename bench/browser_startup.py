#!/usr/bin/env python3
"""Start-up benchmark of the policy browser `Sevanto`, as whole processes under a private Xvfb, runs interleaved:

  accepted   the flag file holds the published sequence number: the browser decides and ends (the common case)
  shown      the policy is due: from the start until "I Accept" is enabled on a local page (then accepted)
  bare-app   a program that constructs a QApplication and ends (reference)
  no-app     a Qt Widgets program that reads a file and ends before any application object exists (reference)
  core-file  a Qt Core program that reads a file and ends (reference: the floor of a decision made with Qt Core)

Reports median and spread of wall time and the peak resident memory of the process itself (the web engine's helper
processes of "shown" are not counted). Needs a build folder (cmake --build BUILD --target Sevanto SevantoPolicyWindow SevantoWebView
sevantoprobe); the probe plugin of the end-to-end tests tells when the buttons are enabled.

  python3 bench/browser_startup.py [--build BUILD] [--runs 20] [--shown-runs 5]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from sevanto_e2e import start_private_display  # noqa: E402


def timed_run(argv, env=None, cwd=None):
    """Wall seconds and peak RSS (KB) of one whole process."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, usage.ru_maxrss, process.returncode


def probe_ask(path, command):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        s.connect(path)
        s.sendall(command.encode() + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        return data.decode().strip()


def shown_run(program, env, workdir):
    """Seconds from the start until AcceptBtn is enabled; then presses it (through the probe) and reaps the process."""
    probe = os.path.join(workdir, "probe.sock")
    full = dict(env, QT_PLUGIN_PATH=env["SEVANTO_PROBE_PLUGINS"], QT_QPA_GENERIC_PLUGINS="sevantoprobe",
                SEVANTO_PROBE_SOCKET=probe)
    start = time.perf_counter()
    process = subprocess.Popen([program], env=full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    enabled_at = None
    deadline = start + 60
    while time.perf_counter() < deadline:
        try:
            if probe_ask(probe, "enabled AcceptBtn") == "1":
                enabled_at = time.perf_counter() - start
                probe_ask(probe, "click AcceptBtn")
                break
        except OSError:
            pass
        time.sleep(0.005)
    if enabled_at is None:
        process.kill()
    _, status, usage = os.wait4(process.pid, 0)
    return enabled_at, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def summary(name, times, memory):
    times = [t * 1000 for t in times if t is not None]
    if not times:
        return "%-10s no successful run" % name
    q = statistics.quantiles(times, n=4) if len(times) > 1 else [times[0]] * 3
    return "%-10s runs %3d  median %8.1f ms  (quartiles %.1f .. %.1f)  peak RSS median %7.1f MB" % (
        name, len(times), statistics.median(times), q[0], q[2], statistics.median(memory) / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--shown-runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="sevanto-bench-")
    stop_display = start_private_display()
    try:
        bare = os.path.join(work, "browser_bare_app")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], check=True, capture_output=True,
                               text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-fPIC", os.path.join(HERE, "browser_bare_app.cpp"), "-o", bare, *flags],
                       check=True)
        core = os.path.join(work, "browser_core_file")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Core"], check=True, capture_output=True,
                               text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-fPIC", "-DCORE_ONLY", os.path.join(HERE, "browser_bare_app.cpp"), "-o", core,
                        *flags], check=True)

        app = os.path.join(work, "app")
        os.makedirs(app)
        shutil.copy2(os.path.join(build, "browser", "Sevanto"), app)
        shutil.copy2(os.path.join(build, "browser", "SevantoPolicyWindow"), app)
        shutil.copy2(os.path.join(build, "browser", "libSevantoWebView.so"), app)
        db = os.path.join(work, "Sevanto.db")
        subprocess.run(["bash", os.path.join(SOURCE, "scripts", "create-sqlite-db.sh"), db], check=True)
        page = os.path.join(work, "policy.html")
        with open(page, "w") as f:
            f.write("<html><body><h1>Policy</h1><p>Text.</p></body></html>")
        flag = os.path.join(work, "SevantoSeqNum.ini")
        with open(os.path.join(app, "Sevanto.ini"), "w") as f:
            f.write("[Sevanto]\nPolicyNumber=B-1\nTitle=Bench\nURL=%s\nSeqNum=3\n[SevantoControl]\n"
                    "DatabaseServer=%s\nADOConnectionProvider=SQLite\nSeqNumFlagFile=%s\n" % (page, db, flag))

        env = dict(os.environ, QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage",
                   SEVANTO_PROBE_PLUGINS=os.path.join(build, "tests", "e2e", "plugins"))
        env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1" if os.geteuid() == 0 else "0")
        if not env.get("XDG_RUNTIME_DIR"):
            env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="sevanto-bench-xdg-")
        program = os.path.join(app, "Sevanto")

        # The first shown run also writes the flag file that the accepted runs need.
        results = {"accepted": ([], []), "shown": ([], []), "bare-app": ([], []), "no-app": ([], []),
                   "core-file": ([], [])}
        t, m, code = shown_run(program, env, work)
        if t is None or code != 0 or not os.path.exists(flag):
            sys.exit("the browser did not show the policy and accept it (code %s)" % code)
        accepted_flag = open(flag).read()

        load_at_start = os.getloadavg()[0]
        for i in range(args.runs):
            with open(flag, "w") as f:
                f.write(accepted_flag)
            for name, argv in (("accepted", [program]), ("bare-app", [bare, "app"]),
                               ("no-app", [bare, "none", os.path.join(app, "Sevanto.ini")]),
                               ("core-file", [core, "none", os.path.join(app, "Sevanto.ini")])):
                t, m, code = timed_run(argv, env)
                if name == "accepted" and code != 0:
                    sys.exit("the accepted path ended with %s" % code)
                results[name][0].append(t)
                results[name][1].append(m)
            if i < args.shown_runs:
                os.remove(flag)
                t, m, code = shown_run(program, env, work)
                results["shown"][0].append(t)
                results["shown"][1].append(m)

        print("Sevanto start-up, %d interleaved runs (%d of the shown path), load average %.1f at the start, %.1f at "
              "the end" % (args.runs, args.shown_runs, load_at_start, os.getloadavg()[0]))
        for name in ("accepted", "core-file", "no-app", "bare-app", "shown"):
            print(summary(name, *results[name]))
        bare_app = statistics.median(results["bare-app"][0])
        for name in ("accepted", "core-file", "no-app"):
            print("%s / bare-app = %.3f%s" % (name, statistics.median(results[name][0]) / bare_app,
                                             " (target at most 0.3)" if name == "accepted" else ""))
    finally:
        stop_display()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
