#include "SharedSettings.h"

#include "IniFile.h"
#include "SettingCipher.h"

using namespace SettingsKeys;

namespace {
// The 19 keys both programs read. Their defaults are the same but for the flag file and the connect timeout.
void readSharedKeys(const TIniFile& ini, TSharedSettings& s, const QString& flagFileDefault,
                    const QString& connectTimeoutDefault)
{
    s.PolicyNumber = ini.ReadString(PolicySection, QStringLiteral("PolicyNumber"), QString());
    s.Title = ini.ReadString(PolicySection, QStringLiteral("Title"), QString());
    s.URL = ini.ReadString(PolicySection, QStringLiteral("URL"), QString());
    s.SeqNum = ini.ReadInteger(PolicySection, QStringLiteral("SeqNum"), -1);

    s.DatabaseServer = ini.ReadString(ControlSection, QStringLiteral("DatabaseServer"), QString());
    s.DatabaseName = ini.ReadString(ControlSection, QStringLiteral("DatabaseName"), QStringLiteral("Sevanto"));
    s.DatabaseTable = ini.ReadString(ControlSection, QStringLiteral("DatabaseTable"), QStringLiteral("Sevanto"));
    s.DatabaseUserName = ini.ReadString(ControlSection, QStringLiteral("DatabaseUserName"), QString());
    s.DatabaseUserPassword = ini.ReadString(ControlSection, QStringLiteral("DatabaseUserPassword"), QString());
    s.SeqNumFlagFile = ini.ReadString(ControlSection, QStringLiteral("SeqNumFlagFile"), flagFileDefault);
    s.ADOConnectionProvider =
        ini.ReadString(ControlSection, QStringLiteral("ADOConnectionProvider"), QStringLiteral("SQLOLEDB"));
    s.ADOConnectionTimeout =
        ini.ReadString(ControlSection, QStringLiteral("ADOConnectionTimeout"), connectTimeoutDefault);
    s.ADOQueryTimeout = ini.ReadString(ControlSection, QStringLiteral("ADOQueryTimeout"), QStringLiteral("15"));
    s.FetchWebPageTimeout = ini.ReadInteger(ControlSection, QStringLiteral("FetchWebPageTimeout"), 10);
    s.EnvCheckActive = ini.ReadBool(ControlSection, QStringLiteral("EnvCheckActive"), false);
    s.EnvCheckVar = ini.ReadString(ControlSection, QStringLiteral("EnvCheckVar"), QString());
    s.EnvCheckVal = ini.ReadString(ControlSection, QStringLiteral("EnvCheckVal"), QString());
    s.EnvUserID = ini.ReadString(ControlSection, QStringLiteral("EnvUserID"), QStringLiteral("User"));
    s.EnvUserName = ini.ReadString(ControlSection, QStringLiteral("EnvUserName"), QStringLiteral("UserName"));
}
} // namespace

TSharedSettings ReadConsoleSettings(const QString& iniFileName)
{
    TSharedSettings s;
    {
        // Every key from one reading of the file: the four credentials are one cipher pass, and a save between two
        // reads would leave them deciphering to nothing usable.
        const TIniFile ini(iniFileName);
        ini.ReadTogether([&] {
            readSharedKeys(ini, s, DefaultConsoleSeqNumFlagFile, QStringLiteral("10"));
            // The four keys only the console reads.
            s.DatabasePublishedPoliciesTable =
                ini.ReadString(ControlSection, QStringLiteral("DatabasePublishedPoliciesTable"),
                               QStringLiteral("PublishedPolicies"));
            s.DatabaseAdminName = ini.ReadString(ControlSection, QStringLiteral("DatabaseAdminName"), QString());
            s.DatabaseAdminPassword =
                ini.ReadString(ControlSection, QStringLiteral("DatabaseAdminPassword"), QString());
            s.TableReadonly = ini.ReadBool(ControlSection, QStringLiteral("TableReadonly"), true);
        });
    }

    // An empty stored value moves the feedback no further than deciphering it would, so leaving it out keeps the
    // later values in step.
    TSettingCipher cipher;
    cipher.StartPass();
    if (!s.DatabaseUserName.isEmpty())
        s.DatabaseUserName = cipher.DecipherText(s.DatabaseUserName);
    else
        s.DatabaseUserName = QStringLiteral("Sevanto_Depositor");
    if (!s.DatabaseUserPassword.isEmpty())
        s.DatabaseUserPassword = cipher.DecipherText(s.DatabaseUserPassword);
    if (!s.DatabaseAdminName.isEmpty())
        s.DatabaseAdminName = cipher.DecipherText(s.DatabaseAdminName);
    else
        s.DatabaseAdminName = QStringLiteral("Sevanto_Admin");
    if (!s.DatabaseAdminPassword.isEmpty())
        s.DatabaseAdminPassword = cipher.DecipherText(s.DatabaseAdminPassword);
    cipher.EndPass();
    return s;
}

TSharedSettings ReadBrowserSettings(const QString& iniFileName)
{
    TSharedSettings s;
    const TIniFile ini(iniFileName);
    // One reading for all keys: a policy published between two reads would otherwise pair one policy's URL with the
    // next one's sequence number, and one save's server with another's login.
    ini.ReadTogether([&] { readSharedKeys(ini, s, QString(), QStringLiteral("5")); });
    return s;
}

void DecipherBrowserCredentials(TSharedSettings& settings)
{
    TSettingCipher cipher;
    cipher.StartPass();
    settings.DatabaseUserName = cipher.DecipherText(settings.DatabaseUserName);
    settings.DatabaseUserPassword = cipher.DecipherText(settings.DatabaseUserPassword);
    cipher.EndPass();
}

TEncipheredCredentials EncipherCredentials(const QString& userName, const QString& userPassword,
                                           const QString& adminName, const QString& adminPassword)
{
    TEncipheredCredentials stored;
    TSettingCipher cipher;
    cipher.StartPass();
    stored.UserName = cipher.EncipherText(userName);
    stored.UserPassword = cipher.EncipherText(userPassword);
    stored.AdminName = cipher.EncipherText(adminName);
    stored.AdminPassword = cipher.EncipherText(adminPassword);
    cipher.EndPass();
    return stored;
}
