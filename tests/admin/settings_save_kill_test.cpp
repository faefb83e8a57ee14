// Save Settings killed at random moments: what the file holds afterwards deciphers to one whole save, old or new,
// and no temporary file stays behind. The saving process is this test program itself, run with --save-loop: a
// real console window whose Save Settings button is pressed again and again with two sets of settings in turn.
#include "ConsoleTestSupport.h"
#include "Form1.h"
#include "IniFile.h"
#include "SharedSettings.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>

#include <csignal>

using namespace Admin;

namespace {

// The page's values of one save; the credentials are what one cipher pass enciphers together.
struct TSaveSet
{
    QString server, userName, userPassword, adminName, adminPassword;
};

const TSaveSet SetA{"host-a", "depositor-a", "deposit password a", "admin-a", "admin password a"};
const TSaveSet SetB{"host-b", "depositor-b", "deposit password b", "admin-b", "admin password b"};

// Presses Save Settings with set A and set B in turn, without end; "saving" on standard output once the first
// save is done.
int saveLoop(const QString& folder)
{
    SetCurrentPath(folder + QLatin1Char('/'));
    qputenv("SEVANTO_TEST_USER", "jsmith");
    qputenv("SEVANTO_TEST_FULLNAME", "John Smith");
    TScriptedDialogs dialogs;
    TRecordingHtmlHelp help;
    TForm1 form(dialogs, help);
    dialogs.messages.clear(); // the first-run warning
    const auto edit = [&](const char* name) { return findRequired<QLineEdit>(&form, name); };
    edit("FlagFileLocationEdit")->setText(folder + QStringLiteral("/home/flag.ini"));
    edit("UserIDEnvVarEdit")->setText(QStringLiteral("SEVANTO_TEST_USER"));
    edit("UserNameEnvVarEdit")->setText(QStringLiteral("SEVANTO_TEST_FULLNAME"));
    auto* save = findRequired<QPushButton>(&form, "BtnSaveSettings");
    for (int n = 0;; ++n) {
        const TSaveSet& set = n % 2 == 0 ? SetB : SetA;
        edit("Edit9")->setText(set.server);
        edit("Edit15")->setText(set.userName);
        edit("Edit16")->setText(set.userPassword);
        edit("Edit17")->setText(set.adminName);
        edit("Edit18")->setText(set.adminPassword);
        save->click();
        if (!dialogs.messages.isEmpty()) {
            fprintf(stderr, "save failed: %s\n", qPrintable(dialogs.messages.first().text));
            return 1;
        }
        if (n == 0) {
            fputs("saving\n", stdout);
            fflush(stdout);
        }
    }
}

} // namespace

class SettingsSaveKillTest : public QObject
{
    Q_OBJECT
private slots:
    void aKilledSaveLeavesOneWholeSaveAndNoTemporaryFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("home"));
        const QString ini = dir.path() + QStringLiteral("/Sevanto.ini");
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess saver;
            saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-loop"), dir.path()});
            QVERIFY(saver.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(saver.canReadLine() || saver.state() == QProcess::NotRunning, 60000);
            QVERIFY2(saver.state() == QProcess::Running, saver.readAllStandardError().constData());
            // Somewhere within the next few saves.
            QTest::qWait(int(QRandomGenerator::global()->bounded(400)));
            ::kill(pid_t(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished());

            const TSharedSettings left = ReadConsoleSettings(ini);
            const TSaveSet found{left.DatabaseServer, left.DatabaseUserName, left.DatabaseUserPassword,
                                 left.DatabaseAdminName, left.DatabaseAdminPassword};
            const auto same = [&](const TSaveSet& s) {
                return found.server == s.server && found.userName == s.userName &&
                       found.userPassword == s.userPassword && found.adminName == s.adminName &&
                       found.adminPassword == s.adminPassword;
            };
            QVERIFY2(same(SetA) || same(SetB), qPrintable(QStringLiteral("attempt %1 left %2 / %3 / %4 / %5 / %6")
                                                              .arg(attempt)
                                                              .arg(found.server, found.userName, found.userPassword,
                                                                   found.adminName, found.adminPassword)));
            // A writer killed in the instant between naming its temporary file and renaming it leaves that file;
            // the next write removes it, so there is never more than one.
            const QStringList files = QDir(dir.path()).entryList(QDir::Files);
            QVERIFY2(files.size() <= 2 && files.contains(QStringLiteral("Sevanto.ini")),
                     qPrintable(files.join(QStringLiteral(", "))));
        }
        TIniFile(ini).WriteString(SettingsKeys::PlacementSection, QStringLiteral("Width"), QStringLiteral("800"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Sevanto.ini")});
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TGuardedApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--save-loop") == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QLocale::setDefault(QLocale::c());
    SettingsSaveKillTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "settings_save_kill_test.moc"
