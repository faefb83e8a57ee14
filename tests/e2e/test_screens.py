"""What administrators and users see, with the machine's own fonts in a real X server, under openbox and on bare X:
every text of the policy window, the console's pages, the password dialog and the message boxes shows whole and
lies on no other; the reports' charts draw their design and database texts as written, the left axis title beside
the plot with data and on an empty table, and the copied SVG holds what the image shows, each text once and at its
size; help opened from the password dialog lies above it and can be closed; the demo's database says what its
settings say, and the programs print nothing nobody asked for.

The same on smaller screens (1024x768) and under display scaling (QT_SCALE_FACTOR=2, a 640x512 screen in the
toolkit's units), with a policy of the longest number, long titles and Arabic, Chinese and Japanese texts: the policy
number stays whole, nothing of the policy window's rows lies on anything else, debug mode opens maximized, the
console lies wholly on the screen and every control of it can be reached, the copied chart has the screen's pixels,
and a start-up error box keeps its folder path whole.

Screenshots of each window, page and report go to the test's output folder (printed at the start), one folder per
screen."""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sevanto_e2e import (BINARY_DIR, SOURCE_DIR, Failure, Program, check, create_sqlite_db,  # noqa: E402
                         install_programs, screenshot, start_private_display, wait_until, xdotool)
from browser_e2e import BrowserFolder  # noqa: E402

OUTPUT = os.path.join(os.environ.get("SEVANTO_E2E_OUTPUT", os.path.join(BINARY_DIR, "e2e-output")), "screens")
LONG_POLICY = "ICT-2024-ACCEPTABLE-USE-POLICY"  # all 30 characters of the column
# A title of the column's 100 characters, and a longer one as a settings file may hold.
LONG_TITLE = ("Acceptable Use of Information and Communication Technology Resources by Staff, Students, Contractors")
LONGER_TITLE = LONG_TITLE + " and Visitors of Every Campus, Office and Remote Site"
# Texts in scripts the machine's fonts must carry (DejaVu Sans: Arabic; WenQuanYi Micro Hei: Chinese, Japanese).
WORLD_POLICIES = [
    ("arabic", "سياسة-٢٠٢٤-٠٠١", "سياسة الاستخدام المقبول لموارد تقنية المعلومات والاتصالات في جميع مكاتب المؤسسة"),
    ("chinese", "政策-2024-信息-001", "信息和通信技术资源可接受使用政策，适用于全体员工、学生、承包商及访客的所有办公地点"),
    ("japanese", "方針-2024-情報-001", "情報通信技術資源の適正利用に関する方針：全従業員、学生、請負業者および訪問者向けの規程"),
]


def faults(program, window):
    answer = program.ask("faults " + window)
    return [] if answer == "none" else answer.split("\n")


def shows_whole(program, window, where):
    """Every text of the window is read whole and lies on no other (measured in the program with its fonts)."""
    found = faults(program, window)
    check(not found, "%s: %s" % (where, "; ".join(found)))


def shot(folder, name):
    screenshot(os.path.join(folder, name + ".png"))


# ---------------------------------------------------------------------------------------------------------------
# The console


def console_folder(root, name, responses):
    """A console of its own with a responses table holding the given (date, user, policy, status) rows."""
    folder = os.path.join(root, name)
    install_programs(folder)
    db = os.path.join(folder, "Sevanto.db")
    create_sqlite_db(db)
    with sqlite3.connect(db) as c:
        c.executemany('INSERT INTO "Sevanto" ("Date", "UserID", "UserName", "PolicyNumber", "Status") '
                      'VALUES (?, ?, ?, ?, ?)', [(d, u, u.upper(), p, s) for d, u, p, s in responses])
    with open(os.path.join(folder, "Sevanto.ini"), "w", encoding="utf-8") as f:
        # The database as a server name of ordinary length: the file beside the program.
        f.write("[SevantoControl]\nDatabaseServer=Sevanto.db\nADOConnectionProvider=SQLite\n")
    return folder


def tab(program, index):
    program.select_tab(index)


def chart_texts(program):
    items = []
    for line in program.ask("charttexts DBChart1").split("\n"):
        if line:
            text, x, y, w, h, px = line.rsplit("|", 5)
            items.append((text, int(x), int(y), int(w), int(h), int(px)))
    return items


def check_chart(program, expected, left_title, where):
    """The chart draws each expected text once, inside the chart, none on another, and its left axis title upright
    beside the plot, left of the bar labels."""
    items = chart_texts(program)
    texts = [i[0] for i in items]
    for text in expected:
        check(texts.count(text) == 1, "%s: %r drawn %d times in %r" % (where, text, texts.count(text), texts))
    vx, vy, vw, vh, _ = program.geometry("DBChart1")
    for text, x, y, w, h, _ in items:
        check(vx <= x and vy <= y and x + w <= vx + vw and y + h <= vy + vh, "%s: %r outside the chart" % (where, text))
    # A text's box holds a pixel of blank round its letters; boxes of neighbouring bars may share it.
    for i, a in enumerate(items):
        for b in items[i + 1:]:
            apart = (a[1] + a[3] - 1 <= b[1] + 1 or b[1] + b[3] - 1 <= a[1] + 1 or a[2] + a[4] - 1 <= b[2] + 1 or
                     b[2] + b[4] - 1 <= a[2] + 1)
            check(apart, "%s: %r lies on %r" % (where, a[0], b[0]))
    title = [i for i in items if i[0] == left_title][0]
    check(title[4] > title[3], "%s: the left title %r is drawn upright" % (where, left_title))
    check(vy + vh // 4 < title[2] + title[4] // 2 < vy + 3 * vh // 4, "%s: the left title beside the plot" % where)
    # The bar labels (neither titles nor numbers) stand between the axis title and the plot.
    for text, x, y, w, h, _ in items:
        if text not in expected and not text.isdigit():
            check(x >= title[1] + title[3], "%s: %r reaches over the axis title" % (where, text))
    return items


def check_copied_svg(program, drawn, where):
    """The copy on the clipboard: an SVG of the image's size in millimetres at the screen's 96 dpi, holding each
    text the chart draws once, visible, at the pixel size it has on the screen."""
    program.click("CopyClipboardSpeedButton")
    size = wait_until(lambda: program.ask("clipboard image") if program.ask("clipboard image") != "none" else None,
                      10, "the copy on the clipboard")
    width, height, ratio = size.split()
    ratio = float(ratio)
    # The bitmap has the screen's pixels; the SVG is in the toolkit's units.
    vx, vy, vw, vh, _ = program.geometry("DBChart1")
    check((int(width), int(height)) == (round(vw * ratio), round(vh * ratio)),
          "%s: a %sx%s bitmap at ratio %s for a %dx%d chart" % (where, width, height, ratio, vw, vh))
    width, height = round(int(width) / ratio), round(int(height) / ratio)
    svg = ET.fromstring(program.ask("clipboard image/svg+xml"))
    mm = [float(svg.get(side).rstrip("m")) for side in ("width", "height")]
    check(abs(mm[0] * 96 / 25.4 - width) < 1 and abs(mm[1] * 96 / 25.4 - height) < 1,
          "%s: the SVG declares %r mm for a %dx%d image" % (where, mm, width, height))
    check(svg.get("viewBox") == "0 0 %d %d" % (width, height), "%s: viewBox %s" % (where, svg.get("viewBox")))
    copied = []
    for element in svg.iter("{http://www.w3.org/2000/svg}text"):
        text = "".join(element.itertext()).strip()
        if text:
            check(element.get("fill-opacity") != "0", "%s: an invisible text %r in the SVG" % (where, text))
            copied.append((text, float(element.get("font-size"))))
    on_screen = sorted((text, float(px)) for text, _, _, _, _, px in drawn)
    check(sorted(copied) == on_screen, "%s: the SVG holds %r, the screen shows %r" % (where, sorted(copied), on_screen))


def console(root, shots, window_manager):
    responses = [("2024-01-%02d 10:00:00" % (1 + i % 28), "user%02d" % (i % 7),
                  LONG_POLICY if i % 5 == 0 else "POL-%02d" % (i % 17), "A" if i % 3 else "D") for i in range(60)]
    admin = Program(os.path.join(console_folder(root, "console", responses), "SevantoAdmin"), env={"HOME": root})
    try:
        wait_until(lambda: (admin.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
        shot(shots, "console-password")
        shows_whole(admin, "PasswordDlg", "password dialog")
        if window_manager:
            help_from_the_password_dialog(admin, shots)
        admin.key("Return")
        admin.wait_usable("PageControl1", timeout=60)

        sheets = ["TabSheet1", "TabSheet3", "TabSheet4", "TabSheet2"]
        pages = ["TablesPage", "PublishPage", "ReportsPage", "SettingsPage"]
        for index, name in enumerate(["tables", "publish", "reports", "settings"]):
            tab(admin, index)
            shot(shots, "console-" + name)
            shows_whole(admin, "Form1", "the console's %s page" % name)
            # At the designed size no page needs scrolling.
            page, area = admin.geometry(pages[index])[2:4], admin.geometry(sheets[index] + "Scroll")[2:4]
            check(page == area, "the %s page is %r in a %r area at the designed size" % (name, page, area))
        # The Settings page with the longest kind of hint in the status line.
        x, y, w, h, _ = admin.geometry("UserNameEnvVarEdit")
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        wait_until(lambda: "full user name" in admin.text("StatusPanel0"), 10, "the edit's hint")
        shot(shots, "console-settings-hint")
        shows_whole(admin, "Form1", "a long hint in the status line")

        tab(admin, 2)
        check_chart(admin, ["<ChartTitle>", "<LeftTitle>", "<BottomTitle>"], "<LeftTitle>", "the design chart")
        shot(shots, "report-design")
        reports = [("REPORT_TotalResponsesButton", "Total Responses by Policy Number", "Policy_Number",
                    "Total_Reponses"),
                   ("REPORT_Top50DeclinedButton", "Top 50 Declined Users", "UserID", "Total_Declined"),
                   ("REPORT_AcceptedDeclinedButton", "Accepted v Declined Policies", "Policy_Number", "Choice")]
        for button, title, left, bottom in reports:
            admin.click(button)
            wait_until(lambda: title in [i[0] for i in chart_texts(admin)], 20, "the chart of " + button)
            drawn = check_chart(admin, [title, left, bottom], left, button)
            shot(shots, "report-" + button[len("REPORT_"):-len("Button")])
            shows_whole(admin, "Form1", button)
            if button == "REPORT_TotalResponsesButton":
                check(LONG_POLICY in [i[0] for i in drawn], "the longest policy number is on the first page")
                check_copied_svg(admin, drawn, "the copy of " + button)
                admin.click("PrintPreviewSpeedButton")
                wait_until(lambda: (admin.modal() or ("",))[0] == "ChartPreview", 30, "the print preview")
                shot(shots, "report-print-preview")
                admin.key("Escape")
                wait_until(lambda: admin.modal() is None, 30, "the preview to close")
        admin.click("ExitBitBtn")
        check(admin.wait_exit() == 0, "the console ends with 0")
    finally:
        admin.kill()

    # The same reports on an empty responses table.
    admin = Program(os.path.join(console_folder(root, "empty", []), "SevantoAdmin"), env={"HOME": root})
    try:
        wait_until(lambda: (admin.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
        admin.key("Return")
        admin.wait_usable("PageControl1", timeout=60)
        tab(admin, 2)
        for button, title, left, bottom in reports:
            admin.click(button)
            wait_until(lambda: title in [i[0] for i in chart_texts(admin)], 20, "the chart of " + button)
            check_chart(admin, [title, left, bottom], left, button + " on an empty table")
            shot(shots, "report-empty-" + button[len("REPORT_"):-len("Button")])
        admin.click("ExitBitBtn")
        check(admin.wait_exit() == 0, "the console ends with 0")
    finally:
        admin.kill()


def stacking():
    """The client windows from bottom to top, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def window_named(title):
    ids = xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()
    return int(ids[0]) if ids else None


def help_from_the_password_dialog(admin, shots):
    """F1 in the password dialog: the help lies above the dialog and closes while the dialog stays."""
    # A key can still be lost while the window manager settles the dialog's focus: F1 again until the help shows.
    help_window = None
    for _ in range(4):
        admin.key("F1")
        try:
            help_window = wait_until(lambda: window_named("Sevanto Admin Help"), 8, "the help window")
            break
        except Failure:
            continue
    if help_window is None:
        raise Failure("timed out waiting for the help window")
    dialog = window_named("Sevanto Admin")
    order = stacking()
    shot(shots, "console-password-help")
    check(help_window in order and dialog in order and order.index(help_window) > order.index(dialog),
          "the help lies above the password dialog")
    xdotool("windowactivate", "--sync", str(help_window))
    xdotool("key", "--clearmodifiers", "alt+F4")
    wait_until(lambda: window_named("Sevanto Admin Help") is None, 15, "the help window to close")
    check((admin.modal() or ("",))[0] == "PasswordDlg", "the password dialog is still asking")


# ---------------------------------------------------------------------------------------------------------------
# The policy window and its message boxes


def openbox_title_font():
    """The font openbox draws an active window's title in: (family, points, bold), from its configuration."""
    family, size, bold = "sans", 8.0, True
    try:
        rc = ET.parse("/etc/xdg/openbox/rc.xml").getroot()
        for font in rc.iter("{http://openbox.org/3.4/rc}font"):
            if font.get("place") == "ActiveWindow":
                family = font.findtext("{http://openbox.org/3.4/rc}name", family)
                size = float(font.findtext("{http://openbox.org/3.4/rc}size", size))
                bold = font.findtext("{http://openbox.org/3.4/rc}weight", "bold").lower() == "bold"
    except (OSError, ET.ParseError):
        pass
    return family, size, bold


def title_label_width(title):
    """The width openbox gives the title text of a window: the widest part of its frame's title bar (beside the
    icon and the buttons)."""
    client = window_named(title)
    check(client is not None, "a window titled %r" % title)
    tree = subprocess.run(["xwininfo", "-children", "-id", str(client)], capture_output=True, text=True).stdout
    frame = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
    client_width = int(re.search(r"Width: (\d+)", subprocess.run(
        ["xwininfo", "-id", str(client)], capture_output=True, text=True).stdout).group(1))
    tree = subprocess.run(["xwininfo", "-tree", "-id", frame], capture_output=True, text=True).stdout
    # Each window of the frame with its indentation, so that the title bar's own children can be told apart.
    windows = [(len(m.group(1)), int(m.group(2)), int(m.group(3))) for m in
               re.finditer(r"^( +)0x[0-9a-f]+ .*?(\d+)x(\d+)[+-]\d+[+-]\d+ +[+-]\d+[+-]\d+$", tree, re.M)]
    top = min(indent for indent, _, _ in windows)
    for i, (indent, w, h) in enumerate(windows):
        if indent == top and w >= client_width - 2 and 10 <= h <= 40:
            children = []
            for child_indent, cw, ch in windows[i + 1:]:
                if child_indent <= indent:
                    break
                if ch >= 10:
                    children.append(cw)
            if children:
                return max(children)
    raise Failure("no title bar in the frame of %r:\n%s" % (title, tree))


def message_box_title_fits(program, where):
    name, title, texts = program.modal()
    family, size, bold = openbox_title_font()
    needed = int(program.ask("textwidth %s %d %s|%s" % (size, 1 if bold else 0, family, title)))
    room = title_label_width(title)
    check(needed <= room, "%s: the title %r needs %d pixels, its title bar has %d" % (where, title, needed, room))


def window_state(program, name="Form1"):
    """(state, outer rectangle, available area of its screen) of the window holding a component."""
    answer = program.ask("window " + name)
    check(answer != "missing", "%s: no window %s" % (program.name, name))
    parts = answer.split()
    values = [int(v) for v in parts[1:]]
    return parts[0], tuple(values[:4]), tuple(values[4:])


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def title_line_keeps_the_number(browser, title, number, where):
    """The top line ends with the whole policy number; where the title had to be shortened, the whole line is the
    label's tooltip."""
    full = "%s  (Policy Number: %s)" % (title, number)
    shown = browser.text("LabelPolicyTitle")
    check(shown.endswith("  (Policy Number: %s)" % number), "%s: the top line reads %r" % (where, shown))
    if shown != full:
        check(shown[:-len(number) - 19].endswith("…"), "%s: the title is shortened with an ellipsis: %r"
              % (where, shown))
        check(browser.ask("tooltip LabelPolicyTitle") == full, "%s: the whole line in the tooltip" % where)


def policy_window(root, shots, window_manager, env=None):
    folder = BrowserFolder(os.path.join(root, "policy"))
    # Debug mode: its message box first, then the window, maximized as designed (a border is all debug mode adds).
    browser = folder.start(args=["/d"], env=env)
    try:
        wait_until(lambda: (browser.modal() or ("",))[1] == "Debug Status", 60, "the debug box")
        shot(shots, "policy-debug-box")
        shows_whole(browser, "MessageBox", "the debug box")
        if window_manager:
            message_box_title_fits(browser, "the debug box")
        browser.key("Return")
        browser.wait_usable("AcceptBtn", timeout=120)
        # Under scaling the frame's edges may round to a unit beyond the screen's.
        state, outer, available = wait_until(
            lambda: (lambda s: s if s[0] == "maximized" and all(abs(a - b) <= 1 for a, b in zip(s[1], s[2]))
                     else None)(window_state(browser)), 30,
            "the debug window to be maximized over the available area: %r" % (window_state(browser),))
        # The page fills the window between its two panels, not a strip of the design's size.
        wx, wy, ww, wh, _ = browser.geometry("WebBrowser1")
        check(ww >= outer[2] - 20 and wh >= outer[3] - 150, "the page is %dx%d in a %r window" % (ww, wh, outer))
        shot(shots, "policy-debug")
        shows_whole(browser, "Form1", "the policy window in debug mode (%r)" % (outer,))
    finally:
        browser.kill()
    browser = folder.start(env=env)
    try:
        browser.wait_usable("AcceptBtn", timeout=120)
        shot(shots, "policy")
        shows_whole(browser, "Form1", "the policy window over the screen")
    finally:
        browser.kill()


def policy_texts(root, shots, window_manager, env=None, world=True):
    """The policy window with the longest number and long titles (shortened, the number whole, the rows apart), and
    with Arabic, Chinese and Japanese texts."""
    cases = [("long", LONG_POLICY, LONG_TITLE), ("longer", LONG_POLICY, LONGER_TITLE)]
    if world:
        cases += WORLD_POLICIES
    for name, number, title in cases:
        folder = BrowserFolder(os.path.join(root, "policy-" + name))
        folder.policy.update(PolicyNumber=number, Title=title)
        folder.write_ini()
        browser = folder.start(env=env)
        try:
            browser.wait_usable("AcceptBtn", timeout=120)
            browser.wait_drawn("Panel2")
            shot(shots, "policy-" + name)
            where = "the policy window with the %s texts" % name
            shows_whole(browser, "Form1", where)
            title_line_keeps_the_number(browser, title, number, where)
        finally:
            browser.kill()


def start_up_error_box(root, shots, window_manager, env=None):
    """The start-up error of an empty DatabaseServer names the program's folder: a long path stays whole."""
    deep = os.path.join(root, "sevanto-browser-deployment-2024", "staging-site-with-a-longer-folder-name")
    folder = BrowserFolder(deep, DatabaseServer="   ")
    browser = folder.start(env=env)
    try:
        name, title, texts = browser.wait_modal(timeout=60)
        browser.wait_drawn("MessageBox")
        shot(shots, "policy-error-box")
        # A path too long for the box is broken after its folder separators.
        check(any(folder.app + "/" in t.replace("\n", "") for t in texts), "the box names the folder: %r" % (texts,))
        shows_whole(browser, "MessageBox", "the start-up error box")
        browser.key("Return")
        check(browser.wait_exit() == 1, "the error ends the browser with 1")
    finally:
        browser.kill()


# What must be reachable on each page of the console, and on its frame.
REACHABLE = [
    ["BtnConnect", "SearchEdit", "SearchBitBtn", "SaveToFileBitBtn", "DBNavigator1", "DBGrid1"],
    ["CopyCurrentPolicyBitBtn", "NewSeqNumEdit", "PublishPolicyBitBtn"],
    ["REPORT_TotalResponsesButton", "REPORT_AcceptedDeclinedButton", "CopyClipboardSpeedButton",
     "PrintPreviewSpeedButton", "DBChart1"],
    ["Edit9", "Edit12", "UserNameEnvVarEdit", "BtnSaveSettings"],
]
FRAME = ["ExitBitBtn", "HelpBitBtn", "AboutBitBtn", "StatusBar1"]


def console_fits(root, shots, window_manager, env=None):
    """The console on a screen smaller than its design: wholly on the screen, every control reachable (the pages
    scroll), the texts whole; the copied chart has the screen's pixels."""
    responses = [("2024-01-%02d 10:00:00" % (1 + i % 28), "user%02d" % (i % 7),
                  LONG_POLICY if i % 5 == 0 else "POL-%02d" % (i % 17), "A" if i % 3 else "D") for i in range(30)]
    folder = console_folder(root, "console-small", responses)
    # The program fills the current policy's boxes: a 100-character title and a long database path show their
    # beginning.
    with open(os.path.join(folder, "Sevanto.ini"), encoding="utf-8") as f:
        settings = f.read().replace("DatabaseServer=Sevanto.db", "DatabaseServer=" + os.path.join(folder, "Sevanto.db"))
    with open(os.path.join(folder, "Sevanto.ini"), "w", encoding="utf-8") as f:
        f.write(settings + "[Sevanto]\nPolicyNumber=%s\nTitle=%s\nURL=file:///srv/policies/acceptable-use.html\nSeqNum=3\n"
                % (LONG_POLICY, LONG_TITLE))
    admin = Program(os.path.join(folder, "SevantoAdmin"), env=dict(env or {}, HOME=root))
    try:
        wait_until(lambda: (admin.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
        shows_whole(admin, "PasswordDlg", "password dialog")
        admin.key("Return")
        admin.wait_usable("PageControl1", timeout=60)
        state, outer, available = wait_until(
            lambda: (lambda s: s if inside(s[1], s[2]) else None)(window_state(admin)), 30,
            "the console wholly on the screen: %r" % (window_state(admin),))
        for index, name in enumerate(["tables", "publish", "reports", "settings"]):
            tab(admin, index)
            shot(shots, "console-" + name)
            shows_whole(admin, "Form1", "the console's %s page" % name)
            for component in REACHABLE[index] + FRAME:
                x, y, w, h, seen_w, seen_h = (int(v) for v in admin.ask("reveal " + component).split())
                check((seen_w, seen_h) == (w, h) and inside((x, y, w, h), available),
                      "%s on the %s page cannot be reached: %r of %r shows, the screen has %r"
                      % (component, name, (seen_w, seen_h), (x, y, w, h), available))
            if name == "publish":
                for edit, text in (("CurPolicyTitleEdit", LONG_TITLE), ("CurURLEdit", "file:///srv")):
                    check(admin.ask("cursor " + edit) == "0", "%s shows the beginning of %r" % (edit, text))
            if name == "settings":
                check(admin.ask("cursor Edit9") == "0", "the database server shows its beginning")
                shot(shots, "console-settings-scrolled")
            if name == "reports":
                admin.click("REPORT_TotalResponsesButton")
                title = "Total Responses by Policy Number"
                wait_until(lambda: title in [i[0] for i in chart_texts(admin)], 20, "the chart")
                shot(shots, "report-TotalResponses")
                admin.ask("reveal CopyClipboardSpeedButton")
                drawn = chart_texts(admin)
                check_copied_svg(admin, drawn, "the copy of the chart")
        admin.click("ExitBitBtn")
        check(admin.wait_exit() == 0, "the console ends with 0")
    finally:
        admin.kill()


# ---------------------------------------------------------------------------------------------------------------
# The demo, as it runs on a user's terminal


def demo(root, shots, window_manager):
    folder = os.path.join(root, "demo")
    subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "demo", "prepare.sh"), folder, BINARY_DIR],
                   check=True, capture_output=True)
    settings = {}
    with open(os.path.join(folder, "Sevanto.ini"), encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                settings.setdefault(key, value)
    with sqlite3.connect(os.path.join(folder, "Sevanto.db")) as c:
        published = c.execute('SELECT "PolicyNumber", "PolicyTitle", "URL", "SequenceNum" FROM "PublishedPolicies"')
        published = [tuple(str(v) for v in row) for row in published]
    policy = (settings["PolicyNumber"], settings["Title"], settings["URL"], settings["SeqNum"])
    check(published == [policy], "the demo publishes %r, its database holds %r" % (policy, published))
    # A busy test machine may need longer than the demo's half minute to show the page.
    with open(os.path.join(folder, "Sevanto.ini"), encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(folder, "Sevanto.ini"), "w", encoding="utf-8") as f:
        f.write(text.replace("FetchWebPageTimeout=30", "FetchWebPageTimeout=300"))

    # A user's terminal: none of the test run's web engine settings.
    env = {"User": "demo", "UserName": "Demo User", "HOME": root, "QTWEBENGINE_CHROMIUM_FLAGS": "",
           "QT_LOGGING_RULES": ""}
    allowed = set()
    if os.getuid() == 0:
        # As root the web engine runs only unsandboxed, which it says because the user asked for it.
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        allowed.add("Sandboxing disabled by user.")

    def printed(program, log):
        program.wait_exit(120)
        with open(log.name, encoding="utf-8", errors="replace") as f:
            return [line for line in f.read().splitlines() if line.strip() and line.strip() not in allowed]

    with tempfile.NamedTemporaryFile("w+", prefix="sevanto-demo-") as log:
        admin = Program(os.path.join(folder, "SevantoAdmin"), env=env, output=log)
        try:
            wait_until(lambda: (admin.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
            admin.key("Return")
            admin.wait_usable("PageControl1", timeout=60)
            admin.click("ExitBitBtn")
            check(printed(admin, log) == [], "the console printed %r" % printed(admin, log))
        finally:
            admin.kill()
    for rules, expect_report in (("", False), ("qt.webenginecontext.info=true", True)):
        with tempfile.NamedTemporaryFile("w+", prefix="sevanto-demo-") as log:
            browser = Program(os.path.join(folder, "Sevanto"), env=dict(env, QT_LOGGING_RULES=rules), output=log)
            try:
                browser.answer("DeclineBtn")
                lines = printed(browser, log)
            finally:
                browser.kill()
            if expect_report:
                check(any("Init Parameters" in line for line in lines),
                      "asked for, the web engine's report is printed: %r" % lines)
            else:
                check(lines == [], "the browser printed %r" % lines)


# The screens: (folder name, window manager, Xvfb size, environment, cases).
SCREENS = [
    ("openbox", True, "1280x1024", None, ["policy_window", "policy_texts", "start_up_error_box", "console", "demo"]),
    ("bare-X", False, "1280x1024", None, ["policy_window", "console"]),
    ("openbox-1024x768", True, "1024x768", None,
     ["policy_window", "policy_texts", "start_up_error_box", "console_fits"]),
    ("bare-X-1024x768", False, "1024x768", None, ["policy_window", "policy_texts", "console_fits"]),
    ("openbox-scale2", True, "1280x1024", {"QT_SCALE_FACTOR": "2"},
     ["policy_window", "policy_texts", "start_up_error_box", "console_fits"]),
    ("bare-X-scale2", False, "1280x1024", {"QT_SCALE_FACTOR": "2"}, ["policy_window", "policy_texts", "console_fits"]),
]


def main():
    print("Screenshots in", OUTPUT)
    failures = 0
    only = os.environ.get("SEVANTO_SCREENS")  # a comma-separated choice of SCREENS, for a quicker look
    for kind, window_manager, size, env, cases in SCREENS:
        if only and kind not in only.split(","):
            continue
        shots = os.path.join(OUTPUT, kind)
        shutil.rmtree(shots, ignore_errors=True)
        os.makedirs(shots)
        stop_display = start_private_display(window_manager=window_manager, size=size)
        root = tempfile.mkdtemp(prefix="sevanto-screens-")
        try:
            for case_name in cases:
                case = globals()[case_name]
                name = "%s (%s)" % (case_name, kind)
                try:
                    if env is None:
                        case(root, shots, window_manager)
                    else:
                        case(root, shots, window_manager, env=env)
                    print("PASS:", name)
                except Failure as e:
                    failures += 1
                    print("FAIL:", name, e)
        finally:
            shutil.rmtree(root, ignore_errors=True)
            stop_display()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
