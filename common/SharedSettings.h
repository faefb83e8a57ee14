#pragma once
// The shared settings file Sevanto.ini: its sections, keys, defaults and the two programs' ways of reading it.
#include <QString>

namespace SettingsKeys {
inline const QString PolicySection = QStringLiteral("Sevanto");
inline const QString ControlSection = QStringLiteral("SevantoControl");
inline const QString PlacementSection = QStringLiteral("SevantoAdminClient");
inline const QString FileName = QStringLiteral("Sevanto.ini");
// The mode of a settings file that the console creates, whatever its umask: every user's browser reads it.
constexpr unsigned NewFileMode = 0644;
} // namespace SettingsKeys

// One loaded settings file, one field per key.
struct TSharedSettings
{
    // section Sevanto
    QString PolicyNumber;
    QString Title;
    QString URL;
    int SeqNum = -1;
    // section SevantoControl
    QString DatabaseServer;
    QString DatabaseName = QStringLiteral("Sevanto");
    QString DatabaseTable = QStringLiteral("Sevanto");
    QString DatabasePublishedPoliciesTable = QStringLiteral("PublishedPolicies");
    QString DatabaseUserName;
    QString DatabaseUserPassword;
    QString DatabaseAdminName;
    QString DatabaseAdminPassword;
    QString SeqNumFlagFile;
    QString ADOConnectionProvider = QStringLiteral("SQLOLEDB");
    QString ADOConnectionTimeout = QStringLiteral("10");
    QString ADOQueryTimeout = QStringLiteral("15");
    bool TableReadonly = true;
    int FetchWebPageTimeout = 10;
    bool EnvCheckActive = false;
    QString EnvCheckVar;
    QString EnvCheckVal;
    QString EnvUserID = QStringLiteral("User");
    QString EnvUserName = QStringLiteral("UserName");
};

// The console's default flag-file location (stored unexpanded).
inline const QString DefaultConsoleSeqNumFlagFile = QStringLiteral("%HOME%/.config/SevantoSeqNum.ini");

// Both loads read the file once and take every key from that copy, so a save between two keys never mixes in.

// The console's load: all 23 keys with the console defaults, then one cipher pass over the four credentials (each
// deciphered only when stored non-empty; empty names become "Sevanto_Depositor" / "Sevanto_Admin"). A missing file
// gives the defaults and is not created.
TSharedSettings ReadConsoleSettings(const QString& iniFileName);

// The browser's load: the 19 keys it reads with the browser defaults (flag file "", connect timeout "5"), URL and
// SeqNumFlagFile NOT yet expanded, credentials NOT yet deciphered.
TSharedSettings ReadBrowserSettings(const QString& iniFileName);
// The browser's two-value pass: deciphers DatabaseUserName then DatabaseUserPassword in place, empty or not.
void DecipherBrowserCredentials(TSharedSettings& settings);

// The credentials save pass: enciphers the four texts in their fixed order, every one, empty or not.
struct TEncipheredCredentials
{
    QString UserName, UserPassword, AdminName, AdminPassword;
};
TEncipheredCredentials EncipherCredentials(const QString& userName, const QString& userPassword,
                                           const QString& adminName, const QString& adminPassword);
