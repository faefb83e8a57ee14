#include "IniFile.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <signal.h>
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

// Lines are decoded only to be understood; a line that is not written keeps its bytes.
ParsedLine parseLine(const QByteArray& raw)
{
    ParsedLine parsed;
    const QString text = QString::fromUtf8(raw).trimmed();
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

bool isBlank(const QByteArray& raw)
{
    return raw.trimmed().isEmpty();
}

// The file's bytes split into lines, each without its "\n" (a "\r" before it stays part of the line).
struct IniLines
{
    bool bom = false;
    bool crlf = true;      // the line end of lines that a write adds
    bool finalEol = false; // the last line ends with "\n"
    QList<QByteArray> lines;

    QByteArray bytes() const
    {
        QByteArray out;
        if (bom)
            out += "\xEF\xBB\xBF";
        out += lines.join('\n');
        if (finalEol)
            out += '\n';
        return out;
    }
};

// A writer killed during an in-place rewrite leaves NUL bytes: room taken for a longer content, or the padding over
// the end of a longer old content. No line of a text file holds one: they are dropped, and so is a line that held
// nothing else, so that neither a reader nor the next write takes them for a line.
QByteArray withoutNulBytes(const QByteArray& bytes)
{
    const QList<QByteArray> parts = bytes.split('\n');
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        QByteArray part = parts.at(i);
        if (part.contains('\0')) {
            part.replace(QByteArray(1, '\0'), QByteArray());
            if (part.isEmpty() || part == "\r")
                continue; // the line and its line end
        }
        out += part;
        if (!last)
            out += '\n';
    }
    return out;
}

enum class Load
{
    Loaded,
    Missing,
    Failed
};

Load loadLines(const QString& fileName, IniLines& out)
{
    // Opened straight away, not looked up first: a writer replaces the file under its name at any moment, and only
    // the open itself tells a missing file reliably from one that was being replaced.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Failed;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Load::Failed;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Load::Failed;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.bom = true;
        bytes.remove(0, 3);
    }
    if (bytes.contains('\0'))
        bytes = withoutNulBytes(bytes);
    const qsizetype firstLf = bytes.indexOf('\n');
    if (firstLf >= 0)
        out.crlf = firstLf > 0 && bytes.at(firstLf - 1) == '\r';
    if (bytes.isEmpty())
        return Load::Loaded;
    out.lines = bytes.split('\n');
    // A final line end leaves one empty element that is not a line of its own.
    out.finalEol = out.lines.last().isEmpty();
    if (out.finalEol)
        out.lines.removeLast();
    return Load::Loaded;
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

std::optional<QString> findValue(const IniLines& ini, const QString& section, const QString& key)
{
    bool inSection = false;
    for (const QByteArray& line : ini.lines) {
        const ParsedLine parsed = parseLine(line);
        if (parsed.kind == ParsedLine::Section) {
            if (inSection)
                break; // only the first section of that name is searched
            inSection = sameName(parsed.name, section);
        } else if (inSection && parsed.kind == ParsedLine::Key && sameName(parsed.name, key)) {
            return CutText(stripQuotes(parsed.value), TIniFile::ReadBufferSize - 1);
        }
    }
    return std::nullopt;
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

// Adds a line of our own at index; the line before it, when it was the file's last and had no line end, gets one.
void insertLine(IniLines& ini, qsizetype index, const QByteArray& text)
{
    const QByteArray cr = ini.crlf ? QByteArray("\r") : QByteArray();
    if (index == ini.lines.size()) {
        if (!ini.lines.isEmpty() && !ini.finalEol && ini.crlf && !ini.lines.last().endsWith('\r'))
            ini.lines.last() += '\r';
        ini.finalEol = true;
    }
    ini.lines.insert(index, text + cr);
}

void setValue(IniLines& ini, const QString& section, const QString& key, const QString& value)
{
    const QByteArray newLine = (key + QLatin1Char('=') + oneLine(value)).toUtf8();
    qsizetype sectionStart = -1; // index of the section's header line
    qsizetype lastContent = -1;  // last non-blank line belonging to the section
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
            // The line keeps its own line end.
            ini.lines[i] = newLine + (ini.lines.at(i).endsWith('\r') ? QByteArray("\r") : QByteArray());
            return;
        }
        if (!isBlank(ini.lines.at(i)))
            lastContent = i;
    }
    if (sectionStart >= 0) {
        insertLine(ini, lastContent + 1, newLine);
    } else {
        insertLine(ini, ini.lines.size(), ('[' + section + ']').toUtf8());
        insertLine(ini, ini.lines.size(), newLine);
    }
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The whole of bytes, through interruptions and short writes: at the file's position, or at offset when one is given.
bool writeAll(int fd, const QByteArray& bytes, off_t offset = -1)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, static_cast<size_t>(left))
                                     : ::pwrite(fd, data, static_cast<size_t>(left), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

// The temporary file's content, mode and owner, on the disk before it takes the target's name.
bool fillTemporary(int fd, const QByteArray& bytes, mode_t mode, const struct stat* old)
{
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok && old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
        (void)::fchown(fd, old->st_uid, old->st_gid); // best effort: only root may give a file away
    return ok && ::fsync(fd) == 0;
}

// A temporary file's name: the target's, a mark no other file beside it carries, this machine's name and the
// writer's process id, then a unique part. A writer killed between naming the file and renaming it leaves it behind;
// the process id tells the next writer on the same machine that it may go. Only names of exactly this shape are ever
// removed, so an administrator's "Sevanto.ini.20240501.bak" is never taken for one, and a writer on another machine
// sharing the folder keeps its file.
constexpr char TemporaryMark[] = ".sevanto-tmp.";

QString temporaryHost()
{
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

QByteArray temporaryPrefix(const QByteArray& target)
{
    return target + TemporaryMark + QFile::encodeName(temporaryHost()) + '.' + QByteArray::number(::getpid()) + '.';
}

bool isUniquePart(QStringView part)
{
    if (part.isEmpty() || part.size() > 13)
        return false;
    for (const QChar c : part)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// Removes the temporary files of the target that writers of this account on this machine, no longer running, left
// behind.
void removeLeftTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix =
        info.fileName() + QLatin1String(TemporaryMark) + temporaryHost() + QLatin1Char('.');
    QDirIterator it(info.path(), {prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString name = it.next();
        const QString fileName = QFileInfo(name).fileName();
        if (!fileName.startsWith(prefix))
            continue;
        const QStringView rest = QStringView(fileName).mid(prefix.size());
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot <= 0 || !isUniquePart(rest.mid(dot + 1)))
            continue;
        bool isNumber = false;
        const qint64 pid = rest.left(dot).toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray encoded = QFile::encodeName(name);
        struct stat st;
        if (::lstat(encoded.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(encoded.constData());
    }
}

// How a replace through a temporary file went.
enum class Replace
{
    Done,
    Unsupported,   // the file system has no unnamed files: the named way may work
    FolderRefused, // no new file may be made or renamed in the folder: the file itself may still be writable
    Failed
};

Replace refusedOr(int error, Replace otherwise)
{
    return error == EACCES || error == EPERM ? Replace::FolderRefused : otherwise;
}

Replace renameOver(const QByteArray& temporary, const QByteArray& target)
{
    if (::rename(temporary.constData(), target.constData()) == 0)
        return Replace::Done;
    // A folder with the sticky bit keeps others from replacing a file they do not own.
    const int error = errno;
    ::unlink(temporary.constData());
    return refusedOr(error, Replace::Failed);
}

// An unnamed file in the folder gets a name only once it is complete, and the rename that follows at once puts it
// in the target's place: a process killed while writing leaves nothing behind.
Replace replaceThroughUnnamedFile(const QByteArray& folder, const QByteArray& target, const QByteArray& bytes,
                                  mode_t mode, const struct stat* old)
{
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
            return Replace::Unsupported;
        return refusedOr(error, Replace::Failed);
    }
    if (!fillTemporary(fd, bytes, mode, old)) {
        ::close(fd);
        return Replace::Failed;
    }
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray named;
    int linkError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        named = temporaryPrefix(target) + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) == 0)
            break;
        linkError = errno;
        named.clear();
        if (linkError != EEXIST)
            break;
    }
    ::close(fd);
    if (named.isEmpty())
        return refusedOr(linkError, Replace::Unsupported); // no /proc, say: the named way still works
    return renameOver(named, target);
}

// For file systems without unnamed files: a named temporary file renamed over the target.
Replace replaceThroughNamedFile(const QByteArray& target, const QByteArray& bytes, mode_t mode, const struct stat* old)
{
    QByteArray tempPath = temporaryPrefix(target) + "XXXXXX";
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        return refusedOr(errno, Replace::Failed);
    bool ok = fillTemporary(fd, bytes, mode, old);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tempPath.constData());
        return Replace::Failed;
    }
    return renameOver(tempPath, target);
}


// Where only the file is writable (the user's own file in a folder that someone else owns), it is overwritten in
// place, as the private-profile functions would. The steps are ordered so that a writer killed at any moment leaves
// the old content or the new one, followed at most by NUL bytes, which readers drop and the next write removes:
// - a longer content first takes its room (zeros after the old content), so a full disk refuses the write before
//   anything is changed;
// - a shorter one is written padded with NUL bytes to the old length, covering the old content's tail, and only
//   then is the file cut to its length.
// The content goes in one write, which a kill does not split within a memory page (4 KiB, far more than a settings
// or flag file holds).
bool rewriteInPlace(const QByteArray& target, const QByteArray& bytes, off_t oldSize)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The size as it is now: another writer may have changed it since the content was read.
    const off_t size = ok ? std::max<off_t>(oldSize, st.st_size) : oldSize;
    if (ok && bytes.size() > size) {
        const int err = ::posix_fallocate(fd, 0, bytes.size());
        ok = err == 0 || err == EOPNOTSUPP || err == EINVAL;
    }
    if (ok) {
        QByteArray padded = bytes;
        if (padded.size() < size)
            padded.append(QByteArray(qsizetype(size - padded.size()), '\0'));
        ok = writeAll(fd, padded, 0);
    }
    ok = ok && ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool storeFile(const QString& fileName, const QByteArray& bytes, std::optional<mode_t> newFileMode)
{
    const QByteArray target = QFile::encodeName(fileName);
    struct stat old = {};
    const bool hadFile = ::stat(target.constData(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode))
        return false;
    const mode_t mode = hadFile ? (old.st_mode & 07777) : newFileMode.value_or(0666 & ~currentUmask()) & 07777;
    const struct stat* oldStat = hadFile ? &old : nullptr;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);

    Replace result = replaceThroughUnnamedFile(folder, target, bytes, mode, oldStat);
    if (result == Replace::Unsupported)
        result = replaceThroughNamedFile(target, bytes, mode, oldStat);
    if (result == Replace::FolderRefused && hadFile)
        return rewriteInPlace(target, bytes, old.st_size);
    if (result == Replace::Done)
        removeLeftTemporaries(fileName);
    return result == Replace::Done;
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

// The copy of the file that the writes of one Update change.
struct TIniFile::Group
{
    bool loaded = false; // the first write has checked and read the file
    bool changed = false;
    QString target;
    IniLines ini;
};

// The copy of the file that the reads of one ReadTogether take their values from.
struct TIniFile::Copy
{
    bool loaded = false; // false: the file is missing or unreadable, every read gives its default
    IniLines ini;
};

TIniFile::TIniFile(const QString& fileName, std::optional<mode_t> newFileMode)
    : m_fileName(fileName), m_newFileMode(newFileMode)
{
}

TIniFile::~TIniFile() = default;

void TIniFile::refuse() const
{
    throw EIniFileException(QStringLiteral("Unable to write to ") + m_fileName);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (m_group && m_group->loaded)
        return findValue(m_group->ini, section, key).value_or(defaultValue);
    if (m_copy)
        return m_copy->loaded ? findValue(m_copy->ini, section, key).value_or(defaultValue) : defaultValue;
    IniLines ini;
    if (m_fileName.isEmpty() || loadLines(m_fileName, ini) != Load::Loaded)
        return defaultValue;
    return findValue(ini, section, key).value_or(defaultValue);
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

void TIniFile::ReadTogether(const std::function<void()>& reads) const
{
    if (m_copy) {
        reads();
        return;
    }
    m_copy = std::make_unique<Copy>();
    m_copy->loaded = !m_fileName.isEmpty() && loadLines(m_fileName, m_copy->ini) == Load::Loaded;
    try {
        reads();
    } catch (...) {
        m_copy.reset();
        throw;
    }
    m_copy.reset();
}

TIniFile::Group& TIniFile::openGroup()
{
    Group& group = *m_group;
    if (group.loaded)
        return group;
    if (m_fileName.isEmpty())
        refuse();
    group.target = writeTarget(m_fileName);
    if (refusesWrites(group.target) || loadLines(group.target, group.ini) == Load::Failed)
        refuse();
    group.loaded = true;
    return group;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Update([&] {
        Group& group = openGroup();
        setValue(group.ini, section, key, value);
        group.changed = true;
    });
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::Update(const std::function<void()>& writes)
{
    if (m_group) {
        writes();
        return;
    }
    m_group = std::make_unique<Group>();
    const auto store = [this] {
        const std::unique_ptr<Group> group = std::move(m_group);
        if (group->changed && !storeFile(group->target, group->ini.bytes(), m_newFileMode))
            refuse();
    };
    try {
        writes();
    } catch (...) {
        // What was written before the failure stays written, as with key-by-key writes.
        store();
        throw;
    }
    store();
}
