"""The page-load countdown, end to end: a page that never arrives (a server that accepts and never answers) and a
page that fails (HTTP 404) both end the browser with 0 once FetchWebPageTimeout has run out; the failed page never
enables the answer buttons, and nothing is recorded."""
import http.server
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import BrowserFolder, check, run_cases, wait_until  # noqa: E402


def silent_server():
    """Accepts connections and never answers. Returns (url, stop)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []
    running = [True]

    def accept_forever():
        listener.settimeout(0.2)
        while running[0]:
            try:
                held.append(listener.accept()[0])
            except OSError:
                pass

    threading.Thread(target=accept_forever, daemon=True).start()

    def stop():
        running[0] = False
        for c in held:
            c.close()
        listener.close()
    return "http://127.0.0.1:%d/policy" % listener.getsockname()[1], stop


class NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 - the handler's name is the library's
        self.send_error(404, "Not Found")

    def log_message(self, *args):
        pass


def wait_shown(program):
    wait_until(lambda: program.ask("geom Form1").endswith(" 1"), 60, "the policy window")


def page_never_arrives(root):
    url, stop = silent_server()
    try:
        folder = BrowserFolder(root, FetchWebPageTimeout="3")
        folder.policy["URL"] = url
        folder.write_ini()
        program = folder.start()
        wait_shown(program)
        started = time.monotonic()
        check(program.ask("enabled AcceptBtn") == "0", "nothing to answer yet")
        check(program.wait_exit(timeout=60) == 0, "countdown: exit code 0")
        check(time.monotonic() - started < 30, "ended by the countdown")
        check(folder.rows() == [] and folder.flag_text() is None, "nothing recorded")
    finally:
        stop()


def failed_page_enables_nothing(root):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotFound)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        folder = BrowserFolder(root, FetchWebPageTimeout="4")
        folder.policy["URL"] = "http://127.0.0.1:%d/missing.html" % server.server_address[1]
        folder.write_ini()
        program = folder.start()
        wait_shown(program)
        while program.running():
            try:
                enabled = program.ask("enabled AcceptBtn", timeout=2)
            except Exception:  # noqa: BLE001 - the program may end between two questions
                break
            check(enabled != "1", "an error page must not be answerable")
            time.sleep(0.1)
        check(program.wait_exit(timeout=60) == 0, "countdown: exit code 0")
        check(folder.rows() == [], "nothing recorded")
    finally:
        server.shutdown()


if __name__ == "__main__":
    run_cases([page_never_arrives, failed_page_enables_nothing])
