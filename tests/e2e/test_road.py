"""The road of one policy, end to end, with the built programs in a real X server: the administrator saves the
settings and publishes a policy in SevantoAdmin; three users start Sevanto (one accepts, one declines, one is held
back by the environment gate); the first starts it again and sees nothing; the administrator lists, searches and
exports the responses and runs the three reports. Runs against SQLite and, when the test run started one, against a
PostgreSQL server. Screenshots go to the test's output folder (SEVANTO_E2E_OUTPUT or the build folder)."""
import configparser
import csv
import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from sevanto_e2e import (BINARY_DIR, SOURCE_DIR, Failure, Program, check, create_sqlite_db,
                         install_programs, pg_settings, screenshot, skip, start_private_display, wait_until)

OUTPUT = os.environ.get("SEVANTO_E2E_OUTPUT", os.path.join(BINARY_DIR, "e2e-output"))
ADMIN_PASSWORD = "Adm1n;pw \"x\""  # a ";" and quotes must survive the settings file and the connection string
POLICY_NUMBER = "POL-7"
POLICY_TITLE = "Road Test Policy"


def read_ini(path):
    parser = configparser.RawConfigParser(strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8-sig") as f:
        parser.read_string(f.read())
    return parser


class Database:
    """Reads the two tables the programs write, for the assertions."""

    def __init__(self, kind, location, pg=None):
        self.kind, self.location, self.pg = kind, location, pg

    def rows(self, sql):
        if self.kind == "SQLite":
            with sqlite3.connect(self.location) as c:
                return [tuple(r) for r in c.execute(sql)]
        import subprocess
        env = dict(os.environ, PGPASSWORD=self.pg["password"])
        out = subprocess.run(["psql", "-h", self.pg["host"], "-p", self.pg["port"], "-U", self.pg["user"],
                              "-d", self.pg["dbname"], "-At", "-F", "\t", "-c", sql],
                             env=env, check=True, capture_output=True, text=True).stdout
        return [tuple(line.split("\t")) for line in out.splitlines() if line]


def tab(program, index):
    program.select_tab(index)


def close_modal(program, expect_text=None, key="Return"):
    name, title, texts = program.wait_modal()
    if expect_text is not None:
        check(any(expect_text in t for t in texts), "dialog %r shows %r, expected %r" % (title, texts, expect_text))
    program.key(key)
    wait_until(lambda: program.modal() is None, 10, "the dialog to close")
    return title, texts


def start_console(app, env, password):
    admin = Program(os.path.join(app, "SevantoAdmin"), env=env)
    name, title, texts = admin.wait_modal()
    if any("Could not find the file Sevanto.ini" in t for t in texts):
        admin.key("Return")
        name, title, texts = wait_until(admin.modal, 30, "the password dialog")
    check(title == "Sevanto Admin", "password dialog title %r" % title)
    if password:
        admin.type_text(password)
    admin.key("Return")
    admin.wait_usable("PageControl1")
    return admin


def road(kind, workdir):
    app = os.path.join(workdir, "app")
    flags = os.path.join(workdir, "flags")
    os.makedirs(flags)
    install_programs(app)
    page = os.path.join(workdir, "policy.html")
    shutil.copy(os.path.join(SOURCE_DIR, "scripts", "demo", "sample-policy.html"), page)
    shots = os.path.join(OUTPUT, kind)
    os.makedirs(shots, exist_ok=True)

    pg = pg_settings() if kind == "PostgreSQL" else None
    if kind == "SQLite":
        server = os.path.join(workdir, "Sevanto.db")
        create_sqlite_db(server)
        database = Database(kind, server)
        depositor, depositor_pw, admin_name = "Sevanto_Depositor", "", "Sevanto_Admin"
        admin_pw = ADMIN_PASSWORD
    else:
        server = "%s:%s" % (pg["host"], pg["port"])
        database = Database(kind, None, pg)
        database.rows('DELETE FROM "Sevanto"')
        database.rows('DELETE FROM "PublishedPolicies"')
        depositor, depositor_pw = "Sevanto_Depositor", pg["depositor_password"]
        admin_name, admin_pw = "Sevanto_Admin", pg["admin_password"]

    admin_env = {"User": "admin", "UserName": "The Administrator", "HOME": workdir}
    # 1. First start: no settings file yet, so the stored password is empty.
    admin = start_console(app, admin_env, "")
    tab(admin, 3)  # Settings
    admin.wait_usable("Edit9")
    admin.type_into("Edit9", server)
    admin.type_into("Edit10", kind)
    admin.type_into("Edit13", pg["dbname"] if pg else "Sevanto")
    admin.type_into("Edit11", "5")
    admin.type_into("Edit20", "120")  # page-load countdown: generous, the machine may be busy
    admin.type_into("Edit15", depositor)
    admin.type_into("Edit16", depositor_pw)
    admin.type_into("Edit17", admin_name)
    admin.type_into("Edit18", admin_pw)
    admin.type_into("FlagFileLocationEdit", os.path.join(flags, "%User%.ini"))
    if admin.ask("checked StopGoCheckBox") != "1":
        admin.click("StopGoCheckBox", left_edge=True)
    admin.type_into("EnvironmentSettingEdit", "DEPT")
    admin.type_into("EnvironmentValueEdit", "Sales;Finance")
    admin.click("BtnSaveSettings")
    wait_until(lambda: admin.ask("enabled BtnSaveSettings") == "0", 10, "Save Settings to be done")
    screenshot(os.path.join(shots, "console-settings.png"))
    ini = read_ini(os.path.join(app, "Sevanto.ini"))
    check(ini["SevantoControl"]["DatabaseServer"] == server, "DatabaseServer saved")
    check(ini["SevantoControl"]["DatabaseAdminPassword"] not in ("", admin_pw), "admin password stored enciphered")

    # 2. Publish the policy; nothing was published before, so the page proposes 0.
    tab(admin, 1)
    wait_until(lambda: admin.text("NewSeqNumEdit") == "0", 10, "the proposed sequence number 0")
    admin.type_into("NewPolicyNumberEdit", POLICY_NUMBER)
    admin.type_into("NewPolicyTitleEdit", POLICY_TITLE)
    admin.type_into("NewURLEdit", "file://" + page)
    screenshot(os.path.join(shots, "console-publish.png"))
    admin.click("PublishPolicyBitBtn")
    close_modal(admin, "The policy is now published.")
    ini = read_ini(os.path.join(app, "Sevanto.ini"))
    check(ini["Sevanto"]["SeqNum"] == "0" and ini["Sevanto"]["PolicyNumber"] == POLICY_NUMBER, "policy section")
    published = database.rows('SELECT "PolicyNumber", "PolicyTitle", "SequenceNum" FROM "PublishedPolicies"')
    check([(p, t, str(s)) for p, t, s in published] == [(POLICY_NUMBER, POLICY_TITLE, "0")],
          "published-policy row: %r" % published)
    admin.click("ExitBitBtn")
    check(admin.wait_exit() == 0, "console exit code 0")

    # 3. Three users.
    def browser(user, name, dept):
        return Program(os.path.join(app, "Sevanto"),
                       env={"User": user, "UserName": name, "DEPT": dept, "HOME": workdir})

    alice = browser("alice", "Alice O'Brien", "Sales")
    alice.wait_usable("AcceptBtn", timeout=60)
    screenshot(os.path.join(shots, "browser-policy.png"))
    check(POLICY_TITLE in alice.text("LabelPolicyTitle"), "policy title label")
    alice.answer("AcceptBtn")
    check(alice.wait_exit() == 0, "accept exits with 0")
    check(os.path.exists(os.path.join(flags, "alice.ini")), "alice's flag file written")
    # Answers are stored to the second: the next one comes in a later second, so "newest first" is decidable.
    answered = int(time.time())
    wait_until(lambda: int(time.time()) > answered, 5, "the next second", interval=0.05)

    bob = browser("bob", "Bob '); DROP TABLE \"Sevanto\";--", "finance")
    bob.wait_usable("DeclineBtn", timeout=60)
    bob.answer("DeclineBtn")
    check(bob.wait_exit() == 1, "decline exits with 1")
    check(not os.path.exists(os.path.join(flags, "bob.ini")), "a decline writes no flag file")

    carol = browser("carol", "Carol", "Marketing")
    check(carol.wait_exit() == 0, "closed gate exits with 0")

    again = browser("alice", "Alice O'Brien", "Sales")
    check(again.wait_exit() == 0, "accepted before: exit 0")

    rows = database.rows('SELECT "UserID", "UserName", "PolicyNumber", "Status" FROM "Sevanto" ORDER BY "Date"')
    check(rows == [("alice", "Alice O'Brien", POLICY_NUMBER, "A"),
                   ("bob", "Bob '); DROP TABLE \"Sevanto\";--", POLICY_NUMBER, "D")], "response rows: %r" % rows)

    # 4. The administrator looks at the answers.
    admin = start_console(app, admin_env, admin_pw)
    admin.click("BtnConnect")
    admin.wait_usable("DBGrid1")
    cells = admin.ask("cells DBGrid1").split("\n")
    screenshot(os.path.join(shots, "console-tables.png"))
    header, data = cells[0].split("|"), [c.split("|") for c in cells[1:]]
    user_col = header.index("UserID")
    check([r[user_col] for r in data] == ["bob", "alice"], "newest first: %r" % data)
    check("Total: 2" in admin.ask("statusbar StatusBar1"), "status bar total")

    admin.type_into("SearchEdit", "o'b")
    admin.key("Return")
    wait_until(lambda: len(admin.ask("cells DBGrid1").split("\n")) == 2, 10, "the search to leave one row")
    check(admin.ask("cells DBGrid1").split("\n")[1].split("|")[user_col] == "alice", "search finds alice")

    export = os.path.join(workdir, "responses.csv")
    admin.click("SaveToFileBitBtn")
    admin.wait_modal()
    admin.type_text(export)
    admin.key("Return")
    close_modal(admin, "1 records exported to " + export)
    with open(export, newline="", encoding="utf-8-sig") as f:
        exported = list(csv.reader(f))
    check(exported[0][:1] != [] and "UserID" in exported[0], "CSV header %r" % exported[0])
    check(len(exported) == 2 and "Alice O'Brien" in exported[1], "CSV rows %r" % exported)

    tab(admin, 2)  # Reports
    def bars():
        """The chart's bar sets as {label: [values]} (empty sets left out)."""
        sets = {}
        for line in admin.ask("bars DBChart1").split("\n"):
            label, _, values = line.rpartition(":")
            if values:
                sets[label] = [float(v) for v in values.split(",")]
        return sets

    expectations = [
        # one policy with two responses; one user (bob) with one decline; one decline and one accept
        ("REPORT_TotalResponsesButton", lambda b: sorted(b.values()) == [[2.0]]),
        ("REPORT_Top50DeclinedButton", lambda b: sorted(b.values()) == [[1.0]]),
        ("REPORT_AcceptedDeclinedButton", lambda b: b == {"Decline": [1.0], "Accept": [1.0]}),
    ]
    for button, expected in expectations:
        admin.click(button)
        try:
            wait_until(lambda: expected(bars()), 20, "the chart of " + button)
        except Failure:
            raise Failure("the chart of %s shows %r" % (button, bars()))
        check(admin.text("PageLabel") == "Page 1 of 1", "page label")
        screenshot(os.path.join(shots, "console-%s.png" % button))
    admin.click("ExitBitBtn")
    check(admin.wait_exit() == 0, "console exit code 0")


def concurrency(workdir):
    """Twenty browsers answering at the same moment lose no row."""
    pg = pg_settings()
    import concurrent.futures
    database = Database("PostgreSQL", None, pg)
    database.rows('DELETE FROM "Sevanto"')
    base = os.path.join(workdir, "base")
    install_programs(base)
    page = os.path.join(workdir, "policy.html")
    shutil.copy(os.path.join(SOURCE_DIR, "scripts", "demo", "sample-policy.html"), page)
    # The settings come from the road run's folder (enciphered by the console); only the flag folder differs.
    programs = []
    for n in range(20):
        folder = os.path.join(workdir, "user%02d" % n)
        shutil.copytree(base, folder)
        shutil.copy(os.path.join(workdir, "..", "road-PostgreSQL", "app", "Sevanto.ini"), folder)
        programs.append(Program(os.path.join(folder, "Sevanto"),
                                env={"User": "user%02d" % n, "UserName": "User %d" % n, "DEPT": "sales",
                                     "HOME": workdir}))
    try:
        for p in programs:
            p.wait_usable("AcceptBtn", timeout=180)
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            list(pool.map(lambda p: p.ask("click AcceptBtn"), programs))
        codes = [p.wait_exit(120) for p in programs]
    finally:
        for p in programs:
            p.kill()
    check(codes == [0] * 20, "exit codes %r" % codes)
    users = sorted(r[0] for r in database.rows('SELECT "UserID" FROM "Sevanto" WHERE "Status" = \'A\''))
    check(users == ["user%02d" % n for n in range(20)], "rows of the twenty answers: %r" % users)


def main():
    # A display of its own, so that no other test's windows take the clicks and keys.
    stop_display = start_private_display()
    root = tempfile.mkdtemp(prefix="sevanto-road-")
    try:
        kinds = ["SQLite"] + (["PostgreSQL"] if pg_settings() else [])
        failures = 0
        for kind in kinds:
            try:
                road(kind, os.path.join(root, "road-" + kind))
                print("road on %s: passed" % kind)
            except Failure as e:
                failures += 1
                print("road on %s: FAILED: %s" % (kind, e))
        if pg_settings() and not failures:
            try:
                concurrency(os.path.join(root, "concurrency"))
                print("twenty concurrent answers: passed")
            except Failure as e:
                failures += 1
                print("twenty concurrent answers: FAILED: %s" % e)
        if failures:
            return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        stop_display()
    if not pg_settings():
        skip("no PostgreSQL server (SEVANTO_TEST_PG unset): its road and the concurrency run were not run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
