#include "SmallRoutines.h"

#include "SevantoErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" __attribute__((weak)) const char* SevantoEmbeddedFileVersion();
extern char** environ;

QString GetVersionText()
{
    const QString none = QStringLiteral("No Version Information");
    if (SevantoEmbeddedFileVersion == nullptr)
        return none;
    const char* embedded = SevantoEmbeddedFileVersion();
    if (embedded == nullptr)
        return none;
    const QStringList parts = QString::fromLatin1(embedded).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return none;
    unsigned words[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        words[i] = parts.at(i).toUInt(&ok);
        // Each part is one 16-bit word of the file version.
        if (!ok || words[i] > 0xFFFF)
            return none;
    }
    return QStringLiteral("Version %1.%2 Release %3 Build %4").arg(words[0]).arg(words[1]).arg(words[2]).arg(words[3]);
}

QString FormatKiloBytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("0 KB");
    if (bytes < 1024)
        return QStringLiteral("1 KB");
    // Whole kilobytes, a half or more rounding up; integer arithmetic keeps every count exact.
    const qint64 kiloBytes = bytes / 1024 + ((bytes % 1024) >= 512 ? 1 : 0);
    QLocale locale;
    // The size text always groups its digits, also under a locale whose default is not to (the C locale).
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(kiloBytes) + QStringLiteral(" KB");
}

namespace {

// The environment entry for name: exact match first, else the first entry whose name matches without regard to case.
const char* findEnvironmentEntry(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('=')))
        return nullptr;
    const QByteArray exact = name.toLocal8Bit();
    if (const char* value = std::getenv(exact.constData()))
        return value;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (!eq)
            continue;
        const QString entryName = QString::fromLocal8Bit(*entry, eq - *entry);
        if (QString::compare(entryName, name, Qt::CaseInsensitive) == 0)
            return eq + 1;
    }
    return nullptr;
}

// An XDG base folder: the variable when it holds an absolute path (the XDG rule ignores a relative one), else the
// given folder below the home folder.
QString xdgFolder(const char* variable, const char* belowHome)
{
    const QString value = QFile::decodeName(qgetenv(variable));
    if (value.startsWith(QLatin1Char('/')))
        return value;
    return AccountHomeFolder() + QLatin1Char('/') + QLatin1String(belowHome);
}

// Windows defines these for every logged-on user; a Linux login has none of them, so settings written with them in
// mind (the user name variable, a flag file in the profile or application data folder, %temp%) are given the
// Linux equivalent. None where name is not one of them.
std::optional<QString> windowsUserVariable(const QString& name)
{
    const auto is = [&name](const char* windowsName) {
        return QString::compare(name, QLatin1String(windowsName), Qt::CaseInsensitive) == 0;
    };
    if (is("USERNAME"))
        return AccountLoginName();
    if (is("USERPROFILE"))
        return AccountHomeFolder();
    if (is("APPDATA"))
        return xdgFolder("XDG_CONFIG_HOME", ".config");
    if (is("LOCALAPPDATA"))
        return xdgFolder("XDG_DATA_HOME", ".local/share");
    if (is("TEMP") || is("TMP"))
        return QDir::tempPath();
    if (is("COMPUTERNAME"))
        return QSysInfo::machineHostName();
    return std::nullopt;
}

// The value of name: the environment's, else the Linux equivalent of a variable Windows always defines; none when
// there is neither.
std::optional<QString> environmentValue(const QString& name)
{
    if (const char* value = findEnvironmentEntry(name))
        return QString::fromLocal8Bit(value);
    return windowsUserVariable(name);
}

// The account of the real user id, or null when the system has no entry for it.
const passwd* account(std::string& buffer, passwd& entry)
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.assign(size > 0 ? std::size_t(size) : 16384, '\0');
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0)
        return nullptr;
    return found;
}

} // namespace

QString AccountLoginName()
{
    std::string buffer;
    passwd entry{};
    if (const passwd* found = account(buffer, entry); found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("LOGNAME", qEnvironmentVariable("USER"));
}

QString AccountHomeFolder()
{
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (!home.isEmpty())
        return home;
    std::string buffer;
    passwd entry{};
    if (const passwd* found = account(buffer, entry); found && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QString();
}

QString AccountHomeOnRecord()
{
    std::string buffer;
    passwd entry{};
    if (const passwd* found = account(buffer, entry); found && found->pw_dir && *found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QString();
}

QString GetEnvironmentText(const QString& name)
{
    return environmentValue(name).value_or(QString());
}

QString ExpandEnvironmentText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), pos);
        if (open < 0) {
            result += text.mid(pos);
            break;
        }
        result += text.mid(pos, open - pos);
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            result += text.mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        if (const std::optional<QString> value = environmentValue(name)) {
            result += *value;
            pos = close + 1;
        } else {
            // Not a variable: the "%" and the name stay, and the closing "%" may open the next reference.
            result += text.mid(open, close - open);
            pos = close;
        }
    }
    return result;
}

bool CreatePrivateFolders(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    if (QFileInfo(folder).isDir())
        return true;
    // Each missing level, from the top down, is made 0700 (the XDG rule for a missing destination folder).
    QStringList missing;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(path) && path != QLatin1String("/")) {
        missing.prepend(path);
        path = QFileInfo(path).path();
    }
    for (const QString& level : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(level);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return false;
            continue; // made by someone else meanwhile: not ours to change
        }
        // The umask may have taken the owner's own rights away.
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return QFileInfo(folder).isDir();
}

bool FolderExistsOrCanBeMade(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(path) && path != QLatin1String("/"))
        path = QFileInfo(path).path();
    if (path == QDir::cleanPath(QDir(folder).absolutePath()))
        return QFileInfo(path).isDir();
    // The nearest existing folder above must take new folders from this account.
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

bool FolderOpenToEveryone(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat info = {};
    while (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (path == QLatin1String("/"))
            return false;
        path = QFileInfo(path).path();
    }
    return S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) != 0;
}

QString TrimText(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= ' ')
        ++first;
    while (last >= first && text.at(last).unicode() <= ' ')
        --last;
    return text.mid(first, last - first + 1);
}

QString CutText(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    if (maxLength <= 0)
        return QString();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(maxLength);
    const qsizetype end = characters.isAtBoundary() ? maxLength : characters.toPreviousBoundary();
    return text.left(qMax<qsizetype>(0, end));
}

namespace {

bool parseInteger(const QString& text, int& result)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        hex = true;
        ++i;
    }
    if (i >= text.size())
        return false;
    // Decimal must lie in the signed 32-bit range; hexadecimal may use all 32 bits (as "$FFFFFFFF" = -1).
    const quint64 limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<quint64>(digit);
        if (value > limit)
            return false;
    }
    const auto bits = static_cast<quint32>(value);
    const auto magnitude = static_cast<qint32>(bits);
    result = negative ? static_cast<int>(0u - bits) : magnitude;
    return true;
}

} // namespace

int StrToInt(const QString& text)
{
    int value = 0;
    if (!parseInteger(text, value))
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    return value;
}

int StrToIntDef(const QString& text, int defaultValue)
{
    int value = 0;
    return parseInteger(text, value) ? value : defaultValue;
}

QString ExtractFilePath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

void AppendZeroPadded(QByteArray& out, int value, int width)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count; i < width; ++i)
        out.append('0');
    while (count > 0)
        out.append(digits[--count]);
}
