"""The browser's exception log as a user meets it, run as a new Unix account: "I Accept" fails because the flag file
can't be written (the file unreadable, its folder missing and not to be made, the disk full). The error on the window
names a log that is there and complete, whose stack is the failed answer's, not that of a failure the handler met
itself on the way (recording the error in the same flag file, a log folder that can't take the file); a log that
could not be written whole is not announced, and the temporary folder takes it instead."""
import os
import secrets
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import Account, BrowserFolder, check, run_cases, skip, wait_until  # noqa: E402

MARKER = "Exception log file written to "


def unreadable_flag_file(root, account):
    folder = BrowserFolder(root)
    folder.share_with(account)
    with open(folder.flag_file, "w", encoding="utf-8") as f:
        f.write("[Sevanto]\n")
    os.chown(folder.flag_file, account.uid, account.gid)
    os.chmod(folder.flag_file, 0o000)
    return folder, None  # the folder itself takes the log


def flag_folder_not_to_be_made(root, account):
    # The folder's parent belongs to root: the user can't make it, so neither the answer nor the log can go there.
    folder = BrowserFolder(root)
    folder.share_with(account)
    locked = os.path.join(root, "locked")
    os.mkdir(locked, 0o755)
    folder.control["SeqNumFlagFile"] = os.path.join(locked, "missing", "SevantoSeqNum.ini")
    folder.write_ini()
    return folder, os.path.join(locked, "missing")


def full_disk(root, account):
    # The flag file folder on a small file system of its own, filled up.
    folder = BrowserFolder(root)
    folder.share_with(account)
    options = "size=64k,mode=0700,uid=%d,gid=%d" % (account.uid, account.gid)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder.flags],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        skip("cannot mount a file system here: " + mounted.stderr.strip())
    folder.unmount = lambda: subprocess.run(["umount", "-l", folder.flags], capture_output=True)
    with open(os.path.join(folder.flags, "fill"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"x" * 4096)
        except OSError:
            pass
    return folder, folder.flags


def check_failed_answer(folder, refused_folder):
    """Answers "I Accept", which fails; checks the log the error on the window names, then clicks the error away."""
    program = folder.start()
    try:
        program.answer("AcceptBtn")
        label = wait_until(lambda: program.ask("geom ErrorLabel") != "missing" and program.geometry("ErrorLabel")[4]
                           and program.text("ErrorLabel"), 60, "the error on the window")
        check(label.startswith("GENERAL EXCEPTION ERROR: \n\"Unable to write to "), "error %r" % label)
        check(MARKER in label, "a log is announced: %r" % label)
        log_path = label.split(MARKER, 1)[1].split("\n", 1)[0]
        try:
            if refused_folder is None:
                check(os.path.dirname(log_path) == folder.flags, "the log is in the flag file's folder: %r" % log_path)
            else:
                check(os.path.dirname(log_path) != refused_folder,
                      "the log is not announced where it could not be written: %r" % log_path)
            check(os.path.basename(log_path).startswith("SevantoBrowserException "), log_path)
            with open(log_path, "rb") as f:
                log = f.read().decode("utf-8")
        finally:
            if os.path.exists(log_path):
                os.remove(log_path)
        check("\r\nSYSTEM INFO:\r\n" in log and log.endswith("\r\n\r\nEOF\r\n"),
              "the announced log is complete: %d bytes, ends %r" % (len(log), log[-40:]))
        stack = log.split("STACK DUMP:\r\n", 1)[1].split("\r\n\r\nSYSTEM INFO:", 1)[0].split("\r\n")
        check(any("AcceptBtnClick" in line for line in stack), "the stack is the answer's: %r" % stack[:8])
        for step in ("GeneralExceptionHandler", "WriteLastError", "WriteExceptionLog"):
            check(not any(step in line for line in stack), "no frame of the handler's own (%s): %r" % (step, stack[:8]))
        if refused_folder and os.path.isdir(refused_folder):
            left = [n for n in os.listdir(refused_folder) if n.endswith(".log")]
            check(left == [], "no partial log left where it did not fit: %r" % left)

        program.click("ErrorLabel")
        check(program.wait_exit() == 1, "exit code 1 after the click")
    finally:
        program.kill()


def as_a_new_account(setup):
    """A case: a fresh account, the folder set up for it by setup, a failed answer checked; the account removed."""
    def case(root):
        account = Account("sverr" + secrets.token_hex(3))
        folder = None
        try:
            folder, refused_folder = setup(root, account)
            check_failed_answer(folder, refused_folder)
        finally:
            getattr(folder, "unmount", lambda: None)()
            account.remove()
    case.__name__ = setup.__name__
    return case


if __name__ == "__main__":
    if os.geteuid() != 0 or not shutil.which("useradd"):
        skip("making Unix accounts needs root and useradd")
    run_cases([as_a_new_account(s) for s in (unreadable_flag_file, flag_folder_not_to_be_made, full_disk)])
