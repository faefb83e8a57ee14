#pragma once
// INI files with the Windows private-profile rules (see README "Settings file"): names compared without regard to
// case, blanks around keys and values dropped, one pair of matching outer quotes removed, ";" comment lines, first
// match wins, reads cut to 2047 characters, writes replace the key's line in place and keep everything else.
// Every write replaces the file atomically. Files are UTF-8; a BOM is accepted on reading.
// Nothing is cached: each call reads the file anew, as the private-profile functions do.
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

    // Writes one key; creates the file (not the folder). Throws EIniFileException("Unable to write to " + name).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString m_fileName;
};
