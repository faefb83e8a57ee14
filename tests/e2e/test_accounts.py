"""Sevanto as it is deployed on a multi-user machine: a deployment build installed to a prefix with cmake --install;
the README's commands for the administrators' group and folder and for the PostgreSQL database; Unix accounts made
with useradd -m (a non-root administrator and two users on fresh accounts, removed at the end). The administrator
saves the settings and publishes in the installed console; each user runs the installed autostart entry's command,
with the web engine's sandbox on, and accepts (a second logon of the same user meanwhile, in another environment,
shows nothing); the flag file is the user's alone; a second logon shows nothing. Needs root (to make the accounts) and
PostgreSQL's server programs."""
import os
import re
import secrets
import shlex
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from sevanto_e2e import (BINARY_DIR, PLUGIN_PATH, SOURCE_DIR, Account, AccountProgram, Failure, _started, check,
                         pg_settings, screenshot, skip, start_private_display, wait_until)
from test_road import Database, close_modal, tab

POLICY_NUMBER = "POL-U1"
POLICY_TITLE = "Fresh Accounts Policy"
README_PREFIX = "/opt/sevanto"
README_GROUP = "sevanto-admin"
README_ADMINISTRATOR = "jsmith"
OUTPUT = os.path.join(os.environ.get("SEVANTO_E2E_OUTPUT", os.path.join(BINARY_DIR, "e2e-output")), "accounts")


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    check(result.returncode == 0, "%s failed (%s): %s%s" % (args[0], result.returncode, result.stdout, result.stderr))
    return result.stdout


def readme_block(containing):
    """The README's shell block that holds the text containing."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    found = [b for b in blocks if containing in b]
    check(len(found) == 1, "one README block with %r, found %d" % (containing, len(found)))
    return "\n".join(line.strip() for line in found[0].splitlines())


def deployment_build(prefix, autostart):
    """A deployment build of the sources, installed to prefix. Its build folder stays in the test run's build folder,
    so that a later run only rebuilds what changed."""
    build = os.path.join(BINARY_DIR, "deployment-check")
    args = ["cmake", "-S", SOURCE_DIR, "-B", build, "-DCMAKE_INSTALL_PREFIX=" + prefix, "-DBUILD_TESTING=OFF",
            "-DSEVANTO_BUILD_BENCH=OFF", "-DSEVANTO_AUTOSTART_DIR=" + autostart]
    # The test run's compiler launcher (a cache), if it has one.
    with open(os.path.join(BINARY_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        launcher = re.search(r"^CMAKE_CXX_COMPILER_LAUNCHER:\w+=(.+)$", f.read(), re.M)
    if launcher:
        args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher.group(1))
    run(args)
    run(["cmake", "--build", build, "-j%d" % min(4, os.cpu_count() or 1)])
    run(["cmake", "--install", build])


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def make_database(pg, pg_dir, prefix, depositor_pw, admin_pw):
    """The README's database commands, on the test's own server (reached through PGHOST and PGPORT)."""
    env = dict(os.environ, PGHOST=pg_dir, PGPORT=pg["port"])
    script = os.path.join(prefix, "share", "sevanto", "sql", "postgresql.sql")

    # A run without the passwords stops before it changes anything.
    run(["runuser", "-u", "postgres", "--", "createdb", "Scratch"], env=env)
    bare = subprocess.run(["runuser", "-u", "postgres", "--", "psql", "-X", "-d", "Scratch", "-f", script],
                          env=env, capture_output=True, text=True)
    check(bare.returncode != 0 and "give both passwords" in bare.stderr,
          "a run without the passwords fails and says why: %s %r" % (bare.returncode, bare.stderr))
    left = run(["runuser", "-u", "postgres", "--", "psql", "-X", "-At", "-d", "Scratch", "-c",
                "SELECT count(*) FROM pg_tables WHERE schemaname = 'public' UNION ALL "
                "SELECT count(*) FROM pg_roles WHERE rolname LIKE 'Sevanto%'"], env=env)
    check(left.split() == ["0", "0"], "a run without the passwords left tables or logins: %r" % left)

    block = readme_block("postgresql.sql").replace(README_PREFIX, prefix)
    made = subprocess.run(["bash", "-euo", "pipefail", "-c", block], env=env, capture_output=True, text=True,
                          input="%s\n%s\n" % (depositor_pw, admin_pw))
    check(made.returncode == 0, "the README's database commands: %s" % made.stderr)


def readme_key_change_keeps_line_ends(folder):
    """The README's command that empties the credentials keeps the CR LF ends of the lines it changes."""
    block = readme_block("Sevanto.key)")
    command = re.search(r"^(sed -i .*?Sevanto\.ini)", block.replace("\\\n", " "), re.M | re.S)
    check(command is not None, "no sed command in the README's key-change block")
    ini = os.path.join(folder, "Sevanto.ini")
    with open(ini, "wb") as f:
        f.write(b"[SevantoControl]\r\nDatabaseServer=db\r\nDatabaseUserName=AbC\r\nDatabaseAdminPassword=x y\r\n")
    run(["bash", "-euo", "pipefail", "-c", command.group(1).replace(README_PREFIX + "/bin/Sevanto.ini", ini)])
    with open(ini, "rb") as f:
        got = f.read()
    check(got == b"[SevantoControl]\r\nDatabaseServer=db\r\nDatabaseUserName=\r\nDatabaseAdminPassword=\r\n",
          "the README's key change made %r" % got)


def start_console(account, bin_folder, probe_folder):
    admin = AccountProgram(account, [os.path.join(bin_folder, "SevantoAdmin")], probe_folder)
    name, title, texts = admin.wait_modal(60)
    check(title == "Sevanto Admin" and not any("Could not find" in t for t in texts),
          "the console asks for its password at once (the settings file exists): %r %r" % (title, texts))
    return admin


def main():
    if os.geteuid() != 0:
        skip("making Unix accounts needs root")
    if not shutil.which("useradd") or not os.path.isdir("/usr/lib/postgresql"):
        skip("useradd or PostgreSQL's server programs are missing")

    suffix = secrets.token_hex(3)
    group = "svadm" + suffix
    root = tempfile.mkdtemp(prefix="sevanto-accounts-")
    os.chmod(root, 0o755)
    prefix = os.path.join(root, "opt", "sevanto")
    bin_folder = os.path.join(prefix, "bin")
    autostart = os.path.join(root, "autostart")
    accounts = []
    stop_display = None
    pg_dir = None
    try:
        readme_key_change_keeps_line_ends(root)
        deployment_build(prefix, autostart)

        administrator = Account("svadm" + suffix + "a")
        users = [Account("svu%d%s" % (n, suffix)) for n in (1, 2)]
        accounts = [administrator, *users]
        # The README's commands for the administrators' group and the program folder.
        access = readme_block("chmod 2775").replace(README_PREFIX, prefix).replace(README_GROUP, group)
        run(["bash", "-euo", "pipefail", "-c", access.replace(README_ADMINISTRATOR, administrator.name)])

        # The probe and the policy page where every account may read them; the probes' sockets where each may write.
        probe_folder = os.path.join(root, "probe")
        shutil.copytree(PLUGIN_PATH, os.path.join(probe_folder, "plugins"))
        os.chmod(probe_folder, 0o1777)
        page = os.path.join(root, "policy.html")
        shutil.copy(os.path.join(SOURCE_DIR, "scripts", "demo", "sample-policy.html"), page)
        os.chmod(page, 0o644)

        out = run([os.path.join(SOURCE_DIR, "scripts", "pg-test-server.sh"), "start", "--bare"])
        exports = dict(re.findall(r"^export (\w+)='(.*)'$", out, re.M))
        pg_dir = exports["SEVANTO_TEST_PG_DIR"]
        pg = pg_settings(exports["SEVANTO_TEST_PG"])
        depositor_pw, admin_pw = "dep o'sit " + suffix, "adm;\"in\" " + suffix
        make_database(pg, pg_dir, prefix, depositor_pw, admin_pw)
        database = Database("PostgreSQL", None, dict(pg, dbname="Sevanto"))

        # The README's SQLite set-up, with the installed script, as the administrator.
        sqlite_script = os.path.join(prefix, "share", "sevanto", "sql", "create-sqlite-db.sh")
        check(os.access(sqlite_script, os.X_OK), "create-sqlite-db.sh installed with the SQL scripts")
        sqlite_folder = os.path.join(root, "sqlite")
        os.makedirs(sqlite_folder)
        os.chown(sqlite_folder, administrator.uid, administrator.gid)
        made = administrator.sh("%s %s" % (shlex.quote(sqlite_script), shlex.quote(os.path.join(sqlite_folder, "S.db"))))
        check(made.returncode == 0, "create-sqlite-db.sh: %s" % made.stderr)
        with sqlite3.connect(os.path.join(sqlite_folder, "S.db")) as con:
            tables = sorted(r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'"))
        check(tables == ["PublishedPolicies", "Sevanto"], "SQLite tables %r" % tables)

        stop_display = start_private_display()
        os.makedirs(OUTPUT, exist_ok=True)

        # The administrator: a fresh account in the administrators' group, the README's empty settings file.
        admin = start_console(administrator, bin_folder, probe_folder)
        admin.key("Return")  # the first password is empty
        admin.wait_usable("PageControl1")
        tab(admin, 3)  # Settings; the flag file and the user variables keep their defaults
        admin.wait_usable("Edit9")
        admin.type_into("Edit9", "%s:%s" % (pg["host"], pg["port"]))
        admin.type_into("Edit10", "PostgreSQL")
        admin.type_into("Edit16", depositor_pw)
        admin.type_into("Edit18", admin_pw)
        admin.type_into("Edit20", "120")  # page-load countdown: generous, the machine may be busy
        admin.click("BtnSaveSettings")
        wait_until(lambda: admin.modal() or admin.ask("enabled BtnSaveSettings") == "0", 20, "Save Settings")
        check(admin.modal() is None, "Save Settings refused the defaults on a new account: %r" % (admin.modal(),))
        screenshot(os.path.join(OUTPUT, "console-settings.png"))

        tab(admin, 1)  # Publish Policy
        wait_until(lambda: admin.text("NewSeqNumEdit") == "0", 10, "the proposed sequence number 0")
        admin.type_into("NewPolicyNumberEdit", POLICY_NUMBER)
        admin.type_into("NewPolicyTitleEdit", POLICY_TITLE)
        admin.type_into("NewURLEdit", "file://" + page)
        admin.click("PublishPolicyBitBtn")
        close_modal(admin, "The policy is now published.")
        admin.click("ExitBitBtn")
        check(admin.wait_exit() == 0, "console exit code 0")
        published = database.rows('SELECT "PolicyNumber", "SequenceNum" FROM "PublishedPolicies"')
        check(published == [(POLICY_NUMBER, "0")], "published-policy row: %r" % published)

        ini = os.path.join(bin_folder, "Sevanto.ini")
        with open(ini, "rb") as f:
            ini_bytes = f.read()
        check(b"SeqNum=0" in ini_bytes and mode(ini) & 0o004, "Sevanto.ini published and readable by all")

        # The users: the installed autostart entry's command, on fresh accounts.
        with open(os.path.join(autostart, "sevanto.desktop"), encoding="utf-8") as f:
            logon = shlex.split(re.search(r"^Exec=(.*)$", f.read(), re.M).group(1))
        check(logon == [os.path.join(bin_folder, "Sevanto")], "autostart command %r" % logon)

        # A lock folder that others may enter: the guard cannot be set up, and either program ends with 1, showing
        # nothing. A private one, as the programs make it, works.
        for account, args in [(users[1], logon), (administrator, [os.path.join(bin_folder, "SevantoAdmin")])]:
            lock_folder = os.path.join(account.home, ".cache", "sevanto")
            opened = account.sh("mkdir -p {0} && chmod 0755 {0}".format(shlex.quote(lock_folder)))
            check(opened.returncode == 0, "open lock folder: " + opened.stderr)
            refused = AccountProgram(account, args, probe_folder)
            check(refused.wait_exit(60) == 1, "%s with a lock folder open to others: exit code 1" % refused.name)
            check(not refused.showed_anything(), "%s with a lock folder open to others showed something" % refused.name)
            check(lock_folder in refused.error_text(), "the reason names the folder: %r" % refused.error_text())
            os.chmod(lock_folder, 0o700)

        for user in users:
            check(not os.path.exists(os.path.join(user.home, ".config")), "a new account has no ~/.config")
            # One logon with a runtime folder of its own, as a desktop session has: a second logon of the same user
            # without one meets the same lock and shows nothing.
            runtime = os.path.join(root, "runtime-" + user.name)
            os.mkdir(runtime, 0o700)
            os.chown(runtime, user.uid, user.gid)
            browser = AccountProgram(user, logon, probe_folder, env={"XDG_RUNTIME_DIR": runtime})
            browser.wait_usable("AcceptBtn", timeout=120)
            screenshot(os.path.join(OUTPUT, "browser-%s.png" % user.name[:4]))
            other = AccountProgram(user, logon, probe_folder)
            check(other.wait_exit(60) == 0, "%s's second logon while the first shows the policy: exit code 0 (%s)"
                  % (user.name, other.error_text()))
            check(not other.showed_anything(), "%s's second logon, without a runtime folder, showed the policy too"
                  % user.name)
            browser.answer("AcceptBtn")
            check(browser.wait_exit() == 0, "%s accepts: exit code 0 (%s)" % (user.name, browser.error_text()))
            flag = os.path.join(user.home, ".config", "SevantoSeqNum.ini")
            check(os.path.isfile(flag) and os.stat(flag).st_uid == user.uid, "%s's flag file in its home" % user.name)
            check(mode(os.path.dirname(flag)) == 0o700, "~/.config made 0700")
            check(mode(flag) == 0o600, "the flag file is %s's alone: %o" % (user.name, mode(flag)))
            lock = os.path.join(user.home, ".cache", "sevanto")
            check(os.stat(lock).st_uid == user.uid and mode(lock) == 0o700, "the lock folder is the user's own")

        rows = database.rows('SELECT "UserID", "UserName", "PolicyNumber", "Status" FROM "Sevanto" ORDER BY "UserID"')
        check(rows == [(u.name, u.name, POLICY_NUMBER, "A") for u in users], "response rows: %r" % rows)

        # The next logon shows nothing and records nothing.
        for user in users:
            again = AccountProgram(user, logon, probe_folder)
            check(again.wait_exit(60) == 0, "%s's second logon: exit code 0" % user.name)
            check(not again.showed_anything(), "%s's second logon showed something" % user.name)
        check(len(database.rows('SELECT * FROM "Sevanto"')) == 2, "the second logons recorded nothing")

        # A user can neither change the settings file nor put another beside the programs.
        for script in ["echo x >> " + shlex.quote(ini), "echo x > " + shlex.quote(os.path.join(bin_folder, "new"))]:
            check(users[0].sh(script).returncode != 0, "a user could run: " + script)
        with open(ini, "rb") as f:
            check(f.read() == ini_bytes, "Sevanto.ini unchanged by the users")
        print("fresh accounts: passed")
        return 0
    finally:
        for program in _started:
            program.kill()
        for account in accounts:
            account.remove()
        subprocess.run(["groupdel", group], capture_output=True)
        if stop_display:
            stop_display()
        if pg_dir:
            subprocess.run([os.path.join(SOURCE_DIR, "scripts", "pg-test-server.sh"), "stop", pg_dir],
                           capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    # A test run that gives up on the test still has the accounts removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        sys.exit(main())
    except Failure as e:
        print("fresh accounts: FAILED: %s" % e)
        sys.exit(1)
