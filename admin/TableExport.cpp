#include "TableExport.h"

#include "DateFormat.h"
#include "SevantoErrors.h"

#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include <limits>

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Output: a temporary file beside the target, renamed over it only by commit(). Destroying an uncommitted file
// (an exception on the way) removes the temporary file and leaves the target as it was.

class TExportFile
{
public:
    explicit TExportFile(const QString& fileName) : m_fileName(fileName), m_file(fileName)
    {
        if (!m_file.open(QIODevice::WriteOnly))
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
        if (!m_file.seek(position) || m_file.write(bytes) != bytes.size() || !m_file.seek(end))
            failWrite();
    }

    void commit()
    {
        flush();
        if (!m_file.commit())
            failWrite();
    }

private:
    static constexpr qsizetype BufferLimit = 256 * 1024;

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_file.write(m_buffer) != m_buffer.size())
            failWrite();
        m_buffer.clear();
    }
    [[noreturn]] void failWrite()
    {
        throw EOSError(QStringLiteral("Unable to write to %1. %2")
                           .arg(QDir::toNativeSeparators(m_fileName), m_file.errorString()));
    }

    QString m_fileName;
    QSaveFile m_file;
    QByteArray m_buffer;
};

// Reads every row of the source, checks its width and reports progress after each one.
template <class WriteRow>
qint64 walkRows(IExportRowSource& source, qsizetype columnCount, const TExportProgress& progress, WriteRow&& writeRow)
{
    QVector<QVariant> row;
    qint64 written = 0;
    while (source.Next(row)) {
        if (row.size() != columnCount)
            throw ESevantoError(
                QStringLiteral("Export row has %1 values for %2 columns").arg(row.size()).arg(columnCount));
        writeRow(row);
        ++written;
        if (progress)
            progress(written);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------------------------
// Values

[[noreturn]] void failMissingValue(const TExportColumn& column)
{
    throw ESevantoError(QStringLiteral("Field '%1' must have a value").arg(column.Name));
}

QDateTime toDateTime(const QVariant& value)
{
    QDateTime moment;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        moment = value.toDateTime();
        break;
    case QMetaType::QDate:
        moment = value.toDate().startOfDay();
        break;
    default: {
        // Engines without a date-time type (SQLite) hand back ISO 8601 text, with "T" or a blank.
        QString text = value.toString().trimmed();
        if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
            text[10] = QLatin1Char('T');
        moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!moment.isValid())
            moment = QDateTime::fromString(text, Qt::ISODate);
        break;
    }
    }
    if (!moment.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
    if (moment.timeSpec() != Qt::LocalTime)
        moment = moment.toLocalTime();
    return moment;
}

qint32 toInt32(const QVariant& value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
    return static_cast<qint32>(number);
}

bool isIntegral(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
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

// The text of a Text or Char value, checked against the declared length (a longer value would make the file lie
// about its own layout), fixed-length text padded with blanks.
QString textOf(const TColumnFormat& f, const QVariant& value)
{
    QString text = value.toString();
    if (quint32(text.size()) > f.MaxLength)
        throw ESevantoError(
            QStringLiteral("Value of field '%1' is longer than %2 characters").arg(f.Column->Name).arg(f.MaxLength));
    if (f.Flags & FlagFixed)
        text = text.leftJustified(qsizetype(f.MaxLength), QLatin1Char(' '));
    return text;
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

void appendXmlEscaped(QString& out, const QString& text)
{
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'\'':
            out += QLatin1String("&#x27;");
            break;
        case u'"':
            out += QLatin1String("&#x22;");
            break;
        case u'<':
            out += QLatin1String("&#x3c;");
            break;
        case u'>':
            out += QLatin1String("&#x3e;");
            break;
        case u'&':
            out += QLatin1String("&#x26;");
            break;
        default:
            out += ch;
        }
    }
}

QString xmlDateTime(const QDateTime& moment)
{
    QString text = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = moment.time().msec();
    if (ms != 0)
        text += QStringLiteral(".%1").arg(qint64(ms) * 1000000, 9, 10, QLatin1Char('0'));
    return text;
}

QString xmlSchemaColumn(const TColumnFormat& f, int number, const QString& attributeName)
{
    const TExportColumn& c = *f.Column;
    QString s = QStringLiteral("\t\t<s:AttributeType name='");
    appendXmlEscaped(s, attributeName);
    s += QLatin1Char('\'');
    if (attributeName != c.Name) {
        s += QLatin1String(" rs:name='");
        appendXmlEscaped(s, c.Name);
        s += QLatin1Char('\'');
    }
    s += QStringLiteral(" rs:number='%1'").arg(number);
    if (f.Flags & FlagNullable)
        s += QLatin1String(" rs:nullable='true'");
    s += (f.Flags & FlagWriteUnknown) ? QLatin1String(" rs:writeunknown='true'") : QLatin1String(" rs:write='true'");
    s += QLatin1String(">\r\n\t\t\t<s:datatype dt:type='");
    switch (c.Kind) {
    case TExportColumn::Type::DateTime:
        s += QLatin1String("dateTime' rs:dbtype='timestamp");
        break;
    case TExportColumn::Type::Integer:
        s += QLatin1String("int");
        break;
    case TExportColumn::Type::Text:
    case TExportColumn::Type::Char:
        s += QLatin1String("string");
        break;
    }
    s += QStringLiteral("' dt:maxLength='%1'").arg(f.MaxLength);
    if (f.Scale != 0)
        s += QStringLiteral(" rs:scale='%1'").arg(f.Scale);
    if (f.Precision != NotApplicable)
        s += QStringLiteral(" rs:precision='%1'").arg(f.Precision);
    if (f.Flags & FlagFixed)
        s += QLatin1String(" rs:fixedlength='true'");
    if (f.Flags & FlagLong)
        s += QLatin1String(" rs:long='true'");
    if (!(f.Flags & FlagMayBeNull))
        s += QLatin1String(" rs:maybenull='false'");
    s += QLatin1String("/>\r\n\t\t</s:AttributeType>\r\n");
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

void adtgValue(QByteArray& out, const TColumnFormat& f, const QVariant& value)
{
    switch (f.Column->Kind) {
    case TExportColumn::Type::Integer:
        putU32(out, quint32(toInt32(value)));
        break;
    case TExportColumn::Type::DateTime: {
        const QDateTime moment = toDateTime(value);
        const QDate date = moment.date();
        const QTime time = moment.time();
        putU16(out, quint16(date.year()));
        putU16(out, quint16(date.month()));
        putU16(out, quint16(date.day()));
        putU16(out, quint16(time.hour()));
        putU16(out, quint16(time.minute()));
        putU16(out, quint16(time.second()));
        putU32(out, quint32(time.msec()) * 1000000u);
        break;
    }
    case TExportColumn::Type::Char:
        putUtf16(out, textOf(f, value));
        break;
    case TExportColumn::Type::Text: {
        const QString text = textOf(f, value);
        const quint64 bytes = quint64(text.size()) * 2;
        if (quint64(f.MaxLength) * 2 <= 255)
            out.append(char(bytes));
        else
            putU32(out, quint32(bytes));
        putUtf16(out, text);
        break;
    }
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------------------------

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

qint64 SaveToCSVFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    TExportFile file(fileName);
    file.write("\xEF\xBB\xBF", 3);

    QString line;
    auto appendField = [&line](bool first, const QString& value) {
        // The same text AppendCSVField gives, built in place.
        if (!first)
            line += QLatin1Char(',');
        line += QLatin1Char('"');
        if (value.contains(QLatin1Char('"'))) {
            QString doubled = value;
            doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
            line += doubled;
        } else {
            line += value;
        }
        line += QLatin1Char('"');
    };
    auto endLine = [&line, &file] {
        line += QLatin1String("\r\n");
        file.buffer().append(line.toUtf8());
        file.spill();
        line.resize(0); // keeps the capacity for the next line
    };

    for (qsizetype i = 0; i < columns.size(); ++i)
        appendField(i == 0, columns[i].Name);
    endLine();

    const qint64 written = walkRows(source, columns.size(), progress, [&](const QVector<QVariant>& row) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QVariant& value = row[i];
            QString text;
            if (!value.isNull()) {
                switch (columns[i].Kind) {
                case TExportColumn::Type::DateTime:
                    // Text that is no date-time (possible in SQLite) is still the field's text: written as it is.
                    try {
                        text = DateTimeToStr(toDateTime(value));
                    } catch (const EConvertError&) {
                        text = value.toString();
                    }
                    break;
                case TExportColumn::Type::Integer:
                    text = isIntegral(value) ? QString::number(value.toLongLong()) : value.toString();
                    break;
                case TExportColumn::Type::Text:
                case TExportColumn::Type::Char:
                    text = value.toString();
                    break;
                }
            }
            appendField(i == 0, text);
        }
        endLine();
    });
    file.commit();
    return written;
}

qint64 SaveToXMLFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    QVector<TColumnFormat> formats;
    QStringList attributeNames;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        formats.append(formatOf(columns[i]));
        attributeNames.append(isSimpleIdentifier(columns[i].Name) ? columns[i].Name : QStringLiteral("c%1").arg(i));
    }

    TExportFile file(fileName);
    QString head = QStringLiteral("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
                                  "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
                                  "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
                                  "\txmlns:z='#RowsetSchema'>\r\n"
                                  "<s:Schema id='RowsetSchema'>\r\n"
                                  "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n");
    for (qsizetype i = 0; i < formats.size(); ++i)
        head += xmlSchemaColumn(formats[i], int(i + 1), attributeNames[i]);
    head += QStringLiteral("\t\t<s:extends type='rs:rowbase'/>\r\n"
                           "\t</s:ElementType>\r\n"
                           "</s:Schema>\r\n"
                           "<rs:data>\r\n");
    file.write(head.toUtf8());

    QString line;
    const qint64 written = walkRows(source, columns.size(), progress, [&](const QVector<QVariant>& row) {
        line.resize(0);
        line += QLatin1String("\t<z:row");
        for (qsizetype i = 0; i < formats.size(); ++i) {
            const TColumnFormat& f = formats[i];
            const QVariant& value = row[i];
            if (value.isNull()) {
                if (!f.MayHoldNull())
                    failMissingValue(*f.Column);
                continue; // NULL: the attribute is left out
            }
            line += QLatin1Char(' ');
            line += attributeNames[i];
            line += QLatin1String("='");
            switch (f.Column->Kind) {
            case TExportColumn::Type::DateTime:
                line += xmlDateTime(toDateTime(value));
                break;
            case TExportColumn::Type::Integer:
                line += QString::number(toInt32(value));
                break;
            case TExportColumn::Type::Text:
            case TExportColumn::Type::Char:
                appendXmlEscaped(line, textOf(f, value));
                break;
            }
            line += QLatin1Char('\'');
        }
        line += QLatin1String("/>\r\n");
        file.buffer().append(line.toUtf8());
        file.spill();
    });
    file.write(QByteArrayLiteral("</rs:data>\r\n</xml>"));
    file.commit();
    return written;
}

qint64 SaveToADTGFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress)
{
    const QVector<TExportColumn> columns = source.Columns();
    if (columns.size() > 0xFFFF)
        throw ESevantoError(QStringLiteral("Too many fields for the ADTG format"));
    QVector<TColumnFormat> formats;
    qsizetype nullableCount = 0;
    for (const TExportColumn& c : columns) {
        formats.append(formatOf(c));
        if (formats.back().MayHoldNull())
            ++nullableCount;
    }
    const qsizetype mapSize = (nullableCount + 7) / 8;

    TExportFile file(fileName);
    // The row count is not known while streaming: it is patched in at the end.
    file.write(adtgPrefix(quint16(columns.size())));
    for (qsizetype i = 0; i < formats.size(); ++i)
        file.write(adtgColumnDescriptor(formats[i], quint16(i + 1)));

    const qint64 written = walkRows(source, columns.size(), progress, [&](const QVector<QVariant>& row) {
        QByteArray& out = file.buffer();
        out.append('\x07');
        const qsizetype mapAt = out.size();
        out.append(mapSize, '\xFF'); // all present; NULLs clear their bit below, unused bits stay 1
        qsizetype bit = 0;
        for (qsizetype i = 0; i < formats.size(); ++i) {
            const TColumnFormat& f = formats[i];
            const QVariant& value = row[i];
            if (f.MayHoldNull()) {
                if (value.isNull()) {
                    out[mapAt + bit / 8] = char(uchar(out[mapAt + bit / 8]) & ~(0x80u >> (bit % 8)));
                    ++bit;
                    continue;
                }
                ++bit;
            } else if (value.isNull()) {
                failMissingValue(*f.Column);
            }
            adtgValue(out, f, value);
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
