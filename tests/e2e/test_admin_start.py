"""The console's start, end to end with the built SevantoAdmin in a folder of its own under the test run's X server:
without a settings file it warns, asks for the password, and a wrong password or Cancel ends it with exit code 0
without ever showing the main window and without writing anything; the empty password of a first run opens it,
a second start leaves it running, and Exit ends it with exit code 0 and stores the window's placement; the URL test
window loads the web view module beside the program when it first shows a page."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sevanto_e2e import BINARY_DIR, Program, check, start_private_display, wait_until  # noqa: E402


def console_folder(root, name):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    shutil.copy2(os.path.join(BINARY_DIR, "admin", "SevantoAdmin"), folder)
    return folder


def main_window_hidden(program):
    answer = program.ask("geom Form1")
    return answer == "missing" or not answer.endswith(" 1")


def start_to_password(folder):
    program = Program(os.path.join(folder, "SevantoAdmin"))
    name, title, texts = program.wait_modal(timeout=60)
    expected = ("Sevanto Admin:\n\nCould not find the file Sevanto.ini in the path " + folder + "/\nIf you are "
                "running Sevanto Admin for the first time, please ensure that you update the Settings with the "
                "correct data.")
    check(expected in texts, "first-run warning: %r" % (texts,))
    check(main_window_hidden(program), "main window hidden during the warning")
    program.key("Return")
    wait_until(lambda: (program.modal() or ("",))[0] == "PasswordDlg", 30, "the password dialog")
    name, title, texts = program.modal()
    check(title == "Sevanto Admin", "password dialog caption %r" % title)
    check("Enter the administration password:" in texts, "password prompt %r" % (texts,))
    check(main_window_hidden(program), "main window hidden behind the password dialog")
    return program


def wrong_password(root):
    folder = console_folder(root, "wrong")
    program = start_to_password(folder)
    try:
        program.type_into("Password", "not the password")
        program.key("Return")
        wait_until(lambda: (program.modal() or ("",))[0] == "MessageBox", 30, "the error box")
        name, title, texts = program.modal()
        check("Sevanto Admin:\n\nPassword incorrect." in texts, "error box texts %r" % (texts,))
        check(main_window_hidden(program), "main window hidden after a wrong password")
        program.key("Return")
        code = program.wait_exit(timeout=60)
        check(code == 0, "exit code %r after a wrong password" % code)
    finally:
        program.kill()
    check(os.listdir(folder) == ["SevantoAdmin"], "nothing written: %r" % os.listdir(folder))


def cancel(root):
    folder = console_folder(root, "cancel")
    program = start_to_password(folder)
    try:
        program.key("Escape")
        code = program.wait_exit(timeout=60)
        check(code == 0, "exit code %r after Cancel" % code)
    finally:
        program.kill()
    check(os.listdir(folder) == ["SevantoAdmin"], "nothing written: %r" % os.listdir(folder))


def first_run_opens_and_exit_stores_placement(root):
    folder = console_folder(root, "first")
    program = start_to_password(folder)
    try:
        program.key("Return")  # a first run has no password: the empty entry passes
        program.wait_usable("Form1")
        check(program.ask("text BtnSaveSettings") == "Save Settings", "the Settings page is there")
        # A second start only brings this one to the front and ends.
        second = Program(os.path.join(folder, "SevantoAdmin"))
        try:
            check(second.wait_exit(timeout=60) == 0, "a second start ends with 0")
        finally:
            second.kill()
        check(program.running() and program.geometry("Form1")[4], "the first console still runs")
        program.click("ExitBitBtn")
        code = program.wait_exit(timeout=60)
        check(code == 0, "exit code %r after Exit" % code)
    finally:
        program.kill()
    with open(os.path.join(folder, "Sevanto.ini"), encoding="utf-8") as f:
        text = f.read()
    keys = [line.split("=", 1)[0] for line in text.splitlines() if "=" in line]
    check(text.lstrip().startswith("[SevantoAdminClient]"), "only the placement section: %r" % text)
    check(keys == ["Width", "Height", "Left", "Top", "WindowState"], "placement keys %r" % keys)


def url_test_window_loads_the_web_engine(root):
    # The console starts without the web engine; the test window loads it the first time it shows a page. Following
    # a link in the page and going back again proves the engine runs in the window.
    folder = console_folder(root, "urltest")
    shutil.copy2(os.path.join(BINARY_DIR, "admin", "libSevantoWebView.so"), folder)
    first = os.path.join(root, "first.html")
    with open(os.path.join(root, "second.html"), "w", encoding="utf-8") as f:
        f.write("<html><body><h1>Second</h1></body></html>")
    with open(first, "w", encoding="utf-8") as f:
        f.write('<html><body style="margin:0"><a href="second.html" style="display:block;height:100vh">Next</a>'
                '</body></html>')
    program = start_to_password(folder)
    try:
        program.key("Return")
        program.wait_usable("Form1")
        program.select_tab(1)  # Publish Policy
        program.type_into("NewURLEdit", first)
        program.click("Button2")
        wait_until(lambda: (program.modal() or ("",))[0] == "Form3", 60, "the test window")

        def back(state):
            return lambda: program.ask("enabled BackBitBtn") == state
        # A click before the page is there finds no link: click until it is followed.
        for _ in range(40):
            program.click("WebBrowser1")
            try:
                wait_until(back("1"), 3, "Go Back to be enabled")
                break
            except AssertionError:
                continue
        check(back("1")(), "the link in the page was never followed")
        program.click("BackBitBtn")
        wait_until(back("0"), 30, "Go Back to lead to the first page")
        program.click("BitBtn1")
        wait_until(lambda: program.modal() is None, 30, "the test window to close")
        program.click("ExitBitBtn")
        code = program.wait_exit(timeout=60)
        check(code == 0, "exit code %r after Exit with the web engine loaded" % code)
    finally:
        program.kill()


def main():
    # A display of its own, so that no other test's windows take the keys.
    stop_display = start_private_display()
    root = tempfile.mkdtemp(prefix="sevanto-admin-start-")
    failures = 0
    try:
        for case in (wrong_password, cancel, first_run_opens_and_exit_stores_placement,
                     url_test_window_loads_the_web_engine):
            try:
                case(root)
                print("PASS:", case.__name__)
            except AssertionError as e:
                failures += 1
                print("FAIL:", case.__name__, e)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        stop_display()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
