#include "IniFile.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line of the file as the private-profile functions see it.
struct ParsedLine
{
    enum Kind
    {
        Other,
        Section,
        Key
    } kind = Other;
    QString name;  // section or key name, blanks dropped
    QString value; // key value, blanks dropped (quotes still on)
};

ParsedLine parseLine(QString line)
{
    ParsedLine parsed;
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return parsed;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        parsed.kind = ParsedLine::Section;
        parsed.name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
        return parsed;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return parsed; // a line without "=" holds no value
    parsed.kind = ParsedLine::Key;
    parsed.name = text.left(eq).trimmed();
    parsed.value = text.mid(eq + 1).trimmed();
    return parsed;
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The file's text split into lines (without their "\n"), whether it had a byte-order mark, and its line end.
struct IniText
{
    bool exists = false;
    bool bom = false;
    QString eol = QStringLiteral("\r\n");
    QStringList lines;
};

bool loadText(const QString& fileName, IniText& out)
{
    QFile file(fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    out.exists = true;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.bom = true;
        bytes.remove(0, 3);
    }
    const qsizetype firstLf = bytes.indexOf('\n');
    if (firstLf >= 0)
        out.eol = (firstLf > 0 && bytes.at(firstLf - 1) == '\r') ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return true;
    out.lines = text.split(QLatin1Char('\n'));
    // A final line end leaves one empty element that is not a line of its own.
    if (out.lines.last().isEmpty())
        out.lines.removeLast();
    return true;
}

// Removes one pair of matching outer double or single quotes.
QString stripQuotes(const QString& value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// A value that holds a line break would end its line early and turn the rest into lines of their own (another key,
// another section); the line break becomes a blank so that a value can never change the file's structure.
QString oneLine(const QString& value)
{
    QString result = value;
    result.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writes bytes to a temporary file in the target's folder and renames it over the target, so that a reader sees
// either the old or the new file. Keeps the mode (and, where allowed, the owner) of an existing file.
bool replaceFileAtomically(const QString& target, const QByteArray& bytes)
{
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat old = {};
    const bool hadFile = ::stat(targetPath.constData(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode))
        return false;

    QByteArray tempPath = targetPath + ".XXXXXX";
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        return false;
    bool ok = true;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else {
            data += n;
            left -= n;
        }
    }
    const mode_t mode = hadFile ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    ok = ok && ::fchmod(fd, mode) == 0;
    if (ok && hadFile && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(fd, old.st_uid, old.st_gid); // best effort: only root may give a file away
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.constData(), targetPath.constData()) == 0;
    if (!ok)
        ::unlink(tempPath.constData());
    return ok;
}

// The file that a write really replaces: the target of a symbolic link rather than the link itself.
QString writeTarget(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
        return info.symLinkTarget();
    }
    return fileName;
}

// A file that exists but is marked read-only for everyone is refused like the read-only attribute on Windows, even
// for a user (root) whom the permission bits would not stop.
bool refusesWrites(const QString& fileName)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(QFile::encodeName(fileName).constData(), W_OK) != 0;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    IniText ini;
    if (m_fileName.isEmpty() || !loadText(m_fileName, ini) || !ini.exists)
        return defaultValue;
    bool inSection = false;
    for (const QString& line : std::as_const(ini.lines)) {
        const ParsedLine parsed = parseLine(line);
        if (parsed.kind == ParsedLine::Section) {
            if (inSection)
                break; // only the first section of that name is searched
            inSection = sameName(parsed.name, section);
        } else if (inSection && parsed.kind == ParsedLine::Key && sameName(parsed.name, key)) {
            return stripQuotes(parsed.value).left(ReadBufferSize - 1);
        }
    }
    return defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && text.at(0) == QLatin1Char('0') &&
        (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X')))
        text = QLatin1Char('$') + text.mid(2);
    return StrToIntDef(text, defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const auto refuse = [this]() { throw EIniFileException(QStringLiteral("Unable to write to ") + m_fileName); };
    if (m_fileName.isEmpty())
        refuse();
    const QString target = writeTarget(m_fileName);
    if (refusesWrites(target))
        refuse();
    IniText ini;
    if (!loadText(target, ini))
        refuse();

    const QString newLine = key + QLatin1Char('=') + oneLine(value);
    qsizetype sectionStart = -1; // index of the section's header line
    qsizetype lastContent = -1;  // last non-blank line belonging to the section
    bool replaced = false;
    for (qsizetype i = 0; i < ini.lines.size(); ++i) {
        const ParsedLine parsed = parseLine(ini.lines.at(i));
        if (parsed.kind == ParsedLine::Section) {
            if (sectionStart >= 0)
                break;
            if (sameName(parsed.name, section)) {
                sectionStart = i;
                lastContent = i;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (parsed.kind == ParsedLine::Key && sameName(parsed.name, key)) {
            ini.lines[i] = newLine + (ini.lines.at(i).endsWith(QLatin1Char('\r')) ? QStringLiteral("\r") : QString());
            replaced = true;
            break;
        }
        if (!ini.lines.at(i).trimmed().isEmpty())
            lastContent = i;
    }

    // Lines are kept without "\n"; a line read from a CR LF file keeps its "\r", new lines get the file's line end.
    const QString cr = ini.eol == QStringLiteral("\r\n") ? QStringLiteral("\r") : QString();
    if (!replaced) {
        if (sectionStart >= 0) {
            ini.lines.insert(lastContent + 1, newLine + cr);
        } else {
            ini.lines.append(QLatin1Char('[') + section + QLatin1Char(']') + cr);
            ini.lines.append(newLine + cr);
        }
    }

    // A last line that had no line end gets the file's own.
    if (!cr.isEmpty() && !ini.lines.isEmpty() && !ini.lines.last().endsWith(QLatin1Char('\r')))
        ini.lines.last() += cr;
    QString text = ini.lines.join(QLatin1Char('\n'));
    text += QLatin1Char('\n');
    QByteArray bytes = text.toUtf8();
    if (ini.bom)
        bytes.prepend("\xEF\xBB\xBF");
    if (!replaceFileAtomically(target, bytes))
        refuse();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
