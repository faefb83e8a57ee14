#include "TableExport.h"

#include "DateFormat.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"


#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <limits>

namespace Admin {

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Output: a temporary file beside the target, renamed over it only by commit(). Destroying an uncommitted file
// (an exception on the way) removes the temporary file and leaves the target as it was.

class TExportFile
{
public:
    explicit TExportFile(const QString& fileName) : m_fileName(fileName), m_file(fileName)
    {
        // Unbuffered: the rows are gathered in m_buffer already, and a write that fails then says why at once
        // (buffered, a full disk shows only as a short write with no error).
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw EOSError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(m_fileName), m_file.errorString()));
        m_buffer.reserve(BufferLimit + 4096);
    }

    void write(const QByteArray& bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= BufferLimit)
            flush();
    }
    void write(const char* data, qsizetype size)
    {
        m_buffer.append(data, size);
        if (m_buffer.size() >= BufferLimit)
            flush();
    }
    QByteArray& buffer() { return m_buffer; } // direct appends; call spill() afterwards
    void spill()
    {
        if (m_buffer.size() >= BufferLimit)
            flush();
    }

    // Overwrites bytes already written (the ADTG row count), then carries on at the end.
    void patch(qint64 position, const QByteArray& bytes)
    {
        flush();
        const qint64 end = m_file.pos();
        errno = 0;
        if (!m_file.seek(position) || m_file.write(bytes) != bytes.size() || !m_file.seek(end))
            failWrite(errno);
    }

    void commit()
    {
        flush();
        errno = 0;
        if (!m_file.commit())
            failWrite(errno);
    }

private:
    static constexpr qsizetype BufferLimit = 256 * 1024;

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        errno = 0;
        if (m_file.write(m_buffer) != m_buffer.size())
            failWrite(errno);
        m_buffer.resize(0); // keeps the allocation for the next rows
    }
    // The system's reason ("No space left on device"), where Qt has none to give.
    [[noreturn]] void failWrite(int systemError = 0)
    {
        QString reason = m_file.error() != QFileDevice::NoError ? m_file.errorString() : QString();
        if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && systemError != 0)
            reason = QString::fromLocal8Bit(std::strerror(systemError));
        if (reason.isEmpty())
            reason = m_file.errorString();
        throw EOSError(QStringLiteral("Unable to write to %1. %2").arg(QDir::toNativeSeparators(m_fileName), reason));
    }

    QString m_fileName;
    QSaveFile m_file;
    QByteArray m_buffer;
};

// Reads every row of the source, checks its width and reports progress after each one.
template <class WriteRow>
qint64 walkRows(IExportRowSource& source, qsizetype columnCount, const TExportProgress& progress, WriteRow&& writeRow)
{
    QVector<TRowCell> cells;
    qint64 written = 0;
    while (source.NextCells(cells)) {
        if (cells.size() != columnCount)
            throw ESevantoError(
                QStringLiteral("Export row has %1 values for %2 columns").arg(cells.size()).arg(columnCount));
        writeRow(cells);
        ++written;
        if (progress)
            progress(written);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------------------------
// Values: the cells' text as the engines give it

[[noreturn]] void failMissingValue(const TExportColumn& column)
{
    throw ESevantoError(QStringLiteral("Field '%1' must have a value").arg(column.Name));
}

QByteArrayView view(const TRowCell& cell)
{
    return QByteArrayView(cell.Data, cell.Size);
}

// The cell as valid UTF-8: itself, or (bytes that are no UTF-8) the text with U+FFFD for each bad byte, as Qt reads it.
QByteArrayView utf8Of(const TRowCell& cell, QByteArray& repaired)
{
    const QByteArrayView bytes = view(cell);
    if (bytes.isValidUtf8())
        return bytes;
    repaired = QString::fromUtf8(bytes).toUtf8();
    return repaired;
}

QString textOfCell(const TRowCell& cell)
{
    return QString::fromUtf8(view(cell));
}

// The UTF-16 code units of valid UTF-8 text: a character of four bytes takes two.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            ++units;
        if ((b & 0xF8) == 0xF0)
            ++units;
    }
    return units;
}

TDatabaseDateTime dateTimeOf(const TRowCell& cell)
{
    TDatabaseDateTime moment;
    if (!ParseDatabaseDateTime(view(cell), moment))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(textOfCell(cell)));
    return moment;
}

qint32 int32Of(const TRowCell& cell)
{
    // Decimal digits with an optional sign; a fraction of zeros (a whole number kept as a real) is allowed.
    const QByteArrayView text = view(cell);
    qsizetype at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    qint64 value = 0;
    const qsizetype firstDigit = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= qint64(1) << 32)
        value = value * 10 + (text[at++] - '0');
    bool ok = at > firstDigit;
    if (ok && at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] == '0')
            ++at;
    }
    ok = ok && at == text.size();
    if (negative)
        value = -value;
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(textOfCell(cell)));
    return qint32(value);
}

// ---------------------------------------------------------------------------------------------------------------
// Column descriptions shared by the XML and ADTG writers

constexpr quint32 FlagWrite = 0x04;
constexpr quint32 FlagWriteUnknown = 0x08;
constexpr quint32 FlagFixed = 0x10;
constexpr quint32 FlagNullable = 0x20;
constexpr quint32 FlagMayBeNull = 0x40;
constexpr quint32 FlagLong = 0x80;

constexpr quint16 DbTypeInt = 0x0003;
constexpr quint16 DbTypeWStr = 0x0082;
constexpr quint16 DbTypeTimestamp = 0x0087;

constexpr quint32 LongTextLength = 1073741823; // what ADO gives ntext
constexpr quint32 NotApplicable = 255;         // a precision that does not apply (left out of the XML)

struct TColumnFormat
{
    const TExportColumn* Column = nullptr;
    quint16 DbType = 0;
    quint32 MaxLength = 0;
    quint32 Precision = 0;
    qint32 Scale = 0;
    quint32 Flags = 0;
    bool MayHoldNull() const { return Flags & (FlagNullable | FlagMayBeNull); }
    bool IsText() const { return Column->Kind == TExportColumn::Type::Text || Column->Kind == TExportColumn::Type::Char; }
};

TColumnFormat formatOf(const TExportColumn& column)
{
    TColumnFormat f;
    f.Column = &column;
    f.Flags = column.FromDatabase ? FlagWriteUnknown : FlagWrite;
    if (column.Nullable)
        f.Flags |= column.FromDatabase ? (FlagNullable | FlagMayBeNull) : FlagNullable;
    switch (column.Kind) {
    case TExportColumn::Type::DateTime:
        f.DbType = DbTypeTimestamp;
        f.MaxLength = 16;
        f.Precision = 23;
        f.Scale = 3;
        f.Flags |= FlagFixed;
        break;
    case TExportColumn::Type::Integer:
        f.DbType = DbTypeInt;
        f.MaxLength = 4;
        f.Precision = column.FromDatabase ? 10 : 0;
        f.Flags |= FlagFixed;
        break;
    case TExportColumn::Type::Char:
        f.DbType = DbTypeWStr;
        f.MaxLength = column.MaxLength > 0 ? quint32(column.MaxLength) : 1;
        f.Precision = column.FromDatabase ? NotApplicable : 0;
        f.Flags |= FlagFixed;
        break;
    case TExportColumn::Type::Text:
        f.DbType = DbTypeWStr;
        f.Precision = column.FromDatabase ? NotApplicable : 0;
        if (column.MaxLength > 0) {
            f.MaxLength = quint32(column.MaxLength);
        } else {
            // No declared length (SQLite, PostgreSQL text): a long text column.
            f.MaxLength = LongTextLength;
            f.Flags |= FlagLong;
        }
        break;
    }
    return f;
}

// A text that does not fit its column's declaration: longer than its length, or in a fixed-length column not of
// exactly that length. The writer starts again with the column declared to hold it.
struct TLongerThanDeclared
{
    qsizetype Column;
    qsizetype Length;
};

// Whether a text of units UTF-16 units fits the column's declaration as it stands.
bool fitsDeclared(const TColumnFormat& f, qsizetype units)
{
    return (f.Flags & FlagFixed) ? units == qsizetype(f.MaxLength) : units <= qsizetype(f.MaxLength);
}

// The valid UTF-8 of a Text or Char value that fits its column's declaration (lengths in UTF-16 units, as the
// formats count).
QByteArrayView checkedText(const TColumnFormat& f, qsizetype column, const TRowCell& cell, QByteArray& repaired)
{
    const QByteArrayView utf8 = utf8Of(cell, repaired);
    // UTF-8 never takes fewer bytes than UTF-16 units: a short text needs no counting unless its length is fixed.
    if (quint32(utf8.size()) <= f.MaxLength && !(f.Flags & FlagFixed))
        return utf8;
    const qsizetype units = utf16Length(utf8);
    if (!fitsDeclared(f, units))
        throw TLongerThanDeclared{column, units};
    return utf8;
}

// Makes a column hold a text of units UTF-16 units. A fixed-length column that meets a value of another length is
// declared variable-length from then on: every value is then written as it is stored, never padded to the longest.
void widenFor(TColumnFormat& f, qsizetype units)
{
    if (fitsDeclared(f, units))
        return;
    f.Flags &= ~FlagFixed;
    f.MaxLength = qMax(f.MaxLength, quint32(units));
}

// Runs a writer over the source with the columns' declared lengths. When a text does not fit its column and the
// source can be read again, the rest of the rows are measured and the writer runs again with the columns declared to
// hold every value; each run widens at least one column or ends its fixed length, so the runs end.
template <class Writer>
qint64 writeWithLengths(IExportRowSource& source, QVector<TColumnFormat> formats, const TExportProgress& progress,
                        Writer&& writer)
{
    while (true) {
        try {
            return writer(formats);
        } catch (const TLongerThanDeclared& longer) {
            // The rows before this one fitted the declarations of this run.
            widenFor(formats[longer.Column], longer.Length);
            QVector<TRowCell> cells;
            QByteArray repaired;
            // The measuring pass reads the rest of the table: the window's events go on running meanwhile.
            qint64 measured = 0;
            while (source.NextCells(cells)) {
                if (progress)
                    progress(++measured);
                for (qsizetype i = 0; i < formats.size() && i < cells.size(); ++i) {
                    TColumnFormat& f = formats[i];
                    if (!f.IsText() || cells[i].IsNull())
                        continue;
                    if ((f.Flags & FlagFixed) || quint32(cells[i].Size) > f.MaxLength)
                        widenFor(f, utf16Length(utf8Of(cells[i], repaired)));
                }
            }
            if (!source.Rewind()) {
                const TExportColumn& column = *formats[longer.Column].Column;
                throw ESevantoError(QStringLiteral("Value of field '%1' does not fit its length of %2 characters")
                                        .arg(column.Name)
                                        .arg(column.MaxLength > 0 ? column.MaxLength : 1));
            }
        }
    }
}

QVector<TColumnFormat> formatsOf(const QVector<TExportColumn>& columns)
{
    QVector<TColumnFormat> formats;
    for (const TExportColumn& c : columns)
        formats.append(formatOf(c));
    return formats;
}

// ---------------------------------------------------------------------------------------------------------------
// XML

bool isSimpleIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (digit && i > 0)))
            return false;
    }
    return true;
}

// What no XML 1.0 document can hold, not even as a character reference, is written as U+FFFD: the control
// characters but tab, CR and LF, U+FFFE, U+FFFF and a surrogate without its partner.
const char ReplacementCharacter[] = "\xEF\xBF\xBD";

void appendXmlEscaped(QByteArray& out, QByteArrayView utf8)
{
    qsizetype plainFrom = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > plainFrom)
            out.append(utf8.data() + plainFrom, upTo - plainFrom);
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const char* entity = nullptr;
        qsizetype skip = 1;
        switch (b) {
        case '\'':
            entity = "&#x27;";
            break;
        case '"':
            entity = "&#x22;";
            break;
        case '<':
            entity = "&#x3c;";
            break;
        case '>':
            entity = "&#x3e;";
            break;
        case '&':
            entity = "&#x26;";
            break;
        case '\t':
        case '\r':
        case '\n':
            break;
        case 0xEF:
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
            if (i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
                entity = ReplacementCharacter;
                skip = 3;
            }
            break;
        default:
            if (b < 0x20)
                entity = ReplacementCharacter;
        }
        if (entity) {
            flush(i);
            out.append(entity);
            i += skip - 1;
            plainFrom = i + 1;
        }
    }
    flush(utf8.size());
}

void appendXmlEscaped(QByteArray& out, const QString& text)
{
    // A surrogate without its partner has no UTF-8: Qt writes it as U+FFFD.
    appendXmlEscaped(out, QByteArrayView(text.toUtf8()));
}

void appendXmlDateTime(QByteArray& out, const TDatabaseDateTime& moment)
{
    const QDate& date = moment.Date;
    const QTime& time = moment.Time;
    AppendZeroPadded(out, date.year(), 4);
    out.append('-');
    AppendZeroPadded(out, date.month(), 2);
    out.append('-');
    AppendZeroPadded(out, date.day(), 2);
    out.append('T');
    AppendZeroPadded(out, time.hour(), 2);
    out.append(':');
    AppendZeroPadded(out, time.minute(), 2);
    out.append(':');
    AppendZeroPadded(out, time.second(), 2);
    if (moment.Nanoseconds != 0) {
        out.append('.');
        AppendZeroPadded(out, moment.Nanoseconds, 9);
    }
}

QByteArray xmlSchemaColumn(const TColumnFormat& f, int number, const QString& attributeName)
{
    const TExportColumn& c = *f.Column;
    QByteArray s = "\t\t<s:AttributeType name='";
    appendXmlEscaped(s, attributeName);
    s += '\'';
    if (attributeName != c.Name) {
        s += " rs:name='";
        appendXmlEscaped(s, c.Name);
        s += '\'';
    }
    s += " rs:number='" + QByteArray::number(number) + '\'';
    if (f.Flags & FlagNullable)
        s += " rs:nullable='true'";
    s += (f.Flags & FlagWriteUnknown) ? " rs:writeunknown='true'" : " rs:write='true'";
    s += ">\r\n\t\t\t<s:datatype dt:type='";
    switch (c.Kind) {
    case TExportColumn::Type::DateTime:
        s += "dateTime' rs:dbtype='timestamp";
        break;
    case TExportColumn::Type::Integer:
        s += "int";
        break;
    case TExportColumn::Type::Text:
    case TExportColumn::Type::Char:
        s += "string";
        break;
    }
    s += "' dt:maxLength='" + QByteArray::number(f.MaxLength) + '\'';
    if (f.Scale != 0)
        s += " rs:scale='" + QByteArray::number(f.Scale) + '\'';
    if (f.Precision != NotApplicable)
        s += " rs:precision='" + QByteArray::number(f.Precision) + '\'';
    if (f.Flags & FlagFixed)
        s += " rs:fixedlength='true'";
    if (f.Flags & FlagLong)
        s += " rs:long='true'";
    if (!(f.Flags & FlagMayBeNull))
        s += " rs:maybenull='false'";
    s += "/>\r\n\t\t</s:AttributeType>\r\n";
    return s;
}

// ---------------------------------------------------------------------------------------------------------------
// ADTG

void putU16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putUtf16(QByteArray& out, const QString& text)
{
    // QString holds UTF-16 in host order; this is a little-endian host or the bytes are swapped one by one.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        for (const QChar ch : text)
            putU16(out, ch.unicode());
    }
}

constexpr qint64 AdtgVisibleColumnsAt = 0x3B;
constexpr qint64 AdtgTotalColumnsAt = 0x3D;
constexpr qint64 AdtgTableCountAt = 0x41;
constexpr qint64 AdtgRowCountAt = 0x45;
constexpr qsizetype AdtgPrefixSize = 0x10E;

QByteArray adtgPrefix(quint16 columnCount)
{
    static const char* const hex =
        // header
        "01 07 54 47 21 00 00 00 00"
        // handler options
        "02 19 00 B692F23F04B2CF118D2300AA005FFE58 01 0000 0000 0000 0000"
        // result descriptor
        "03 67 00 D2AD63F602EBCF11B0E300AA003F000F 00 00 00"
        "0000 0000 0000 0000 0000 00000000"
        "0100 C13C8EB6EB6DD0118DF600AA005FFE58 0700"
        "0B000000 0400 01000000  13000000 0400 01000000"
        "0D000000 0000  0E000000 0000  0F000000 0000  10000000 0000  12000000 0000"
        // context
        "10 7C 00 0200 BE22B5C8F35CCE11ADE500AA0044773D 0400"
        "7F000000 0200 FFFF  86000000 0200 FFFF  22000000 0400 00000000  49000000 0400 00000000"
        "C13C8EB6EB6DD0118DF600AA005FFE58 0500"
        "04000000 0400 0F000000  05000000 0400 02000000  03000000 0400 0F000000"
        "07000000 0400 32000000  08000000 0400 03000000";
    QByteArray compact(hex);
    compact.replace(' ', QByteArray());
    QByteArray prefix = QByteArray::fromHex(compact);
    Q_ASSERT(prefix.size() == AdtgPrefixSize);
    qToLittleEndian(columnCount, prefix.data() + AdtgVisibleColumnsAt);
    qToLittleEndian(columnCount, prefix.data() + AdtgTotalColumnsAt);
    qToLittleEndian(quint16(0), prefix.data() + AdtgTableCountAt);
    return prefix;
}

QByteArray adtgColumnDescriptor(const TColumnFormat& f, quint16 ordinal)
{
    const QString& name = f.Column->Name;
    if (name.size() > 0x7FFF - 29)
        throw ESevantoError(QStringLiteral("Field name too long for the ADTG format"));
    QByteArray d;
    d.append('\x06');
    putU16(d, quint16(29 + 2 * name.size()));
    d.append("\x80\x01\x00", 3);
    putU16(d, ordinal);
    putU16(d, quint16(name.size()));
    putUtf16(d, name);
    putU16(d, f.DbType);
    putU32(d, f.MaxLength);
    putU32(d, f.Precision);
    putU32(d, quint32(f.Scale));
    putU32(d, f.Flags);
    putU16(d, 0x0000);
    putU16(d, 0xFFFF);
    return d;
}

void adtgValue(QByteArray& out, const TColumnFormat& f, qsizetype column, const TRowCell& cell, QByteArray& repaired)
{
    switch (f.Column->Kind) {
    case TExportColumn::Type::Integer:
        putU32(out, quint32(int32Of(cell)));
        break;
    case TExportColumn::Type::DateTime: {
        const TDatabaseDateTime moment = dateTimeOf(cell);
        putU16(out, quint16(moment.Date.year()));
        putU16(out, quint16(moment.Date.month()));
        putU16(out, quint16(moment.Date.day()));
        putU16(out, quint16(moment.Time.hour()));
        putU16(out, quint16(moment.Time.minute()));
        putU16(out, quint16(moment.Time.second()));
        putU32(out, quint32(moment.Nanoseconds));
        break;
    }
    case TExportColumn::Type::Char:
    case TExportColumn::Type::Text: {
        // A fixed-length column holds only values of exactly its length (widenFor): no count, no padding.
        const QString text = QString::fromUtf8(checkedText(f, column, cell, repaired));
        if (!(f.Flags & FlagFixed)) {
            if (quint64(f.MaxLength) * 2 <= 255)
                out.append(char(text.size() * 2));
            else
                putU32(out, quint32(text.size() * 2));
        }
        putUtf16(out, text);
        break;
    }
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------------------------

bool IExportRowSource::NextCells(QVector<TRowCell>& cells)
{
    if (!Next(m_values))
        return false;
    m_text.clear();
    QVector<qsizetype> ends(m_values.size());
    for (qsizetype i = 0; i < m_values.size(); ++i)
        ends[i] = AppendCellText(m_text, m_values[i]) ? m_text.size() : -1;
    cells.resize(m_values.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (ends[i] < 0) {
            cells[i] = {};
            continue;
        }
        cells[i] = {m_text.constData() + start, ends[i] - start};
        start = ends[i];
    }
    return true;
}

QString QuoteCSVField(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString AppendCSVField(const QString& line, const QString& value)
{
    if (line.isEmpty())
        return QuoteCSVField(value);
    return line + QLatin1Char(',') + QuoteCSVField(value);
}

namespace {

// The text of a CSV field in double quotes, inner double quotes doubled (as QuoteCSVField).
void appendCsvField(QByteArray& out, QByteArrayView utf8)
{
    out.append('"');
    qsizetype from = 0;
    for (qsizetype quote = utf8.indexOf('"'); quote >= 0; quote = utf8.indexOf('"', quote + 1)) {
        out.append(utf8.data() + from, quote + 1 - from);
        out.append('"');
        from = quote + 1;
    }
    out.append(utf8.data() + from, utf8.size() - from);
    out.append('"');
}

} // namespace

qint64 SaveToCSVFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    TExportFile file(fileName);
    file.write("\xEF\xBB\xBF", 3);
    QByteArray& out = file.buffer();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendCsvField(out, QByteArrayView(columns[i].Name.toUtf8()));
    }
    out.append("\r\n");

    // Date-times in the process's formats at the start of the export.
    const TDateTimeTextWriter dateTimeText;
    QByteArray repaired;
    QByteArray dateText;
    const qint64 written = walkRows(source, columns.size(), progress, [&](const QVector<TRowCell>& cells) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                out.append(',');
            const TRowCell& cell = cells[i];
            if (cell.IsNull()) {
                out.append("\"\"");
                continue;
            }
            if (columns[i].Kind == TExportColumn::Type::DateTime) {
                TDatabaseDateTime moment;
                // Text that is no date-time (possible in SQLite) is still the field's text: written as it is.
                if (ParseDatabaseDateTime(view(cell), moment)) {
                    dateText.resize(0);
                    dateTimeText.Append(dateText, moment.Date, moment.Time);
                    appendCsvField(out, dateText);
                    continue;
                }
            }
            appendCsvField(out, utf8Of(cell, repaired));
        }
        out.append("\r\n");
        file.spill();
    });
    file.commit();
    return written;
}

qint64 SaveToXMLFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    QVector<QByteArray> attributeNames;
    for (qsizetype i = 0; i < columns.size(); ++i)
        attributeNames.append(isSimpleIdentifier(columns[i].Name) ? columns[i].Name.toUtf8()
                                                                 : "c" + QByteArray::number(i));

    return writeWithLengths(source, formatsOf(columns), progress, [&](const QVector<TColumnFormat>& formats) {
        TExportFile file(fileName);
        QByteArray head = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
                          "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
                          "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
                          "\txmlns:z='#RowsetSchema'>\r\n"
                          "<s:Schema id='RowsetSchema'>\r\n"
                          "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n";
        for (qsizetype i = 0; i < formats.size(); ++i)
            head += xmlSchemaColumn(formats[i], int(i + 1), QString::fromUtf8(attributeNames[i]));
        head += "\t\t<s:extends type='rs:rowbase'/>\r\n"
                "\t</s:ElementType>\r\n"
                "</s:Schema>\r\n"
                "<rs:data>\r\n";
        file.write(head);

        QByteArray& out = file.buffer();
        QByteArray repaired;
        const qint64 written = walkRows(source, formats.size(), progress, [&](const QVector<TRowCell>& cells) {
            out.append("\t<z:row");
            for (qsizetype i = 0; i < formats.size(); ++i) {
                const TColumnFormat& f = formats[i];
                const TRowCell& cell = cells[i];
                if (cell.IsNull()) {
                    if (!f.MayHoldNull())
                        failMissingValue(*f.Column);
                    continue; // NULL: the attribute is left out
                }
                out.append(' ');
                out.append(attributeNames[i]);
                out.append("='");
                switch (f.Column->Kind) {
                case TExportColumn::Type::DateTime:
                    appendXmlDateTime(out, dateTimeOf(cell));
                    break;
                case TExportColumn::Type::Integer:
                    out.append(QByteArray::number(int32Of(cell)));
                    break;
                case TExportColumn::Type::Text:
                case TExportColumn::Type::Char: {
                    appendXmlEscaped(out, checkedText(f, i, cell, repaired));
                    break;
                }
                }
                out.append('\'');
            }
            out.append("/>\r\n");
            file.spill();
        });
        file.write(QByteArrayLiteral("</rs:data>\r\n</xml>"));
        file.commit();
        return written;
    });
}

qint64 SaveToADTGFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    if (columns.size() > 0xFFFF)
        throw ESevantoError(QStringLiteral("Too many fields for the ADTG format"));

    return writeWithLengths(source, formatsOf(columns), progress, [&](const QVector<TColumnFormat>& formats) {
        qsizetype nullableCount = 0;
        for (const TColumnFormat& f : formats)
            if (f.MayHoldNull())
                ++nullableCount;
        const qsizetype mapSize = (nullableCount + 7) / 8;

        TExportFile file(fileName);
        // The row count is not known while streaming: it is patched in at the end.
        file.write(adtgPrefix(quint16(formats.size())));
        for (qsizetype i = 0; i < formats.size(); ++i)
            file.write(adtgColumnDescriptor(formats[i], quint16(i + 1)));

        QByteArray repaired;
        const qint64 written = walkRows(source, formats.size(), progress, [&](const QVector<TRowCell>& cells) {
            QByteArray& out = file.buffer();
            out.append('\x07');
            const qsizetype mapAt = out.size();
            out.append(mapSize, '\xFF'); // all present; NULLs clear their bit below, unused bits stay 1
            qsizetype bit = 0;
            for (qsizetype i = 0; i < formats.size(); ++i) {
                const TColumnFormat& f = formats[i];
                const TRowCell& cell = cells[i];
                if (f.MayHoldNull()) {
                    if (cell.IsNull()) {
                        out[mapAt + bit / 8] = char(uchar(out[mapAt + bit / 8]) & ~(0x80u >> (bit % 8)));
                        ++bit;
                        continue;
                    }
                    ++bit;
                } else if (cell.IsNull()) {
                    failMissingValue(*f.Column);
                }
                adtgValue(out, f, i, cell, repaired);
            }
            file.spill();
        });
        file.write("\x0F", 1);
        if (written > qint64(std::numeric_limits<quint32>::max()))
            throw ESevantoError(QStringLiteral("Too many records for the ADTG format"));
        QByteArray count(4, '\0');
        qToLittleEndian(quint32(written), count.data());
        file.patch(AdtgRowCountAt, count);
        file.commit();
        return written;
    });
}

QString ReplaceExportExtension(const QString& fileName, int filterIndex)
{
    QString extension;
    switch (filterIndex) {
    case 1:
        extension = QStringLiteral(".csv");
        break;
    case 2:
        extension = QStringLiteral(".xml");
        break;
    case 3:
        extension = QStringLiteral(".dat");
        break;
    default:
        return fileName;
    }
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? fileName.left(dot) : fileName;
    return stem + extension;
}

TSearchFilter BuildSearchFilter(const QVector<TExportColumn>& columns, const QString& text, TSqlDialect dialect,
                                const std::function<QString(const QString&)>& quoteIdentifier,
                                const std::function<QString(const QString&)>& foldCase)
{
    const auto fold = [&](const QString& expression) {
        return foldCase ? foldCase(expression) : FoldCaseSql(dialect, expression);
    };
    TSearchFilter filter;
    if (text.trimmed().isEmpty())
        return filter;

    // The typed text is matched literally: the escape character itself and every wildcard of the engine's LIKE are
    // escaped. SQL Server's LIKE also knows [...] character sets.
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_') ||
            (dialect == TSqlDialect::SqlServer && ch == QLatin1Char('[')))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    const QString pattern = QLatin1Char('%') + escaped + QLatin1Char('%');

    QStringList clauses;
    for (const TExportColumn& column : columns) {
        if (column.Kind == TExportColumn::Type::DateTime)
            continue;
        const QString name = quoteIdentifier(column.Name);
        switch (dialect) {
        case TSqlDialect::SqlServer:
            // Case follows the column's collation, which is case-insensitive by default.
            clauses << QStringLiteral("CAST(%1 AS NVARCHAR(MAX)) LIKE ? ESCAPE '\\'").arg(name);
            break;
        case TSqlDialect::PostgreSQL:
            clauses << QStringLiteral("%1 LIKE %2 ESCAPE '\\'")
                           .arg(fold(QStringLiteral("CAST(%1 AS TEXT)").arg(name)),
                                fold(QStringLiteral("CAST(? AS TEXT)")));
            break;
        case TSqlDialect::SQLite:
            clauses << QStringLiteral("%1 LIKE %2 ESCAPE '\\'")
                           .arg(fold(QStringLiteral("CAST(%1 AS TEXT)").arg(name)), fold(QStringLiteral("?")));
            break;
        }
        filter.Values << pattern;
    }
    // A text typed while no column can be searched matches no row, rather than showing them all.
    filter.Condition = clauses.isEmpty() ? QStringLiteral("1 = 0") : clauses.join(QLatin1String(" OR "));
    return filter;
}

} // namespace Admin
