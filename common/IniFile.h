#pragma once
// INI files with the Windows private-profile rules: names compared without regard to case, blanks around section
// names, keys and values dropped, one pair of matching outer quotes removed, ";" comment lines, lines without "="
// hold no key, only the first section of a name is searched and its first matching key wins, reads cut to 2047
// characters. A write replaces the key's line in place (as "key=value"), or adds it after the last line of its
// section, or adds the section at the end of the file, and keeps everything else (comments, a BOM, the line ends).
// Every write replaces the file atomically: a temporary file in the same folder renamed over it, with the file's
// mode kept (a symbolic link is followed and stays a link). New files get CR LF line ends. Files are UTF-8; a BOM is
// accepted on reading. Nothing is cached: each call reads the file anew, as the private-profile functions do.
#include <QString>

class TIniFile
{
public:
    static constexpr int ReadBufferSize = 2048;

    explicit TIniFile(const QString& fileName);
    const QString& FileName() const { return m_fileName; }

    // The value, or defaultValue when the file, section or key is missing. At most ReadBufferSize-1 characters.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // "0x"/"0X" prefix (3+ characters) as hexadecimal, else StrToIntDef rules ("$" hexadecimal); default otherwise.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // ReadInteger with default 1/0; true when not zero.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes one key; creates the file (not the folder). A line break in the value becomes a blank, so that no value
    // can add keys or sections. Throws EIniFileException("Unable to write to " + name) when the folder is missing or
    // not writable, the name is a folder, or the file is marked read-only (no write permission bit at all, which
    // stops even root, as the read-only attribute does on Windows); keys written before stay written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString m_fileName;
};
