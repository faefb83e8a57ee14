"""Support for the end-to-end tests: runs the built programs in the X server of the test run, finds their components
through the test probe (tests/e2e/probe) and clicks and types there with xdotool, as a user would."""
import atexit
import os
import pwd
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BINARY_DIR = os.environ.get("SEVANTO_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE_DIR = os.environ.get("SEVANTO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PLUGIN_PATH = os.environ.get("SEVANTO_PROBE_PLUGIN_PATH", os.path.join(BINARY_DIR, "tests", "e2e", "plugins"))


class Failure(AssertionError):
    pass


# The exit code of a test that could not run here; CTest reports it as skipped (SKIP_RETURN_CODE).
SKIP_EXIT_CODE = 77


def skip(reason):
    """Ends a test that cannot run here. Where the test run must run everything (SEVANTO_TEST_NO_SKIP set, as in
    CI), that is a failure instead."""
    if os.environ.get("SEVANTO_TEST_NO_SKIP"):
        print("FAILED: not run, and this test run allows no skip: " + reason)
        sys.exit(1)
    print("SKIPPED: " + reason)
    sys.exit(SKIP_EXIT_CODE)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout=30.0, what="condition", interval=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=False, capture_output=True, text=True).stdout


def click_at(x, y):
    """Moves the pointer to (x, y) and clicks there. xdotool's --sync waits for the pointer to move, which it
    never does when it is there already: it first leaves such a place."""
    location = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").split())
    if (location.get("X"), location.get("Y")) == (str(x), str(y)):
        xdotool("mousemove", "--sync", str(x + 1 if x == 0 else x - 1), str(y))
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("click", "1")


def screen_brightness(x, y, w, h):
    """The mean brightness (0 black to 1 white) of a rectangle of the screen as it is shown."""
    out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-format", "%[fx:mean]",
                          "info:"], capture_output=True, text=True).stdout
    try:
        return float(out)
    except ValueError:
        return 0.0


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False, capture_output=True)


def _wm_owns_screen(display):
    """True once a window manager following the desktop standards has taken the screen: the root window names its
    check window, and that window names itself."""
    def supporting(window):
        out = subprocess.run(["xprop", "-display", display, *(["-id", window] if window else ["-root"]),
                              "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        return match.group(1) if match else None
    check_window = supporting(None)
    return check_window is not None and supporting(check_window) == check_window


def start_window_manager(display, attempts=3):
    """Starts openbox on display and waits until it owns the screen. Returns its process. An openbox that ends at
    its start (seen once on a loaded machine, with nothing said) is started again a few times."""
    args = ["openbox", "--sm-disable"]
    # The packaged configuration, as a user's desktop has it, whatever the account running the tests has made.
    if os.path.exists("/etc/xdg/openbox/rc.xml"):
        args += ["--config-file", "/etc/xdg/openbox/rc.xml"]
    for attempt in range(attempts):
        with tempfile.TemporaryFile("w+") as messages:
            wm = subprocess.Popen(args, env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=messages)
            try:
                wait_until(lambda: wm.poll() is not None or _wm_owns_screen(display), 30, "openbox to own the screen",
                           interval=0.02)
            except Failure:
                wm.kill()
                raise
            if wm.poll() is None:
                return wm
            messages.seek(0)
            failure = "openbox ended at its start on %s (code %s): %s" % (display, wm.poll(), messages.read())
            print(failure, file=sys.stderr)
            time.sleep(0.5)
    raise Failure(failure)


def start_private_display(window_manager=True, size="1280x1024"):
    """Starts Xvfb (24 bits, size "WxH") on a display number of its own choice, with openbox on it (or bare, without
    a window manager), and points DISPLAY at it. Returns a stop()."""
    read_end, write_end = os.pipe()
    # Xvfb takes the first free display number and writes it to the pipe once clients can connect.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        raise Failure("Xvfb did not start (code %s)" % xvfb.wait())
    display = ":" + number
    wm = None
    try:
        if window_manager:
            wm = start_window_manager(display)
    except Failure:
        xvfb.kill()
        raise
    os.environ["DISPLAY"] = display
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="sevanto-xdg-")
    os.chmod(os.environ["XDG_RUNTIME_DIR"], 0o700)

    def stop():
        for p in (wm, xvfb):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
    return stop


def install_programs(folder):
    """Copies both programs (the browser's policy window program, the web view module and the help files too) into
    folder."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(os.path.join(BINARY_DIR, "admin", "SevantoAdmin"), folder)
    shutil.copy2(os.path.join(BINARY_DIR, "browser", "Sevanto"), folder)
    shutil.copy2(os.path.join(BINARY_DIR, "browser", "SevantoPolicyWindow"), folder)
    module = os.path.join(BINARY_DIR, "browser", "libSevantoWebView.so")
    if os.path.exists(module):
        shutil.copy2(module, folder)
    for name in ("SevantoHelp.qch", "SevantoHelp.qhc"):
        p = os.path.join(BINARY_DIR, "admin", name)
        if os.path.exists(p):
            shutil.copy2(p, folder)


def create_sqlite_db(path):
    subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "create-sqlite-db.sh"), path], check=True)


def pg_settings(text=None):
    """A test PostgreSQL server as a dict of its "key=value" words: the one that scripts/test.sh started
    (SEVANTO_TEST_PG), or the one text names; None when there is none."""
    if text is None:
        text = os.environ.get("SEVANTO_TEST_PG")
    if not text:
        return None
    return dict(part.split("=", 1) for part in text.split())


_started = []


@atexit.register
def _end_leftovers():
    """A failed test must not leave its programs running on the test run's screen."""
    for program in _started:
        program.kill()


class Program:
    """One run of a built program with the probe loaded."""

    def __init__(self, path, env=None, args=(), workdir=None, output=None):
        """output: a file that takes what the program prints (by default it is thrown away)."""
        self.name = os.path.basename(path)
        self.socket_path = tempfile.mktemp(prefix="sevanto-probe-")
        full_env = dict(os.environ)
        full_env.update({
            "QT_PLUGIN_PATH": PLUGIN_PATH,
            "QT_QPA_GENERIC_PLUGINS": "sevantoprobe",
            "SEVANTO_PROBE_SOCKET": self.socket_path,
            "QT_QPA_PLATFORM": "xcb",
        })
        full_env.update(env or {})
        # Under display scaling the probe tells places in the toolkit's units, the screen has that many times more
        # pixels.
        self.scale = float(full_env.get("QT_SCALE_FACTOR") or 1)
        self.process = subprocess.Popen([path, *args], env=full_env, cwd=workdir or os.path.dirname(path),
                                        stdout=output or subprocess.DEVNULL, stderr=subprocess.STDOUT)
        _started.append(self)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(self.name + " did not end within %s s" % timeout)

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()

    def ask(self, command, timeout=30.0):
        """Sends one probe command; waits until the program's probe answers."""
        end = time.monotonic() + timeout
        while True:
            check(self.running() or os.path.exists(self.socket_path), self.name + " ended (code %s) before answering %r"
                  % (self.process.poll(), command))
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.settimeout(10)
                    s.connect(self.socket_path)
                    s.sendall(command.encode() + b"\n")
                    data = b""
                    while not data.endswith(b"\n"):
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    return data.decode().rstrip("\n").replace("\\n", "\n").replace("\\\\", "\\")
            except OSError:
                if time.monotonic() > end or not self.running():
                    state = "running" if self.running() else "ended with code %s" % self.process.poll()
                    raise Failure("%s (%s): no probe answer to %r" % (self.name, state, command))
                time.sleep(0.1)

    def geometry(self, name):
        answer = self.ask("geom " + name)
        check(answer != "missing", "%s: no component %s" % (self.name, name))
        x, y, w, h, usable = (int(v) for v in answer.split())
        return x, y, w, h, usable == 1

    def wait_usable(self, name, timeout=30):
        # A program still starting on a busy machine may take a while to answer at all: the whole timeout is its.
        end = time.monotonic() + timeout

        def usable():
            answer = self.ask("geom " + name, timeout=max(1.0, end - time.monotonic()))
            return answer != "missing" and answer.split()[4] == "1"
        return wait_until(usable, timeout, "%s to be visible and enabled in %s" % (name, self.name))

    def wait_drawn(self, name, timeout=30):
        """Waits until a component is drawn on the screen, not left a black box: our windows and dialogs are light,
        so at least half of its area must be."""
        def drawn():
            x, y, w, h, usable = self.on_screen(self.geometry(name))
            return usable and screen_brightness(x, y, w, h) > 0.5
        wait_until(drawn, timeout, "%s to be drawn in %s" % (name, self.name))

    def text(self, name):
        return self.ask("text " + name)

    def modal(self):
        """(objectName, title, [texts]) of the modal dialog now shown, or None."""
        answer = self.ask("modal")
        if answer == "none":
            return None
        parts = answer.split("|")
        return parts[0], parts[1], parts[2:]

    def wait_modal(self, timeout=30):
        return wait_until(self.modal, timeout, "a dialog in " + self.name)

    def click(self, name, left_edge=False):
        """Clicks the middle of a component, or near its left edge (a check box reacts only on its box and text)."""
        self.wait_usable(name)
        x, y, w, h, _ = self.on_screen(self.wait_settled(name))
        click_at(x + (min(8, w // 2) if left_edge else w // 2), y + h // 2)

    def on_screen(self, place):
        """A place the probe told (x, y, w, h, ...) in the screen's pixels."""
        x, y, w, h, *rest = place
        s = getattr(self, "scale", 1.0)
        return (round(x * s), round(y * s), round(w * s), round(h * s), *rest)

    def wait_settled(self, name, timeout=30):
        """The component's place once it stays put: a window just shown may still be moved by the window manager
        that places and frames it, and a click read from the place before the move lands beside the component."""
        last = [None]

        def settled():
            now = self.geometry(name)
            if now == last[0]:
                return now
            last[0] = now
            return None
        return wait_until(settled, timeout, "%s to stay in place in %s" % (name, self.name), interval=0.15)

    def select_tab(self, index, tabs="PageControl1", timeout=30):
        """Shows page index of a tab widget by clicking its tab, as a person does. The window manager may still be
        settling the frame it has just given the window, moving the tab from under the pointer: the tab's place is
        read again, and clicked again, until the page shows."""
        def shown():
            return self.ask("tabindex %s" % tabs) == str(index)
        end = time.monotonic() + timeout
        while True:
            self.wait_settled(tabs)
            x, y, w, h, _ = self.on_screen([int(v) for v in self.ask("tabgeom %s %d" % (tabs, index)).split()])
            click_at(x + w // 2, y + h // 2)
            try:
                return wait_until(shown, min(3.0, max(0.1, end - time.monotonic())), "page %d" % index)
            except Failure:
                if time.monotonic() > end:
                    raise Failure("%s: page %d of %s not shown after clicking its tab" % (self.name, index, tabs))

    def click_button(self, text):
        """Clicks the enabled button of the modal dialog that reads text (Qt's own dialogs name few components)."""
        def usable():
            answer = self.ask("button " + text)
            return answer if answer.endswith(" 1") else None
        x, y, w, h, _ = self.on_screen([int(v) for v in wait_until(usable, 30, "a button %r in %s"
                                                                     % (text, self.name)).split()])
        click_at(x + w // 2, y + h // 2)

    def answer(self, button):
        """Presses a policy answer button once the page has loaded. On a busy machine a click can reach the window
        before it takes input; an answer disables both buttons at once, so a click that had no effect is seen and
        made again."""
        self.wait_usable(button, timeout=60)

        def taken():
            if not self.running():
                return True
            try:
                return self.ask("enabled " + button, timeout=2) == "0"
            except Failure:
                return not self.running()

        for _ in range(3):
            self.click(button)
            try:
                wait_until(taken, 5, "the answer to be taken")
                return
            except Failure:
                continue
        raise Failure("%s did not take the click on %s" % (self.name, button))

    def type_into(self, name, text):
        """Clicks into an edit, selects what it holds and types text over it."""
        self.click(name)
        wait_until(lambda: self.ask("focus") == name, 10, "%s to take the keyboard focus" % name)
        xdotool("key", "--clearmodifiers", "ctrl+a")
        if text:
            xdotool("type", "--delay", "5", "--", text)
        else:
            xdotool("key", "BackSpace")
        wait_until(lambda: self.text(name) == text, 10, "%s to read %r" % (name, text))

    def wait_keys_reach(self, timeout=30):
        """Waits until keys typed now reach this program: one of its windows has the keyboard focus (the modal
        dialog, when one is up)."""
        wait_until(lambda: self.ask("keys") == "ready", timeout, "%s to have the keyboard focus" % self.name)

    def key(self, *keys):
        self.wait_keys_reach()
        xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        """Types text into whatever has the keyboard focus in this program."""
        self.wait_keys_reach()
        xdotool("type", "--delay", "5", "--", text)


class Account:
    """A Unix account made for a test with useradd -m (a fresh one, as users have: not root, who passes over file
    modes). Needs root. remove() takes it away again with its home."""

    def __init__(self, name):
        made = subprocess.run(["useradd", "-m", "-s", "/bin/bash", name], capture_output=True, text=True)
        check(made.returncode == 0, "useradd %s failed (%s): %s" % (name, made.returncode, made.stderr))
        self.name = name
        entry = pwd.getpwnam(name)
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, entry.pw_dir

    def command(self, args, env=None):
        """args run as this account with a login's environment (HOME, USER, LOGNAME, SHELL, PATH) plus env:
        no XDG_RUNTIME_DIR, no USERNAME, and nothing of the test run's own (no sandbox switch for the web engine)."""
        settings = ["%s=%s" % kv for kv in sorted((env or {}).items())]
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--init-groups", "--reset-env",
                "env", *settings, *args]

    def sh(self, script):
        return subprocess.run(self.command(["sh", "-c", script]), capture_output=True, text=True)

    def processes(self):
        pids = []
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and os.stat("/proc/" + entry).st_uid == self.uid:
                    pids.append(int(entry))
            except OSError:
                pass
        return pids

    def remove(self):
        # The account's programs were started by this test; what is left of them (web engine helpers) ends first.
        try:
            wait_until(lambda: not self.processes(), 10, "the processes of " + self.name)
        except Failure:
            for pid in self.processes():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            time.sleep(0.5)
        subprocess.run(["userdel", "-r", self.name], capture_output=True)


class AccountProgram(Program):
    """A program run by an account, with the test probe loaded and its error output kept."""

    def __init__(self, account, args, probe_folder, env=None):
        self.name = os.path.basename(args[0])
        self.socket_path = os.path.join(probe_folder, "%s-%s" % (account.name, secrets.token_hex(4)))
        self.errors = tempfile.TemporaryFile("w+")
        settings = {
            "DISPLAY": os.environ["DISPLAY"],
            "LANG": "C.UTF-8",
            "QT_PLUGIN_PATH": os.path.join(probe_folder, "plugins"),
            "QT_QPA_GENERIC_PLUGINS": "sevantoprobe",
            "SEVANTO_PROBE_SOCKET": self.socket_path,
            "QT_QPA_PLATFORM": "xcb",
            # No GPU under Xvfb; the sandbox stays on.
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-dev-shm-usage",
        }
        settings.update(env or {})
        self.process = subprocess.Popen(account.command(args, settings), cwd=account.home,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        _started.append(self)

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read()

    def showed_anything(self):
        """Whether the program ever made its application object (the probe lives in it): nothing can be shown
        without one."""
        return os.path.exists(self.socket_path)
