// The "Policy Tables" grid while another program inserts rows (the browsers answer at logon), on both engines: the
// grid shows the rows of the moment it was connected or searched, none twice and none lost, and the counters and the
// export agree with it.
#include "TableModel.h"
#include "TablesPageFixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Admin;

class TablesViewTest : public QObject, private TTablesPageFixture
{
    Q_OBJECT

private:
    static constexpr int Rows = 3 * TTableModel::PageSize;

    QTableView* grid() { return m_page->findChild<QTableView*>(QStringLiteral("DBGrid1")); }
    // The user ids (or another column's values) the grid shows, from the first row to the last.
    QStringList shownUserIds(int column = 1)
    {
        const TTableModel& model = m_page->Model();
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.data(model.index(row, column)).toString();
        return ids;
    }
    static QStringList newestFirst(int count)
    {
        QStringList ids;
        for (int i = count; i >= 1; --i)
            ids << QStringLiteral("U%1").arg(i);
        return ids;
    }
    // What another program inserts: rows newer and older than all, and copies of rows already there.
    void insertFromAnotherProgram()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 1; i <= 100; ++i) {
            m_db->AddResponse(start.addYears(1).addSecs(i), QStringLiteral("N%1").arg(i), QStringLiteral("New"),
                              QStringLiteral("P-1"), QStringLiteral("A"));
            m_db->AddResponse(start.addYears(-1).addSecs(i), QStringLiteral("O%1").arg(i), QStringLiteral("Old"),
                              QStringLiteral("P-1"), QStringLiteral("A"));
            // The same values as the row "U<i*3>" (AddResponses: one minute apart, "User <n>", every third "D").
            m_db->AddResponse(start.addSecs(60 * (3 * i)), QStringLiteral("U%1").arg(3 * i),
                              QStringLiteral("User %1").arg(3 * i), QStringLiteral("P-1"), QStringLiteral("D"));
        }
    }

private slots:
    void init() { makePage(); }
    void cleanup()
    {
        dropPage();
        QVERIFY(!QApplication::overrideCursor());
    }

    void rowsInsertedMeanwhileNeitherShowNorShift_data() { addEngineRows(); }
    void rowsInsertedMeanwhileNeitherShowNorShift()
    {
        QFETCH(QString, engine);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(Rows);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab(); // the first page is read
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));

        insertFromAnotherProgram();
        QCOMPARE(m_db->Count(m_db->ResponsesTable), qint64(Rows + 300));

        m_page->findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: %1").arg(Rows));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));
        QCOMPARE(shownUserIds(), newestFirst(Rows));

        // The export writes the same rows, and its message counts them.
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("shown.csv"));
        m_page->ExportToFileBitBtnClick();
        QCOMPARE(m_frame->DialogsRecord.Texts(),
                 QStringList{QStringLiteral("%1 records exported to %2").arg(Rows).arg(m_frame->DialogsRecord.SaveAnswer)});
        QFile file(m_frame->DialogsRecord.SaveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList exported;
        for (const QByteArray& line : file.readAll().split('\n').mid(1))
            if (!line.isEmpty())
                exported << QString::fromUtf8(line.split(',').value(1)).remove(QLatin1Char('"'));
        QCOMPARE(exported, newestFirst(Rows));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));

        // A search shows the table as it is now.
        m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->clear();
        m_page->Search();
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows + 300));
        const QStringList now = shownUserIds();
        QCOMPARE(now.size(), Rows + 300);
        QCOMPARE(now.first(), QStringLiteral("N100"));
        QCOMPARE(now.last(), QStringLiteral("O1"));
        QCOMPARE(now.count(QStringLiteral("U300")), 2);
    }

    // A search the database refuses (the table is away for a moment) leaves the grid as it was: the same rows from
    // the same moment under the same filter, with the same Total; the rows another program inserts meanwhile stay
    // out of the pages read afterwards.
    void failedSearchKeepsTheView_data() { addEngineRows(); }
    void failedSearchKeepsTheView()
    {
        QFETCH(QString, engine);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        const bool sqlite = engine == QLatin1String("sqlite");
        const QString table = m_db->ResponsesTable;
        auto breakTable = [&] {
            if (sqlite)
                m_db->Exec(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1_away\"").arg(table));
            else
                m_db->Exec(QStringLiteral("REVOKE SELECT ON \"%1\" FROM \"Sevanto_Admin\"").arg(table));
        };
        auto mendTable = [&] {
            if (sqlite)
                m_db->Exec(QStringLiteral("ALTER TABLE \"%1_away\" RENAME TO \"%1\"").arg(table));
            else
                m_db->Exec(QStringLiteral("GRANT SELECT ON \"%1\" TO \"Sevanto_Admin\"").arg(table));
        };
        auto search = [this](const QString& text) {
            auto* edit = m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit"));
            edit->setText(text);
            m_page->findChild<QPushButton*>(QStringLiteral("SearchBitBtn"))->click();
            // After a failure the general handler of the program puts the cursor back.
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        };
        auto insertNewer = [this](const QString& prefix, int year) {
            for (int i = 1; i <= 100; ++i)
                m_db->AddResponse(QDateTime(QDate(year, 1, 1), QTime(0, 0)).addSecs(i), prefix + QString::number(i),
                                  QStringLiteral("New"), QStringLiteral("P-1"), QStringLiteral("A"));
        };
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(Rows);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab();
        THandlerRecorder handler;

        // Unfiltered.
        insertNewer(QStringLiteral("N"), 2025);
        breakTable();
        search(QStringLiteral("U1"));
        QCOMPARE(handler.Messages.size(), 1);
        mendTable();
        QVERIFY(!m_page->Model().Filtered());
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));
        m_page->findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: %1").arg(Rows));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));
        QCOMPARE(shownUserIds(), newestFirst(Rows));

        // Filtered: "A" is in the status of two rows in three and of the new rows.
        search(QStringLiteral("A"));
        QCOMPARE(handler.Messages.size(), 1);
        QStringList expected;
        for (const QVariantList& row :
             m_db->Rows(QStringLiteral("SELECT \"UserID\" FROM \"%1\" WHERE \"Status\" = 'A' ORDER BY \"Date\" DESC")
                            .arg(table)))
            expected << row.value(0).toString();
        QCOMPARE(expected.size(), 2 * Rows / 3 + 100);
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected.size()));
        const TSearchFilter filter = m_page->Model().Filter();
        insertNewer(QStringLiteral("M"), 2026);
        breakTable();
        search(QStringLiteral("1"));
        QCOMPARE(handler.Messages.size(), 2);
        mendTable();
        QVERIFY(m_page->Model().Filtered());
        QCOMPARE(m_page->Model().Filter().Condition, filter.Condition);
        QCOMPARE(m_page->Model().Filter().Values, filter.Values);
        m_page->findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected.size()));
        QCOMPARE(shownUserIds(), expected);
    }

    // The server ends the view's session while the page stays open (an idle transaction's time limit, an
    // administrator): the grid takes the table again as it is now, whole, rather than reading the later pages from
    // another moment under the old count.
    void viewLostByTheServerIsTakenAgainWhole()
    {
        QString why;
        m_db = TTablesTestDatabase::Create(QStringLiteral("postgresql"), m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_db->AddResponses(Rows);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab(); // the first page is read
        THandlerRecorder handler;

        // The view's session is the one whose open transaction holds a lock on this fixture's table.
        const auto ended = m_db->Rows(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM (SELECT DISTINCT l.pid FROM pg_locks l JOIN pg_class c "
                           "ON c.oid = l.relation WHERE c.relname = ? AND l.pid <> pg_backend_pid()) AS holders"),
            {m_db->ResponsesTable});
        QCOMPARE(ended.size(), 1);
        insertFromAnotherProgram();

        m_page->findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
        grid()->grab(); // the last page fails
        QTRY_COMPARE(handler.Messages.size(), 1);
        const QStringList shown = shownUserIds();
        QCOMPARE(shown.size(), Rows + 300);
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows + 300));
        QCOMPARE(shown.first(), QStringLiteral("N100"));
        QCOMPARE(shown.last(), QStringLiteral("O1"));
        QCOMPARE(shown.count(QStringLiteral("U300")), 2);
        QCOMPARE(shown.count(QStringLiteral("U1")), 1);
        QCOMPARE(handler.Messages.size(), 1);
    }

    // A table with a key of its own, its rows of one date shown in the key's order: rows inserted meanwhile would
    // fall between the rows already shown.
    void keyedTableKeepsItsView_data() { addEngineRows(); }
    void keyedTableKeepsItsView()
    {
        QFETCH(QString, engine);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->Exec(QStringLiteral("DROP TABLE \"%1\"").arg(m_db->ResponsesTable));
        m_db->Exec(QStringLiteral("CREATE TABLE \"%1\" (\"Code\" varchar(10) PRIMARY KEY, \"Date\" %2 NOT NULL)")
                       .arg(m_db->ResponsesTable,
                            engine == QLatin1String("sqlite") ? QStringLiteral("DATETIME") : QStringLiteral("timestamp(0)")));
        if (engine == QLatin1String("postgresql"))
            m_db->Exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"%1\" TO \"Sevanto_Admin\"")
                           .arg(m_db->ResponsesTable));
        auto insert = [this](int number) {
            m_db->Exec(QStringLiteral("INSERT INTO \"%1\" (\"Code\", \"Date\") VALUES (?, ?)").arg(m_db->ResponsesTable),
                       {QStringLiteral("K%1").arg(number, 4, 10, QLatin1Char('0')),
                        m_db->DateValue(QDateTime(QDate(2024, 1, 1), QTime(0, 0)))});
        };
        QStringList codes;
        for (int i = 0; i < Rows; ++i) {
            insert(2 * i);
            codes << QStringLiteral("K%1").arg(2 * i, 4, 10, QLatin1Char('0'));
        }
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab();

        for (int i = 0; i < 100; ++i)
            insert(6 * i + 1); // between rows already shown, on every page

        m_page->findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: %1").arg(Rows));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows));
        QCOMPARE(shownUserIds(0), codes);

        m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->clear();
        m_page->Search();
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(Rows + 100));
        QCOMPARE(shownUserIds(0).size(), Rows + 100);
    }
};

QTEST_MAIN(TablesViewTest)
#include "tables_view_test.moc"
