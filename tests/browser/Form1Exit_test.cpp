// The guarded exit, the error display, the close rule and the general exception handler of the policy window.
#include "BrowserTestSupport.h"
#include "DateFormat.h"
#include "ExceptionLog.h"
#include "FlagFile.h"
#include "SevantoErrors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Browser;

namespace {
QString flagValue(const QString& flagFile, const char* key)
{
    return TIniFile(flagFile).ReadString("Sevanto", QLatin1String(key), "<missing>");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

[[gnu::noinline]] void failLate()
{
    throw ESevantoError("late failure");
}

// Asks the window to close as the window manager would; true when it was granted.
bool requestClose(QWidget* window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}
} // namespace

class Form1ExitTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void flattenMessageLines_data();
    void flattenMessageLines();
    void errorBeforeRevealShowsMessageBoxAndEnds();
    void errorAfterRevealWaitsForItsClick();
    void exitMovesWindowOffScreen();
    void closeRule_data();
    void closeRule();
    void closeAllowedOnlyUntilNextTick();
    void exceptionDuringStartUp();
    void exceptionWhilePolicyShown();
    void exceptionLogFolder_data();
    void exceptionLogFolder();
    void debugModeDialogsComeFirst();
};

void Form1ExitTest::init()
{
    ResetDateFormatsToLocale();
}

void Form1ExitTest::flattenMessageLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flat");
    QTest::newRow("CR LF") << "one\r\ntwo"
                           << "one two";
    QTest::newRow("two LF") << "one\n\ntwo"
                            << "one  two";
    QTest::newRow("lone CR") << "one\rtwo"
                             << "onetwo";
    QTest::newRow("plain") << "one two"
                           << "one two";
}

void Form1ExitTest::flattenMessageLines()
{
    QFETCH(QString, text);
    QFETCH(QString, flat);
    QCOMPARE(FlattenMessageLines(text), flat);
}

void Form1ExitTest::errorBeforeRevealShowsMessageBoxAndEnds()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    QVERIFY(folder.makeFlagFolder());
    TFormUnderTest t;
    bool exitAllowedWhileShown = true;
    t.dialogs.onMessage = [&](const TRecordingDialogs::Shown&) { exitAllowedWhileShown = t.form->ExitAllowed(); };

    t.form->ShowError("Sevanto Application Error\r\nSomething failed");

    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown[0].caption, QStringLiteral("Sevanto"));
    QCOMPARE(t.dialogs.shown[0].text, QStringLiteral("Sevanto Application Error\r\nSomething failed"));
    QCOMPARE(t.dialogs.shown[0].kind, IDialogs::Kind::Error);
    QVERIFY(!exitAllowedWhileShown);
    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), 1);
    QVERIFY(!t.form->isVisible());
    // Recorded flat, without the click line. The path comes from the settings file, re-read as the held one is "".
    QCOMPARE(flagValue(folder.flagFile(), "LastErrorMessage"),
             QStringLiteral("Sevanto Application Error Something failed"));
}

void Form1ExitTest::errorAfterRevealWaitsForItsClick()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    QVERIFY(t.form->Revealed());
    auto* timer1 = findRequired<QTimer>(t.form.get(), "Timer1");
    QVERIFY(timer1->isActive());
    t.webView->finishLoad(true);
    QVERIFY(findRequired<QPushButton>(t.form.get(), "AcceptBtn")->isEnabled());

    t.form->ShowError("Line one\nLine two");

    QVERIFY(t.dialogs.shown.isEmpty());
    auto* error = findRequired<QLabel>(t.form.get(), "ErrorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Line one\nLine two\n\nCLICK THIS TEXT TO CLOSE THE APPLICATION."));
    QCOMPARE(error->x(), 5);
    QCOMPARE(error->y(), 44);
    QCOMPARE(error->width(), 500);
    QVERIFY(error->wordWrap());
    QVERIFY(!findRequired<QWidget>(t.form.get(), "WebBrowser1")->isVisible());
    QVERIFY(!findRequired<QPushButton>(t.form.get(), "AcceptBtn")->isEnabled());
    QVERIFY(!findRequired<QPushButton>(t.form.get(), "DeclineBtn")->isEnabled());
    // The countdown must not end in a refused exit that leaves nothing to click.
    QVERIFY(!timer1->isActive());

    // Every exit is refused while the text waits, whatever code it asks for.
    t.form->ExitProg(0);
    QVERIFY(!t.form->ExitRequested());
    QVERIFY(t.form->isVisible());
    QCOMPARE(t.form->geometry().topLeft(), QPoint(0, 0));

    QTest::mouseClick(error, Qt::LeftButton);
    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), 1);
}

void Form1ExitTest::exitMovesWindowOffScreen()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    QVERIFY(t.form->PolicyShown());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(t.form->geometry(), screen);

    t.form->ExitProg(0);

    QVERIFY(!t.form->PolicyShown());
    QVERIFY(t.form->CloseAllowed());
    QCOMPARE(t.form->geometry(), QRect(screen.width() + 1, screen.height() + 1, 0, 0));
    QCOMPARE(t.form->ExitCode(), 0);
    // A later allowed exit sets the code again.
    t.form->ExitProg(1);
    QCOMPARE(t.form->ExitCode(), 1);
}

void Form1ExitTest::closeRule_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("granted");
    QTest::newRow("plain request") << false << false << false;
    QTest::newRow("after double click") << false << true << true;
    QTest::newRow("debug mode") << true << false << true;
}

void Form1ExitTest::closeRule()
{
    QFETCH(bool, debug);
    QFETCH(bool, doubleClick);
    QFETCH(bool, granted);
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create(debug ? QStringList{"-d"} : QStringList{});
    QVERIFY(t.form->isVisible());
    if (doubleClick)
        QTest::mouseDClick(findRequired<QLabel>(t.form.get(), "ProgLabel"), Qt::LeftButton);
    QCOMPARE(requestClose(t.form.get()), granted);
    QVERIFY(!t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), 0);
}

void Form1ExitTest::closeAllowedOnlyUntilNextTick()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    QTest::mouseDClick(findRequired<QLabel>(t.form.get(), "ProgLabel"), Qt::LeftButton);
    QVERIFY(t.form->CloseAllowed());
    t.form->Timer2Timer();
    QVERIFY(!t.form->CloseAllowed());
    QVERIFY(!requestClose(t.form.get()));
}

void Form1ExitTest::exceptionDuringStartUp()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    QVERIFY(folder.makeFlagFolder());
    TIniFile(folder.flagFile()).WriteString("Sevanto", "LastSeqNum", "");
    TFormUnderTest t;
    t.create();

    QCOMPARE(t.dialogs.shown.size(), 1);
    const QString text = t.dialogs.shown[0].text;
    const QString prefix = QStringLiteral("GENERAL EXCEPTION ERROR: \n\"'' is not a valid integer value\"\n\n"
                                          "Exception log file written to ");
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    const QString logPath = text.mid(prefix.size());
    QVERIFY2(logPath.startsWith(folder.path() + "flags/SevantoBrowserException "), qPrintable(logPath));
    QVERIFY(QFileInfo(logPath).isFile());
    QVERIFY(!t.form->Revealed());
    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), 1);
    QCOMPARE(flagValue(folder.flagFile(), "LastErrorMessage"), FlattenMessageLines(text));
    QVERIFY(!flagValue(folder.flagFile(), "LastErrorMessage").contains('\n'));
    QVERIFY(t.webView == nullptr); // the policy was never loaded
}

void Form1ExitTest::exceptionWhilePolicyShown()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    QVERIFY(folder.makeFlagFolder());
    TFormUnderTest t;
    t.create();
    auto* timer2 = findRequired<QTimer>(t.form.get(), "Timer2");
    QVERIFY(timer2->isActive());

    // Going back fails inside the handler of a click: the guard hands it to the general handler.
    Guarded([] { throw ESevantoError("Back failed\r\nbadly"); });

    QVERIFY(t.dialogs.shown.isEmpty());
    QVERIFY(!timer2->isActive());
    auto* error = findRequired<QLabel>(t.form.get(), "ErrorLabel");
    QVERIFY(error->isVisible());
    const QString prefix = QStringLiteral("GENERAL EXCEPTION ERROR: \n\"Back failed\r\nbadly\"\n\n"
                                          "Exception log file written to ") +
                           folder.path() + "flags/SevantoBrowserException ";
    QVERIFY2(error->text().startsWith(prefix), qPrintable(error->text()));
    const QString shownText = error->text().section("\n\nCLICK THIS TEXT", 0, 0);
    QCOMPARE(flagValue(folder.flagFile(), "LastErrorMessage"), FlattenMessageLines(shownText));
    QVERIFY(flagValue(folder.flagFile(), "LastErrorMessage")
                .startsWith("GENERAL EXCEPTION ERROR:  \"Back failed badly\"  Exception log file written to "));
    QVERIFY(!t.form->ExitRequested()); // its own ExitProg(1) is refused while the text waits
    QTest::mouseClick(error, Qt::LeftButton);
    QCOMPARE(t.form->ExitCode(), 1);
}

void Form1ExitTest::exceptionLogFolder_data()
{
    QTest::addColumn<QString>("flagSetting"); // relative to the program folder; "" for none
    QTest::addColumn<QString>("logFolder");   // relative to the program folder; "" for the temporary folder
    QTest::newRow("no flag file set") << QString() << QString();
    // Its log cannot be written there: it goes to the temporary folder, so the failure is still shown and the
    // program still ends on the click, rather than run on with nothing on screen.
    QTest::newRow("flag folder missing") << QStringLiteral("missing/SevantoSeqNum.ini") << QString();
    // A folder where the flag file should be: recording the error fails (and is passed over) before the log.
    QTest::newRow("flag file refuses the error")
        << QStringLiteral("flags/SevantoSeqNum.ini/") << QStringLiteral("flags/SevantoSeqNum.ini/");
}

void Form1ExitTest::exceptionLogFolder()
{
    QFETCH(QString, flagSetting);
    QFETCH(QString, logFolder);
    TBrowserFolder folder;
    folder.writePolicySettings();
    folder.set("SevantoControl", "SeqNumFlagFile", flagSetting.isEmpty() ? QString() : folder.path() + flagSetting);
    if (flagSetting.endsWith('/'))
        QVERIFY(QDir().mkpath(folder.path() + flagSetting));
    TFormUnderTest t;
    t.create();
    QVERIFY(t.form->Revealed());
    InitExceptionTracking();
    Guarded([] { failLate(); });
    DoneBrowserExceptionTracking();
    auto* error = findRequired<QLabel>(t.form.get(), "ErrorLabel");
    QVERIFY(error->isVisible());
    const QString marker = QStringLiteral("Exception log file written to ");
    const QString logPath = error->text().mid(error->text().indexOf(marker) + marker.size()).section('\n', 0, 0);
    const QString expectedFolder = logFolder.isEmpty() ? QDir::tempPath() + '/' : folder.path() + logFolder;
    QVERIFY2(logPath.startsWith(expectedFolder + "SevantoBrowserException "), qPrintable(error->text()));

    // The log's stack is the failure's own, whatever the handler met before it wrote the log.
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY(QFile::remove(logPath));
    const QString stack = log.section("STACK DUMP:\r\n", 1).section("\r\n\r\nSYSTEM INFO:", 0, 0);
    QVERIFY2(stack.section("\r\n", 0, 0).contains("failLate"), qPrintable(stack));
    for (const char* handlerStep : {"GeneralExceptionHandler", "WriteLastError", "WriteExceptionLog"})
        QVERIFY2(!stack.contains(QLatin1String(handlerStep)), qPrintable(stack));

    QVERIFY(!QFileInfo::exists(folder.path() + "missing"));
    QTest::mouseClick(error, Qt::LeftButton);
    QCOMPARE(t.form->ExitCode(), 1);
}

void Form1ExitTest::debugModeDialogsComeFirst()
{
    TBrowserFolder folder; // no settings file: in debug mode the error waits on the window
    TFormUnderTest t;
    t.create({"/D"});
    QStringList texts;
    for (const auto& shown : t.dialogs.shown)
        texts << shown.caption + "|" + shown.text;
    QCOMPARE(texts, (QStringList{"Debug Status|Debug is ON", ApplicationTitle() + "|ShowError called."}));
    QVERIFY(t.form->isVisible());
    QVERIFY(!t.form->ExitRequested());
    auto* error = findRequired<QLabel>(t.form.get(), "ErrorLabel");
    QCOMPARE(error->text(), "Sevanto Application Error\nCould not find the file Sevanto.ini in the path " +
                                folder.path() + "\n\nCLICK THIS TEXT TO CLOSE THE APPLICATION.");
    QTest::mouseClick(error, Qt::LeftButton);
    QCOMPARE(t.form->ExitCode(), 1);
}

QTEST_MAIN(Form1ExitTest)
#include "Form1Exit_test.moc"
