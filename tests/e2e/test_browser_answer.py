"""Recording the answer, end to end with the built program and a SQLite database: "I Accept" writes an "A" row and
the flag file and ends with 0; "I Do Not Accept" (also through Esc) writes a "D" row, leaves the flag file alone and
ends with 1; quotes and SQL text in the user's name are stored verbatim; with the database unreachable nothing is
recorded, nothing is remembered, and the exit code is still the answer's."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import BrowserFolder, answer, check, free_port, run_cases  # noqa: E402


def accept(root):
    folder = BrowserFolder(root, seq_num=12)
    program = folder.start(user_id="  alice", user_name="Alice")
    program.wait_usable("AcceptBtn", timeout=60)
    check(program.text("LabelPolicyTitle") == "Acceptable Use  (Policy Number: POL-7)", "title label")
    check(program.text("LabelPolicySeqNum") == "Seqence Number: 12", "sequence number label")
    x, y, w, h, _ = program.geometry("Form1")
    check((x, y, w, h) == (0, 0, 1280, 1024), "the window covers the screen: %r" % ((x, y, w, h),))
    program.answer("AcceptBtn")
    check(program.wait_exit() == 0, "exit code 0")
    check(folder.rows() == [("alice", "Alice", "POL-7", "A")], "rows %r" % folder.rows())
    flag = folder.flag_text() or ""
    check("LastSeqNum=" in flag, "the flag file remembers the answer: %r" % flag)


def decline_keeps_flag_file(root):
    folder = BrowserFolder(root)
    with open(folder.flag_file, "w", encoding="utf-8") as f:
        f.write("[Sevanto]\nLastErrorMessage=old\n")
    before = folder.flag_text()
    program = folder.start(user_id="  bob", user_name="Bob")
    answer(program, "DeclineBtn")
    check(program.wait_exit() == 1, "exit code 1")
    check(folder.rows() == [("  bob", "Bob", "POL-7", "D")], "rows %r" % folder.rows())
    check(folder.flag_text() == before, "flag file untouched")


def escape_declines(root):
    folder = BrowserFolder(root)
    program = folder.start()
    program.wait_usable("DeclineBtn", timeout=60)
    program.key("Escape")
    check(program.wait_exit() == 1, "Esc is the cancel button: exit code 1")
    check([r[3] for r in folder.rows()] == ["D"], "rows %r" % folder.rows())


def quotes_stored_verbatim(root):
    name = "Robert'); DROP TABLE \"Sevanto\";--"
    folder = BrowserFolder(root)
    folder.policy["PolicyNumber"] = "\"P'1\""  # the outer quotes are the INI file's
    folder.write_ini()
    program = folder.start(user_id="o'brien", user_name=name)
    answer(program, "AcceptBtn")
    check(program.wait_exit() == 0, "exit code 0")
    check(folder.rows() == [("o'brien", name, "P'1", "A")], "rows %r" % folder.rows())


def database_unreachable(root):
    # A server that refuses the connection: the answer is not recorded, so the policy must come back next time.
    folder = BrowserFolder(root, ADOConnectionProvider="PostgreSQL",
                           DatabaseServer="127.0.0.1:%d" % free_port(), ADOConnectionTimeout="2")
    program = folder.start()
    answer(program, "AcceptBtn")
    check(program.wait_exit() == 0, "accept: exit code 0 all the same")
    check(folder.flag_text() is None, "no flag file written: %r" % folder.flag_text())
    again = folder.start()
    answer(again, "DeclineBtn")
    check(again.wait_exit() == 1, "shown again and declined: exit code 1")
    check(folder.flag_text() is None, "still no flag file")


if __name__ == "__main__":
    run_cases([accept, decline_keeps_flag_file, escape_declines, quotes_stored_verbatim, database_unreachable])
