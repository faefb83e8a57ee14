// The CSV export: the whole file byte for byte, and read back by a real CSV reader.
#include "DateFormat.h"
#include "ExportTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Admin;

using Kind = TExportColumn::Type;

// Text with letters beyond ASCII, used as a cell value and spliced into the expected bytes through
// toUtf8(), so both whole-file tests check the field is written as UTF-8.
static const QString Unicode = QStringLiteral("Ünïcødé");

// Each slot exports into its own QTemporaryDir, which is removed when the slot returns, so no test
// sees another's files.
class ExportCsvTest : public QObject
{
    Q_OBJECT

private:
    // Six columns and three rows chosen to exercise quoting: doubled quotes, a comma and an
    // embedded CRLF in one value, a date-time that arrives as text, null cells, an empty string
    // and a negative 64-bit integer. Only Date passes false as the fourth argument, the flag the
    // file-level tests treat as a required column; the third row still has a null Date, and the
    // CSV writer exports it as an empty field.
    static TVectorRowSource threeRowTable()
    {
        return TVectorRowSource({exportColumn("Date", Kind::DateTime, 0, false), exportColumn("UserID", Kind::Text, 50),
                                 exportColumn("UserName", Kind::Text, 50), exportColumn("PolicyNumber", Kind::Text, 30),
                                 exportColumn("Status", Kind::Char, 1), exportColumn("SequenceNum", Kind::Integer)},
                                {
                                    {QDateTime(QDate(2026, 12, 3), QTime(14, 5, 9)), "jdoe",
                                     QString("Joe \"JJ\" Doe, Jr.\r\nSales"), "P-1", "A", 42},
                                    // SQLite hands date-times back as text; midnight shows the date alone
                                    {QString("2026-01-02 00:00:00"), "asmith", QVariant(), "P-1", "D", qlonglong(-7)},
                                    {QVariant(), "", Unicode, "P-2", "A", QVariant()},
                                });
    }

    // The exact file: a UTF-8 byte-order mark, then every field, header and numbers included, in
    // quotes and joined by commas, each record ending in CRLF, the last one too. Inside a field a
    // quote is doubled and CRLF is kept. Date-times come out as month/day/year without leading
    // zeros and a zero-padded time, so 2026-12-03 14:05:09 gives 12/3/2026 14:05:09, while the
    // midnight text value gives 1/2/2026 alone.
    static QByteArray expectedBytes()
    {
        return QByteArray("\xEF\xBB\xBF") +
               "\"Date\",\"UserID\",\"UserName\",\"PolicyNumber\",\"Status\",\"SequenceNum\"\r\n"
               "\"12/3/2026 14:05:09\",\"jdoe\",\"Joe \"\"JJ\"\" Doe, Jr.\r\nSales\",\"P-1\",\"A\",\"42\"\r\n"
               "\"1/2/2026\",\"asmith\",\"\",\"P-1\",\"D\",\"-7\"\r\n"
               "\"\",\"\",\"" +
               Unicode.toUtf8() + "\",\"P-2\",\"A\",\"\"\r\n";
    }

private slots:
    // Pins the default locale to C so number and date text does not follow the machine running the
    // tests, and calls ApplyDatabaseDateFormat once, before any slot exports a date.
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        ApplyDatabaseDateFormat();
    }

    // The returned count is the number of data rows, header excluded, and the progress callback
    // gets the running count after each row, here 1, 2, 3. The last check shows the export leaves
    // no second file next to the target.
    void wholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("responses.csv");
        auto source = threeRowTable();
        QList<qint64> progress;
        const qint64 written = SaveToCSVFile(source, path, [&](qint64 n) { progress << n; });
        QCOMPARE(written, qint64(3));
        QCOMPARE(progress, (QList<qint64>{1, 2, 3}));
        QCOMPARE(readFileBytes(path), expectedBytes());
        QCOMPARE(filesIn(dir.path()), QStringList{"responses.csv"});
    }

    // Reads the same file with Python's csv module in strict mode, which raises on malformed
    // quoting and so makes the exit code non-zero. The utf-8-sig encoding drops the byte-order
    // mark, so the first header field compares as Date, and newline='' lets the reader keep the
    // CRLF inside the quoted UserName.
    void readBackByPythonCsv()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("responses.csv");
        auto source = threeRowTable();
        SaveToCSVFile(source, path);

        QProcess python;
        python.start("python3", {"-c",
                                 "import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                                 path});
        // A machine without python3 skips this slot instead of failing it.
        if (!python.waitForStarted())
            QSKIP("python3 is not available");
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // Header plus three records: the embedded line break must not have split the first record.
        QCOMPARE(rows.size(), 4);
        const QStringList expected[] = {
            {"Date", "UserID", "UserName", "PolicyNumber", "Status", "SequenceNum"},
            {"12/3/2026 14:05:09", "jdoe", "Joe \"JJ\" Doe, Jr.\r\nSales", "P-1", "A", "42"},
            {"1/2/2026", "asmith", "", "P-1", "D", "-7"},
            {"", "", Unicode, "P-2", "A", ""},
        };
        for (int i = 0; i < 4; ++i) {
            QStringList row;
            for (const QJsonValue& v : rows[i].toArray())
                row << v.toString();
            QCOMPARE(row, expected[i]);
        }
    }

    // With no rows the writer returns 0 yet still writes the mark and the header; the column name
    // a"b shows header names get the same quote doubling as values.
    void emptyTableHasHeaderOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.csv");
        TVectorRowSource source({exportColumn("a\"b", Kind::Text, 10)}, {});
        QCOMPARE(SaveToCSVFile(source, path), qint64(0));
        QCOMPARE(readFileBytes(path), QByteArray("\xEF\xBB\xBF\"a\"\"b\"\r\n"));
    }

    // Each row gives a column kind, a cell value and the exact text expected between the quotes.
    // Milliseconds are dropped (09:03:00.500 gives 09:03:00), ISO text with T or a fraction is
    // read like a QDateTime, a QDate gives the date alone, unreadable text passes through, 2^40
    // shows no 32-bit cut, and a typed null int gives an empty field rather than 0.
    void valueText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // The kind travels as int through the data table and is cast back with Kind(kind) in
        // valueText.
        const int dateTime = int(Kind::DateTime), integer = int(Kind::Integer);
        QTest::newRow("date-time") << dateTime << QVariant(QDateTime(QDate(2026, 7, 4), QTime(9, 3, 0, 500)))
                                   << "7/4/2026 09:03:00";
        QTest::newRow("date-time text with T") << dateTime << QVariant("2026-07-04T09:03:00") << "7/4/2026 09:03:00";
        QTest::newRow("date-time text with fraction")
            << dateTime << QVariant("2026-07-04 09:03:00.123") << "7/4/2026 09:03:00";
        QTest::newRow("date only") << dateTime << QVariant(QDate(2026, 7, 4)) << "7/4/2026";
        QTest::newRow("text that is no date-time") << dateTime << QVariant("soon") << "soon";
        QTest::newRow("64-bit integer") << integer << QVariant(qlonglong(1) << 40) << "1099511627776";
        QTest::newRow("null integer") << integer << QVariant(QMetaType::fromType<int>()) << "";
    }
    void valueText()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("v.csv");
        // One column and one row, so the file is the mark, the header V and a single quoted value.
        TVectorRowSource source({exportColumn("V", Kind(kind))}, {{value}});
        SaveToCSVFile(source, path);
        QCOMPARE(readFileBytes(path), QByteArray("\xEF\xBB\xBF\"V\"\r\n\"") + text.toUtf8() + "\"\r\n");
    }

    // AppendCSVField puts a comma before the quoted value when line is not empty and none when it
    // is; a lone quote becomes four: opening, doubled, closing.
    void quoteAndAppendField_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first field") << ""
                                     << "abc"
                                     << "\"abc\"";
        QTest::newRow("next field") << "\"a\""
                                    << "b"
                                    << "\"a\",\"b\"";
        QTest::newRow("empty value") << "\"a\""
                                     << ""
                                     << "\"a\",\"\"";
        QTest::newRow("quotes doubled") << ""
                                        << "say \"hi\""
                                        << "\"say \"\"hi\"\"\"";
        QTest::newRow("lone quote") << ""
                                    << "\""
                                    << "\"\"\"\"";
    }
    void quoteAndAppendField()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(AppendCSVField(line, value), expected);
    }
};

QTEST_GUILESS_MAIN(ExportCsvTest)
#include "export_csv_test.moc"
