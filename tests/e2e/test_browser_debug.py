"""The policy browser in debug mode (-d or /D), end to end under the test run's window manager: "Debug is ON" comes
first, then the dialog of the error path ("ShowError called.", after "GeneralExceptionHandler called." for an
exception), each drawn and answered with the keyboard as a person would; the error then waits on the visible
window as red text, and clicking it ends the browser with exit code 1."""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser_e2e import BrowserFolder, check, run_cases, wait_until  # noqa: E402

CLICK_LINE = "CLICK THIS TEXT TO CLOSE THE APPLICATION."


def answer_dialogs(program, expected, on_each=None):
    """Answers the modal dialogs one after the other with Return; each must be the next (caption, text) of expected
    and be drawn on the screen. on_each(caption, text) runs while a dialog is up."""
    for caption, text in expected:
        dialog = program.wait_modal(timeout=60)
        name, title, texts = dialog
        check((title, texts) == (caption, [text]), "dialog %r %r, expected %r %r" % (title, texts, caption, text))
        program.wait_drawn("MessageBox")
        if on_each:
            on_each(caption, text)
        program.key("Return")
        wait_until(lambda: program.modal() != dialog, 30, "the dialog %r to go" % text)


def error_waits_for_its_click(program, text):
    """The error text on the window in place of the page, both answers off; its click ends the browser with 1."""
    wait_until(lambda: program.modal() is None and program.geometry("ErrorLabel")[4], 30, "the error text")
    check(program.text("ErrorLabel") == text + "\n\n" + CLICK_LINE, "error text %r" % program.text("ErrorLabel"))
    check(not program.ask("geom WebBrowser1").endswith(" 1"), "the page is hidden")
    check(program.ask("enabled AcceptBtn") == "0" and program.ask("enabled DeclineBtn") == "0", "answers off")
    check(program.running(), "the browser waits for the click")
    program.wait_drawn("ErrorLabel")
    program.click("ErrorLabel")
    check(program.wait_exit() == 1, "clicking the error text ends with 1")


def missing_settings_file(root):
    folder = BrowserFolder(root)
    os.remove(os.path.join(folder.app, "Sevanto.ini"))
    program = folder.start(args=["-d"])
    answer_dialogs(program, [("Debug Status", "Debug is ON"), ("Sevanto Browser", "ShowError called.")])
    error_waits_for_its_click(program, "Sevanto Application Error\nCould not find the file Sevanto.ini in the path "
                              + folder.app + "/")


def exception_at_start_up(root):
    folder = BrowserFolder(root)
    with open(folder.flag_file, "w", encoding="utf-8") as f:
        f.write("[Sevanto]\nLastSeqNum=\n")

    def nothing_recorded_yet(caption, text):
        if text == "GeneralExceptionHandler called.":
            check("LastError" not in folder.flag_text(), "the dialog comes before the flag file is written")
            check(not glob.glob(os.path.join(folder.flags, "*.log")), "the dialog comes before the log")

    program = folder.start(args=["/D"])
    answer_dialogs(program, [("Debug Status", "Debug is ON"), ("Sevanto Browser", "GeneralExceptionHandler called."),
                             ("Sevanto Browser", "ShowError called.")], nothing_recorded_yet)
    logs = glob.glob(os.path.join(folder.flags, "SevantoBrowserException *.log"))
    check(len(logs) == 1, "one exception log beside the flag file: %r" % logs)
    text = "GENERAL EXCEPTION ERROR: \n\"'' is not a valid integer value\"\n\nException log file written to " + logs[0]
    check("LastErrorMessage=" + text.replace("\n", " ") in folder.flag_text(),
          "the error on one line in the flag file: %r" % folder.flag_text())
    error_waits_for_its_click(program, text)
    check(folder.rows() == [], "nothing recorded")


if __name__ == "__main__":
    run_cases([missing_settings_file, exception_at_start_up])
