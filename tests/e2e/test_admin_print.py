"""Printing a report, end to end with the built SevantoAdmin under the test run's window manager: the Reports page
draws Total Responses from a SQLite database, the print preview shows it, its Print button opens Qt's print dialog,
and printing to a PDF file from there writes one page holding the chart as it was shown: its title, axis titles and
bars, the policies largest first."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sevanto_e2e import (BINARY_DIR, Program, check, create_sqlite_db, start_private_display,  # noqa: E402
                         wait_until)

PDF_PRINTER = "Print to File (PDF)"
# Responses per policy: the report lists them largest first.
COUNTS = {"POL-1": 3, "POL-2": 1, "POL-3": 2}
SERIES_BLUE = (0, 128, 192)


def console_with_responses(root):
    app = os.path.join(root, "app")
    os.makedirs(app)
    shutil.copy2(os.path.join(BINARY_DIR, "admin", "SevantoAdmin"), app)
    db = os.path.join(root, "Sevanto.db")
    create_sqlite_db(db)
    with sqlite3.connect(db) as c:
        for day, (policy, count) in enumerate(COUNTS.items(), start=1):
            for n in range(count):
                c.execute('INSERT INTO "Sevanto" ("Date", "UserID", "UserName", "PolicyNumber", "Status") '
                          "VALUES (?, ?, ?, ?, 'A')", ("2024-01-%02d 10:00:%02d" % (day, n), "u%d" % n, "U", policy))
    with open(os.path.join(app, "Sevanto.ini"), "w", encoding="utf-8") as f:
        f.write("[SevantoControl]\nDatabaseServer=%s\nADOConnectionProvider=SQLite\n" % db)
    return os.path.join(app, "SevantoAdmin")


def blue_pixels(pdf):
    """How many pixels of the first page, drawn at 30 dpi, have the bars' colour."""
    ppm = subprocess.run(["pdftoppm", "-r", "30", "-f", "1", "-l", "1", pdf], check=True, capture_output=True).stdout
    magic, width, height, depth, pixels = ppm.split(maxsplit=4)
    check(magic == b"P6" and depth == b"255", "pdftoppm gives a P6 picture")
    count = 0
    for i in range(0, int(width) * int(height) * 3, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if abs(r - SERIES_BLUE[0]) + abs(g - SERIES_BLUE[1]) + abs(b - SERIES_BLUE[2]) < 60:
            count += 1
    return count


def print_report_to_pdf(root):
    admin = Program(console_with_responses(root), env={"HOME": root})
    try:
        wait_until(lambda: (admin.modal() or ("",))[0] == "PasswordDlg", 60, "the password dialog")
        admin.key("Return")  # no administration password stored: the empty entry passes
        admin.wait_usable("PageControl1")
        admin.select_tab(2)  # Reports
        admin.click("REPORT_TotalResponsesButton")
        wait_until(lambda: admin.ask("bars DBChart1").startswith("Series1:"), 30, "the chart of the report")

        admin.click("PrintPreviewSpeedButton")
        wait_until(lambda: (admin.modal() or ("",))[0] == "ChartPreview", 60, "the print preview")
        admin.wait_drawn("@modal")
        admin.click_button("Print")
        wait_until(lambda: (admin.modal() or ("", ""))[1] == "Print", 60, "the print dialog")
        admin.wait_drawn("@modal")
        if admin.text("printers") != PDF_PRINTER:
            # A machine with printers offers them first; the file printer is the last entry.
            admin.click("printers")
            admin.key("End", "Return")
            wait_until(lambda: admin.text("printers") == PDF_PRINTER, 10, "the PDF printer to be chosen")
        pdf = os.path.join(root, "report.pdf")
        admin.type_into("filename", pdf)
        admin.click_button("Print")
        # Printing closes the print dialog and the preview.
        wait_until(lambda: admin.modal() is None, 60, "the print preview to close")
        admin.click("ExitBitBtn")
        check(admin.wait_exit() == 0, "console exit code 0")
    finally:
        admin.kill()

    info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    check("\nPages:           1\n" in info, "one page: %r" % info)
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, text=True).stdout
    for words in ("Total Responses by Policy Number", "Policy_Number", "Total_Reponses"):
        check(words in text, "%r printed: %r" % (words, text))
    order = sorted(COUNTS, key=lambda policy: -COUNTS[policy])
    positions = [text.find(policy) for policy in order]
    check(-1 not in positions and positions == sorted(positions), "policies printed largest first: %r" % text)
    check(blue_pixels(pdf) > 50, "the bars are printed")


def main():
    stop_display = start_private_display()
    root = tempfile.mkdtemp(prefix="sevanto-admin-print-")
    try:
        print_report_to_pdf(root)
        print("PASS: print_report_to_pdf")
        return 0
    except AssertionError as e:
        print("FAIL: print_report_to_pdf", e)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        stop_display()


if __name__ == "__main__":
    sys.exit(main())
