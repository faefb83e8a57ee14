// What every export writer promises about its file: written whole or not at all, an existing file replaced only
// on success, no temporary file left behind; and the extension chosen by the save dialog's filter.
#include "ExportTestSupport.h"
#include "SevantoErrors.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Admin;

using Kind = TExportColumn::Type;
using TWriter = std::function<qint64(IExportRowSource&, const QString&, const TExportProgress&)>;
// Lets a std::function writer sit in a QTest data column and come back through QFETCH.
Q_DECLARE_METATYPE(TWriter)

class ExportFileTest : public QObject
{
    Q_OBJECT

private:
    // Runs a slot once for each writer, CSV, XML and ADTG, all called as (source, path, progress)
    // and returning the number of rows written.
    static void addWriters()
    {
        QTest::addColumn<TWriter>("writer");
        QTest::newRow("csv") << TWriter(SaveToCSVFile);
        QTest::newRow("xml") << TWriter(SaveToXMLFile);
        QTest::newRow("adtg") << TWriter(SaveToADTGFile);
    }

    // Rows of (i, "useri"); ID is a required column but never null here, so only failAtRow can
    // make these tables fail.
    static TVectorRowSource table(int rows)
    {
        QVector<QVector<QVariant>> data;
        for (int i = 0; i < rows; ++i)
            data.append({i, QStringLiteral("user%1").arg(i)});
        return TVectorRowSource({exportColumn("ID", Kind::Integer, 0, false), exportColumn("UserID", Kind::Text, 50)},
                                data);
    }

    // Puts known bytes at path so a test can tell whether a failed export touched the file; the
    // QFile is closed when the helper returns, before any writer runs.
    static void writePrevious(const QString& path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous export");
    }

private slots:
    void failingSourceLeavesPreviousFile_data() { addWriters(); }
    // The source throws std::runtime_error partway; the writer must let it through, leave out.dat
    // as the only file and keep its old bytes, so the file is replaced only after a whole export.
    void failingSourceLeavesPreviousFile()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.dat");
        writePrevious(path);

        auto source = table(5);
        source.failAtRow(2);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writer(source, path, {}));
        QCOMPARE(filesIn(dir.path()), QStringList{"out.dat"});
        QCOMPARE(readFileBytes(path), QByteArray("previous export"));
    }

    void failingSourceLeavesNoFile_data() { addWriters(); }
    // With no earlier file, a failure part way creates nothing, temporary file included.
    void failingSourceLeavesNoFile()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        auto source = table(5);
        source.failAtRow(3);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writer(source, dir.filePath("out"), {}));
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    void abandonedFromProgressLeavesNoFile_data() { addWriters(); }
    // Throwing EAbort from the progress callback at the second row must reach the caller as
    // EAbort, not turned into another type, and leave no file.
    void abandonedFromProgressLeavesNoFile()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        auto source = table(5);
        QVERIFY_THROWS_EXCEPTION(EAbort, writer(source, dir.filePath("out"), [](qint64 rows) {
                                     if (rows == 2)
                                         throw EAbort();
                                 }));
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    void nullInRequiredColumnLeavesNoFile_data()
    {
        QTest::addColumn<TWriter>("writer");
        // CSV has no notion of a required column: only the typed formats refuse
        QTest::newRow("xml") << TWriter(SaveToXMLFile);
        QTest::newRow("adtg") << TWriter(SaveToADTGFile);
    }
    // The first row is valid and the second is null in the required ID, so the writer fails after
    // it has started writing and must still leave nothing behind.
    void nullInRequiredColumnLeavesNoFile()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        TVectorRowSource source({exportColumn("ID", Kind::Integer, 0, false)}, {{1}, {QVariant()}});
        QVERIFY_THROWS_EXCEPTION(ESevantoError, writer(source, dir.filePath("out"), {}));
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    void successReplacesExistingFile_data() { addWriters(); }
    // Comparing with a fresh export into an empty folder shows no byte of the longer "previous
    // export" survives, as a write over the old file without truncating it would leave its tail.
    void successReplacesExistingFile()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.dat");
        writePrevious(path);
        auto source = table(3);
        QCOMPARE(writer(source, path, {}), qint64(3));
        QCOMPARE(filesIn(dir.path()), QStringList{"out.dat"});
        QTemporaryDir fresh;
        auto again = table(3);
        writer(again, fresh.filePath("out.dat"), {});
        QCOMPARE(readFileBytes(path), readFileBytes(fresh.filePath("out.dat")));
    }

    void missingFolderThrowsOSError_data() { addWriters(); }
    // The missing folder must raise EOSError whose message holds the full target path, and nothing
    // may appear in dir.
    void missingFolderThrowsOSError()
    {
        QFETCH(TWriter, writer);
        QTemporaryDir dir;
        auto source = table(1);
        const QString path = dir.filePath("no such folder/out.csv");
        try {
            writer(source, path, {});
            // Reached only when the writer returns normally; any other exception type escapes the
            // catch and QTest reports the slot as failed.
            QFAIL("no exception");
        } catch (const EOSError& e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    // Filter 1 gives .csv, 2 .xml and 3 .dat. Only the last extension of the file name is replaced
    // (export.2026.txt keeps .2026), a dot in a folder name is left alone, a bare name gets the
    // extension appended and a matching one is kept.
    void replaceExportExtension_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("txt to xml") << "/home/a/export.txt" << 2 << "/home/a/export.xml";
        QTest::newRow("none to csv") << "/home/a/export" << 1 << "/home/a/export.csv";
        QTest::newRow("csv to dat") << "/home/a/export.csv" << 3 << "/home/a/export.dat";
        QTest::newRow("last extension only") << "/home/a/export.2026.txt" << 1 << "/home/a/export.2026.csv";
        QTest::newRow("dot in folder only") << "/home/a.b/export" << 2 << "/home/a.b/export.xml";
        QTest::newRow("same extension") << "/home/a/export.xml" << 2 << "/home/a/export.xml";
    }
    void replaceExportExtension()
    {
        QFETCH(QString, fileName);
        QFETCH(int, filter);
        QFETCH(QString, expected);
        QCOMPARE(ReplaceExportExtension(fileName, filter), expected);
    }
};

QTEST_GUILESS_MAIN(ExportFileTest)
#include "export_file_test.moc"
