// "Export to File" on the "Policy Tables" page: the save dialog, the extension of the chosen format, the rows under
// the search, the closing message, and an export that loses its table half way.
#include "DateFormat.h"
#include "ExportTestSupport.h"
#include "FakeConsoleFrame.h"
#include "TableModel.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Admin;

namespace {

// One character outside the BMP, so its QString size is 2: it shows wherever the files count
// UTF-16 units rather than characters.
const QString Grin = QStringLiteral("\U0001F600");
// Mixes double quotes with letters beyond ASCII and the Grin. The expected files show the quotes
// doubled in CSV and written as &#x22; in the single-quoted XML attributes, while the rest passes
// unchanged.
const QString Zoe = QStringLiteral("Zo\u00EB \"Q\" \u00DCn\u00EFc\u00F8d\u00E9 ") + Grin;
// A QString-typed QVariant with no value, unlike an empty QString. The expected files treat it as
// NULL: CSV writes "", XML leaves the attribute out, and ADTG writes no value for it.
const QVariant NullText = QVariant(QMetaType::fromType<QString>());

// The rows of the responses table, newest first as the grid shows them: quotes, a NULL in each nullable column,
// text beyond ASCII and beyond the BMP, a control character, an empty text and two identical rows.
struct TResponse
{
    // One field per column of the responses table, in the same order as the INSERT in
    // wholeFileFromTheEngine.
    QDateTime Date;
    QVariant UserID, UserName, PolicyNumber, Status;
};
// The dates fall from row to row, so this order is also the grid's order and the order every
// expected file lists. The two "twin" rows are identical so that duplicates are shown to be
// exported both times.
const TResponse VariedResponses[] = {
    {QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)), QStringLiteral("o'brien"), Zoe, QStringLiteral("P-1"),
     QStringLiteral("A")},
    {QDateTime(QDate(2025, 3, 4), QTime(0, 0)), QStringLiteral("ctl"), QStringLiteral("a\u0001b\tc"), NullText,
     QStringLiteral("D")},
    {QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), QStringLiteral("twin"), QStringLiteral("Twin"),
     QStringLiteral("P-2"), QStringLiteral("A")},
    {QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), QStringLiteral("twin"), QStringLiteral("Twin"),
     QStringLiteral("P-2"), QStringLiteral("A")},
    {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), QStringLiteral(""), QStringLiteral(""),
     QStringLiteral("P,3"), NullText},
};

// What a standard XML reader (Python's) makes of a file: the rows' attributes, or the reader's error.
QJsonValue readXmlWithPython(const QString& path)
{
    // Needs python3 on the PATH; ElementTree stands in for any reader that expects well-formed
    // XML.
    QProcess python;
    // The path goes in as argv[1]. The rows are the elements in the '#RowsetSchema' namespace,
    // which the file binds to the z: prefix.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json, sys, xml.etree.ElementTree as ET\n"
                                                       "root = ET.parse(sys.argv[1]).getroot()\n"
                                                       "rows = root.iter('{#RowsetSchema}row')\n"
                                                       "print(json.dumps([r.attrib for r in rows]))\n"),
                  path});
    // On a timeout or a failing exit, the reader's error text comes back as a string. The caller's
    // isArray check then fails and QVERIFY2 prints that text.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    // On success, one JSON object per row in document order; an omitted (NULL) attribute is simply
    // a missing key.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

// Builds its own directory, frame, database and page in each init instead of using the shared page
// fixture.
class TablesExportTest : public QObject
{
    Q_OBJECT

private:
    // A fresh temporary directory for each test function, so files left by one data row never meet
    // the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TTablesTestDatabase> m_db;
    // The page is built on the frame by reference, so cleanup resets it before the frame.
    std::unique_ptr<TTablesPage> m_page;

    QPushButton* exportButton() { return m_page->findChild<QPushButton*>(QStringLiteral("SaveToFileBitBtn")); }
    // Returns false with why filled when the engine can't be created, so callers can skip. The
    // rows are added before connecting so that the grid reads them all; the default of 3 gives U1
    // to U3.
    bool openOrSkip(const QString& engine, QString& why, int rows = 3)
    {
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(rows);
        return m_page->ConnectToSQLServer();
    }
    // Keeps only Information messages, so the closing "N records exported to" text can be compared
    // without errors mixed in.
    QStringList infoTexts() const
    {
        QStringList texts;
        for (const auto& message : m_frame->DialogsRecord.Messages)
            if (message.kind == IDialogs::Kind::Information)
                texts << message.text;
        return texts;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_frame = std::make_unique<TFakeConsoleFrame>();
        m_page = std::make_unique<TTablesPage>(*m_frame);
    }
    // Page first, then database, then frame, the reverse of the order they depend on each other.
    // The final check catches an export that set a wait cursor and never restored it.
    void cleanup()
    {
        m_page.reset();
        m_db.reset();
        m_frame.reset();
        QVERIFY(!QApplication::overrideCursor());
    }

    // Rows written by the engines themselves, read back through the console's export: the whole file, dates
    // included, in each format, and the XML read by a standard reader.
    void wholeFileFromTheEngine_data()
    {
        // Each engine with each filter index; the filter string checked in
        // exportWritesTheChosenFormat gives 1 as CSV, 2 as XML and 3 as ADTG.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("filterIndex");
        for (const QString& engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            QTest::addRow("%s csv", qPrintable(engine)) << engine << 1;
            QTest::addRow("%s xml", qPrintable(engine)) << engine << 2;
            QTest::addRow("%s adtg", qPrintable(engine)) << engine << 3;
        }
    }
    void wholeFileFromTheEngine()
    {
        QFETCH(QString, engine);
        QFETCH(int, filterIndex);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        // Create returns null when the engine isn't available here, and the row is then skipped
        // with its reason.
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        // Rows are written with plain SQL, not through the console, so the NULLs, the control
        // character and the empty texts reach the table exactly as given. Dates go through
        // DateValue in the engine's own form.
        for (const TResponse& r : VariedResponses)
            m_db->Exec(QStringLiteral("INSERT INTO \"%1\" (\"Date\", \"UserID\", \"UserName\", \"PolicyNumber\", "
                                      "\"Status\") VALUES (?, ?, ?, ?, ?)")
                           .arg(m_db->ResponsesTable),
                       {m_db->DateValue(r.Date), r.UserID, r.UserName, r.PolicyNumber, r.Status});
        // Connected only after the inserts so that the grid holds all five rows.
        QVERIFY(m_page->ConnectToSQLServer());
        // The C locale with the database date format makes the CSV date text fixed, e.g. "3/4/2025
        // 05:06:07", with a midnight value written as the date alone. The locale formats are
        // restored right after the click.
        QLocale::setDefault(QLocale::c());
        ApplyDatabaseDateFormat();
        // Given without an extension; ReplaceExportExtension gives the name the export actually
        // writes.
        const QString path = m_dir->filePath(QStringLiteral("varied"));
        m_frame->DialogsRecord.SaveAnswer = path;
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        exportButton()->click();
        ResetDateFormatsToLocale();
        const QString written = ReplaceExportExtension(path, filterIndex);
        // Five records: the twin rows are counted twice.
        QCOMPARE(infoTexts(), QStringList{QStringLiteral("5 records exported to ") + written});
        const QByteArray bytes = readFileBytes(written);

        if (filterIndex == 1) {
            // A UTF-8 BOM, then every field in double quotes with inner quotes doubled and CR LF
            // after each line. The control character and the tab are written raw, the comma of
            // "P,3" stays inside its quotes, and NULL and empty text both appear as "".
            const QByteArray expected = "\xEF\xBB\xBF\"Date\",\"UserID\",\"UserName\",\"PolicyNumber\",\"Status\"\r\n"
                                        "\"3/4/2025 05:06:07\",\"o'brien\",\"" +
                                        QString(Zoe).replace(QStringLiteral("\""), QStringLiteral("\"\"")).toUtf8() +
                                        "\",\"P-1\",\"A\"\r\n"
                                        "\"3/4/2025\",\"ctl\",\"a\x01" "b\tc\",\"\",\"D\"\r\n"
                                        "\"1/2/2025 03:04:05\",\"twin\",\"Twin\",\"P-2\",\"A\"\r\n"
                                        "\"1/2/2025 03:04:05\",\"twin\",\"Twin\",\"P-2\",\"A\"\r\n"
                                        "\"12/31/2024 23:59:59\",\"\",\"\",\"P,3\",\"\"\r\n";
            QCOMPARE(bytes, expected);
        } else if (filterIndex == 2) {
            // The apostrophe is written as &#x27; because the attributes are single-quoted. The
            // control character becomes EF BF BD, the UTF-8 of U+FFFD. NULL attributes are left
            // out, empty texts stay as '', and dates are ISO with T and no fraction.
            const QByteArray expected =
                "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
                "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
                "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
                "\txmlns:z='#RowsetSchema'>\r\n"
                "<s:Schema id='RowsetSchema'>\r\n"
                "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
                "\t\t<s:AttributeType name='Date' rs:number='1' rs:writeunknown='true'>\r\n"
                "\t\t\t<s:datatype dt:type='dateTime' rs:dbtype='timestamp' dt:maxLength='16' rs:scale='3' "
                "rs:precision='23' rs:fixedlength='true' rs:maybenull='false'/>\r\n"
                "\t\t</s:AttributeType>\r\n"
                "\t\t<s:AttributeType name='UserID' rs:number='2' rs:nullable='true' rs:writeunknown='true'>\r\n"
                "\t\t\t<s:datatype dt:type='string' dt:maxLength='20'/>\r\n"
                "\t\t</s:AttributeType>\r\n"
                "\t\t<s:AttributeType name='UserName' rs:number='3' rs:nullable='true' rs:writeunknown='true'>\r\n"
                "\t\t\t<s:datatype dt:type='string' dt:maxLength='50'/>\r\n"
                "\t\t</s:AttributeType>\r\n"
                "\t\t<s:AttributeType name='PolicyNumber' rs:number='4' rs:nullable='true' "
                "rs:writeunknown='true'>\r\n"
                "\t\t\t<s:datatype dt:type='string' dt:maxLength='30'/>\r\n"
                "\t\t</s:AttributeType>\r\n"
                "\t\t<s:AttributeType name='Status' rs:number='5' rs:nullable='true' rs:writeunknown='true'>\r\n"
                "\t\t\t<s:datatype dt:type='string' dt:maxLength='1' rs:fixedlength='true'/>\r\n"
                "\t\t</s:AttributeType>\r\n"
                "\t\t<s:extends type='rs:rowbase'/>\r\n"
                "\t</s:ElementType>\r\n"
                "</s:Schema>\r\n"
                "<rs:data>\r\n"
                "\t<z:row Date='2025-03-04T05:06:07' UserID='o&#x27;brien' UserName='" +
                QString(Zoe).replace(QStringLiteral("\""), QStringLiteral("&#x22;")).toUtf8() +
                "' PolicyNumber='P-1' Status='A'/>\r\n"
                "\t<z:row Date='2025-03-04T00:00:00' UserID='ctl' UserName='a\xEF\xBF\xBD" "b\tc' Status='D'/>\r\n"
                "\t<z:row Date='2025-01-02T03:04:05' UserID='twin' UserName='Twin' PolicyNumber='P-2' Status='A'/>\r\n"
                "\t<z:row Date='2025-01-02T03:04:05' UserID='twin' UserName='Twin' PolicyNumber='P-2' Status='A'/>\r\n"
                "\t<z:row Date='2024-12-31T23:59:59' UserID='' UserName='' PolicyNumber='P,3'/>\r\n"
                "</rs:data>\r\n"
                "</xml>";
            QCOMPARE(bytes, expected);
            // Parsing with Python proves the file is well-formed. Reading Zoe back whole shows
            // that the escapes and the surrogate pair survive.
            const QJsonValue rows = readXmlWithPython(written);
            QVERIFY2(rows.isArray(), qPrintable(rows.toString()));
            QCOMPARE(rows.toArray().size(), 5);
            const QJsonObject first = rows.toArray().at(0).toObject();
            QCOMPARE(first.value(QStringLiteral("UserName")).toString(), Zoe);
            // The control character XML cannot carry stands as U+FFFD; attribute values read tab as a blank.
            QCOMPARE(rows.toArray().at(1).toObject().value(QStringLiteral("UserName")).toString(),
                     QStringLiteral("a\uFFFDb c"));
        } else {
            // The fixed first 0x10E bytes are compared after withoutCounts. The 16-bit value at
            // 0x3B and the 32-bit value at 0x45 are checked on their own, both 5 here.
            QCOMPARE(withoutCounts(bytes.left(0x10E)), hex(AdtgPrefixHex));
            QCOMPARE(u16At(bytes, 0x3B), quint16(5));
            QCOMPARE(u32At(bytes, 0x45), quint32(5));
            // Six little-endian 16-bit fields, year to second, then four zero bytes: 6 × 2 + 4 =
            // 16, the length the Date descriptor declares. For example, 2025 is 0x07E9 and becomes
            // E9 07.
            auto date = [](int y, int mo, int d, int h, int mi, int s) {
                QByteArray b;
                for (int v : {y, mo, d, h, mi, s})
                    b.append(char(v & 0xFF)).append(char(v >> 8));
                return b + QByteArray(4, '\0');
            };
            // One length byte counting UTF-16 bytes, then the UTF-16LE text. "o'brien" has 7 units
            // and gives 0x0E; Zoe has 16 BMP units plus 2 for the Grin, giving 36 (0x24).
            auto text = [](const QString& t) { return QByteArray(1, char(t.size() * 2)) + utf16le(t); };
            // Five column descriptors, then each row's two leading bytes and its values. A NULL
            // value is left out entirely: the "ctl" row has no PolicyNumber text and the last row
            // has no Status. Status is written as UTF-16 with no length byte.
            const QByteArray expected =
                descriptor(1, "Date", 0x0087, 16, 23, 3, 0x08 | 0x10) +
                descriptor(2, "UserID", 0x0082, 20, 255, 0, 0x08 | 0x20 | 0x40) +
                descriptor(3, "UserName", 0x0082, 50, 255, 0, 0x08 | 0x20 | 0x40) +
                descriptor(4, "PolicyNumber", 0x0082, 30, 255, 0, 0x08 | 0x20 | 0x40) +
                descriptor(5, "Status", 0x0082, 1, 255, 0, 0x08 | 0x10 | 0x20 | 0x40)
                // four nullable columns, the four unused bits 1
                + hex("07 FF") + date(2025, 3, 4, 5, 6, 7) + text("o'brien") + text(Zoe) + text("P-1") +
                utf16le("A") + hex("07 DF") + date(2025, 3, 4, 0, 0, 0) + text("ctl") +
                text(QStringLiteral("a\u0001b\tc")) + utf16le("D") + hex("07 FF") + date(2025, 1, 2, 3, 4, 5) +
                text("twin") + text("Twin") + text("P-2") + utf16le("A") + hex("07 FF") +
                date(2025, 1, 2, 3, 4, 5) + text("twin") + text("Twin") + text("P-2") + utf16le("A") +
                hex("07 EF") + date(2024, 12, 31, 23, 59, 59) + text("") + text("") + text("P,3") + hex("0F");
            // Compared as spaced hex so that a failure shows where the bytes part.
            QCOMPARE(bytes.mid(0x10E).toHex(' '), expected.toHex(' '));
        }
    }

    // Values longer than their columns declare, as other programs leave them: SQLite holds to no length, and
    // PostgreSQL counts characters where the files count UTF-16 units. The XML and ADTG files declare the columns
    // as long as their longest values and keep every value whole; a one-character column so widened is declared
    // variable-length, so that every other value reads as stored (a reader's Status = 'A' still finds its rows).
    void longerValuesWidenTheirColumnsInTheFile_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("status");
        // 36 characters: too long for the 20 that UserID declares, which SQLite still stores.
        const QString sqliteId = QStringLiteral("0123456789abcdef0123456789abcdef0123"); // 36 characters
        QString pgId;
        for (int i = 0; i < 20; ++i)
            pgId += Grin; // 20 characters, 40 UTF-16 units
        QTest::newRow("sqlite xml") << "sqlite" << 2 << sqliteId << "AB";
        QTest::newRow("sqlite adtg") << "sqlite" << 3 << sqliteId << "AB";
        QTest::newRow("postgresql xml") << "postgresql" << 2 << pgId << Grin;
        QTest::newRow("postgresql adtg") << "postgresql" << 3 << pgId << Grin;
    }
    void longerValuesWidenTheirColumnsInTheFile()
    {
        QFETCH(QString, engine);
        QFETCH(int, filterIndex);
        QFETCH(QString, userId);
        QFETCH(QString, status);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(2);
        m_db->AddResponse(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), userId, QStringLiteral("Long"),
                          QStringLiteral("P-1"), status);
        QVERIFY(m_page->ConnectToSQLServer());
        const QString path = m_dir->filePath(QStringLiteral("long"));
        m_frame->DialogsRecord.SaveAnswer = path;
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        exportButton()->click();
        const QString written = ReplaceExportExtension(path, filterIndex);
        QCOMPARE(infoTexts(), QStringList{QStringLiteral("3 records exported to ") + written});
        const QByteArray bytes = readFileBytes(written);
        // QString::size counts UTF-16 units, so the PostgreSQL rows expect 40 and 2, and SQLite 36
        // and 2.
        const int idLength = int(userId.size());
        const int statusLength = int(status.size());
        if (filterIndex == 2) {
            QVERIFY(bytes.contains("<s:AttributeType name='UserID' rs:number='2' rs:nullable='true' "
                                   "rs:writeunknown='true'>\r\n\t\t\t<s:datatype dt:type='string' dt:maxLength='" +
                                   QByteArray::number(idLength) + "'/>"));
            // The text ends at "'/>" right after maxLength: the widened Status loses the
            // rs:fixedlength='true' it carries in the whole-file XML.
            QVERIFY(bytes.contains("<s:AttributeType name='Status' rs:number='5' rs:nullable='true' "
                                   "rs:writeunknown='true'>\r\n\t\t\t<s:datatype dt:type='string' dt:maxLength='" +
                                   QByteArray::number(statusLength) + "'/>"));
            const QJsonValue rows = readXmlWithPython(written);
            QVERIFY2(rows.isArray(), qPrintable(rows.toString()));
            const QJsonArray array = rows.toArray();
            QCOMPARE(array.size(), 3);
            QCOMPARE(array.at(0).toObject().value(QStringLiteral("UserID")).toString(), userId);
            QCOMPARE(array.at(0).toObject().value(QStringLiteral("Status")).toString(), status);
            // The rows whose Status is still "A" read back as "A", with no padding to the widened
            // length.
            QCOMPARE(array.at(1).toObject().value(QStringLiteral("Status")).toString(), QStringLiteral("A"));
            QCOMPARE(array.at(2).toObject().value(QStringLiteral("Status")).toString(), QStringLiteral("A"));
        } else {
            QVERIFY(bytes.contains(descriptor(2, "UserID", 0x0082, quint32(idLength), 255, 0, 0x08 | 0x20 | 0x40)));
            // Status now carries the same flags as UserID: the 0x10 bit of its fixed-width
            // descriptor in wholeFileFromTheEngine is gone.
            QVERIFY(bytes.contains(descriptor(5, "Status", 0x0082, quint32(statusLength), 255, 0, 0x08 | 0x20 | 0x40)));
            QVERIFY(bytes.contains(utf16le(userId)));
            // The last value of the other rows: "A" alone, with its byte count, as a variable-length text is written.
            QVERIFY(bytes.contains(hex("06") + utf16le("P-1") + hex("02") + utf16le("A") + hex("07")));
            QVERIFY(bytes.endsWith(hex("06") + utf16le("P-1") + hex("02") + utf16le("A") + hex("0F")));
            // The value at 0x45 follows the row count: 3 here, 5 in the whole-file test.
            QCOMPARE(u32At(bytes, 0x45), quint32(3));
        }
    }

    void exportWritesTheChosenFormat_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("extension");
        for (const QString& engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            QTest::addRow("%s csv", qPrintable(engine)) << engine << 1 << ".csv";
            QTest::addRow("%s xml", qPrintable(engine)) << engine << 2 << ".xml";
            QTest::addRow("%s adtg", qPrintable(engine)) << engine << 3 << ".dat";
        }
    }
    void exportWritesTheChosenFormat()
    {
        QFETCH(QString, engine);
        QFETCH(int, filterIndex);
        QFETCH(QString, extension);
        QString why;
        if (!openOrSkip(engine, why))
            QSKIP(qPrintable(why));
        // The typed name ends in .txt, yet the file must be written under the chosen format's
        // extension. A stale file under that name is seeded to prove it is replaced, not appended
        // to.
        const QString typed = m_dir->filePath(QStringLiteral("out.txt"));
        const QString written = m_dir->filePath(QStringLiteral("out") + extension);
        QFile old(written);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents that must go");
        old.close();

        m_frame->DialogsRecord.SaveAnswer = typed;
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        exportButton()->click();

        // One dialog call, with the filter string whose order fixes the indices 1 to 3.
        QCOMPARE(m_frame->DialogsRecord.SaveCalls, 1);
        QCOMPARE(m_frame->DialogsRecord.LastSaveFilter,
                 QStringLiteral("CSV File (*.csv);;XML File (*.xml);;ADTG (Advanced Data Tablegram) (*.dat)"));
        QCOMPARE(infoTexts(), QStringList{QStringLiteral("3 records exported to ") + written});
        QVERIFY(!QFile::exists(typed));
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("old contents"));
        // Text as UTF-8 (CSV, XML) or UTF-16 (ADTG).
        QVERIFY(bytes.contains("U3") || bytes.contains(QByteArray("U\0"
                                                                  "3\0",
                                                                  4)));
        // The busy indicator was started and is off again after the export.
        QVERIFY(!m_frame->Busy);
        QVERIFY(m_frame->StartBusyCalls > 0);

        // The dialog offers the last name and format again.
        m_frame->DialogsRecord.SaveAnswer.clear();
        exportButton()->click();
        QCOMPARE(m_frame->DialogsRecord.LastSaveFileName, typed);
        QCOMPARE(m_frame->DialogsRecord.LastSaveFilterIndex, filterIndex);
        QCOMPARE(infoTexts().size(), 1); // cancelled: nothing more
    }

    void csvExportFollowsTheSearchAndEndsOnTheLastRecord_data() { addEngineRows(); }
    void csvExportFollowsTheSearchAndEndsOnTheLastRecord()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openOrSkip(engine, why, 12))
            QSKIP(qPrintable(why));
        // Among twelve rows, "U1" matches U1 and U10 to U12, so four rows.
        m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->setText(QStringLiteral("U1"));
        m_page->Search(); // U1, U10, U11, U12
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("found"));
        m_frame->DialogsRecord.SaveAnswerFilterIndex = 1;
        exportButton()->click();
        const QString written = m_dir->filePath(QStringLiteral("found.csv"));
        QCOMPARE(infoTexts(), QStringList{QStringLiteral("4 records exported to ") + written});
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Splitting on '\n' after the final CR LF leaves an empty last piece: 1 header + 4 rows +
        // 1 = 6.
        QCOMPARE(lines.size(), 6);             // header, four rows, nothing after the last CR LF
        QVERIFY(lines[1].contains("\"U12\"")); // the grid's order: newest first
        QVERIFY(lines[4].contains("\"U1\""));
        // The status panels show the export ending on the last of the four found records.
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 4"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 4"));
    }

    // The grid goes on reading pages while the rows stream to the file: neither disturbs the other.
    void gridReadsPagesDuringAnExport_data() { addEngineRows(); }
    void gridReadsPagesDuringAnExport()
    {
        QFETCH(QString, engine);
        QString why;
        // Five pages of rows, so the export outlasts several page reads by the grid.
        if (!openOrSkip(engine, why, 5 * TTableModel::PageSize))
            QSKIP(qPrintable(why));
        THandlerRecorder handler;
        QString farCell;
        // Runs only when the event loop turns during the click's export. Finding "U1", the oldest
        // row, in the grid's last row means the grid read every page meanwhile; farCell stays
        // empty otherwise.
        QTimer::singleShot(0, m_page.get(), [this, &farCell] {
            const TTableModel& model = m_page->Model();
            farCell = model.data(model.index(model.rowCount() - 1, 1)).toString();
        });
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("all.csv"));
        exportButton()->click();
        QCOMPARE(handler.Messages, QStringList{});
        QCOMPARE(farCell, QStringLiteral("U1"));
        QCOMPARE(infoTexts(), QStringList{QStringLiteral("%1 records exported to %2")
                                              .arg(5 * TTableModel::PageSize)
                                              .arg(m_dir->filePath(QStringLiteral("all.csv")))});
        QFile file(m_dir->filePath(QStringLiteral("all.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One CR LF per row plus one for the header.
        QCOMPARE(file.readAll().count("\r\n"), 5 * TTableModel::PageSize + 1);
    }

    // The window answers during an export, so the table can close under it: the export must fail, not end as if
    // all rows had been written.
    void exportFailsWhenTheTableClosesUnderIt()
    {
        QString why;
        // QVERIFY, not a skip: the SQLite engine must always be available for this test.
        QVERIFY(openOrSkip(QStringLiteral("sqlite"), why, 50));
        THandlerRecorder handler;
        // Closes the table from inside the export's event processing, after the first rows have
        // gone out.
        QTimer::singleShot(0, m_page.get(), [this] { m_page->DisconnectFromSQLServer(); });
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("cut.csv"));
        exportButton()->click();
        // The failure surfaces as a recorded EDatabaseError. There is no closing message, and no
        // file, partial or temporary, whose name starts with "cut" is left behind.
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EDatabaseError")});
        QVERIFY(infoTexts().isEmpty());
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("cut.csv"))));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("cut*")}, QDir::Files), QStringList{});
        // What the general handler does in the program: default cursor, busy indicator off.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
};

// Creates the QApplication and runs every private slot, each between init and cleanup.
QTEST_MAIN(TablesExportTest)
#include "tables_export_test.moc"
