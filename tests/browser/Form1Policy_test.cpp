// The policy window from start-up to the answer: what start-up fills in, pinning to the screen, the page-load
// countdown, the web view's events and the recorded answer (against a SQLite database).
#include "BrowserTestSupport.h"
#include "BuiltInTexts.h"
#include "DateFormat.h"
#include "FlagFile.h"
#include "SmallRoutines.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Browser;

namespace {

void createResponsesTable(const QString& file, const QString& table = QStringLiteral("Sevanto"))
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec("CREATE TABLE \"" + table +
                            "\" (Date DATETIME, UserID VARCHAR(20), UserName VARCHAR(50), PolicyNumber VARCHAR(30), "
                            "Status CHAR(1))"),
                 qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
}

QList<QStringList> responseRows(const QString& file)
{
    QList<QStringList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT Date, UserID, UserName, PolicyNumber, Status FROM Sevanto"), db);
            while (query.next()) {
                QStringList row;
                for (int i = 0; i < 5; ++i)
                    row << query.value(i).toString();
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

} // namespace

class Form1PolicyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpFillsTheWindow();
    void startUpOutcomes_data();
    void startUpOutcomes();
    void pinnedToTheScreen();
    void debugModeIsNotPinned();
    void narrowWindowGivesWay_data();
    void narrowWindowGivesWay();
    void countdown_data();
    void countdown();
    void documentComplete();
    void goingBack();
    void keepInFrontFocusesThePage();
    void hintsGoToTheStatusBar();
    void answerRecorded_data();
    void answerRecorded();
    void answerWithDatabaseUnreachable_data();
    void answerWithDatabaseUnreachable();
    void failedInsertShowsTheError();
};

void Form1PolicyTest::init()
{
    ResetDateFormatsToLocale();
    qputenv("SEVANTO_TEST_ID", "jdoe");
    qputenv("SEVANTO_TEST_NAME", "John Doe");
}

void Form1PolicyTest::cleanup()
{
    qunsetenv("SEVANTO_TEST_ID");
    qunsetenv("SEVANTO_TEST_NAME");
    qunsetenv("SEVANTO_TEST_DEPT");
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                         [](QWidget* w) { return w->isVisible(); }));
}

void Form1PolicyTest::startUpFillsTheWindow()
{
    TBrowserFolder folder;
    folder.writePolicySettings(7);
    folder.set("SevantoControl", "EnvUserID", "sevanto_test_id"); // looked up without regard to case
    folder.set("SevantoControl", "EnvUserName", "SEVANTO_TEST_NAME");
    TFormUnderTest t;
    t.create();
    TForm1* form = t.form.get();

    QVERIFY(form->PolicyShown());
    QVERIFY(form->Revealed());
    QVERIFY(form->isVisible());
    QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(findRequired<QLabel>(form, "LabelPolicyTitle")->text(),
             QStringLiteral("Acceptable Use  (Policy Number: POL-7)"));
    QCOMPARE(findRequired<QLabel>(form, "LabelPolicySeqNum")->text(), QStringLiteral("Seqence Number: 7"));
    QVERIFY(!findRequired<QLabel>(form, "LabelDateTime")->text().isEmpty());
    QCOMPARE(findRequired<QLabel>(form, "VersionLabel")->text(), GetVersionText());
    QCOMPARE(findRequired<QLabel>(form, "CopyrightLabel")->text(), MakerNoticeLine1() + ". " + MakerNoticeLine2());
    QCOMPARE(findRequired<QLabel>(form, "URLLink")->text(), MakerWebAddress());
    QCOMPARE(form->CurrentUserID(), QStringLiteral("jdoe"));
    QCOMPARE(form->CurrentUserName(), QStringLiteral("John Doe"));
    QVERIFY(findRequired<QTimer>(form, "Timer1")->isActive());
    QVERIFY(findRequired<QTimer>(form, "Timer2")->isActive());
    QVERIFY(t.webView);
    QCOMPARE(t.webView->navigated, QStringList{"file:///policy.html"});
    QVERIFY(!findRequired<QPushButton>(form, "AcceptBtn")->isEnabled());
    QVERIFY(!findRequired<QPushButton>(form, "DeclineBtn")->isEnabled());
    QVERIFY(!findRequired<QPushButton>(form, "BackBitBtn")->isEnabled());
    QVERIFY(!form->ExitRequested());
}

void Form1PolicyTest::startUpOutcomes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // "" when no message box is shown
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("revealed");
    QTest::newRow("already accepted") << "accepted" << QString() << 0 << false;
    QTest::newRow("gate closed") << "gate" << QString() << 0 << true;
    QTest::newRow("no settings file") << "nofile"
                                      << "Sevanto Application Error\nCould not find the file Sevanto.ini in the path "
                                      << 1 << false;
    QTest::newRow("blank server") << "blank"
                                  << "Sevanto Application Error\nCould not find the DatabaseServer in Sevanto.ini "
                                     "file located in  "
                                  << 1 << false;
}

void Form1PolicyTest::startUpOutcomes()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    QFETCH(bool, revealed);
    TBrowserFolder folder;
    if (setup != "nofile")
        folder.writePolicySettings(7);
    if (setup == "accepted") {
        QVERIFY(folder.makeFlagFolder());
        WriteAcceptedSeqNum(folder.flagFile(), 7);
        // A closed gate is not looked at once the policy was accepted.
        folder.set("SevantoControl", "EnvCheckActive", "1");
    }
    if (setup == "gate") {
        folder.set("SevantoControl", "EnvCheckActive", "1");
        folder.set("SevantoControl", "EnvCheckVar", "SEVANTO_TEST_DEPT");
        folder.set("SevantoControl", "EnvCheckVal", "Sales;Finance");
        qputenv("SEVANTO_TEST_DEPT", "Marketing");
    }
    if (setup == "blank")
        folder.set("SevantoControl", "DatabaseServer", "");
    TFormUnderTest t;
    t.create();

    if (message.isEmpty()) {
        QVERIFY(t.dialogs.shown.isEmpty());
    } else {
        QCOMPARE(t.dialogs.shown.size(), 1);
        QCOMPARE(t.dialogs.shown[0].caption, QStringLiteral("Sevanto"));
        QCOMPARE(t.dialogs.shown[0].text, message + folder.path());
    }
    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), exitCode);
    QCOMPARE(t.form->Revealed(), revealed);
    QVERIFY(!t.webView); // the policy page is never loaded
    QVERIFY(!t.form->PolicyShown());
}

void Form1PolicyTest::pinnedToTheScreen()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    TForm1* form = t.form.get();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    form->resize(300, 200);
    QCoreApplication::processEvents();
    QCOMPARE(form->geometry(), screen);
    // Moved away, the next keep-in-front tick puts it back.
    form->move(40, 50);
    QCoreApplication::processEvents();
    form->Timer2Timer();
    QCOMPARE(form->geometry(), screen);
    QCOMPARE(form->minimumSize(), screen.size());
    QCOMPARE(form->maximumSize(), screen.size());
    auto* web = findRequired<QWidget>(form, "WebBrowser1");
    auto* panel1 = findRequired<QWidget>(form, "Panel1");
    auto* panel2 = findRequired<QWidget>(form, "Panel2");
    QCOMPARE(web->geometry(), QRect(1, 39, screen.width(), screen.height() - 111));
    QCOMPARE(panel1->width(), screen.width());
    QCOMPARE(panel2->geometry(), QRect(0, screen.height() - 75, screen.width(), 73));
    // The answer buttons keep their distance to the right and bottom edges of the design; a caption wider than the
    // designed 110 pixels widens its button to the left.
    const QRect accept = findRequired<QPushButton>(form, "AcceptBtn")->geometry();
    QCOMPARE(accept.topRight(), QPoint(screen.width() - 129 + 109, screen.height() - 67));
    QCOMPARE(accept.height(), 25);
    QVERIFY(accept.width() >= 110);
    const QRect decline = findRequired<QPushButton>(form, "DeclineBtn")->geometry();
    QCOMPARE(decline.topRight(), QPoint(screen.width() - 249 + 109, screen.height() - 66));
    QCOMPARE(decline.height(), 25);
    QVERIFY(decline.width() >= 110);

    // Once the program ends, nothing holds the window any more.
    form->ExitProg(0);
    QCOMPARE(form->minimumSize(), QSize(0, 0));
    QCOMPARE(form->geometry(), QRect(screen.width() + 1, screen.height() + 1, 0, 0));
}

void Form1PolicyTest::debugModeIsNotPinned()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create({"-d"});
    TForm1* form = t.form.get();
    QVERIFY(form->isVisible());
    QVERIFY(!(form->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(findRequired<QTimer>(form, "Timer1")->isActive());
    QVERIFY(!findRequired<QTimer>(form, "Timer2")->isActive());
    // Debug mode adds a border; the window keeps its designed state, over the screen's available area.
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    form->setWindowState(Qt::WindowNoState);
    form->resize(400, 300);
    QCoreApplication::processEvents();
    QCOMPARE(form->size(), QSize(400, 300));
    // The page fills the window between the two panels.
    QCOMPARE(findRequired<QWidget>(form, "WebBrowser1")->geometry(),
             QRect(1, 39, 398, findRequired<QWidget>(form, "Panel2")->y() - 39));
}

void Form1PolicyTest::narrowWindowGivesWay_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");
    const QString title100 = QStringLiteral("Acceptable Use of Information and Communication Technology Resources "
                                            "by Staff, Students, Contractors");
    QCOMPARE(title100.size(), 100);
    // From a desktop's screen down to common scaled ones (1024 x 768 at 1.5 and at 2).
    for (int width : {1280, 1024, 790, 683, 640, 512}) {
        QTest::addRow("%d, 100-character title", width) << width << title100;
        QTest::addRow("%d, longer title", width) << width << title100 + " and Visitors of Every Campus";
        QTest::addRow("%d, short title", width) << width << "Acceptable Use";
    }
}

// However narrow the window, the policy number stays whole (the title gives way, the whole line in the tooltip),
// and nothing of the bottom rows lies on anything else or leaves the window.
void Form1PolicyTest::narrowWindowGivesWay()
{
    QFETCH(int, width);
    QFETCH(QString, title);
    const QString number = QStringLiteral("ICT-2024-ACCEPTABLE-USE-POLICY");
    TBrowserFolder folder;
    folder.writePolicySettings();
    folder.set("Sevanto", "Title", title);
    folder.set("Sevanto", "PolicyNumber", number);
    TFormUnderTest t;
    t.create({"-d"});
    TForm1* form = t.form.get();
    form->setWindowState(Qt::WindowNoState);
    form->resize(width, 600);
    QCoreApplication::processEvents();
    QCOMPARE(form->width(), width);

    auto* line = findRequired<QLabel>(form, "LabelPolicyTitle");
    const QString full = title + "  (Policy Number: " + number + ")";
    QVERIFY2(line->text().endsWith("  (Policy Number: " + number + ")"), qPrintable(line->text()));
    QVERIFY(line->sizeHint().width() <= line->width());
    QVERIFY(line->geometry().right() < findRequired<QWidget>(form, "Bevel2")->geometry().right());
    if (line->text() == full) {
        QVERIFY(line->toolTip().isEmpty());
    } else {
        QVERIFY2(line->text().startsWith(title.left(line->text().indexOf(QChar(0x2026)))) &&
                     line->text().contains(QChar(0x2026)),
                 qPrintable(line->text()));
        QCOMPARE(line->toolTip(), full);
    }

    // Each component of Panel2 in the window's coordinates (the answer buttons lie on the window itself).
    QList<QPair<QString, QRect>> row;
    for (const char* name : {"LabelDateTime", "LabelPolicySeqNum", "BackBitBtn", "DeclineBtn", "AcceptBtn",
                             "CopyrightLabel", "URLLink", "VersionLabel"}) {
        auto* component = findRequired<QWidget>(form, name);
        row.append({QString::fromLatin1(name), QRect(component->mapTo(form, QPoint(0, 0)), component->size())});
        if (auto* label = qobject_cast<QLabel*>(component)) {
            QVERIFY2(label->sizeHint().width() <= label->width(), name);
            if (label->toolTip().isEmpty())
                QVERIFY2(!label->text().contains(QChar(0x2026)), name);
        }
        QVERIFY2(QRect(0, 0, width, form->height()).contains(row.last().second), name);
    }
    for (int i = 0; i < row.size(); ++i)
        for (int j = i + 1; j < row.size(); ++j)
            QVERIFY2(!row[i].second.intersects(row[j].second),
                     qPrintable(row[i].first + " lies on " + row[j].first));
}

void Form1PolicyTest::countdown_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("ticksToEnd");
    QTest::newRow("default 10") << 10 << 10;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("0 ends on the first tick") << 0 << 1;
    QTest::newRow("negative ends on the first tick") << -4 << 1;
}

void Form1PolicyTest::countdown()
{
    QFETCH(int, timeout);
    QFETCH(int, ticksToEnd);
    TBrowserFolder folder;
    folder.writePolicySettings();
    folder.set("SevantoControl", "FetchWebPageTimeout", QString::number(timeout));
    TFormUnderTest t;
    t.create();
    for (int tick = 1; tick < ticksToEnd; ++tick)
        t.form->Timer1Timer();
    QVERIFY(!t.form->ExitRequested());
    QVERIFY(t.form->isVisible());
    t.form->Timer1Timer();
    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), 0);
    QVERIFY(!t.form->isVisible());
    QVERIFY(!findRequired<QTimer>(t.form.get(), "Timer2")->isActive());
}

void Form1PolicyTest::documentComplete()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    auto* accept = findRequired<QPushButton>(t.form.get(), "AcceptBtn");
    auto* decline = findRequired<QPushButton>(t.form.get(), "DeclineBtn");
    auto* timer1 = findRequired<QTimer>(t.form.get(), "Timer1");

    // An error page (unreachable server, missing file, HTTP error) is nothing to answer: the countdown decides.
    t.webView->finishLoad(false);
    QVERIFY(!accept->isEnabled());
    QVERIFY(!decline->isEnabled());
    QVERIFY(timer1->isActive());

    t.webView->finishLoad(true);
    QVERIFY(accept->isEnabled());
    QVERIFY(decline->isEnabled());
    QVERIFY(!timer1->isActive());
}

void Form1PolicyTest::goingBack()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    auto* back = findRequired<QPushButton>(t.form.get(), "BackBitBtn");
    t.webView->backAvailable(true);
    QVERIFY(back->isEnabled());
    // Other command states leave the button alone.
    t.form->WebBrowser1CommandStateChange(TForm1::CSC_NAVIGATEFORWARD, false);
    t.form->WebBrowser1CommandStateChange(TForm1::CSC_UPDATECOMMANDS, false);
    QVERIFY(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(t.webView->backCalls, 1);
    t.webView->backAvailable(false);
    QVERIFY(!back->isEnabled());
}

void Form1PolicyTest::keepInFrontFocusesThePage()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    t.create();
    t.form->Timer2Timer();
    QCOMPARE(t.webView->focusCalls, 0); // no document yet
    t.webView->finishLoad(true);
    t.form->Timer2Timer();
    QCOMPARE(t.webView->focusCalls, 1);
}

void Form1PolicyTest::hintsGoToTheStatusBar()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    TFormUnderTest t;
    auto* statusBar = findRequired<QStatusBar>(t.form.get(), "StatusBar1");
    auto* accept = findRequired<QPushButton>(t.form.get(), "AcceptBtn");
    QVERIFY(accept->toolTip().isEmpty()); // hints never show as tooltips
    QStatusTipEvent early(accept->statusTip());
    QCoreApplication::sendEvent(t.form.get(), &early);
    QVERIFY(statusBar->currentMessage().isEmpty()); // not installed before start-up
    t.create();
    QStatusTipEvent tip(accept->statusTip());
    QCoreApplication::sendEvent(t.form.get(), &tip);
    QCOMPARE(statusBar->currentMessage(), QStringLiteral("Click if you agree to this policy or statement."));
    QStatusTipEvent empty(QString{});
    QCoreApplication::sendEvent(t.form.get(), &empty);
    QVERIFY(statusBar->currentMessage().isEmpty());
}

void Form1PolicyTest::answerRecorded_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QByteArray>("userId");
    QTest::addColumn<QByteArray>("userName");
    QTest::addColumn<QString>("policyNumber");
    QTest::addColumn<QStringList>("stored");                 // UserID, UserName, PolicyNumber, Status
    const QByteArray longId = "  abcdefghijklmnopqrstuvwxy"; // two blanks and 25 letters
    QTest::newRow("accept trims after the cut") << true << longId << QByteArray("John Doe") << "POL-7"
                                                << QStringList{"abcdefghijklmnopqr", "John Doe", "POL-7", "A"};
    QTest::newRow("decline keeps the blanks") << false << longId << QByteArray("John Doe") << "POL-7"
                                              << QStringList{"  abcdefghijklmnopqr", "John Doe", "POL-7", "D"};
    QTest::newRow("quotes and SQL stored verbatim")
        << true << QByteArray("o'brien") << QByteArray("Robert'); DROP TABLE Sevanto;--") << "P'1"
        << QStringList{"o'brien", "Robert'); DROP TABLE Sevanto;--", "P'1", "A"};
    QTest::newRow("cut between whole characters")
        << false << QByteArray(19, 'i') + "\xF0\x9F\x98\x80"
        << QByteArray("Zo\xC3\xAB ") + QByteArray(44, 'n') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
        << "P-\U0001F600"
        << QStringList{QString(19, QLatin1Char('i')),
                       QStringLiteral("Zo\u00EB ") + QString(44, QLatin1Char('n')) + QStringLiteral("\U0001F600"),
                       QStringLiteral("P-\U0001F600"), "D"};
    QTest::newRow("policy number cut to 30")
        << false << QByteArray("") << QByteArray("") << "123456789012345678901234567890XYZ"
        << QStringList{"", "", "123456789012345678901234567890", "D"};
}

void Form1PolicyTest::answerRecorded()
{
    QFETCH(bool, accept);
    QFETCH(QByteArray, userId);
    QFETCH(QByteArray, userName);
    QFETCH(QString, policyNumber);
    QFETCH(QStringList, stored);
    qputenv("SEVANTO_TEST_ID", userId);
    qputenv("SEVANTO_TEST_NAME", userName);
    TBrowserFolder folder;
    folder.writePolicySettings(7);
    folder.set("Sevanto", "PolicyNumber", "\"" + policyNumber + "\"");
    folder.set("SevantoControl", "EnvUserID", "SEVANTO_TEST_ID");
    folder.set("SevantoControl", "EnvUserName", "SEVANTO_TEST_NAME");
    QVERIFY(folder.makeFlagFolder());
    createResponsesTable(folder.databaseFile());
    TFormUnderTest t;
    t.create();
    t.webView->finishLoad(true);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    QTest::mouseClick(findRequired<QPushButton>(t.form.get(), accept ? "AcceptBtn" : "DeclineBtn"), Qt::LeftButton);

    QVERIFY(t.form->ExitRequested());
    QCOMPARE(t.form->ExitCode(), accept ? 0 : 1);
    QVERIFY(t.dialogs.shown.isEmpty());
    const QList<QStringList> rows = responseRows(folder.databaseFile());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].mid(1), stored);
    const QDateTime moment = QDateTime::fromString(rows[0][0], Qt::ISODate);
    QVERIFY2(moment.isValid() && moment >= before && moment <= QDateTime::currentDateTime(), qPrintable(rows[0][0]));
    QVERIFY(DatabaseDateFormatApplied());
    const TStoredSeqNum flag = ReadStoredSeqNum(folder.flagFile());
    QCOMPARE(flag.FileExists, accept);
    if (accept)
        QCOMPARE(flag.StoredSeqNum, 7);
}

void Form1PolicyTest::answerWithDatabaseUnreachable_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accept") << true;
    QTest::newRow("decline") << false;
}

void Form1PolicyTest::answerWithDatabaseUnreachable()
{
    QFETCH(bool, accept);
    TBrowserFolder folder;
    folder.writePolicySettings(7);
    folder.set("SevantoControl", "DatabaseServer", folder.path() + "no-such.db");
    QVERIFY(folder.makeFlagFolder());
    TFormUnderTest t;
    t.create();
    t.webView->finishLoad(true);
    QTest::mouseClick(findRequired<QPushButton>(t.form.get(), accept ? "AcceptBtn" : "DeclineBtn"), Qt::LeftButton);
    QVERIFY(t.dialogs.shown.isEmpty()); // nothing is reported
    QCOMPARE(t.form->ExitCode(), accept ? 0 : 1);
    QVERIFY(t.form->ExitRequested());
    // Not recorded, so not remembered either: the policy is asked for again at the next start.
    QVERIFY(!QFileInfo::exists(folder.flagFile()));
    QVERIFY(!QFileInfo::exists(folder.path() + "no-such.db"));
}

void Form1PolicyTest::failedInsertShowsTheError()
{
    TBrowserFolder folder;
    folder.writePolicySettings(7);
    folder.set("SevantoControl", "DatabaseTable", "NoSuchTable");
    QVERIFY(folder.makeFlagFolder());
    createResponsesTable(folder.databaseFile());
    TFormUnderTest t;
    t.create();
    t.webView->finishLoad(true);
    QTest::mouseClick(findRequired<QPushButton>(t.form.get(), "AcceptBtn"), Qt::LeftButton);

    auto* error = findRequired<QLabel>(t.form.get(), "ErrorLabel");
    QVERIFY(error->isVisible());
    QVERIFY2(error->text().startsWith("GENERAL EXCEPTION ERROR: "), qPrintable(error->text()));
    QVERIFY(!t.form->ExitRequested());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(ReadStoredSeqNum(folder.flagFile()).StoredSeqNum, -1); // only the error keys were written
    QTest::mouseClick(error, Qt::LeftButton);
    QCOMPARE(t.form->ExitCode(), 1);
}

QTEST_MAIN(Form1PolicyTest)
#include "Form1Policy_test.moc"
