#include "BrowserStartup.h"

#include "SettingCipher.h"
#include "SmallRoutines.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Browser {

bool IsDebugSwitch(const QString& argument)
{
    return argument.size() == 2 && (argument[0] == QLatin1Char('-') || argument[0] == QLatin1Char('/')) &&
           (argument[1] == QLatin1Char('d') || argument[1] == QLatin1Char('D'));
}

bool HasDebugSwitch(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (IsDebugSwitch(argument))
            return true;
    }
    return false;
}

TStartupChecks RunStartupChecks(const QString& currentPath)
{
    TStartupChecks checks;
    try {
        const QString iniFileName = currentPath + SettingsKeys::FileName;
        // stat() itself: the console replaces the file under its name at any moment, and the name never lacks a
        // file meanwhile.
        struct stat info = {};
        if (::stat(QFile::encodeName(iniFileName).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            checks.Result = TStartupChecks::Outcome::SettingsFileMissing;
            checks.ErrorText =
                QStringLiteral("Sevanto Application Error\nCould not find the file Sevanto.ini in the path ") +
                currentPath;
            return checks;
        }
        // A file this user may not read would give every key its default, and the message would blame the first
        // key missed (the database server), hiding the cause.
        const int fd = ::open(QFile::encodeName(iniFileName).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            checks.Result = TStartupChecks::Outcome::SettingsFileUnreadable;
            checks.ErrorText = QStringLiteral("Sevanto Application Error\nThe file ") + iniFileName +
                               QStringLiteral(" cannot be read: ") + QString::fromLocal8Bit(std::strerror(error));
            return checks;
        }
        ::close(fd);
        checks.Settings = ReadBrowserSettings(iniFileName);
        checks.Settings.URL = ExpandEnvironmentText(checks.Settings.URL);
        checks.Settings.SeqNumFlagFile = ExpandEnvironmentText(checks.Settings.SeqNumFlagFile);

        if (TrimText(checks.Settings.DatabaseServer).isEmpty()) {
            checks.Result = TStartupChecks::Outcome::DatabaseServerEmpty;
            checks.ErrorText =
                QStringLiteral(
                    "Sevanto Application Error\nCould not find the DatabaseServer in Sevanto.ini file located in  ") +
                currentPath;
            return checks;
        }

        // An organisation's own pass phrase, when it keeps one beside the program.
        SetCipherPassPhrase(LoadCipherPassPhrase(currentPath));
        DecipherBrowserCredentials(checks.Settings);

        checks.Stored = ReadStoredSeqNum(checks.Settings.SeqNumFlagFile);
        checks.Result = checks.Stored.FileExists && checks.Stored.StoredSeqNum == checks.Settings.SeqNum
                            ? TStartupChecks::Outcome::AlreadyAccepted
                            : TStartupChecks::Outcome::PolicyDue;
    } catch (...) {
        checks.Result = TStartupChecks::Outcome::Failed;
        checks.Failure = std::current_exception();
    }
    return checks;
}

QString LowerAsciiLetters(const QString& text)
{
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lowered;
}

bool EnvironmentGateOpen(bool envCheckActive, const QString& envCheckVar, const QString& envCheckVal)
{
    if (!envCheckActive)
        return true;
    const QString value = LowerAsciiLetters(GetEnvironmentText(envCheckVar));
    // An empty value never occurs: an unset or empty variable closes the gate.
    return !value.isEmpty() && LowerAsciiLetters(envCheckVal).contains(value);
}

QString PolicyTitleText(const QString& title, const QString& policyNumber)
{
    return title + QStringLiteral("  (Policy Number: ") + policyNumber + QLatin1Char(')');
}

QString PolicySeqNumText(int seqNum)
{
    return QStringLiteral("Seqence Number: ") + QString::number(seqNum);
}

} // namespace Browser
