// The ADO XML and ADTG exports, checked against the bytes ADO itself writes for the same tables.
#include "ExportTestSupport.h"
#include "SevantoErrors.h"

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

using namespace Admin;

using Kind = TExportColumn::Type;
// Registers the column type with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry it through the data table of valuesThatDoNotFitAreRefused.
Q_DECLARE_METATYPE(TExportColumn)

namespace {

// An int and a nullable nvarchar(120) column built in memory, as ADO saves them.
TVectorRowSource inMemoryTable()
{
    // The three rows cover cases the writers must tell apart: an empty string, which the XML gives
    // as an empty attribute; a text that needs escaping; and a null, whose attribute the XML
    // leaves out.
    return TVectorRowSource(
        {exportColumn("ID", Kind::Integer, 0, false, false), exportColumn("VALUE_FIELD", Kind::Text, 120, true, false)},
        {{1, ""}, {3, "Joe's <xml> & data"}, {6, QVariant()}});
}

// Compared byte for byte, so the CRLF line ends, the tab indents, the single-quoted attributes,
// the hexadecimal references for the quote, angle brackets and ampersand, and the lack of a line
// end after the closing tag all matter.
const char AdoXmlOfInMemoryTable[] =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
    "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
    "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
    "\txmlns:z='#RowsetSchema'>\r\n"
    "<s:Schema id='RowsetSchema'>\r\n"
    "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
    "\t\t<s:AttributeType name='ID' rs:number='1' rs:write='true'>\r\n"
    "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='0' rs:fixedlength='true' rs:maybenull='false'/>\r\n"
    "\t\t</s:AttributeType>\r\n"
    "\t\t<s:AttributeType name='VALUE_FIELD' rs:number='2' rs:nullable='true' rs:write='true'>\r\n"
    "\t\t\t<s:datatype dt:type='string' dt:maxLength='120' rs:precision='0' rs:maybenull='false'/>\r\n"
    "\t\t</s:AttributeType>\r\n"
    "\t\t<s:extends type='rs:rowbase'/>\r\n"
    "\t</s:ElementType>\r\n"
    "</s:Schema>\r\n"
    "<rs:data>\r\n"
    "\t<z:row ID='1' VALUE_FIELD=''/>\r\n"
    "\t<z:row ID='3' VALUE_FIELD='Joe&#x27;s &#x3c;xml&#x3e; &#x26; data'/>\r\n"
    "\t<z:row ID='6'/>\r\n"
    "</rs:data>\r\n"
    "</xml>";

// The responses table as read from a database, with one column whose name is not an identifier.
TVectorRowSource responsesTable()
{
    // The column named "Policy Number" appears in the schema as 'c3', which matches its zero-based
    // position, and keeps its real name in rs:name. The second row gives its date-time as text and
    // holds two nulls. The accented text tests UTF-8 in the XML and UTF-16 in ADTG.
    return TVectorRowSource(
        {exportColumn("Date", Kind::DateTime, 0, false), exportColumn("UserID", Kind::Text, 50),
         exportColumn("Status", Kind::Char, 1, false), exportColumn("Policy Number", Kind::Integer),
         exportColumn("Notes", Kind::Text, 0)},
        {
            {QDateTime(QDate(2026, 12, 3), QTime(14, 5, 9, 250)), "o'brien \"x\"", "A", 7, QString("tab\there")},
            {QString("2026-01-02T08:00:00"), QVariant(), "D", QVariant(), QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        });
}

} // namespace

class ExportAdoTest : public QObject
{
    Q_OBJECT

private slots:
    void xmlOfInMemoryTableIsAdosOwn()
    {
        // The folder and everything in it are removed when the test returns.
        QTemporaryDir dir;
        const QString path = dir.filePath("t.xml");
        auto source = inMemoryTable();
        // The writer returns the number of rows it wrote, three here.
        QCOMPARE(SaveToXMLFile(source, path), qint64(3));
        QCOMPARE(readFileBytes(path), QByteArray(AdoXmlOfInMemoryTable));
    }

    // Checks only the schema block and the last row; how values are encoded is checked by decoding
    // in xmlRowsParseBack.
    void xmlSchemaOfDatabaseColumns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xml");
        auto source = responsesTable();
        SaveToXMLFile(source, path);
        const QByteArray bytes = readFileBytes(path);
        const QByteArray schema =
            "\t\t<s:AttributeType name='Date' rs:number='1' rs:writeunknown='true'>\r\n"
            "\t\t\t<s:datatype dt:type='dateTime' rs:dbtype='timestamp' dt:maxLength='16' rs:scale='3' "
            "rs:precision='23' rs:fixedlength='true' rs:maybenull='false'/>\r\n"
            "\t\t</s:AttributeType>\r\n"
            "\t\t<s:AttributeType name='UserID' rs:number='2' rs:nullable='true' rs:writeunknown='true'>\r\n"
            "\t\t\t<s:datatype dt:type='string' dt:maxLength='50'/>\r\n"
            "\t\t</s:AttributeType>\r\n"
            "\t\t<s:AttributeType name='Status' rs:number='3' rs:writeunknown='true'>\r\n"
            "\t\t\t<s:datatype dt:type='string' dt:maxLength='1' rs:fixedlength='true' rs:maybenull='false'/>\r\n"
            "\t\t</s:AttributeType>\r\n"
            "\t\t<s:AttributeType name='c3' rs:name='Policy Number' rs:number='4' rs:nullable='true' "
            "rs:writeunknown='true'>\r\n"
            "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true'/>\r\n"
            "\t\t</s:AttributeType>\r\n"
            "\t\t<s:AttributeType name='Notes' rs:number='5' rs:nullable='true' rs:writeunknown='true'>\r\n"
            "\t\t\t<s:datatype dt:type='string' dt:maxLength='1073741823' rs:long='true'/>\r\n"
            "\t\t</s:AttributeType>\r\n"
            "\t\t<s:extends type='rs:rowbase'/>\r\n";
        // On failure the whole file is printed as the message, so the attribute that differs can
        // be found.
        QVERIFY2(bytes.contains(schema), bytes.constData());
        // A null writes no attribute, so this row lacks UserID and c3. The date-time given as text
        // is written as given, and the accented text is written as raw UTF-8.
        QVERIFY(bytes.endsWith("\t<z:row Date='2026-01-02T08:00:00' Status='D' Notes='\xc3\xa9t\xc3\xa9'/>\r\n"
                               "</rs:data>\r\n</xml>"));
        // The file must not start with a UTF-8 byte-order mark.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    }

    // Reads the file with a real XML parser, so escaping is checked by decoding, not by byte
    // pattern: o'brien "x", with both kinds of quote, must come back unchanged.
    void xmlRowsParseBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xml");
        auto source = responsesTable();
        SaveToXMLFile(source, path);

        QXmlStreamReader xml(readFileBytes(path));
        QList<QXmlStreamAttributes> rows;
        QStringList schemaNames;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Rows are found by the namespace URI that the z prefix is bound to, not by the prefix
            // itself; schema columns are found by their local name.
            if (xml.namespaceUri() == u"#RowsetSchema" && xml.name() == u"row")
                rows << xml.attributes();
            else if (xml.name() == u"AttributeType")
                schemaNames << xml.attributes().value("name").toString();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(schemaNames, (QStringList{"Date", "UserID", "Status", "c3", "Notes"}));
        QCOMPARE(rows.size(), 2);
        // A QDateTime value is written with nine fractional digits, so 250 milliseconds become
        // .250000000.
        QCOMPARE(rows[0].value("Date"), u"2026-12-03T14:05:09.250000000");
        QCOMPARE(rows[0].value("UserID"), u"o'brien \"x\"");
        QCOMPARE(rows[0].value("Status"), u"A");
        QCOMPARE(rows[0].value("c3"), u"7");
        QVERIFY(!rows[1].hasAttribute("UserID")); // NULL: no attribute
        QVERIFY(!rows[1].hasAttribute("c3"));
        QCOMPARE(rows[1].value("Notes"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    }

    void xmlOfEmptyTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("e.xml");
        TVectorRowSource source({exportColumn("ID", Kind::Integer, 0, false)}, {});
        // An empty source returns zero and writes the full schema followed by an rs:data element
        // with no rows.
        QCOMPARE(SaveToXMLFile(source, path), qint64(0));
        QVERIFY(readFileBytes(path).endsWith("</s:Schema>\r\n<rs:data>\r\n</rs:data>\r\n</xml>"));
    }

    void adtgOfInMemoryTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.dat");
        auto source = inMemoryTable();
        QCOMPARE(SaveToADTGFile(source, path), qint64(3));
        const QByteArray b = readFileBytes(path);

        // The header is compared with a fixed pattern after withoutCounts masks the fields that
        // depend on the table; the lines below then check those fields one by one.
        QVERIFY(b.size() > 0x10E);
        QCOMPARE(withoutCounts(b.left(0x10E)), hex(AdtgPrefixHex));
        QCOMPARE(u16At(b, 0x3B), quint16(2)); // visible columns
        QCOMPARE(u16At(b, 0x3D), quint16(2)); // total columns
        QCOMPARE(u16At(b, 0x41), quint16(0)); // base tables
        QCOMPARE(u32At(b, 0x45), quint32(3)); // rows

        // After its two leading bytes, each row holds its values. An integer takes four
        // little-endian bytes (01000000 is 1). A short text takes one count byte, its UTF-16LE
        // length in bytes, followed by the text: 18 characters give 36, that is 0x24, and the
        // empty string gives 00. The null row has no text bytes at all.
        const QByteArray expected = descriptor(1, "ID", 0x0003, 4, 0, 0, 0x04 | 0x10) +
                                    descriptor(2, "VALUE_FIELD", 0x0082, 120, 0, 0, 0x04 | 0x20) +
                                    hex("07 FF 01000000 00") + hex("07 FF 03000000 24") +
                                    utf16le("Joe's <xml> & data") + hex("07 7F 06000000") + hex("0F");
        QCOMPARE(b.mid(0x10E).toHex(' '), expected.toHex(' '));
    }

    void adtgOfDatabaseColumns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.dat");
        auto source = responsesTable();
        SaveToADTGFile(source, path);
        const QByteArray b = readFileBytes(path);

        QCOMPARE(u16At(b, 0x3B), quint16(5));
        QCOMPARE(u32At(b, 0x45), quint32(2));
        // Worked counts: o'brien "x" has 11 characters, so its count byte is 22, 0x16. The long
        // text tab\there gives 10000000, 16 bytes for 8 characters. The accented text gives
        // 06000000, 6 bytes for 3 characters.
        const QByteArray expected =
            descriptor(1, "Date", 0x0087, 16, 23, 3, 0x08 | 0x10) +
            descriptor(2, "UserID", 0x0082, 50, 255, 0, 0x08 | 0x20 | 0x40) +
            descriptor(3, "Status", 0x0082, 1, 255, 0, 0x08 | 0x10) +
            descriptor(4, "Policy Number", 0x0003, 4, 10, 0, 0x08 | 0x10 | 0x20 | 0x40) +
            descriptor(5, "Notes", 0x0082, 1073741823, 255, 0, 0x08 | 0x20 | 0x40 | 0x80)
            // three nullable columns: UserID, Policy Number, Notes; the five unused bits are 1
            + hex("07 FF") + hex("EA07 0C00 0300 0E00 0500 0900 80B2E60E") // 2026-12-03 14:05:09.250
            + hex("16") + utf16le("o'brien \"x\"")                         // nvarchar(50): one count byte
            + utf16le("A")                                                 // nchar(1): two bytes, no count
            + hex("07000000") + hex("10000000") + utf16le("tab\there")     // long text: four count bytes
            + hex("07 3F")                                                 // UserID and Policy Number NULL
            + hex("EA07 0100 0200 0800 0000 0000 00000000") + utf16le("D") + hex("06000000") +
            utf16le(QString::fromUtf8("\xc3\xa9t\xc3\xa9")) + hex("0F");
        QCOMPARE(b.mid(0x10E).toHex(' '), expected.toHex(' '));
    }

    // Nine columns need more presence bits than one byte holds. The first and last columns are
    // null, so each of the two bytes records a null.
    void adtgPresenceMapOverTwoBytes()
    {
        QVector<TExportColumn> columns;
        for (int i = 1; i <= 9; ++i)
            columns << exportColumn(QStringLiteral("N%1").arg(i), Kind::Integer);
        QVector<QVariant> row;
        for (int i = 1; i <= 9; ++i)
            row << ((i == 1 || i == 9) ? QVariant() : QVariant(i));
        TVectorRowSource source(columns, {row});
        QTemporaryDir dir;
        const QString path = dir.filePath("n.dat");
        SaveToADTGFile(source, path);
        const QByteArray b = readFileBytes(path);
        // The row is found by counting back from the final 0F: one leading byte, two map bytes and
        // seven four-byte integers. The nulls take no room.
        const qsizetype rowAt = b.size() - 1 - (1 + 2 + 7 * 4);
        QCOMPARE(b.mid(rowAt, 3).toHex(' '), QByteArray("07 7f 7f"));
        // N1 is null, so the first value after the map is N2's value, 2.
        QCOMPARE(u32At(b, rowAt + 3), quint32(2));
        QCOMPARE(b.back(), '\x0F');
    }

    // A value longer than its column, met part-way, makes the writer measure the rest of the rows and start again:
    // every row read, in every pass, lets the window's events run, so a large table never freezes the window.
    void everyRowReadReportsProgressWhenAValueIsLongerThanItsColumn()
    {
        QTemporaryDir dir;
        // Called through a function pointer, the writers lose their default arguments, so every
        // call here passes the progress argument itself.
        for (auto writer : {SaveToXMLFile, SaveToADTGFile}) {
            QVector<QVector<QVariant>> rows;
            for (int i = 0; i < 50; ++i)
                rows.append({QVariant(i == 10 ? QStringLiteral("longer") : QStringLiteral("abc"))});
            TVectorRowSource source({exportColumn("T", Kind::Text, 3)}, rows);
            // The source may be read again from its start. The writer must then finish with all 50
            // rows, where the one-row source of valuesThatDoNotFitAreRefused, which allows no
            // rewind, makes it throw.
            source.allowRewind();
            int reported = 0;
            QCOMPARE(writer(source, dir.filePath("x"), [&](qint64) { ++reported; }), qint64(50));
            // One read of each pass (the one that met the longer value) ends it without a row written.
            QVERIFY2(reported >= source.RowsRead - 1, qPrintable(QStringLiteral("%1 progress reports for %2 rows read")
                                                                     .arg(reported)
                                                                     .arg(source.RowsRead)));
        }
    }

    // Each row pairs a column with a value it cannot hold: text too long for its size, an integer
    // too wide, or text that is no number or date-time.
    void valuesThatDoNotFitAreRefused_data()
    {
        QTest::addColumn<TExportColumn>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text longer than its column") << exportColumn("T", Kind::Text, 3) << QVariant("abcd");
        QTest::newRow("two characters in nchar(1)") << exportColumn("S", Kind::Char, 1) << QVariant("AD");
        QTest::newRow("integer beyond 32 bits") << exportColumn("I", Kind::Integer) << QVariant(qlonglong(1) << 40);
        QTest::newRow("integer column with text") << exportColumn("I", Kind::Integer) << QVariant("12a");
        QTest::newRow("date-time that is none") << exportColumn("D", Kind::DateTime) << QVariant("yesterday");
    }
    void valuesThatDoNotFitAreRefused()
    {
        QFETCH(TExportColumn, column);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        for (auto writer : {SaveToXMLFile, SaveToADTGFile}) {
            TVectorRowSource source({column}, {{value}});
            // Both writers must throw and leave no file. The folder is shared by both runs, so the
            // ADTG run also checks that the XML run left nothing behind.
            QVERIFY_THROWS_EXCEPTION(ESevantoError, writer(source, dir.filePath("x"), {}));
            QCOMPARE(filesIn(dir.path()), QStringList{});
        }
    }
};

// Runs the tests with a core application only, with no GUI, which the writers do not need.
QTEST_GUILESS_MAIN(ExportAdoTest)
#include "export_ado_test.moc"
