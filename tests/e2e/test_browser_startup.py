"""The policy browser's start-up, end to end with the built program in a folder of its own under a private X server:
a policy accepted before ends at once with no window and no application object; a missing settings file, an empty
DatabaseServer and a damaged flag file show their message box and end with 1; a closed environment gate ends with 0;
a second start leaves the running one alone."""
import glob
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import BINARY_DIR, BrowserFolder, answer, check, run_cases, visible_windows, wait_until  # noqa: E402


def close_message_box(program, expected_text):
    name, title, texts = program.wait_modal(timeout=60)
    check(title == "Sevanto", "message box caption %r" % title)
    check(expected_text in texts, "message box texts %r, expected %r" % (texts, expected_text))
    check(not program.ask("geom WebBrowser1").endswith(" 1"), "the policy window stays hidden")
    program.key("Return")
    return texts


def already_accepted_shows_nothing(root):
    folder = BrowserFolder(root)
    first = folder.start()
    answer(first, "AcceptBtn")
    check(first.wait_exit() == 0, "accept exits with 0")
    check(len(folder.rows()) == 1, "one row")

    again = folder.start()
    seen = []
    while again.running():
        seen += visible_windows()
        time.sleep(0.005)
    check(again.wait_exit() == 0, "accepted before: exit 0")
    check(not seen, "no window mapped: %r" % seen)
    # The test probe is loaded with the application object: its socket never appearing means there was none.
    check(not os.path.exists(again.socket_path), "an application object was created")
    check(len(folder.rows()) == 1, "nothing recorded again")


def missing_settings_file(root):
    folder = BrowserFolder(root)
    os.remove(os.path.join(folder.app, "Sevanto.ini"))
    program = folder.start()
    close_message_box(program, "Sevanto Application Error\nCould not find the file Sevanto.ini in the path "
                      + folder.app + "/")
    check(program.wait_exit() == 1, "exit code 1")


def blank_database_server(root):
    folder = BrowserFolder(root, DatabaseServer="   ")
    program = folder.start()
    close_message_box(program, "Sevanto Application Error\nCould not find the DatabaseServer in Sevanto.ini file "
                      "located in  " + folder.app + "/")
    check(program.wait_exit() == 1, "exit code 1")
    flag = folder.flag_text() or ""
    check("LastErrorMessage=Sevanto Application Error Could not find the DatabaseServer" in flag,
          "the error recorded on one line in the flag file: %r" % flag)


def damaged_flag_value(root):
    folder = BrowserFolder(root)
    with open(folder.flag_file, "w", encoding="utf-8") as f:
        f.write("[Sevanto]\nLastSeqNum=\n")
    program = folder.start()
    name, title, texts = program.wait_modal(timeout=60)
    check(title == "Sevanto", "caption %r" % title)
    text = texts[0] if texts else ""
    check(text.startswith("GENERAL EXCEPTION ERROR: \n\"'' is not a valid integer value\"\n\nException log file "
                          "written to " + folder.flags + "/SevantoBrowserException "), "error text %r" % text)
    program.key("Return")
    check(program.wait_exit() == 1, "exit code 1")
    logs = glob.glob(os.path.join(folder.flags, "SevantoBrowserException *.log"))
    check(len(logs) == 1, "one exception log beside the flag file: %r" % logs)
    # The log names the program the user started, not the window program it handed itself over to.
    with open(logs[0], encoding="utf-8", newline="") as f:
        log = f.read().split("\r\n")
    app = os.path.realpath(folder.app)
    check("App.ExeName: " + os.path.join(app, "Sevanto") in log and "CurrPath: " + app + "/" in log,
          "program file and folder in the log: %r" % [line for line in log if line.startswith(("App.", "CurrPath"))])
    check(folder.rows() == [], "nothing recorded")


def closed_gate(root):
    folder = BrowserFolder(root, EnvCheckActive="1", EnvCheckVar="SEVANTO_E2E_DEPT", EnvCheckVal="Sales;Finance")
    program = folder.start(env={"SEVANTO_E2E_DEPT": "Marketing"})
    check(program.wait_exit(timeout=60) == 0, "closed gate: exit 0")
    check(folder.rows() == [] and folder.flag_text() is None, "nothing recorded")

    shown = folder.start(env={"SEVANTO_E2E_DEPT": "fin"})
    answer(shown, "DeclineBtn")
    check(shown.wait_exit() == 1, "open gate: the policy was shown and declined")


def module_only_in_build_folder(root):
    # The build tree holds a web view module, but a program elsewhere must not take it from there: a build folder
    # may be removed and made again by anyone. Without a module of its own the policy cannot be shown.
    folder = BrowserFolder(root)
    os.remove(os.path.join(folder.app, "libSevantoWebView.so"))
    program = folder.start()
    text = wait_until(lambda: (lambda t: t if t.startswith("GENERAL EXCEPTION ERROR") else None)(
        program.text("ErrorLabel")), 60, "the error text")
    check("libSevantoWebView.so was not found in " + folder.app + "/," in text, "error text %r" % text)
    check(os.path.realpath(BINARY_DIR) not in text, "a build folder was searched: %r" % text)
    program.kill()


def window_program_only_in_build_folder(root):
    # Sevanto decides an accepted policy alone; any other start needs its policy window program, looked for beside
    # it and in the install folder, never in the build tree (which holds one).
    folder = BrowserFolder(root)
    first = folder.start()
    answer(first, "AcceptBtn")
    check(first.wait_exit() == 0, "accept exits with 0")
    os.remove(os.path.join(folder.app, "SevantoPolicyWindow"))
    check(folder.start().wait_exit(timeout=30) == 0, "accepted before: decided without the window program")

    folder.policy["SeqNum"] = "8"
    folder.write_ini()
    seen = []
    program = folder.start()
    while program.running():
        seen += visible_windows()
        time.sleep(0.005)
    check(program.wait_exit() == 1, "a policy due without the window program: exit 1")
    check(not seen and not os.path.exists(program.socket_path), "nothing shown, no application object")


def second_instance(root):
    folder = BrowserFolder(root)
    first = folder.start()
    first.wait_usable("AcceptBtn", timeout=60)
    second = folder.start()
    check(second.wait_exit(timeout=30) == 0, "a second start ends with 0")
    check(first.running(), "the first one runs on")
    answer(first, "AcceptBtn")
    check(first.wait_exit() == 0, "the first one still answers")
    check(len(folder.rows()) == 1, "one row")


if __name__ == "__main__":
    run_cases([already_accepted_shows_nothing, missing_settings_file, blank_database_server, damaged_flag_value,
               closed_gate, module_only_in_build_folder, window_program_only_in_build_folder, second_instance])
