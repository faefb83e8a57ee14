#pragma once
// INI files with the Windows private-profile rules: names compared without regard to case, blanks around section
// names, keys and values dropped, one pair of matching outer quotes removed, ";" comment lines, lines without "="
// hold no key, only the first section of a name is searched and its first matching key wins, reads cut to 2047
// characters. A write replaces the key's line (as "key=value"), or adds it after the last line of its section, or
// adds the section at the end of the file; every other line keeps its bytes exactly (a BOM, comments, line ends,
// text that is not UTF-8). New files get CR LF line ends. Values are read and written as UTF-8. Nothing is cached
// between calls or groups: each reads the file anew, as the private-profile functions do.
//
// A killed in-place rewrite (below) can leave NUL bytes in the file; no text line holds one, so a reader drops them
// (and a line that held nothing else), and the next write stores a file without them.
//
// Storing: the file is replaced atomically through an unnamed temporary file in its folder (a named one where the
// file system has none), keeping the file's mode and, where allowed, its owner; a reader sees the old file or the
// new one. A writer killed while writing leaves nothing; one killed in the instant between naming the file and
// renaming it leaves it, and the next write removes it. Where the folder refuses the replace but the file is
// writable (a folder someone else owns, a shared folder with the sticky bit), the file is rewritten in place, in an
// order that leaves the old or the new content, followed at most by NUL bytes, wherever the writer is killed. A
// symbolic link is followed and stays a link.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class TIniFile
{
public:
    static constexpr int ReadBufferSize = 2048;

    // newFileMode: the mode of a file that a write creates, whatever the umask; by default 0666 less the umask. A
    // file that exists keeps its own mode.
    explicit TIniFile(const QString& fileName, std::optional<mode_t> newFileMode = std::nullopt);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    // The value, or defaultValue when the file, section or key is missing. At most ReadBufferSize-1 characters.
    // Inside Update the pending writes are seen.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // "0x"/"0X" prefix (3+ characters) as hexadecimal, else StrToIntDef rules ("$" hexadecimal); default otherwise.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // ReadInteger with default 1/0; true when not zero.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Runs reads, whose reads through this object all take their values from one copy of the file, loaded once at
    // the start: keys that belong together come from one store of the file, never from two (a writer may replace
    // the file between two single reads). A missing or unreadable file gives every default. Inside Update the
    // pending writes are seen instead. Nested calls share the outer copy.
    void ReadTogether(const std::function<void()>& reads) const;

    // Writes one key and stores the file (outside Update); creates the file, not the folder. A line break in the
    // value becomes a blank, so that no value can add keys or sections. Throws EIniFileException("Unable to write
    // to " + name) when the folder is missing, neither folder nor file is writable, the name is a folder, or the
    // file is marked read-only (no write permission bit at all, which stops even root, as the read-only attribute
    // does on Windows).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Runs writes, whose writes through this object go to one copy of the file in memory, and then stores the file
    // once: a group of keys that belong together reaches the file whole or not at all. When writes throws part-way,
    // the keys it wrote before are stored all the same and the exception goes on (an EIniFileException from storing
    // takes its place). A refused first write throws at once and stores nothing. Nested calls join the outer group.
    void Update(const std::function<void()>& writes);

private:
    struct Group;
    Group& openGroup();
    void refuse() const;

    QString m_fileName;
    std::optional<mode_t> m_newFileMode;
    std::unique_ptr<Group> m_group; // set while Update runs
    struct Copy;
    mutable std::unique_ptr<Copy> m_copy; // set while ReadTogether runs
};
