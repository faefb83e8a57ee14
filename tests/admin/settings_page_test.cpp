// The Settings page: its refusals, what Save Settings writes and in which order, the reload, the credentials'
// cipher pass, a page timeout that is no number, Browse and the environment gate.
#include "ConsoleTestSupport.h"
#include "Form1.h"
#include "IniFile.h"
#include "SettingCipher.h"
#include "SharedSettings.h"
#include "SmallRoutines.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sys/stat.h>

using namespace Admin;

namespace {

// The keys of a section as they stand in the file, in file order.
QStringList keysInFile(const QString& path, const QString& section)
{
    // Reads the raw file, not through TIniFile, so the order in which the keys stand can be seen.
    QStringList keys;
    bool inSection = false;
    // Splitting on an optional \r keeps the function correct for files with Windows line ends.
    for (const QString& raw : QString::fromUtf8(readTextFile(path)).split(QRegularExpression("\r?\n"))) {
        const QString line = raw.trimmed();
        // Any section header switches the state: on for this section, matched without regard to
        // case, and off for every other section.
        if (line.startsWith('[')) {
            inSection = line.compare('[' + section + ']', Qt::CaseInsensitive) == 0;
            continue;
        }
        // The key is the text before the first '='; blank lines and lines without '=' are skipped.
        if (inSection && line.contains('='))
            keys << line.section('=', 0, 0);
    }
    return keys;
}

} // namespace

// Each slot runs in a fresh temporary folder set as the current path, with a new form built on
// scripted dialogs that record messages and answer file choices.
class SettingsPageTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The form keeps references to the dialogs and the help recorder; both are declared before it,
    // so they are destroyed after it.
    TScriptedDialogs m_dialogs;
    TRecordingHtmlHelp m_help;
    std::unique_ptr<TForm1> m_form;

    // The settings file Save writes, in the folder that init sets as the current path.
    QString iniPath() const { return m_dir->path() + QStringLiteral("/Sevanto.ini"); }
    QLineEdit* edit(const char* name) { return findRequired<QLineEdit>(m_form.get(), name); }
    QPushButton* saveButton() { return findRequired<QPushButton>(m_form.get(), "BtnSaveSettings"); }
    // "<missing>" as the default tells a key that was never written apart from one written empty.
    QString stored(const char* key)
    {
        return TIniFile(iniPath()).ReadString(SettingsKeys::ControlSection, key, QStringLiteral("<missing>"));
    }
    // Values that pass every check of Save Settings.
    void fillValidPage()
    {
        // Blanks around the server name and flag file let later checks see them trimmed; the
        // environment variables named are the ones initTestCase sets.
        edit("Edit9")->setText(QStringLiteral("  dbhost "));
        edit("FlagFileLocationEdit")->setText(QStringLiteral(" %SEVANTO_TEST_HOME%/flag.ini "));
        edit("UserIDEnvVarEdit")->setText(QStringLiteral("SEVANTO_TEST_USER"));
        edit("UserNameEnvVarEdit")->setText(QStringLiteral("SEVANTO_TEST_FULLNAME"));
    }

private slots:
    void initTestCase()
    {
        // Values for the variables named in the User ID and User Name edits, so the checks that
        // those variables exist pass.
        qputenv("SEVANTO_TEST_USER", "jsmith");
        qputenv("SEVANTO_TEST_FULLNAME", "John Smith");
        // As at a Linux logon: %TEMP% stands for the system's temporary folder, which every user may write.
        qunsetenv("TEMP");
        qunsetenv("TMP");
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The trailing '/' matters: the exception log path is built as CurrentPath() plus a file
        // name.
        SetCurrentPath(m_dir->path() + QLatin1Char('/'));
        QVERIFY(QDir(m_dir->path()).mkpath("home"));
        // %SEVANTO_TEST_HOME% in a flag path expands to this slot's own home folder.
        qputenv("SEVANTO_TEST_HOME", (m_dir->path() + "/home").toUtf8());
        // A plain file named "plain", so a flag path below it names a folder that cannot be made.
        QVERIFY(QFile(m_dir->path() + "/home/plain").open(QIODevice::WriteOnly));
        // A folder every user may write, as /tmp.
        QVERIFY(QDir(m_dir->path()).mkpath("home/open"));
        // 01777 makes the folder world-writable with the sticky bit, the mode of /tmp.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path() + "/home/open").constData(), 01777) == 0);
        // Reset before the form is made, so each slot starts with no queued answers and no
        // recorded messages.
        m_dialogs = TScriptedDialogs();
        m_form = std::make_unique<TForm1>(m_dialogs, m_help);
        m_dialogs.messages.clear(); // the first-run warning
    }
    void cleanup()
    {
        m_form.reset();
        m_dir.reset();
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("flagFile");
        QTest::addColumn<QString>("userIdVar");
        QTest::addColumn<QString>("userNameVar");
        QTest::addColumn<QString>("expected");
        // ".INI" in capitals passes, so the extension check ignores case; the rows that use ok
        // fail only on their environment variables.
        const QString ok = "%SEVANTO_TEST_HOME%/flags.INI";
        // Only the last extension counts: ".ini" followed by ".bak" is refused.
        QTest::newRow("extension after .ini")
            << "%SEVANTO_TEST_HOME%/flags.ini.bak"
            << "SEVANTO_TEST_USER"
            << "SEVANTO_TEST_FULLNAME"
            << "The file %SEVANTO_TEST_HOME%/flags.ini.bak in Flag File Location must have a .INI file extension.";
        // The message quotes the text as typed, leading blank included, hence the two spaces after
        // "file".
        QTest::newRow("no extension") << " /tmp/flags"
                                      << "SEVANTO_TEST_USER"
                                      << "SEVANTO_TEST_FULLNAME"
                                      << "The file  /tmp/flags in Flag File Location must have a .INI file extension.";
        // ".ini" in a folder name does not count; the file itself has no extension.
        QTest::newRow("dot in folder only")
            << "/tmp/a.ini/flags"
            << "SEVANTO_TEST_USER"
            << "SEVANTO_TEST_FULLNAME"
            << "The file /tmp/a.ini/flags in Flag File Location must have a .INI file extension.";
        // A name with no folder gives an empty path in the message.
        QTest::newRow("bare file name") << "flags.ini"
                                        << "SEVANTO_TEST_USER"
                                        << "SEVANTO_TEST_FULLNAME"
                                        << "The path  in Flag File Location does not exist.";
        // Missing, and not to be made by the browser either: below a plain file.
        QTest::newRow("folder that cannot be made")
            << "%SEVANTO_TEST_HOME%/plain/none/flags.ini"
            << "SEVANTO_TEST_USER"
            << "SEVANTO_TEST_FULLNAME"
            << "The path <home>/plain/none/ in Flag File Location does not exist.";
        // One file for every user, made by whoever comes first.
        const QString everyone = " in Flag File Location can be written by every user. Each user needs a flag file "
                                 "of their own, in a folder only that user can write (for example %HOME%/.config/).";
        QTest::newRow("folder open to everyone") << "%SEVANTO_TEST_HOME%/open/flags.ini"
                                                 << "SEVANTO_TEST_USER"
                                                 << "SEVANTO_TEST_FULLNAME"
                                                 << "The path <home>/open/" + everyone;
        // %USERNAME% names a folder that does not exist yet inside an open one, and it is refused
        // just like the open folder itself.
        QTest::newRow("folder to be made in one open to everyone") << "%SEVANTO_TEST_HOME%/open/%USERNAME%/flags.ini"
                                                                   << "SEVANTO_TEST_USER"
                                                                   << "SEVANTO_TEST_FULLNAME"
                                                                   << "The path <home>/open/<user>/" + everyone;
        QTest::newRow("the temporary folder") << "%TEMP%/SevantoSeqNum.ini"
                                              << "SEVANTO_TEST_USER"
                                              << "SEVANTO_TEST_FULLNAME"
                                              << "The path <temp>/" + everyone;
        // The variable name is not trimmed, so the leading blank makes it a variable that does not
        // exist.
        QTest::newRow("user id with a leading blank")
            << ok << " SEVANTO_TEST_USER"
            << "SEVANTO_TEST_FULLNAME"
            << "The User ID Environment Variable \" SEVANTO_TEST_USER\" does not exist.";
        // Both variables are missing, but only the User ID one is reported: the checks stop at the
        // first refusal.
        QTest::newRow("user id before user name")
            << ok << "NO_SUCH_VARIABLE_1"
            << "NO_SUCH_VARIABLE_2"
            << "The User ID Environment Variable \"NO_SUCH_VARIABLE_1\" does not exist.";
        QTest::newRow("user name") << ok << "SEVANTO_TEST_USER"
                                   << "NO_SUCH_VARIABLE_2"
                                   << "The User Name Environment Variable \"NO_SUCH_VARIABLE_2\" does not exist.";
    }
    void refusals()
    {
        QFETCH(QString, flagFile);
        QFETCH(QString, userIdVar);
        QFETCH(QString, userNameVar);
        QFETCH(QString, expected);
        // The placeholders become this run's home folder, the USERNAME environment value and the
        // system temporary folder, since the page shows paths expanded.
        expected.replace("<home>", m_dir->path() + "/home");
        expected.replace("<user>", GetEnvironmentText("USERNAME"));
        expected.replace("<temp>", QDir::tempPath());
        edit("FlagFileLocationEdit")->setText(flagFile);
        edit("UserIDEnvVarEdit")->setText(userIdVar);
        edit("UserNameEnvVarEdit")->setText(userNameVar);
        saveButton()->click();
        // A refused save shows exactly one message, with the expected text.
        QCOMPARE(m_dialogs.texts(), QStringList{expected});
        QCOMPARE(m_dialogs.messages[0].kind, IDialogs::Kind::Warning);
        // A refused save writes no settings file and leaves Save enabled for another try.
        QVERIFY(!QFileInfo::exists(iniPath()));
        QVERIFY(saveButton()->isEnabled());
    }

    // An administrator's umask 077 must not make the settings file theirs alone: every user's browser reads it.
    void aNewSettingsFileIsReadableByEveryUser()
    {
        QVERIFY(!QFileInfo::exists(iniPath()));
        fillValidPage();
        // The umask is restored straight after the click, so later slots create files as before.
        const mode_t saved = ::umask(077);
        saveButton()->click();
        ::umask(saved);
        QVERIFY(m_dialogs.messages.isEmpty());
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &info), 0);
        // 0644: the owner may write and everyone may read, whatever the umask was.
        QCOMPARE(info.st_mode & 07777, 0644u);
    }

    void saveWritesTheControlSectionInOrderAndReloads()
    {
        fillValidPage();
        // The blanks around "Db" and "25" are trimmed on save, but the trailing blank of the admin
        // password (Edit18) is kept.
        edit("Edit13")->setText(QStringLiteral(" Db "));
        edit("Edit15")->setText(QStringLiteral("depositor"));
        edit("Edit18")->setText(QStringLiteral("Admin Pw "));
        edit("Edit20")->setText(QStringLiteral(" 25 "));
        // Unchecked, CheckBox1 is stored as TableReadonly "0".
        findRequired<QCheckBox>(m_form.get(), "CheckBox1")->setChecked(false);
        saveButton()->click();

        QVERIFY(m_dialogs.messages.isEmpty());
        // Nineteen keys in exactly this order, all in the control section.
        QCOMPARE(keysInFile(iniPath(), SettingsKeys::ControlSection),
                 (QStringList{"DatabaseServer", "DatabaseName", "DatabaseTable", "DatabasePublishedPoliciesTable",
                              "DatabaseUserName", "DatabaseUserPassword", "DatabaseAdminName", "DatabaseAdminPassword",
                              "SeqNumFlagFile", "ADOConnectionProvider", "ADOConnectionTimeout", "ADOQueryTimeout",
                              "TableReadonly", "FetchWebPageTimeout", "EnvCheckActive", "EnvCheckVar", "EnvCheckVal",
                              "EnvUserID", "EnvUserName"}));
        QCOMPARE(stored("DatabaseServer"), QStringLiteral("dbhost"));
        QCOMPARE(stored("DatabaseName"), QStringLiteral("Db"));
        // This table name was never typed, so the stored value is the page's default.
        QCOMPARE(stored("DatabasePublishedPoliciesTable"), QStringLiteral("PublishedPolicies"));
        QCOMPARE(stored("SeqNumFlagFile"), QStringLiteral("%SEVANTO_TEST_HOME%/flag.ini"));
        QCOMPARE(stored("TableReadonly"), QStringLiteral("0"));
        QCOMPARE(stored("FetchWebPageTimeout"), QStringLiteral("25"));
        QCOMPARE(stored("EnvUserName"), QStringLiteral("SEVANTO_TEST_FULLNAME"));
        // Credentials are stored enciphered, never as typed; the password keeps its trailing blank.
        QVERIFY(stored("DatabaseUserName") != QStringLiteral("depositor"));
        QCOMPARE(m_form->Settings().DatabaseUserName, QStringLiteral("depositor"));
        QCOMPARE(m_form->Settings().DatabaseAdminPassword, QStringLiteral("Admin Pw "));
        // Reloaded from the file: the page shows what was stored.
        QCOMPARE(m_form->Settings().DatabaseServer, QStringLiteral("dbhost"));
        QCOMPARE(edit("Edit9")->text(), QStringLiteral("dbhost"));
        QCOMPARE(edit("Edit20")->text(), QStringLiteral("25"));
        // After a successful save and reload the page counts as unchanged, so Save is disabled.
        QVERIFY(!saveButton()->isEnabled());
    }

    // A new Linux account: no ~/.config yet (the browser makes it) and no USERNAME (given from the account).
    void theDefaultsPassOnANewAccount()
    {
        // qgetenv gives a null QByteArray for an unset variable, which the restore below uses to
        // unset USERNAME again.
        const QByteArray savedHome = qgetenv("HOME"), savedUser = qgetenv("USER"), savedName = qgetenv("USERNAME");
        const QString home = m_dir->path() + "/newhome";
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", home.toUtf8());
        qputenv("USER", "jsmith");
        qunsetenv("USERNAME");
        // The guard restores HOME, USER and USERNAME when the slot returns, also when a QCOMPARE
        // fails early.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("USER", savedUser);
            savedName.isNull() ? qunsetenv("USERNAME") : qputenv("USERNAME", savedName);
        });
        // The edit holds the default unexpanded, so changing HOME after the form was built still
        // counts when Save checks the path.
        QCOMPARE(edit("FlagFileLocationEdit")->text(), QStringLiteral("%HOME%/.config/SevantoSeqNum.ini"));
        QCOMPARE(edit("UserNameEnvVarEdit")->text(), QStringLiteral("UserName"));
        edit("Edit9")->setText(QStringLiteral("dbhost"));
        // Only the server is filled in; every other field keeps its default.
        saveButton()->click();

        // No refusal, although ~/.config is missing and USERNAME is unset.
        QCOMPARE(m_dialogs.texts(), QStringList{});
        QCOMPARE(stored("SeqNumFlagFile"), QStringLiteral("%HOME%/.config/SevantoSeqNum.ini"));
        QCOMPARE(stored("EnvUserName"), QStringLiteral("UserName"));
        QVERIFY(!QFileInfo::exists(home + "/.config")); // the console only checks; the browser makes it
    }

    void savingTwiceWritesTheSameCipherTexts()
    {
        fillValidPage();
        edit("Edit15")->setText(QStringLiteral("depositor"));
        edit("Edit16")->setText(QStringLiteral("pw1"));
        edit("Edit17")->setText(QStringLiteral("admin"));
        edit("Edit18")->setText(QStringLiteral("pw2"));
        saveButton()->click();
        const QStringList first = {stored("DatabaseUserName"), stored("DatabaseUserPassword"),
                                   stored("DatabaseAdminName"), stored("DatabaseAdminPassword")};
        // None of the four stored texts is empty, so the comparison below does not compare blanks.
        QVERIFY(!first.contains(QString()));
        // A blank more is trimmed away again: the same settings, saved a second time.
        edit("Edit9")->setText(edit("Edit9")->text() + " ");
        QVERIFY(saveButton()->isEnabled());
        saveButton()->click();
        const QStringList second = {stored("DatabaseUserName"), stored("DatabaseUserPassword"),
                                    stored("DatabaseAdminName"), stored("DatabaseAdminPassword")};
        // The same four inputs give the same four cipher texts on the second save.
        QCOMPARE(second, first);
    }

    void emptyCredentialsAreStoredEmptyAndShownAsTheDefaultNames()
    {
        fillValidPage();
        for (const char* name : {"Edit15", "Edit16", "Edit17", "Edit18"})
            edit(name)->clear();
        saveButton()->click();
        for (const char* key :
             {"DatabaseUserName", "DatabaseUserPassword", "DatabaseAdminName", "DatabaseAdminPassword"})
            QVERIFY2(stored(key).isEmpty(), key);
        // After the reload the empty names show as the default names.
        QCOMPARE(edit("Edit15")->text(), QStringLiteral("Sevanto_Depositor"));
        QCOMPARE(edit("Edit17")->text(), QStringLiteral("Sevanto_Admin"));
        QVERIFY(!saveButton()->isEnabled());
    }

    void pageTimeoutThatIsNoNumberStopsTheSaveHalfWay()
    {
        // A file with old values exists before the save, so the keys the failed save never reaches
        // can be seen keeping them.
        TIniFile old(iniPath());
        old.WriteString(SettingsKeys::ControlSection, "FetchWebPageTimeout", "20");
        old.WriteString(SettingsKeys::ControlSection, "EnvUserName", "OldName");
        fillValidPage();
        // "abc" cannot become the integer that FetchWebPageTimeout needs.
        edit("Edit20")->setText(QStringLiteral("abc"));
        saveButton()->click();

        // One message, built from the conversion error and the path of the exception log written
        // under CurrentPath().
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY(m_dialogs.messages[0].text.startsWith(
            QStringLiteral("GENERAL EXCEPTION ERROR: 'abc' is not a valid integer value\n\nException log file "
                           "written to ") +
            CurrentPath() + "SevantoAdminException "));
        // Keys up to TableReadonly are written, the rest keep their old values.
        QCOMPARE(stored("DatabaseServer"), QStringLiteral("dbhost"));
        QVERIFY(!stored("DatabaseAdminName").isEmpty());
        // CheckBox1 was left as the form set it, which is stored as "1".
        QCOMPARE(stored("TableReadonly"), QStringLiteral("1"));
        // FetchWebPageTimeout follows TableReadonly in the write order, and the save stopped here;
        // it and every key after it keep their old value or stay absent.
        QCOMPARE(stored("FetchWebPageTimeout"), QStringLiteral("20"));
        QCOMPARE(stored("EnvUserName"), QStringLiteral("OldName"));
        // EnvCheckActive was neither in the old file nor reached by the save.
        QCOMPARE(stored("EnvCheckActive"), QStringLiteral("<missing>"));
        // Not reloaded: the page keeps what was typed and Save stays available.
        QCOMPARE(edit("Edit20")->text(), QStringLiteral("abc"));
        // The form's settings were never loaded from a file, and the failed save did not reload
        // them.
        QCOMPARE(m_form->Settings().DatabaseServer, QString());
        QVERIFY(saveButton()->isEnabled());
    }

    void browseStartsInTheExpandedFolderAndTakesTheChosenFile()
    {
        edit("FlagFileLocationEdit")->setText(QStringLiteral(" %SEVANTO_TEST_HOME%/flag.ini"));
        // An empty next file name makes the scripted dialog answer as if cancelled.
        m_dialogs.nextOpenFileName = QString();
        findRequired<QPushButton>(m_form.get(), "SelectFileBtn")->click();
        // The dialog opens in the flag file's folder, with %SEVANTO_TEST_HOME% expanded and the
        // leading blank dropped, ending in '/'.
        QCOMPARE(m_dialogs.lastOpenFolder, m_dir->path() + "/home/");
        QCOMPARE(m_dialogs.lastOpenFilter, QStringLiteral("INI File (*.ini)"));
        // Cancelling leaves the edit as typed, leading blank included.
        QCOMPARE(edit("FlagFileLocationEdit")->text(), QStringLiteral(" %SEVANTO_TEST_HOME%/flag.ini"));

        // Save is switched off first, so the next check shows that choosing a file enables it.
        saveButton()->setEnabled(false);
        m_dialogs.nextOpenFileName = m_dir->path() + "/home/chosen.ini";
        findRequired<QPushButton>(m_form.get(), "SelectFileBtn")->click();
        // The chosen path replaces the edit text as returned; it is not turned back into %VAR%
        // form.
        QCOMPARE(edit("FlagFileLocationEdit")->text(), m_dir->path() + "/home/chosen.ini");
        QVERIFY(saveButton()->isEnabled());
    }

    void browseRefusesAFileInAFolderThatDoesNotExist()
    {
        // The real dialog, answered as a person would: a name in a missing folder, then one in an existing folder.
        const QString missing = m_dir->path() + "/no such folder/flag.ini";
        // A file that does not exist yet, in a folder that does.
        const QString chosen = m_dir->path() + "/home/new.ini";
        QStringList refusals;
        // Steps: 0 waits for the file dialog, 1 for the refusal box, 2 for the file dialog again,
        // and 3 means done.
        int step = 0;
        QTimer answer;
        // Polled every 20 ms, this answers whichever modal widget is active; a widget that does
        // not fit the current step is left alone.
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && step == 1) {
                refusals << box->text();
                box->accept();
                step = 2;
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && (step == 0 || step == 2)) {
                findRequired<QLineEdit>(dialog, "fileNameEdit")->setText(step == 0 ? missing : chosen);
                // Queued, so the accept runs after this handler returns, inside the dialog's own
                // event loop.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                step = step == 0 ? 1 : 3;
            }
        });
        answer.start(20);
        TQtDialogs dialogs;
        // Blocks in the dialog's modal loop while the timer answers it.
        const QString result =
            dialogs.openFileName(nullptr, "Open", m_dir->path() + "/home/", QStringLiteral("INI File (*.ini)"));
        answer.stop();
        QCOMPARE(refusals.size(), 1);
        // The refusal starts with the typed path, then "Path does not exist."
        QVERIFY2(refusals.first().startsWith(missing + "\nPath does not exist."), qPrintable(refusals.first()));
        QCOMPARE(result, chosen);
        // Choosing a file only returns its name; nothing creates the file.
        QVERIFY(!QFileInfo::exists(chosen));
    }

    void environmentGateSwitchesItsEdits()
    {
        auto* gate = findRequired<QCheckBox>(m_form.get(), "StopGoCheckBox");
        // A fresh form has nothing changed, so Save starts disabled.
        QVERIFY(!saveButton()->isEnabled());
        // The first click turns the gate on, which enables both edits and marks the page changed;
        // the second click disables the edits again.
        gate->click();
        QVERIFY(edit("EnvironmentSettingEdit")->isEnabled());
        QVERIFY(edit("EnvironmentValueEdit")->isEnabled());
        QVERIFY(saveButton()->isEnabled());
        gate->click();
        QVERIFY(!edit("EnvironmentSettingEdit")->isEnabled());
        QVERIFY(!edit("EnvironmentValueEdit")->isEnabled());
    }

    void controlsCarryTheirHints()
    {
        QCOMPARE(edit("Edit9")->statusTip(), QStringLiteral("SQL server name or IP address."));
        QCOMPARE(edit("Edit18")->statusTip(),
                 QStringLiteral("NOTE: This password is the same when starting this application."));
        // Both password edits hide what is typed.
        QCOMPARE(edit("Edit16")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit("Edit18")->echoMode(), QLineEdit::Password);
        QCOMPARE(saveButton()->statusTip(), QStringLiteral("Save all settings on this page."));
    }
};

CONSOLE_TEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
