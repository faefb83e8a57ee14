"""The answer recorded in PostgreSQL, end to end: the browser logs in with the depositor's credentials (enciphered in
Sevanto.ini under the folder's own Sevanto.key), which may only insert; "I Accept" stores an "A" row with quotes and
SQL text verbatim, and "I Do Not Accept" a "D" row with its texts cut to their columns between whole characters.
Needs the test run's PostgreSQL server (SEVANTO_TEST_PG), and is reported as skipped without it; the rows go to a
table of this test's own, so other tests' tables are left alone."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import BrowserFolder, answer, check, run_cases, wait_until  # noqa: E402
from sevanto_e2e import pg_settings, skip  # noqa: E402

PROXY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "silent_proxy.py")

PG = pg_settings()
TABLE = "BrowserE2E%d" % os.getpid()


def encipher_pass(pass_phrase, values):
    """One pass of the setting cipher: AES-192 in 8-bit cipher feedback, key SHA-1(pass phrase) + 4 zero bytes, the
    register starting from the encryption of the zero block, each value as Base64, the feedback running on."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.modes import CFB8
    except ImportError:
        CFB8 = modes.CFB8
    key = hashlib.sha1(pass_phrase).digest() + bytes(4)
    iv = Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(bytes(16))
    stream = Cipher(algorithms.AES(key), CFB8(iv)).encryptor()
    return [base64.b64encode(stream.update(v.encode("utf-8"))).decode("ascii") for v in values]


def psql(sql):
    env = dict(os.environ, PGPASSWORD=PG["password"])
    out = subprocess.run(["psql", "-X", "-h", PG["host"], "-p", PG["port"], "-U", PG["user"], "-d", PG["dbname"],
                          "-v", "ON_ERROR_STOP=1", "-At", "-F", "\t", "-c", sql],
                         env=env, check=True, capture_output=True, text=True).stdout
    return [tuple(line.split("\t")) for line in out.splitlines() if line]


def pg_folder(root, server=None, **control):
    folder = BrowserFolder(root, ADOConnectionProvider="PostgreSQL",
                           DatabaseServer=server or "%s:%s" % (PG["host"], PG["port"]), DatabaseName=PG["dbname"],
                           DatabaseTable=TABLE, **control)
    pass_phrase = bytes((i * 37 + 11) % 256 for i in range(255))
    with open(os.path.join(folder.app, "Sevanto.key"), "wb") as f:
        f.write(pass_phrase)
    name, password = encipher_pass(pass_phrase, ["Sevanto_Depositor", PG["depositor_password"]])
    folder.control["DatabaseUserName"] = name
    folder.control["DatabaseUserPassword"] = password
    folder.write_ini()
    return folder


def rows():
    return psql('SELECT "UserID", "UserName", "PolicyNumber", "Status" FROM "%s" ORDER BY "Date"' % TABLE)


def accept_then_decline(root):
    folder = pg_folder(root)
    name = "Robert'); DROP TABLE \"%s\";--" % TABLE
    program = folder.start(user_id="o'brien", user_name=name)
    answer(program, "AcceptBtn")
    check(program.wait_exit() == 0, "accept: exit code 0")
    check(rows() == [("o'brien", name, "POL-7", "A")], "rows %r" % rows())
    check("LastSeqNum=" in (folder.flag_text() or ""), "the flag file remembers the acceptance")

    # A character of two UTF-16 units at a column's edge is left out whole: PostgreSQL would store half of one as "?".
    other = pg_folder(os.path.join(root, "other"))
    grin = "\U0001F600"
    program = other.start(user_id="b" * 19 + grin, user_name="Zo\u00eb " + "n" * 45 + grin)
    answer(program, "DeclineBtn")
    check(program.wait_exit() == 1, "decline: exit code 1")
    check(rows()[1:] == [("b" * 19, "Zo\u00eb " + "n" * 45, "POL-7", "D")], "rows %r" % rows())


class SilentProxy:
    """tests/support/silent_proxy.py between the browser and the server, silent once it sees a pattern."""

    def __init__(self, silent_at):
        self.rules = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
        json.dump({"silent": silent_at}, self.rules)
        self.rules.close()
        self.process = subprocess.Popen([sys.executable, PROXY, self.rules.name, PG["host"], PG["port"]],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def stop(self):
        self.process.kill()
        self.process.wait()
        os.remove(self.rules.name)


def silent_server_at_the_insert(root):
    """The server goes silent once the answer's row is sent: the window shows the timeout within the connect and
    command timeouts and a margin, and ends with 1 when the error is clicked away."""
    proxy = SilentProxy("INSERT INTO")
    try:
        folder = pg_folder(root, server="127.0.0.1:%d" % proxy.port, ADOConnectionTimeout="3", ADOQueryTimeout="2")
        program = folder.start()
        try:
            answer(program, "AcceptBtn")
            started = time.monotonic()
            label = wait_until(lambda: program.ask("geom ErrorLabel") != "missing" and
                               program.geometry("ErrorLabel")[4] and program.text("ErrorLabel"), 30,
                               "the error on the window")
            waited = time.monotonic() - started
            check("did not finish within the command timeout of 2 seconds" in label, "error %r" % label)
            # The timeouts are 3 + 2 s; the rest is a generous margin for a loaded machine, not a measurement.
            check(waited < 15, "the answer was given up after %.1f s" % waited)
            program.click("ErrorLabel")
            check(program.wait_exit() == 1, "exit code 1 after the click")
        finally:
            program.kill()
        check(rows() == [], "no row recorded: %r" % rows())
    finally:
        proxy.stop()


def main():
    if not PG:
        skip("no PostgreSQL server (SEVANTO_TEST_PG unset)")
    try:
        import cryptography  # noqa: F401
    except ImportError:
        skip("python3-cryptography is not installed")
    psql('CREATE TABLE "%s" ("Date" timestamp, "UserID" varchar(20), "UserName" varchar(50), '
         '"PolicyNumber" varchar(30), "Status" char(1))' % TABLE)
    psql('GRANT INSERT ON "%s" TO "Sevanto_Depositor"' % TABLE)
    try:
        run_cases([silent_server_at_the_insert, accept_then_decline])
    finally:
        psql('DROP TABLE IF EXISTS "%s"' % TABLE)


if __name__ == "__main__":
    main()
