// "Export to File" on the "Policy Tables" page: the save dialog, the extension of the chosen format, the rows under
// the search, the closing message, and an export that loses its table half way.
#include "FakeConsoleFrame.h"
#include "TableModel.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TablesExportTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TTablesTestDatabase> m_db;
    std::unique_ptr<TTablesPage> m_page;

    QPushButton* exportButton() { return m_page->findChild<QPushButton*>(QStringLiteral("SaveToFileBitBtn")); }
    bool openOrSkip(const QString& engine, QString& why, int rows = 3)
    {
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(rows);
        return m_page->ConnectToSQLServer();
    }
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
    void cleanup()
    {
        m_page.reset();
        m_db.reset();
        m_frame.reset();
        QVERIFY(!QApplication::overrideCursor());
    }

    void exportWritesTheChosenFormat_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("extension");
        for (const QString engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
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
        const QString typed = m_dir->filePath(QStringLiteral("out.txt"));
        const QString written = m_dir->filePath(QStringLiteral("out") + extension);
        QFile old(written);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents that must go");
        old.close();

        m_frame->DialogsRecord.SaveAnswer = typed;
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        exportButton()->click();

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
        QCOMPARE(lines.size(), 6);             // header, four rows, nothing after the last CR LF
        QVERIFY(lines[1].contains("\"U12\"")); // the grid's order: newest first
        QVERIFY(lines[4].contains("\"U1\""));
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 4"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 4"));
    }

    // The grid goes on reading pages while the rows stream to the file: neither disturbs the other.
    void gridReadsPagesDuringAnExport_data() { addEngineRows(); }
    void gridReadsPagesDuringAnExport()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openOrSkip(engine, why, 5 * TTableModel::PageSize))
            QSKIP(qPrintable(why));
        THandlerRecorder handler;
        QString farCell;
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
        QCOMPARE(file.readAll().count("\r\n"), 5 * TTableModel::PageSize + 1);
    }

    // The window answers during an export, so the table can close under it: the export must fail, not end as if
    // all rows had been written.
    void exportFailsWhenTheTableClosesUnderIt()
    {
        QString why;
        QVERIFY(openOrSkip(QStringLiteral("sqlite"), why, 50));
        THandlerRecorder handler;
        QTimer::singleShot(0, m_page.get(), [this] { m_page->DisconnectFromSQLServer(); });
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("cut.csv"));
        exportButton()->click();
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EDatabaseError")});
        QVERIFY(infoTexts().isEmpty());
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("cut.csv"))));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("cut*")}, QDir::Files), QStringList{});
        // What the general handler does in the program: default cursor, busy indicator off.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
};

QTEST_MAIN(TablesExportTest)
#include "tables_export_test.moc"
