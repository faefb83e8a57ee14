/*
 * Supplies the export tests with a row source held in memory and tools that check what the export
 * writes. TVectorRowSource hands out fixed rows through Next, can be made to throw at a chosen row
 * or to allow Rewind, and counts the rows it gave. The byte helpers build little-endian values,
 * UTF-16LE text and column descriptors. TAdtgFile::Read parses a written file without using the
 * writer: prefix counts, descriptors from offset 0x10E, rows each opened by 0x07, then a closing
 * 0x0F, so a test can compare the result with the source rows.
 */
#pragma once
// An in-memory row source for the export tests, and small file helpers.
#include "TableExport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantList>
#include <QtEndian>

#include <stdexcept>

using namespace Admin;

// Serves the rows it was built with, in order; the test sets failure and rewinding before the
// export runs.
class TVectorRowSource : public IExportRowSource
{
public:
    TVectorRowSource(QVector<TExportColumn> columns, QVector<QVector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    // Next() throws instead of handing out the row with this index.
    void failAtRow(int index) { m_failAt = index; }
    // The source can start again, as a database's rows of one moment can.
    void allowRewind() { m_canRewind = true; }
    // Counts each row Next hands out; Rewind does not reset it, so a source read twice reports
    // both passes.
    int RowsRead = 0;

    QVector<TExportColumn> Columns() const override { return m_columns; }
    bool Next(QVector<QVariant>& row) override
    {
        // Checked before the end of the rows, so failAtRow(rows.size()) makes the read past the
        // last row throw rather than return false; the default -1 never matches because m_next
        // starts at 0.
        if (m_next == m_failAt)
            throw std::runtime_error("connection lost");
        if (m_next >= m_rows.size())
            return false;
        row = m_rows[m_next++];
        ++RowsRead;
        return true;
    }
    // Refuses unless allowRewind was called; a rewind keeps the failure index, so a source set to
    // fail fails again on the next pass.
    bool Rewind() override
    {
        if (!m_canRewind)
            return false;
        m_next = 0;
        return true;
    }

private:
    QVector<TExportColumn> m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_next = 0;
    int m_failAt = -1;
    bool m_canRewind = false;
};

// By default the column has no maximum length, allows NULL and comes from the database.
inline TExportColumn exportColumn(const QString& name, TExportColumn::Type kind, int maxLength = 0,
                                  bool nullable = true, bool fromDatabase = true)
{
    TExportColumn c;
    c.Name = name;
    c.Kind = kind;
    c.MaxLength = maxLength;
    c.Nullable = nullable;
    c.FromDatabase = fromDatabase;
    return c;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Lists only files, hidden ones included, sorted by name, so a test can compare the list with a
// fixed one.
inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ADTG files, laid out byte by byte.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', QByteArray()));
}

// Reads at the offset without checking the array's size; the caller keeps at + 2, or at + 4 below,
// within the bytes.
inline quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
inline quint32 u32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

inline QByteArray utf16le(const QString& s)
{
    QByteArray out;
    // Writes each UTF-16 unit low byte first; a character outside the basic plane comes out as its
    // two surrogate units.
    for (const QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// A column descriptor in its minimal form, laid out field by field.
inline QByteArray descriptor(quint16 ordinal, const QString& name, quint16 dbType, quint32 maxLength, quint32 precision,
                      quint32 scale, quint32 flags)
{
    QByteArray d("\x06", 1);
    auto u16 = [&d](quint16 v) { d.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    // The length counts the bytes after the three-byte head: 3 fixed, 2 ordinal, 2 name length, 2n
    // name, 2 type, 16 for four 32-bit fields and 4 trailing, so 29 + 2n; for the name "Id" it is
    // 33 and the descriptor is 36 bytes.
    u16(quint16(29 + 2 * name.size()));
    d.append("\x80\x01\x00", 3);
    u16(ordinal);
    u16(quint16(name.size()));
    d.append(utf16le(name));
    u16(dbType);
    u32(maxLength);
    u32(precision);
    u32(scale);
    u32(flags);
    u16(0x0000);
    u16(0xFFFF);
    return d;
}

inline const char AdtgPrefixHex[] = "01 07 54 47 21 00 00 00 00"
                             "02 19 00 B692F23F04B2CF118D2300AA005FFE58 01 0000 0000 0000 0000"
                             "03 67 00 D2AD63F602EBCF11B0E300AA003F000F 00 00 00"
                             "0000 0000 0000 0000 0000 00000000"
                             "0100 C13C8EB6EB6DD0118DF600AA005FFE58 0700"
                             "0B000000 0400 01000000  13000000 0400 01000000"
                             "0D000000 0000  0E000000 0000  0F000000 0000  10000000 0000  12000000 0000"
                             "10 7C 00 0200 BE22B5C8F35CCE11ADE500AA0044773D 0400"
                             "7F000000 0200 FFFF  86000000 0200 FFFF  22000000 0400 00000000  49000000 0400 00000000"
                             "C13C8EB6EB6DD0118DF600AA005FFE58 0500"
                             "04000000 0400 0F000000  05000000 0400 02000000  03000000 0400 0F000000"
                             "07000000 0400 32000000  08000000 0400 03000000";

// The fixed prefix with its four counts zeroed, to compare everything else.
inline QByteArray withoutCounts(QByteArray prefix)
{
    // Clears the two-byte counts at 0x3B, 0x3D and 0x41 and the four-byte count at 0x45; Read
    // takes the column count from 0x3B and the declared rows from 0x45.
    for (qsizetype at : {0x3B, 0x3D, 0x41})
        prefix[at] = prefix[at + 1] = 0;
    for (qsizetype i = 0; i < 4; ++i)
        prefix[0x45 + i] = 0;
    return prefix;
}

// An ADTG file read as the format document describes it, independently of the writer: the columns' names, types,
// lengths and flags, and the rows. Values: int as qint32, a timestamp as "yyyy-MM-ddThh:mm:ss.nnnnnnnnn", a text as
// QString, NULL as QVariant(). Error holds the first thing that does not follow the document.
struct TAdtgFile
{
    struct Column
    {
        QString Name;
        quint16 DbType = 0;
        quint32 MaxLength = 0;
        quint32 Flags = 0;
    };
    QList<Column> Columns;
    QList<QVariantList> Rows;
    quint32 DeclaredRows = 0;
    QString Error;

    static TAdtgFile Read(const QByteArray& b)
    {
        TAdtgFile file;
        // Column descriptors start at 0x10E, which is also the least size the header check
        // accepts.
        qsizetype at = 0x10E;
        auto fail = [&](const QString& why) {
            file.Error = QStringLiteral("%1 at offset 0x%2").arg(why).arg(at, 0, 16);
            return file;
        };
        if (b.size() < 0x10E || !b.startsWith(QByteArray("\x01\x07TG!", 5)))
            return fail(QStringLiteral("no ADTG header"));
        const quint16 columns = u16At(b, 0x3B);
        file.DeclaredRows = u32At(b, 0x45);
        for (int i = 0; i < columns; ++i) {
            if (at + 3 > b.size() || b[at] != '\x06')
                return fail(QStringLiteral("no column descriptor"));
            // The descriptor's own length field, not the fields read below, decides where the next
            // descriptor starts.
            const qsizetype end = at + 3 + u16At(b, at + 1);
            Column c;
            const quint16 nameLength = u16At(b, at + 8);
            for (int k = 0; k < nameLength; ++k)
                c.Name += QChar(u16At(b, at + 10 + 2 * k));
            qsizetype p = at + 10 + 2 * nameLength;
            c.DbType = u16At(b, p);
            c.MaxLength = u32At(b, p + 2);
            c.Flags = u32At(b, p + 14);
            if (end > b.size())
                return fail(QStringLiteral("descriptor beyond the file"));
            file.Columns << c;
            at = end;
        }
        // Columns whose flags have any bit of 0x60 set each take one bit of a row's presence map;
        // the others always carry a value.
        int nullable = 0;
        for (const Column& c : file.Columns)
            nullable += (c.Flags & 0x60) ? 1 : 0;
        while (at < b.size() && b[at] == '\x07') {
            ++at;
            // The map takes whole bytes: three such columns need (3 + 7) / 8 = 1 byte, nine need
            // 2.
            const QByteArray map = b.mid(at, (nullable + 7) / 8);
            at += map.size();
            QVariantList row;
            int bit = 0;
            for (const Column& c : file.Columns) {
                if (c.Flags & 0x60) {
                    // Bits are taken from the most significant down, so the first such column is
                    // 0x80 of the first byte; a clear bit means NULL and no value bytes follow.
                    const bool present = (uchar(map[bit / 8]) >> (7 - bit % 8)) & 1;
                    ++bit;
                    if (!present) {
                        row << QVariant();
                        continue;
                    }
                }
                switch (c.DbType) {
                case 0x0003:
                    row << qint32(u32At(b, at));
                    at += 4;
                    break;
                case 0x0087:
                    // Six 16-bit fields and a 32-bit fraction, 16 bytes in all, padded with zeros;
                    // a fraction of 5 becomes .000000005.
                    row << QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                               .arg(u16At(b, at), 4, 10, QLatin1Char('0'))
                               .arg(u16At(b, at + 2), 2, 10, QLatin1Char('0'))
                               .arg(u16At(b, at + 4), 2, 10, QLatin1Char('0'))
                               .arg(u16At(b, at + 6), 2, 10, QLatin1Char('0'))
                               .arg(u16At(b, at + 8), 2, 10, QLatin1Char('0'))
                               .arg(u16At(b, at + 10), 2, 10, QLatin1Char('0'))
                               .arg(u32At(b, at + 12), 9, 10, QLatin1Char('0'));
                    at += 16;
                    break;
                case 0x0082: {
                    quint32 bytes = 0;
                    // Text with flag 0x10 has no length prefix and takes 2 × MaxLength bytes;
                    // otherwise a one-byte prefix is used when 2 × MaxLength fits in 255, so
                    // MaxLength 100 reads one byte and 200 reads four.
                    if (c.Flags & 0x10) {
                        bytes = 2 * c.MaxLength;
                    } else if (2 * quint64(c.MaxLength) <= 255) {
                        bytes = uchar(b[at]);
                        at += 1;
                    } else {
                        bytes = u32At(b, at);
                        at += 4;
                    }
                    QString text;
                    for (quint32 k = 0; k < bytes / 2; ++k)
                        text += QChar(u16At(b, at + 2 * k));
                    row << text;
                    at += bytes;
                    break;
                }
                default:
                    return fail(QStringLiteral("a type the reader does not know"));
                }
                if (at > b.size())
                    return fail(QStringLiteral("value beyond the file"));
            }
            file.Rows << row;
        }
        // The rows must end with a single 0x0F that is the file's last byte, and their number must
        // equal the count at 0x45.
        if (at != b.size() - 1 || b[at] != '\x0F')
            return fail(QStringLiteral("no end of rows"));
        if (file.DeclaredRows != quint32(file.Rows.size()))
            return fail(QStringLiteral("row count"));
        return file;
    }
};
