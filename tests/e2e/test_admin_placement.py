"""The console's window placement as a user meets it under a window manager (openbox on a private X server): the
stored rectangle is the window's outer one, title bar and borders included, as the window manager shows it. A window
moved by its title bar is stored where it stands, and comes back there exactly after a restart; a maximised console
opens maximised and gives back its rectangle when restored; a position off every screen comes back whole on the
screen, title bar included."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sevanto_e2e import BINARY_DIR, Program, check, start_private_display, wait_until, xdotool  # noqa: E402

SCREEN = (0, 0, 1280, 1024)  # the private display's one screen; openbox reserves none of it


def write_placement(folder, width, height, left, top, state):
    with open(os.path.join(folder, "Sevanto.ini"), "w", encoding="utf-8") as f:
        f.write("[SevantoAdminClient]\nWidth=%d\nHeight=%d\nLeft=%d\nTop=%d\nWindowState=%d\n"
                % (width, height, left, top, state))


def stored_placement(folder):
    with open(os.path.join(folder, "Sevanto.ini"), encoding="utf-8") as f:
        values = dict(line.strip().split("=", 1) for line in f if "=" in line)
    return tuple(int(values[key]) for key in ("Width", "Height", "Left", "Top", "WindowState"))


def x_window(program):
    """The X window of the console's main window (the password dialog has the same title but is gone by now)."""
    def found():
        ids = xdotool("search", "--onlyvisible", "--pid", str(program.process.pid), "--name", "^Sevanto Admin$")
        ids = ids.split()
        return ids[0] if len(ids) == 1 else None
    return wait_until(found, 30, "the console's window on the screen")


def outer_rect(window):
    """(left, top, width, height) of the window with the frame the window manager drew around it, as the X server
    and the window manager tell it; None until the window manager has framed the window."""
    info = subprocess_out("xwininfo", "-id", window)
    extents = subprocess_out("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
    if not match:
        return None
    left, right, top, bottom = (int(v) for v in match.groups())

    def field(name):
        return int(re.search(name + r":\s*(-?\d+)", info).group(1))
    return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
            field("Width") + left + right, field("Height") + top + bottom)


def subprocess_out(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def maximised(window):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in subprocess_out("xprop", "-id", window, "_NET_WM_STATE")


def start_console(folder):
    program = Program(os.path.join(folder, "SevantoAdmin"))
    wait_until(lambda: (program.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
    program.key("Return")  # no password stored: the empty entry passes
    program.wait_usable("Form1", timeout=60)
    return program, x_window(program)


def settles_at(window, expected, what):
    wait_until(lambda: outer_rect(window) == expected, 30,
               "%s: the outer rectangle %r (it is %r)" % (what, expected, outer_rect(window)))


def drag_title_bar(window, dx, dy):
    left, top, width, _ = outer_rect(window)
    x, y = left + width // 2, top + 8
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("mousedown", "1")
    for step in range(1, 5):
        xdotool("mousemove", "--sync", str(x + dx * step // 4), str(y + dy * step // 4))
    xdotool("mouseup", "1")


def exit_console(program):
    program.click("ExitBitBtn")
    check(program.wait_exit(timeout=60) == 0, "the console ends with exit code 0")


def moved_window_comes_back_where_it_was(root):
    folder = console_folder(root, "moved")
    write_placement(folder, 900, 600, 100, 80, 0)
    program, window = start_console(folder)
    try:
        settles_at(window, (100, 80, 900, 600), "the stored placement")
        drag_title_bar(window, 60, 40)
        settles_at(window, (160, 120, 900, 600), "moved by its title bar")
        exit_console(program)
    finally:
        program.kill()
    check(stored_placement(folder) == (900, 600, 160, 120, 0), "stored at exit: %r" % (stored_placement(folder),))
    program, window = start_console(folder)
    try:
        settles_at(window, (160, 120, 900, 600), "after a restart")
        exit_console(program)
    finally:
        program.kill()
    check(stored_placement(folder) == (900, 600, 160, 120, 0), "stored again: %r" % (stored_placement(folder),))


def maximised_window_keeps_its_rectangle(root):
    folder = console_folder(root, "maximised")
    write_placement(folder, 900, 600, 100, 80, 2)
    program, window = start_console(folder)
    try:
        wait_until(lambda: maximised(window), 30, "the console to open maximised")
        exit_console(program)
    finally:
        program.kill()
    check(stored_placement(folder) == (900, 600, 100, 80, 2), "stored maximised: %r" % (stored_placement(folder),))
    program, window = start_console(folder)
    try:
        wait_until(lambda: maximised(window) and outer_rect(window) == SCREEN, 30, "the console to fill the screen")
        # A double click on the title bar restores the window.
        xdotool("mousemove", "--sync", "640", "8")
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_until(lambda: not maximised(window), 30, "the window to be restored")
        settles_at(window, (100, 80, 900, 600), "restored")
        exit_console(program)
    finally:
        program.kill()
    check(stored_placement(folder) == (900, 600, 100, 80, 0), "stored restored: %r" % (stored_placement(folder),))


def window_off_every_screen_comes_back_whole(root):
    folder = console_folder(root, "offscreen")
    write_placement(folder, 900, 600, 5000, -3000, 0)
    program, window = start_console(folder)
    try:
        wait_until(lambda: outer_rect(window) and outer_rect(window)[2:] == (900, 600), 30,
                   "the stored size with the frame (it is %r)" % (outer_rect(window),))
        left, top, width, height = outer_rect(window)
        check(SCREEN[0] <= left and SCREEN[1] <= top and left + width <= SCREEN[2] and top + height <= SCREEN[3],
              "the whole window, title bar included, on the screen: %r" % (outer_rect(window),))
        exit_console(program)
    finally:
        program.kill()
    check(stored_placement(folder) == (900, 600, left, top, 0), "stored where it came back: %r"
          % (stored_placement(folder),))


def console_folder(root, name):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    shutil.copy2(os.path.join(BINARY_DIR, "admin", "SevantoAdmin"), folder)
    return folder


def main():
    stop_display = start_private_display()
    root = tempfile.mkdtemp(prefix="sevanto-admin-placement-")
    failures = 0
    try:
        for case in (moved_window_comes_back_where_it_was, maximised_window_keeps_its_rectangle,
                     window_off_every_screen_comes_back_whole):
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
