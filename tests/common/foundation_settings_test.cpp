// Loading the shared settings file: each program's defaults, the value encodings and the credentials pass.
#include "IniFile.h"
#include "SettingCipher.h"
#include "SharedSettings.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder. ini() names a file there that the fixture never
// creates.
class FoundationSettingsTest : public ::testing::Test
{
protected:
    QString ini() const { return m_dir.filePath(QStringLiteral("Sevanto.ini")); }
    QTemporaryDir m_dir;
};

// Reading a missing file gives defaults that differ by program. The browser has no flag file and
// no user name default, and its connection timeout is "5" instead of "10".
TEST_F(FoundationSettingsTest, MissingFileGivesEachProgramsDefaults)
{
    const TSharedSettings console = ReadConsoleSettings(ini());
    EXPECT_EQ(console.PolicyNumber, QString());
    EXPECT_EQ(console.Title, QString());
    EXPECT_EQ(console.URL, QString());
    EXPECT_EQ(console.SeqNum, -1);
    EXPECT_EQ(console.DatabaseServer, QString());
    EXPECT_EQ(console.DatabaseName, QStringLiteral("Sevanto"));
    EXPECT_EQ(console.DatabaseTable, QStringLiteral("Sevanto"));
    EXPECT_EQ(console.DatabasePublishedPoliciesTable, QStringLiteral("PublishedPolicies"));
    EXPECT_EQ(console.DatabaseUserName, QStringLiteral("Sevanto_Depositor"));
    EXPECT_EQ(console.DatabaseUserPassword, QString());
    EXPECT_EQ(console.DatabaseAdminName, QStringLiteral("Sevanto_Admin"));
    EXPECT_EQ(console.DatabaseAdminPassword, QString());
    EXPECT_EQ(console.SeqNumFlagFile, QStringLiteral("%HOME%/.config/SevantoSeqNum.ini"));
    EXPECT_EQ(console.ADOConnectionProvider, QStringLiteral("SQLOLEDB"));
    EXPECT_EQ(console.ADOConnectionTimeout, QStringLiteral("10"));
    EXPECT_EQ(console.ADOQueryTimeout, QStringLiteral("15"));
    EXPECT_TRUE(console.TableReadonly);
    EXPECT_EQ(console.FetchWebPageTimeout, 10);
    EXPECT_FALSE(console.EnvCheckActive);
    EXPECT_EQ(console.EnvCheckVar, QString());
    EXPECT_EQ(console.EnvCheckVal, QString());
    EXPECT_EQ(console.EnvUserID, QStringLiteral("User"));
    EXPECT_EQ(console.EnvUserName, QStringLiteral("UserName"));

    TSharedSettings browser = ReadBrowserSettings(ini());
    // Deciphering the browser's empty defaults still leaves the user name empty.
    DecipherBrowserCredentials(browser);
    EXPECT_EQ(browser.SeqNumFlagFile, QString());
    EXPECT_EQ(browser.ADOConnectionTimeout, QStringLiteral("5"));
    EXPECT_EQ(browser.DatabaseUserName, QString()); // no name default in the browser
    EXPECT_EQ(browser.DatabaseName, QStringLiteral("Sevanto"));
    EXPECT_EQ(browser.ADOQueryTimeout, QStringLiteral("15"));
    EXPECT_EQ(browser.FetchWebPageTimeout, 10);
    EXPECT_EQ(browser.EnvUserID, QStringLiteral("User"));
    EXPECT_EQ(browser.SeqNum, -1);

    // Reading alone must not create the file.
    EXPECT_FALSE(QFileInfo::exists(ini())); // loading never creates the file
}

TEST_F(FoundationSettingsTest, ValuesAreDecodedByTheirType)
{
    const QByteArray longUrl(3000, 'u');
    // CRLF line endings and padded values are written, along with a 3000-character URL.
    writeAll(ini(), "[Sevanto]\r\n"
                    "PolicyNumber=  HR-7  \r\n"
                    "Title=\"Staff Policy\"\r\n"
                    "URL=" +
                        longUrl +
                        "\r\n"
                        "SeqNum=0x1F\r\n"
                        "[SevantoControl]\r\n"
                        "DatabaseServer=db1\r\n"
                        "DatabasePublishedPoliciesTable=Pub\r\n"
                        "SeqNumFlagFile=%HOME%/flag.ini\r\n"
                        "ADOConnectionProvider=PostgreSQL\r\n"
                        "ADOQueryTimeout=abc\r\n"
                        "TableReadonly=2\r\n"
                        "FetchWebPageTimeout=$A\r\n"
                        "EnvCheckActive=no\r\n"
                        "EnvCheckVar=SITE\r\n"
                        "EnvCheckVal=north,south\r\n"
                        "EnvUserID=LOGNAME\r\n"
                        "EnvUserName=FULLNAME\r\n");
    // Both readers decode the shared keys the same way. Values are trimmed and lose their
    // surrounding quotes, and the URL is cut to its first 2047 characters.
    for (const TSharedSettings& s : {ReadConsoleSettings(ini()), ReadBrowserSettings(ini())}) {
        EXPECT_EQ(s.PolicyNumber, QStringLiteral("HR-7"));
        EXPECT_EQ(s.Title, QStringLiteral("Staff Policy"));
        EXPECT_EQ(s.URL, QString::fromLatin1(longUrl.left(2047)));
        // "0x1F" is read as 31 here, although StrToInt rejects that prefix.
        EXPECT_EQ(s.SeqNum, 31);
        EXPECT_EQ(s.DatabaseServer, QStringLiteral("db1"));
        EXPECT_EQ(s.SeqNumFlagFile, QStringLiteral("%HOME%/flag.ini")); // stored unexpanded
        EXPECT_EQ(s.ADOConnectionProvider, QStringLiteral("PostgreSQL"));
        EXPECT_EQ(s.ADOQueryTimeout, QStringLiteral("abc")); // text, converted where it is used
        EXPECT_EQ(s.FetchWebPageTimeout, 10);
        EXPECT_FALSE(s.EnvCheckActive);
        EXPECT_EQ(s.EnvCheckVar, QStringLiteral("SITE"));
        EXPECT_EQ(s.EnvCheckVal, QStringLiteral("north,south"));
        EXPECT_EQ(s.EnvUserID, QStringLiteral("LOGNAME"));
        EXPECT_EQ(s.EnvUserName, QStringLiteral("FULLNAME"));
    }
    // The console keeps its connection timeout of "10" because the file has no such key.
    // TableReadonly=2 reads as true.
    const TSharedSettings console = ReadConsoleSettings(ini());
    EXPECT_TRUE(console.TableReadonly);
    EXPECT_EQ(console.DatabasePublishedPoliciesTable, QStringLiteral("Pub"));
    EXPECT_EQ(console.ADOConnectionTimeout, QStringLiteral("10"));
    const TSharedSettings browser = ReadBrowserSettings(ini());
    EXPECT_EQ(browser.ADOConnectionTimeout, QStringLiteral("5"));

    // This file uses bare LF endings. An unreadable SeqNum falls back to -1, and "0" and "1" set
    // the two flags.
    writeAll(ini(), "[Sevanto]\nSeqNum=abc\n[SevantoControl]\nTableReadonly=0\nEnvCheckActive=1\n");
    const TSharedSettings second = ReadConsoleSettings(ini());
    EXPECT_EQ(second.SeqNum, -1);
    EXPECT_FALSE(second.TableReadonly);
    EXPECT_TRUE(second.EnvCheckActive);
    // "no" is not a number, so TableReadonly keeps its true default.
    writeAll(ini(), "[SevantoControl]\nTableReadonly=no\n");
    EXPECT_TRUE(ReadConsoleSettings(ini()).TableReadonly);
}

// Writes one server and the four enciphered credentials, each as a separate WriteString on a new
// TIniFile.
void writeCredentials(const QString& file, const TEncipheredCredentials& c)
{
    TIniFile ini(file);
    ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseServer"), QStringLiteral("db"));
    ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseUserName"), c.UserName);
    ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseUserPassword"), c.UserPassword);
    ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseAdminName"), c.AdminName);
    ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseAdminPassword"), c.AdminPassword);
}

// The four values are enciphered in one pass, so the same "a" in the user-name and password
// positions gives different texts.
TEST_F(FoundationSettingsTest, CredentialsRoundTripThroughOnePass)
{
    const TEncipheredCredentials stored =
        EncipherCredentials(QStringLiteral("depositor"), QStringLiteral("dep \u00E4 pw"), QStringLiteral("admin"),
                            QStringLiteral("adm;pw"));
    // One pass: the same value at another place of the pass gets another text.
    EXPECT_NE(EncipherCredentials(QStringLiteral("a"), QStringLiteral("a"), QString(), QString()).UserName,
              EncipherCredentials(QStringLiteral("a"), QStringLiteral("a"), QString(), QString()).UserPassword);
    writeCredentials(ini(), stored);

    // The console reader deciphers all four values at once.
    const TSharedSettings console = ReadConsoleSettings(ini());
    EXPECT_EQ(console.DatabaseUserName, QStringLiteral("depositor"));
    EXPECT_EQ(console.DatabaseUserPassword, QStringLiteral("dep \u00E4 pw"));
    EXPECT_EQ(console.DatabaseAdminName, QStringLiteral("admin"));
    EXPECT_EQ(console.DatabaseAdminPassword, QStringLiteral("adm;pw"));

    TSharedSettings browser = ReadBrowserSettings(ini());
    // The browser reader keeps the stored text until DecipherBrowserCredentials is called.
    EXPECT_EQ(browser.DatabaseUserName, stored.UserName); // not deciphered until asked
    DecipherBrowserCredentials(browser);
    EXPECT_EQ(browser.DatabaseUserName, QStringLiteral("depositor"));
    EXPECT_EQ(browser.DatabaseUserPassword, QStringLiteral("dep \u00E4 pw"));
    // The browser deciphers only the user's name and password; its admin fields stay empty.
    EXPECT_EQ(browser.DatabaseAdminName, QString());
    EXPECT_EQ(browser.DatabaseAdminPassword, QString());
}

TEST_F(FoundationSettingsTest, EmptyNamesGetTheConsoleDefaultsAndKeepLaterValuesInStep)
{
    // Empty names still hold their places in the pass, so the passwords that follow them decipher
    // correctly.
    writeCredentials(ini(), EncipherCredentials(QString(), QStringLiteral("dep-pw"), QString(), QStringLiteral("adm")));
    const TSharedSettings console = ReadConsoleSettings(ini());
    // The console replaces each empty name with its default, while the browser leaves it empty.
    EXPECT_EQ(console.DatabaseUserName, QStringLiteral("Sevanto_Depositor"));
    EXPECT_EQ(console.DatabaseUserPassword, QStringLiteral("dep-pw"));
    EXPECT_EQ(console.DatabaseAdminName, QStringLiteral("Sevanto_Admin"));
    EXPECT_EQ(console.DatabaseAdminPassword, QStringLiteral("adm"));

    TSharedSettings browser = ReadBrowserSettings(ini());
    DecipherBrowserCredentials(browser);
    EXPECT_EQ(browser.DatabaseUserName, QString());
    EXPECT_EQ(browser.DatabaseUserPassword, QStringLiteral("dep-pw"));
}

TEST_F(FoundationSettingsTest, CredentialsFollowTheProcessPassPhrase)
{
    // The pass phrase is process-wide, so it is saved here and restored below for the tests that
    // follow.
    const QByteArray before = CipherPassPhrase();
    SetCipherPassPhrase(QByteArray(255, '\xA7'));
    writeCredentials(ini(), EncipherCredentials(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("a"),
                                                QStringLiteral("ap")));
    // Under the phrase the values were written with, they read back unchanged.
    EXPECT_EQ(ReadConsoleSettings(ini()).DatabaseAdminPassword, QStringLiteral("ap"));
    SetCipherPassPhrase(before);
    // Under another phrase the same file deciphers to other text, without an error.
    EXPECT_NE(ReadConsoleSettings(ini()).DatabaseAdminPassword, QStringLiteral("ap"));
}

// One save of the console: a policy and the control section, every value telling which save it belongs to.
void saveAll(TIniFile& ini, int which)
{
    // Every value carries this number, so a reading can tell which save it came from.
    const QString n = QString::number(which);
    // Two saves of different lengths, so that the file's lines move between them.
    const QString pad = which == 1 ? QString() : QString(40, QLatin1Char('x'));
    // The credentials are enciphered before Update, so the callback only writes.
    const TEncipheredCredentials credentials =
        EncipherCredentials(QStringLiteral("user") + n + pad, QStringLiteral("pw") + n, QStringLiteral("admin") + n,
                            QStringLiteral("adminpw") + n);
    // The mixing test expects the writes inside this callback to reach readers as one save.
    ini.Update([&] {
        ini.WriteString(SettingsKeys::PolicySection, QStringLiteral("PolicyNumber"), QStringLiteral("POL-") + n);
        ini.WriteString(SettingsKeys::PolicySection, QStringLiteral("URL"), QStringLiteral("policy-") + n + pad);
        ini.WriteInteger(SettingsKeys::PolicySection, QStringLiteral("SeqNum"), which);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseServer"), QStringLiteral("db") + n);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseUserName"), credentials.UserName);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseUserPassword"), credentials.UserPassword);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseAdminName"), credentials.AdminName);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseAdminPassword"),
                        credentials.AdminPassword);
        ini.WriteString(SettingsKeys::ControlSection, QStringLiteral("EnvUserName"), QStringLiteral("Name") + n + pad);
    });
}

// Which save a reading shows: 1 or 2, 0 for a mix of both (or anything else).
int saveOf(const TSharedSettings& s, bool console)
{
    // Each field is compared against both saves. Admin fields are checked only for the console,
    // since the browser leaves them empty.
    for (const int which : {1, 2}) {
        const QString n = QString::number(which);
        const QString pad = which == 1 ? QString() : QString(40, QLatin1Char('x'));
        if (s.PolicyNumber == QStringLiteral("POL-") + n && s.URL == QStringLiteral("policy-") + n + pad &&
            s.SeqNum == which && s.DatabaseServer == QStringLiteral("db") + n &&
            s.DatabaseUserName == QStringLiteral("user") + n + pad && s.DatabaseUserPassword == QStringLiteral("pw") + n &&
            s.EnvUserName == QStringLiteral("Name") + n + pad &&
            (!console || (s.DatabaseAdminName == QStringLiteral("admin") + n &&
                          s.DatabaseAdminPassword == QStringLiteral("adminpw") + n)))
            return which;
    }
    // No save matched every field, so the reading mixed saves.
    return 0;
}

// An administrator saves (or publishes) while users log on: every reading of either program shows exactly one save,
// never the server of one and the login of the other, nor one policy's address with the next one's number.
TEST_F(FoundationSettingsTest, AReadingNeverMixesTwoSaves)
{
    {
        // The first save is completed and its TIniFile closed before the fork, so readers always
        // find a full file.
        TIniFile first(ini());
        saveAll(first, 1);
    }
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child loops until it is killed, alternating save 1 and save 2.
    if (writer == 0) {
        TIniFile file(ini());
        for (int i = 0;; ++i)
            saveAll(file, 1 + i % 2);
    }
    // A count for each saveOf result: index 0 holds mixed readings.
    int seen[3] = {0, 0, 0};
    // The loop stops at the first mixed reading or after 4000 readings.
    for (int reading = 0; reading < 4000 && seen[0] == 0; ++reading) {
        // Readings alternate between the console and browser readers.
        const bool console = reading % 2 == 0;
        TSharedSettings s = console ? ReadConsoleSettings(ini()) : ReadBrowserSettings(ini());
        if (!console)
            DecipherBrowserCredentials(s);
        ++seen[saveOf(s, console)];
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // No reading may combine values from two saves.
    EXPECT_EQ(seen[0], 0) << "readings that mixed two saves";
    // Both saves were read: the writer really ran between the readings.
    EXPECT_GT(seen[1], 0);
    // Both saves must have been seen, which shows the writer ran between the readings.
    EXPECT_GT(seen[2], 0);
}

} // namespace
