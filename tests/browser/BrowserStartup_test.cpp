// The start-up checks that run before any window exists, the debug switch and the environment gate.
#include "BrowserStartup.h"
#include "BrowserTestSupport.h"
#include "FlagFile.h"
#include "IniFile.h"
#include "PolicyWindowHandOver.h"
#include "SevantoErrors.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Browser;

// Qt Test runs each private slot below as one test, and a slot ending in _data supplies the rows
// that the slot of the same name without it runs once per row.
class BrowserStartupTest : public QObject
{
    Q_OBJECT
private slots:
    void debugSwitch_data();
    void debugSwitch();
    void environmentGate_data();
    void environmentGate();
    void missingSettingsFile();
    void unreadableSettingsFile();
    void logonWhileTheConsoleSaves();
    void blankDatabaseServer();
    void flagFileDecides_data();
    void flagFileDecides();
    void damagedFlagValueFails();
    void settingsAreExpanded();
    void labelTexts();
    void windowProgramMissingOrNotExecutable();
};

// In these rows a debug switch is a single argument "-d" or "/D", in either case and anywhere in
// the list. Longer words, a bare letter, a double dash and a backslash do not count.
void BrowserStartupTest::debugSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("debug");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("-d") << QStringList{"-d"} << true;
    QTest::newRow("/D") << QStringList{"/D"} << true;
    QTest::newRow("-D among others") << QStringList{"x", "-D"} << true;
    QTest::newRow("-debug") << QStringList{"-debug"} << false;
    QTest::newRow("bare d") << QStringList{"d"} << false;
    QTest::newRow("--d") << QStringList{"--d"} << false;
    QTest::newRow("\\d") << QStringList{"\\d"} << false;
}

void BrowserStartupTest::debugSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, debug);
    QCOMPARE(HasDebugSwitch(arguments), debug);
}

void BrowserStartupTest::environmentGate_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QByteArray>("dept"); // "<unset>" leaves the variable unset
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("open");
    // With the gate inactive it stays open, whatever the variable and the list hold.
    QTest::newRow("inactive ignores everything") << false << QByteArray("<unset>") << QString() << true;
    // The match ignores the case of A to Z. A variable whose value is part of one of the
    // semicolon-separated values also passes, as "FIN" within "Finance" shows.
    QTest::newRow("lower case value") << true << QByteArray("sales") << "Sales;Finance" << true;
    QTest::newRow("part of a value") << true << QByteArray("FIN") << "Sales;Finance" << true;
    QTest::newRow("not listed") << true << QByteArray("Marketing") << "Sales;Finance" << false;
    // An unset variable, an empty one, or an empty value list keeps an active gate closed.
    QTest::newRow("unset variable") << true << QByteArray("<unset>") << "Sales;Finance" << false;
    QTest::newRow("empty variable") << true << QByteArray("") << "Sales;Finance" << false;
    QTest::newRow("empty value list") << true << QByteArray("Sales") << QString() << false;
    // Only A to Z are folded: other letters must match as they are.
    QTest::newRow("umlaut folded would match")
        << true << QByteArray("MÜNCHEN") << QString::fromUtf8("münchen") << false;
    QTest::newRow("umlaut as it is") << true << QByteArray("MÜNCHEN") << QString::fromUtf8("mÜnchen") << true;
}

void BrowserStartupTest::environmentGate()
{
    QFETCH(bool, active);
    QFETCH(QByteArray, dept);
    QFETCH(QString, values);
    QFETCH(bool, open);
    if (dept == "<unset>")
        qunsetenv("SEVANTO_TEST_DEPT");
    else
        qputenv("SEVANTO_TEST_DEPT", dept);
    QCOMPARE(EnvironmentGateOpen(active, QStringLiteral("SEVANTO_TEST_DEPT"), values), open);
    qunsetenv("SEVANTO_TEST_DEPT");
}

// The error names the file Sevanto.ini and the folder that was given.
void BrowserStartupTest::missingSettingsFile()
{
    TBrowserFolder folder;
    const TStartupChecks checks = RunStartupChecks(folder.path());
    QCOMPARE(checks.Result, TStartupChecks::Outcome::SettingsFileMissing);
    QCOMPARE(checks.ErrorText,
             "Sevanto Application Error\nCould not find the file Sevanto.ini in the path " + folder.path());
}

// A settings file the user may not read (a console made it 0600 under the administrator's umask) is told apart from
// one that lacks the database server. Root reads every file: as root the checks run as nobody.
void BrowserStartupTest::unreadableSettingsFile()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    const QByteArray ini = QFile::encodeName(folder.iniFile());
    // As root, mode 0600 leaves the file readable only by its owner, who is root, and the child
    // then drops to other ids. A normal user is refused by mode 0 alone.
    const bool root = ::geteuid() == 0;
    QCOMPARE(::chmod(ini.constData(), root ? 0600 : 0), 0);
    // The folder stays searchable, so the file can be found but not opened. Only then is the
    // unreadable outcome told apart from the missing one.
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    // The checks run in a child process, so the dropped ids never touch the test process. The
    // child sends back "<outcome number>|<error text>" through the pipe.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        // The group is changed before the user, because after setuid the process could no longer
        // change its group. A failed drop exits with 90, which the exit check below rejects.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        const TStartupChecks checks = RunStartupChecks(folder.path());
        const QByteArray report =
            QByteArray::number(int(checks.Result)) + '|' + checks.ErrorText.toUtf8();
        (void)!::write(channel[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[512];
    // Reads until end of file. End of file only comes once the child exits, because the parent has
    // closed its own write end above.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally with 0 fails the test before its report is compared.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(QString::fromUtf8(report),
             QString::number(int(TStartupChecks::Outcome::SettingsFileUnreadable)) +
                 "|Sevanto Application Error\nThe file " + folder.iniFile() + " cannot be read: Permission denied");
}

// A user logs on while the administrator saves again and again: the file is replaced under its name, and the
// start-up always finds it whole, with its database server and its policy.
void BrowserStartupTest::logonWhileTheConsoleSaves()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    // The writer child never stops on its own and is killed after the logons. It saves over and
    // over.
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        TIniFile ini(folder.iniFile());
        for (int i = 0;; ++i)
            ini.Update([&] {
                // The title alternates between 1 and 51 characters, and the timeout between 15 and
                // 16. So the file's size and content change with every save: i = 0 gives 1 and 15,
                // i = 1 gives 51 and 16.
                ini.WriteString("Sevanto", "Title", QString(1 + i % 2 * 50, QLatin1Char('t')));
                ini.WriteString("SevantoControl", "ADOQueryTimeout", QString::number(15 + i % 2));
            });
    }
    int due = 0;
    // Any result other than PolicyDue ends the count. due reaches 1000 only if every start-up read
    // a whole file with its server and policy.
    for (int logon = 0; logon < 1000; ++logon) {
        const TStartupChecks checks = RunStartupChecks(folder.path());
        if (checks.Result != TStartupChecks::Outcome::PolicyDue)
            break;
        ++due;
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    QCOMPARE(due, 1000);
}

void BrowserStartupTest::blankDatabaseServer()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    // Spaces inside quotes count as an empty database server.
    folder.set("SevantoControl", "DatabaseServer", "\"   \"");
    const TStartupChecks checks = RunStartupChecks(folder.path());
    QCOMPARE(checks.Result, TStartupChecks::Outcome::DatabaseServerEmpty);
    QCOMPARE(checks.ErrorText,
             "Sevanto Application Error\nCould not find the DatabaseServer in Sevanto.ini file located in  " +
                 folder.path());
}

void BrowserStartupTest::flagFileDecides_data()
{
    // In these rows a flag file without LastSeqNum acts like a stored -1. No flag file at all is
    // always due, even when nothing is published (-1). A stored number that differs in either
    // direction is due.
    QTest::addColumn<int>("published");
    QTest::addColumn<int>("stored"); // -2: no flag file; -3: a flag file without LastSeqNum
    QTest::addColumn<bool>("due");
    QTest::newRow("no flag file") << 7 << -2 << true;
    QTest::newRow("no flag file, nothing published") << -1 << -2 << true;
    QTest::newRow("accepted the published one") << 7 << 7 << false;
    QTest::newRow("accepted an older one") << 7 << 6 << true;
    QTest::newRow("stored is higher") << 7 << 8 << true;
    QTest::newRow("error only, published") << 7 << -3 << true;
    QTest::newRow("error only, nothing published") << -1 << -3 << false;
    QTest::newRow("accepted while nothing published") << -1 << -1 << false;
}

void BrowserStartupTest::flagFileDecides()
{
    QFETCH(int, published);
    QFETCH(int, stored);
    QFETCH(bool, due);
    TBrowserFolder folder;
    folder.writePolicySettings(published);
    QVERIFY(folder.makeFlagFolder());
    if (stored == -3)
        TIniFile(folder.flagFile()).WriteString("Sevanto", "LastErrorMessage", "an earlier error");
    else if (stored != -2)
        WriteAcceptedSeqNum(folder.flagFile(), stored);
    const TStartupChecks checks = RunStartupChecks(folder.path());
    QCOMPARE(checks.Result, due ? TStartupChecks::Outcome::PolicyDue : TStartupChecks::Outcome::AlreadyAccepted);
}

void BrowserStartupTest::damagedFlagValueFails()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    QVERIFY(folder.makeFlagFolder());
    // An empty LastSeqNum is not treated like an absent one. Reading it fails with a conversion
    // error rather than yielding a decision.
    TIniFile(folder.flagFile()).WriteString("Sevanto", "LastSeqNum", "");
    const TStartupChecks checks = RunStartupChecks(folder.path());
    QCOMPARE(checks.Result, TStartupChecks::Outcome::Failed);
    QVERIFY(checks.Failure);
    QCOMPARE(checks.Settings.SeqNumFlagFile, folder.flagFile()); // the handler needs it to record the error
    // The failure is rethrown to check its type and message, since the checks keep it as an
    // exception_ptr.
    try {
        std::rethrow_exception(checks.Failure);
    } catch (const EConvertError& e) {
        QCOMPARE(e.message(), QStringLiteral("'' is not a valid integer value"));
    }
}

void BrowserStartupTest::settingsAreExpanded()
{
    TBrowserFolder folder;
    folder.writePolicySettings();
    // The variables are written %NAME%. The test unsets its variable right after the checks and
    // before any comparison, so a failing comparison cannot leave it set for later tests.
    qputenv("SEVANTO_TEST_USER", "jdoe");
    folder.set("Sevanto", "URL", "http://intranet/%SEVANTO_TEST_USER%/policy");
    folder.set("SevantoControl", "SeqNumFlagFile", folder.path() + "%SEVANTO_TEST_USER%.ini");
    const TStartupChecks checks = RunStartupChecks(folder.path());
    qunsetenv("SEVANTO_TEST_USER");
    QCOMPARE(checks.Result, TStartupChecks::Outcome::PolicyDue);
    QCOMPARE(checks.Settings.URL, QStringLiteral("http://intranet/jdoe/policy"));
    QCOMPARE(checks.Settings.SeqNumFlagFile, folder.path() + "jdoe.ini");
}

void BrowserStartupTest::labelTexts()
{
    // The parts are joined without trimming. "Acceptable Use " plus "  (Policy Number: " plus "
    // 12" plus ")" gives three spaces before the bracket, and empty parts give "  (Policy Number:
    // )".
    QCOMPARE(PolicyTitleText("Acceptable Use ", " 12"), QStringLiteral("Acceptable Use   (Policy Number:  12)"));
    QCOMPARE(PolicyTitleText({}, {}), QStringLiteral("  (Policy Number: )"));
    QCOMPARE(PolicySeqNumText(-1), QStringLiteral("Seqence Number: -1"));
}

// The hand-over tells a window program that is there but may not be run from one that is not there at all.
void BrowserStartupTest::windowProgramMissingOrNotExecutable()
{
    // The two folders are searched in order, each path ending in '/'.
    QTemporaryDir first, second;
    const QStringList folders{first.path() + '/', second.path() + '/'};
    const QString notRunnable = first.filePath(PolicyWindowProgramName());
    const QString runnable = second.filePath(PolicyWindowProgramName());

    // With the program in neither folder, the lookup is empty and the message lists every folder,
    // joined with ", ".
    QCOMPARE(FindPolicyWindowProgram(folders), QString());
    QCOMPARE(PolicyWindowMissingText(folders), "the program SevantoPolicyWindow was not found in " + folders.join(", "));

    // A non-executable file in the first folder is still not found. The message then names that
    // file instead of listing the folders.
    QVERIFY(QFile(notRunnable).open(QIODevice::WriteOnly));
    QVERIFY(QFile::setPermissions(notRunnable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(FindPolicyWindowProgram(folders), QString());
    QCOMPARE(PolicyWindowMissingText(folders), "the program " + notRunnable + " is not executable");

    // An executable file in the second folder is found, so the non-executable one before it is
    // passed over, not taken.
    QVERIFY(QFile(runnable).open(QIODevice::WriteOnly));
    QVERIFY(QFile::setPermissions(runnable, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QCOMPARE(FindPolicyWindowProgram(folders), runnable);
}

// The tests run under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(BrowserStartupTest)
#include "BrowserStartup_test.moc"
