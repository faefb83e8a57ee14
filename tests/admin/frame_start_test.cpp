// The console's main window: first run, the password, the frame's components, the status bar, the busy indicator,
// the general exception handler and the two ways to end.
#include "ConsoleTestSupport.h"
#include "ExceptionLog.h"
#include "Form1.h"
#include "IniFile.h"
#include "PasswordDlg.h"
#include "SevantoErrors.h"
#include "SharedSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

using namespace Admin;

namespace {
// noinline keeps this function a frame of its own, so the exception log's stack dump can start
// with its name, as the exception test checks.
[[gnu::noinline]] void failInAHandler()
{
    throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
}
} // namespace

// Each slot starts in a fresh temporary folder made the current path, with message boxes and help
// recorded in members instead of shown.
class FrameStartTest : public QObject
{
    Q_OBJECT
private:
    // Held by pointer so init can make a new folder for each slot and cleanup can delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Collects each message with its kind and text; the tests read it through messages and
    // texts().
    TScriptedDialogs m_dialogs;
    TRecordingHtmlHelp m_help;

    // The settings file the form reads when it is constructed, inside the current slot's folder.
    QString iniPath() const { return m_dir->path() + QStringLiteral("/Sevanto.ini"); }
    // Writes only the enciphered admin password, the other three arguments empty; that alone makes
    // Sevanto.ini exist, so the form skips the first-run warning.
    void storeAdminPassword(const QString& password)
    {
        const TEncipheredCredentials c = EncipherCredentials(QString(), QString(), QString(), password);
        TIniFile ini(iniPath());
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseAdminPassword"), c.AdminPassword);
    }

private slots:
    // The path is given with a trailing slash because CurrentPath() is joined straight to file
    // names, as in the warning and log-path texts. The recorders are reset so counts never carry
    // over between slots.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        SetCurrentPath(m_dir->path() + QLatin1Char('/'));
        m_dialogs = TScriptedDialogs();
        m_help = TRecordingHtmlHelp();
    }
    // Waits until no top-level widget is still visible, so a slot that leaves its window showing
    // fails here, then removes the folder.
    void cleanup()
    {
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                                 [](QWidget* w) { return w->isVisible(); }));
        m_dir.reset();
    }

    // With no Sevanto.ini the constructor shows exactly one warning that names the folder, fills
    // the settings edits with defaults, leaves the environment edits and the save button disabled,
    // keeps the window hidden and writes no file.
    void firstRunWarnsShowsDefaultsAndWritesNothing()
    {
        TForm1 form(m_dialogs, m_help);
        QVERIFY(form.Created());
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].kind, IDialogs::Kind::Warning);
        QCOMPARE(m_dialogs.messages[0].text,
                 QStringLiteral("Sevanto Admin:\n\nCould not find the file Sevanto.ini in the path ") + CurrentPath() +
                     QStringLiteral("\nIf you are running Sevanto Admin for the first time, please ensure that you "
                                    "update the Settings with the correct data."));

        const QList<QPair<const char*, QString>> edits = {
            {"Edit9", QString()},
            {"Edit10", QStringLiteral("SQLOLEDB")},
            {"Edit11", QStringLiteral("10")},
            {"Edit12", QStringLiteral("15")},
            {"Edit13", QStringLiteral("Sevanto")},
            {"Edit14", QStringLiteral("Sevanto")},
            {"Edit15", QStringLiteral("Sevanto_Depositor")},
            {"Edit16", QString()},
            {"Edit17", QStringLiteral("Sevanto_Admin")},
            {"Edit18", QString()},
            {"FlagFileLocationEdit", DefaultConsoleSeqNumFlagFile},
            {"Edit20", QStringLiteral("10")},
            {"EnvironmentSettingEdit", QString()},
            {"EnvironmentValueEdit", QString()},
            {"UserIDEnvVarEdit", QStringLiteral("User")},
            {"UserNameEnvVarEdit", QStringLiteral("UserName")},
        };
        // The object name doubles as the failure message, naming the edit whose text differs.
        for (const auto& [name, value] : edits)
            QVERIFY2(findRequired<QLineEdit>(&form, name)->text() == value, name);
        QVERIFY(findRequired<QCheckBox>(&form, "CheckBox1")->isChecked());
        QVERIFY(!findRequired<QCheckBox>(&form, "StopGoCheckBox")->isChecked());
        QVERIFY(!findRequired<QLineEdit>(&form, "EnvironmentSettingEdit")->isEnabled());
        QVERIFY(!findRequired<QLineEdit>(&form, "EnvironmentValueEdit")->isEnabled());
        QVERIFY(!findRequired<QPushButton>(&form, "BtnSaveSettings")->isEnabled());
        QVERIFY(!form.isVisible());
        QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
    }

    // Only the exact stored text reveals the window: case counts and no blank is trimmed. Cancel
    // ends quietly even with the right text, and without a settings file the stored password is
    // empty, so only an empty entry gets in.
    void password_data()
    {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<bool>("revealed");

        QTest::newRow("exact") << true << "Secret1"
                               << "Secret1" << true << true;
        QTest::newRow("other case") << true << "Secret1"
                                    << "secret1" << true << false;
        QTest::newRow("trailing blank") << true << "Secret1"
                                        << "Secret1 " << true << false;
        QTest::newRow("empty entry") << true << "Secret1"
                                     << "" << true << false;
        QTest::newRow("cancel") << true << "Secret1"
                                << "Secret1" << false << false;
        QTest::newRow("no file, empty entry") << false << ""
                                              << "" << true << true;
        QTest::newRow("no file, any entry") << false << ""
                                            << "x" << true << false;
    }
    // FormShow runs the password dialog before the window appears; the callback given to
    // whenModalShown types the text and presses BitBtn1 for OK or BitBtn2 for Cancel. FormShow's
    // result says whether the window was revealed, and a refusal marks the console Terminated.
    void password()
    {
        QFETCH(bool, hasFile);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, pressOk);
        QFETCH(bool, revealed);
        if (hasFile)
            storeAdminPassword(stored);

        TForm1 form(m_dialogs, m_help);
        // Counted after construction so the first-run warning of the no-file rows is not taken for
        // a password message.
        const int messagesBefore = m_dialogs.messages.size();
        bool passwordDialogWasUp = false;
        whenModalShown<TPasswordDlg>([&](TPasswordDlg* dialog) {
            // True only if the window was still hidden while the dialog was up.
            passwordDialogWasUp = !form.isVisible();
            findRequired<QLineEdit>(dialog, "Password")->setText(typed);
            findRequired<QPushButton>(dialog, pressOk ? "BitBtn1" : "BitBtn2")->click();
        });

        QCOMPARE(form.FormShow(), revealed);
        QVERIFY(passwordDialogWasUp);
        QCOMPARE(form.isVisible(), revealed);
        QCOMPARE(form.Terminated(), !revealed);
        const QStringList shown = m_dialogs.texts().mid(messagesBefore);
        if (revealed) {
            QVERIFY(shown.isEmpty());
            QCOMPARE(findRequired<QTabWidget>(&form, "PageControl1")->currentIndex(), 0);
        } else if (!pressOk) {
            QVERIFY(shown.isEmpty());
        } else {
            // A wrong entry after OK gives exactly one message, of kind Error.
            QCOMPARE(shown, QStringList{QStringLiteral("Sevanto Admin:\n\nPassword incorrect.")});
            QCOMPARE(m_dialogs.messages.last().kind, IDialogs::Kind::Error);
        }
        // Ending without the window writes no placement.
        if (!revealed)
            QCOMPARE(TIniFile(iniPath()).ReadString(SettingsKeys::PlacementSection, "Width", "none"), QString("none"));
        // Hides a revealed window so cleanup finds none visible.
        form.hide();
    }

    // The tab widgets are named TabSheet1, 3, 4, 2 in page order, so a page's name does not give
    // its position; names and captions are checked by index.
    void frameHoldsItsComponentsAndPagesInOrder()
    {
        TForm1 form(m_dialogs, m_help);
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Sevanto Admin"));
        QCOMPARE(findRequired<QPushButton>(&form, "ExitBitBtn")->text(), QStringLiteral("E&xit"));
        QCOMPARE(findRequired<QPushButton>(&form, "HelpBitBtn")->text(), QStringLiteral("&Help"));
        QCOMPARE(findRequired<QPushButton>(&form, "AboutBitBtn")->text(), QStringLiteral("&About"));
        QVERIFY(!findRequired<QLabel>(&form, "CopyrightLabel1")->text().isEmpty());
        QVERIFY(!findRequired<QLabel>(&form, "CopyrightLabel2")->text().isEmpty());

        auto* pages = findRequired<QTabWidget>(&form, "PageControl1");
        const QStringList names = {"TabSheet1", "TabSheet3", "TabSheet4", "TabSheet2"};
        const QStringList captions = {"Policy Tables", "Publish Policy", "Reports", "Settings"};
        QCOMPARE(pages->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(pages->widget(i)->objectName(), names[i]);
            QCOMPARE(pages->tabText(i), captions[i]);
        }
    }

    // Panels 1 to 3 keep 100 pixels each and panel 0 takes the rest, width - 300: 600 at 900 and
    // 800 at 1100. The progress bar sits exactly over panel 1, and panel 3 ends at the last pixel
    // of the window. QTRY waits because the window system may apply a resize later.
    void statusPanelZeroAloneFollowsTheWidth()
    {
        TForm1 form(m_dialogs, m_help);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* statusBar = findRequired<QStatusBar>(&form, "StatusBar1");
        auto* bar = findRequired<QProgressBar>(&form, "ProgressBar1");
        QCOMPARE(bar->parentWidget(), statusBar);
        for (int width : {900, 1100}) {
            form.resize(width, 600);
            QTRY_COMPARE(form.width(), width);
            QCOMPARE(findRequired<QLabel>(&form, "StatusPanel0")->width(), width - 300);
            for (int i = 1; i < 4; ++i)
                QCOMPARE(findRequired<QLabel>(&form, QStringLiteral("StatusPanel%1").arg(i))->width(), 100);
            QCOMPARE(bar->geometry(), findRequired<QLabel>(&form, "StatusPanel1")->geometry());
            QCOMPARE(findRequired<QLabel>(&form, "StatusPanel3")->geometry().right(), width - 1);
        }
        // Never below the designed size, whatever is asked for.
        form.resize(300, 200);
        QTRY_COMPARE(form.size(), QSize(TForm1::DesignClientWidth, TForm1::DesignClientHeight));
        form.hide();
    }

    // An Enter event sent straight to a widget is enough to put its hint in panel 0, with no mouse
    // and no shown window.
    void hintOfTheWidgetUnderTheMouseGoesToPanelZero()
    {
        TForm1 form(m_dialogs, m_help);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(findRequired<QPushButton>(&form, "ExitBitBtn"), &enter);
        QCOMPARE(findRequired<QLabel>(&form, "StatusPanel0")->text(), QStringLiteral("Exit the application."));
        QApplication::sendEvent(findRequired<QLineEdit>(&form, "Edit13"), &enter);
        QCOMPARE(findRequired<QLabel>(&form, "StatusPanel0")->text(), QStringLiteral("SQL database name."));
    }

    // The ticks are called directly rather than waited for; each adds 10, and after 100 the next
    // tick gives 10, not 0, so twelve ticks end at 20. StopBusy both stops the timer and empties
    // the bar.
    void busyIndicatorStepsAndStops()
    {
        TForm1 form(m_dialogs, m_help);
        auto* timer = findRequired<QTimer>(&form, "BusyTimer");
        auto* bar = findRequired<QProgressBar>(&form, "ProgressBar1");
        QCOMPARE(timer->interval(), 500);
        form.StartBusy();
        QVERIFY(timer->isActive());
        QList<int> seen;
        for (int i = 0; i < 12; ++i) {
            form.BusyTimerTimer();
            seen << bar->value();
        }
        QCOMPARE(seen, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 20}));
        form.StopBusy();
        QVERIFY(!timer->isActive());
        QCOMPARE(bar->value(), 0);
    }

    // Guarded runs the lambda and returns false when it threw. After the exception the override
    // cursor is gone, the busy indicator stopped, one SevantoAdminException log written in the
    // current path and one Error message shown with the exception text and the log's full path,
    // while the window stays up and the console is not terminated.
    void exceptionInAHandlerIsLoggedShownAndTheConsoleGoesOn()
    {
        TForm1 form(m_dialogs, m_help);
        form.show();
        form.StartBusy();
        QApplication::setOverrideCursor(Qt::BusyCursor);
        const int before = m_dialogs.messages.size();

        // Tracking is on only around the call whose log is examined.
        InitExceptionTracking();
        QVERIFY(!Guarded([] { failInAHandler(); }));
        DoneConsoleExceptionTracking();

        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!findRequired<QTimer>(&form, "BusyTimer")->isActive());
        QCOMPARE(findRequired<QProgressBar>(&form, "ProgressBar1")->value(), 0);
        const QStringList logs = QDir(m_dir->path()).entryList({QStringLiteral("SevantoAdminException *.log")});
        QCOMPARE(logs.size(), 1);
        QCOMPARE(m_dialogs.messages.size(), before + 1);
        QCOMPARE(m_dialogs.messages.last().kind, IDialogs::Kind::Error);
        QCOMPARE(m_dialogs.messages.last().text,
                 QStringLiteral("GENERAL EXCEPTION ERROR: 'x' is not a valid integer value\n\nException log file "
                                "written to ") +
                     CurrentPath() + logs.first());
        QVERIFY(form.isVisible());
        QVERIFY(!form.Terminated());
        // Its stack starts where the failure was thrown.
        QFile log(CurrentPath() + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Takes the first line after the STACK DUMP: header; the log's lines end in CRLF.
        const QString firstStackLine =
            QString::fromUtf8(log.readAll()).section("STACK DUMP:\r\n", 1).section("\r\n", 0, 0);
        QVERIFY2(firstStackLine.contains("failInAHandler"), qPrintable(firstStackLine));

        // The silent abort abandons an operation without a log or a message.
        QVERIFY(!Guarded([] { throw EAbort(); }));
        // Still before + 1: the EAbort added no message.
        QCOMPARE(m_dialogs.messages.size(), before + 1);
        form.hide();
    }

    // Pointing the current path at a missing folder makes the log write fail; the failure is still
    // shown, with the reason the log could not be written in place of its path.
    void failureIsStillShownWhenItsLogCannotBeWritten()
    {
        TForm1 form(m_dialogs, m_help);
        const int before = m_dialogs.messages.size();
        SetCurrentPath(m_dir->path() + QStringLiteral("/no such folder/"));
        QVERIFY(!Guarded([] { throw EConvertError(QStringLiteral("boom")); }));
        QCOMPARE(m_dialogs.messages.size(), before + 1);
        QVERIFY2(m_dialogs.messages.last().text.startsWith(
                     QStringLiteral("GENERAL EXCEPTION ERROR: boom\n\nException log file could not be written: ")),
                 qPrintable(m_dialogs.messages.last().text));
    }

    // Each way to end, with the settings file writable and read-only.
    void exitAndCloseEndTheConsoleAndStoreThePlacement_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<bool>("readOnlyFile");
        QTest::newRow("Exit button") << true << false;
        QTest::newRow("closing the window") << false << false;
        QTest::newRow("Exit button, read-only settings file") << true << true;
        QTest::newRow("closing the window, read-only settings file") << false << true;
    }
    void exitAndCloseEndTheConsoleAndStoreThePlacement()
    {
        QFETCH(bool, byButton);
        QFETCH(bool, readOnlyFile);
        // An empty stored password creates Sevanto.ini, so no first-run warning is recorded and
        // the only message that can appear comes from the placement write.
        storeAdminPassword(QString());
        TForm1 form(m_dialogs, m_help);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The file's bytes before ending, compared afterwards to show the refused write changed
        // nothing.
        const QByteArray before = readTextFile(iniPath());
        if (readOnlyFile)
            QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        if (byButton)
            findRequired<QPushButton>(&form, "ExitBitBtn")->click();
        else
            form.close();
        // Both the Exit button and closing the window end the console.
        QVERIFY(form.Terminated());
        // The placement holds the outer rectangle, frame included.
        const QRect frame = form.frameGeometry();
        form.hide();
        if (readOnlyFile) {
            // The refused write is shown, then the console ends all the same; only the placement is lost.
            QCOMPARE(m_dialogs.messages.size(), 1);
            QVERIFY2(
                m_dialogs.messages[0].text.startsWith(QStringLiteral("GENERAL EXCEPTION ERROR: Unable to write to ") +
                                                      iniPath() + QStringLiteral("\n\n")),
                qPrintable(m_dialogs.messages[0].text));
            QCOMPARE(readTextFile(iniPath()), before);
            return;
        }
        QVERIFY(m_dialogs.messages.isEmpty());
        const TIniFile ini(iniPath());
        QCOMPARE(ini.ReadInteger(SettingsKeys::PlacementSection, "Width", -1), frame.width());
        QCOMPARE(ini.ReadInteger(SettingsKeys::PlacementSection, "Top", -1), frame.top());
        QCOMPARE(ini.ReadInteger(SettingsKeys::PlacementSection, "WindowState", -1), 0);
    }
};

CONSOLE_TEST_MAIN(FrameStartTest)
#include "frame_start_test.moc"
