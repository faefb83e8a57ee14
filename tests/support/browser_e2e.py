"""Support for the policy browser's end-to-end tests: a private X server for one test file (so that no other test's
windows take the clicks), and a program folder holding a copy of Sevanto, its policy window program and web view
module, Sevanto.ini, a flag
file folder, a SQLite database and a policy page."""
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from sevanto_e2e import (BINARY_DIR, PLUGIN_PATH, Account, AccountProgram, Failure, Program, check,  # noqa: E402
                         create_sqlite_db, skip, start_private_display, wait_until, xdotool)

POLICY_PAGE = "<html><head><title>Policy</title></head><body><h1>Acceptable Use</h1><p>Be nice.</p></body></html>"


def visible_windows(title="Sevanto"):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout
    return out.split()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class BrowserFolder:
    """A program folder of its own: app/ (Sevanto, module, Sevanto.ini), flags/, Sevanto.db and policy.html."""

    def __init__(self, root, seq_num=7, **control):
        self.root = root
        self.app = os.path.join(root, "app")
        self.flags = os.path.join(root, "flags")
        self.db = os.path.join(root, "Sevanto.db")
        self.flag_file = os.path.join(self.flags, "SevantoSeqNum.ini")
        os.makedirs(self.app)
        os.makedirs(self.flags)
        shutil.copy2(os.path.join(BINARY_DIR, "browser", "Sevanto"), self.app)
        shutil.copy2(os.path.join(BINARY_DIR, "browser", "SevantoPolicyWindow"), self.app)
        shutil.copy2(os.path.join(BINARY_DIR, "browser", "libSevantoWebView.so"), self.app)
        create_sqlite_db(self.db)
        self.page = os.path.join(root, "policy.html")
        with open(self.page, "w", encoding="utf-8") as f:
            f.write(POLICY_PAGE)
        self.policy = {"PolicyNumber": "POL-7", "Title": "Acceptable Use", "URL": self.page, "SeqNum": str(seq_num)}
        self.control = {"DatabaseServer": self.db, "ADOConnectionProvider": "SQLite",
                        "SeqNumFlagFile": self.flag_file, "FetchWebPageTimeout": "60",
                        "EnvUserID": "SEVANTO_E2E_ID", "EnvUserName": "SEVANTO_E2E_NAME"}
        self.control.update(control)
        self.account = None
        self.write_ini()

    @property
    def program(self):
        return os.path.join(self.app, "Sevanto")

    def write_ini(self):
        lines = ["[Sevanto]"] + ["%s=%s" % kv for kv in self.policy.items()]
        lines += ["[SevantoControl]"] + ["%s=%s" % kv for kv in self.control.items()]
        with open(os.path.join(self.app, "Sevanto.ini"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    def share_with(self, account):
        """Lets a Unix account (an Account) run the program from here, as that account: the program readable, the
        probe in a folder of its own, the flag file folder the account's own (0700), the database (and its folder,
        for SQLite's journal) writable for it."""
        self.probe = os.path.join(self.root, "probe")
        shutil.copytree(PLUGIN_PATH, os.path.join(self.probe, "plugins"))
        os.chmod(self.probe, 0o1777)
        for path, mode in ((self.root, 0o755), (self.db, None), (self.flags, 0o700)):
            os.chown(path, account.uid, account.gid)
            if mode is not None:
                os.chmod(path, mode)
        self.account = account

    def start(self, user_id="jdoe", user_name="John Doe", env=None, args=()):
        """Starts the program, as the account given to share_with() where there is one."""
        full = {"SEVANTO_E2E_ID": user_id, "SEVANTO_E2E_NAME": user_name}
        full.update(env or {})
        if self.account is None:
            return Program(self.program, env=full, args=args)
        return AccountProgram(self.account, [self.program, *args], self.probe, env=full)

    def rows(self):
        with sqlite3.connect(self.db) as c:
            return [tuple(r) for r in c.execute(
                'SELECT "UserID", "UserName", "PolicyNumber", "Status" FROM "Sevanto" ORDER BY "Date"')]

    def flag_text(self):
        if not os.path.exists(self.flag_file):
            return None
        with open(self.flag_file, encoding="utf-8-sig") as f:
            return f.read()


def run_cases(cases):
    """Runs each case in a folder of its own under a private display; reports every failure, not just the first."""
    stop = start_private_display()
    failures = []
    try:
        for case in cases:
            root = tempfile.mkdtemp(prefix="sevanto-browser-e2e-")
            try:
                case(root)
                print("ok   ", case.__name__)
            except Exception as e:  # noqa: BLE001 - report and go on with the next case
                failures.append(case.__name__)
                print("FAIL ", case.__name__, "-", e)
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        stop()
    if failures:
        print("failed:", ", ".join(failures))
        sys.exit(1)


def answer(program, button):
    """Waits for the page to be loaded (the answer buttons enabled) and presses one."""
    program.answer(button)


__all__ = ["Account", "BrowserFolder", "Failure", "Program", "answer", "check", "free_port", "run_cases", "skip",
           "visible_windows", "wait_until", "xdotool"]
