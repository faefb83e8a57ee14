// The "Policy Tables" grid and its exports while other programs change the table, writers wait on no export, and
// reads fail: what the grid shows, its counters, the files and the closing message describe the same rows, and a
// failure is told once.
#include "ExportTestSupport.h"
#include "TableModel.h"
#include "TablesPageFixture.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>

using namespace Admin;

class TablesOthersTest : public QObject, private TTablesPageFixture
{
    Q_OBJECT

private:
    QTableView* grid() { return m_page->findChild<QTableView*>(QStringLiteral("DBGrid1")); }
    QToolButton* navigator(const char* name) { return m_page->findChild<QToolButton*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QLatin1String(name)); }

    bool createOrSkip(const QString& engine, QString& why)
    {
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        m_db->ApplyTo(m_frame->SettingsRecord);
        return true;
    }

    // The values of one column the grid shows, first row to last.
    QStringList shown(int column)
    {
        const TTableModel& model = m_page->Model();
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.data(model.index(row, column)).toString();
        return values;
    }

    // Exports in a format (1 CSV, 2 XML, 3 ADTG) through the button; returns the file written.
    QString exportAs(int filterIndex, const QString& name)
    {
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(name);
        m_frame->DialogsRecord.SaveAnswerFilterIndex = filterIndex;
        button("SaveToFileBitBtn")->click();
        return ReplaceExportExtension(m_frame->DialogsRecord.SaveAnswer, filterIndex);
    }

    // The rows of a CSV file as lists of fields (the header left out).
    static QList<QStringList> csvRows(const QString& path)
    {
        QList<QStringList> rows;
        const QByteArray bytes = readFileBytes(path);
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            QStringList fields;
            for (const QByteArray& field : lines[i].chopped(1).split(','))
                fields << QString::fromUtf8(field.mid(1, field.size() - 2));
            rows << fields;
        }
        return rows;
    }

    QString exportedMessage(qint64 rows, const QString& file)
    {
        return QStringLiteral("%1 records exported to %2").arg(rows).arg(file);
    }

    // The PostgreSQL sessions of this fixture's table: the grid's view holds a lock on it.
    QList<QVariantList> endViewSession()
    {
        return m_db->Rows(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM (SELECT DISTINCT l.pid FROM pg_locks l JOIN pg_class c "
                           "ON c.oid = l.relation WHERE c.relname = ? AND l.pid <> pg_backend_pid()) AS holders"),
            {m_db->ResponsesTable});
    }
    void endMainSession()
    {
        QSqlQuery pid(m_page->Connection().Database());
        QVERIFY(pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next());
        const QVariant id = pid.value(0);
        pid.finish();
        QCOMPARE(m_db->Rows(QStringLiteral("SELECT pg_terminate_backend(?)"), {id}).size(), 1);
    }

    bool connectedState() { return button("BtnDisconnect")->isEnabled() && !button("BtnConnect")->isEnabled(); }

private slots:
    void init() { makePage(); }
    void cleanup()
    {
        dropPage();
        QVERIFY(!QApplication::overrideCursor());
    }

    // 1,000 rows, the page open on its first page; another program deletes the 10 newest and changes one. On
    // SQLite the grid follows (no deleted row shown, none hidden, no blank row), on PostgreSQL it keeps the moment
    // of its view; either way the grid, its Total, the CSV file and the message describe the same rows.
    void othersDeleteAndChangeRowsWhileThePageIsOpen_data() { addEngineRows(); }
    void othersDeleteAndChangeRowsWhileThePageIsOpen()
    {
        QFETCH(QString, engine);
        QString why;
        if (!createOrSkip(engine, why))
            QSKIP(qPrintable(why));
        const bool sqlite = engine == QLatin1String("sqlite");
        const int rows = 1000;
        m_db->AddResponses(rows);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab();
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(rows));

        m_db->Exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"UserID\" IN (%2)")
                       .arg(m_db->ResponsesTable,
                            QStringLiteral("'U991','U992','U993','U994','U995','U996','U997','U998','U999','U1000'")));
        m_db->Exec(QStringLiteral("UPDATE \"%1\" SET \"UserName\" = 'Changed' WHERE \"UserID\" = 'U500'")
                       .arg(m_db->ResponsesTable));
        const int expected = sqlite ? rows - 10 : rows;
        if (sqlite) // the page merely open follows the table
            QTRY_COMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected));

        navigator("nbLast")->click();
        grid()->grab();
        QCoreApplication::processEvents();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: %1").arg(expected));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected));
        const QStringList ids = shown(1);
        const QStringList names = shown(2);
        QCOMPARE(ids.size(), expected);
        QVERIFY(!ids.contains(QString()));
        QCOMPARE(ids.first(), sqlite ? QStringLiteral("U990") : QStringLiteral("U1000"));
        QCOMPARE(ids.last(), QStringLiteral("U1"));
        QCOMPARE(names.at(ids.indexOf(QStringLiteral("U500"))),
                 sqlite ? QStringLiteral("Changed") : QStringLiteral("User 500"));

        const QString file = exportAs(1, QStringLiteral("rows.csv"));
        QCOMPARE(m_frame->DialogsRecord.Texts(), QStringList{exportedMessage(expected, file)});
        QStringList exportedIds, exportedNames;
        for (const QStringList& row : csvRows(file)) {
            exportedIds << row.value(1);
            exportedNames << row.value(2);
        }
        QCOMPARE(exportedIds, ids);
        QCOMPARE(exportedNames, names);
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected));
    }

    // The browsers record answers with a short busy timeout while the console exports a large table, in the grid's
    // order (read on along an index), in a title's order and under a search (both read from a private copy): not
    // one insert waits long enough to fail, and the file holds the rows of the grid, none of those inserted since.
    void writersNeverWaitOnAnExport_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("filterIndex");
        for (const char* way : {"grid order", "title order", "search"})
            for (const int filter : {1, 2, 3})
                QTest::addRow("%s %s", way, filter == 1 ? "csv" : filter == 2 ? "xml" : "adtg")
                    << QString::fromLatin1(way) << filter;
    }
    void writersNeverWaitOnAnExport()
    {
        QFETCH(QString, way);
        QFETCH(int, filterIndex);
        QString why;
        if (!createOrSkip(QStringLiteral("sqlite"), why))
            QSKIP(qPrintable(why));
        const int rows = 20000;
        m_db->AddResponses(rows);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        if (way == QLatin1String("title order"))
            grid()->horizontalHeader()->sectionClicked(1);
        if (way == QLatin1String("search")) {
            m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->setText(QStringLiteral("1"));
            m_page->Search();
        }
        const qint64 inView = m_page->Model().RecordCount();

        // A browser: its own connection, a busy timeout of half a second.
        const QString browser = QStringLiteral("writer_%1").arg(QTest::currentDataTag());
        int recorded = 0;
        QStringList refused;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), browser);
            db.setDatabaseName(m_frame->SettingsRecord.DatabaseServer);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=500"));
            QVERIFY(db.open());
            QTimer answers;
            answers.setInterval(0);
            connect(&answers, &QTimer::timeout, this, [&] {
                QSqlQuery insert(db);
                if (insert.exec(QStringLiteral("INSERT INTO \"Sevanto\" VALUES ('2030-01-01 00:00:00', 'B%1', 'Browser', "
                                               "'P-1', 'A')")
                                    .arg(recorded + refused.size())))
                    ++recorded;
                else
                    refused << insert.lastError().text();
            });
            answers.start();
            const QString file = exportAs(filterIndex, QStringLiteral("big"));
            answers.stop();
            QCOMPARE(m_frame->DialogsRecord.Texts(), QStringList{exportedMessage(inView, file)});
            QCOMPARE(refused, QStringList{});
            QVERIFY2(recorded > 0, "no answer was recorded during the export");
            const QByteArray bytes = readFileBytes(file);
            QVERIFY(!bytes.contains("Browser"));
            if (filterIndex == 3) {
                const TAdtgFile adtg = TAdtgFile::Read(bytes);
                QCOMPARE(adtg.Error, QString());
                QCOMPARE(qint64(adtg.Rows.size()), inView);
            }
        }
        QSqlDatabase::removeDatabase(browser);
    }

    // The server ended the view's session (an idle transaction's limit, an administrator, a restart) before an
    // export, the grid untouched: the export takes the view again, every time, and writes the table as it is.
    void exportAfterTheServerEndedTheView()
    {
        QString why;
        if (!createOrSkip(QStringLiteral("postgresql"), why))
            QSKIP(qPrintable(why));
        m_db->AddResponses(300);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        THandlerRecorder handler;
        QCOMPARE(endViewSession().size(), 1);
        m_db->AddResponse(QDateTime(QDate(2030, 1, 1), QTime(0, 0)), QStringLiteral("N1"), QStringLiteral("New"),
                          QStringLiteral("P-1"), QStringLiteral("A"));
        for (const int filterIndex : {1, 2, 3}) {
            m_frame->DialogsRecord.Messages.clear();
            const QString file = exportAs(filterIndex, QStringLiteral("after"));
            QCOMPARE(handler.Messages, QStringList{});
            QCOMPARE(m_frame->DialogsRecord.Texts(), QStringList{exportedMessage(301, file)});
            if (filterIndex == 1)
                QCOMPARE(csvRows(file).first().value(1), QStringLiteral("N1"));
            QCOMPARE(endViewSession().size(), 1); // and once more before the next
        }
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 301"));
    }

    // The connection is lost (the server ended the console's sessions): the statement that meets the loss tells it
    // once, and the page shows itself disconnected; Connect takes a fresh connection.
    void lostConnectionShowsThePageDisconnected()
    {
        QString why;
        if (!createOrSkip(QStringLiteral("postgresql"), why))
            QSKIP(qPrintable(why));
        m_db->AddResponses(600);
        m_frame->SettingsRecord.TableReadonly = false;
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab();
        THandlerRecorder handler;

        // A change, written through the console's own session.
        endMainSession();
        grid()->setCurrentIndex(m_page->Model().index(3, 1));
        navigator("nbDelete")->click();
        QCOMPARE(handler.Messages.size(), 1);
        QVERIFY(!connectedState());
        QVERIFY(!grid()->isEnabled());
        QCOMPARE(m_db->Count(m_db->ResponsesTable), qint64(600));

        QVERIFY(m_page->ConnectToSQLServer());
        QVERIFY(connectedState());
        grid()->grab();
        QCOMPARE(handler.Messages.size(), 1);

        // A page read, on the view's session, when every session of the console has gone.
        QCOMPARE(endViewSession().size(), 1);
        endMainSession();
        navigator("nbLast")->click();
        grid()->grab();
        QTRY_VERIFY(!connectedState());
        QCOMPARE(handler.Messages.size(), 2);
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 600"));
    }

    // A page whose read fails after some of its rows came (here a value the engine cannot compute, in a view): the
    // error is told once however often the grid paints, nothing of the page is kept, and once the table reads
    // again the page shows its rows whole.
    void pageThatFailsPartWayIsToldOnceAndNotKept()
    {
        QString why;
        if (!createOrSkip(QStringLiteral("sqlite"), why))
            QSKIP(qPrintable(why));
        m_db->AddResponses(600);
        // Newest first, U350 is the 251st row: within the second page, after fifty of its rows.
        auto makeView = [this](bool broken) {
            m_db->Exec(QStringLiteral("DROP VIEW IF EXISTS \"Broken\""));
            m_db->Exec(QStringLiteral("CREATE VIEW \"Broken\" AS SELECT \"Date\", \"UserID\", \"UserName\", "
                                      "\"PolicyNumber\", CASE WHEN \"UserID\" = 'U350' THEN %1 ELSE \"Status\" END "
                                      "AS \"Status\" FROM \"Sevanto\"")
                           .arg(broken ? QStringLiteral("json('not json')") : QStringLiteral("\"Status\"")));
        };
        makeView(true);
        m_frame->SettingsRecord.DatabaseTable = QStringLiteral("Broken");
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->grab();
        THandlerRecorder handler;

        grid()->setCurrentIndex(m_page->Model().index(260, 1));
        grid()->scrollTo(grid()->currentIndex());
        for (int paint = 0; paint < 3; ++paint) {
            grid()->grab();
            QCoreApplication::processEvents();
        }
        QCOMPARE(handler.Messages.size(), 1);
        QVERIFY2(handler.Messages.first().contains(QLatin1String("JSON"), Qt::CaseInsensitive),
                 qPrintable(handler.Messages.first()));
        // Not one row of the failed page is held as if it were the page.
        QCOMPARE(m_page->Model().data(m_page->Model().index(220, 1)), QVariant());
        QCOMPARE(m_page->Model().FetchedRowCount() % TTableModel::PageSize, 0);
        QVERIFY(connectedState());

        makeView(false);
        navigator("nbRefresh")->click();
        navigator("nbLast")->click();
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 600"));
        const QStringList ids = shown(1);
        QCOMPARE(ids.size(), 600);
        QVERIFY(!ids.contains(QString()));
        QCOMPARE(ids.at(250), QStringLiteral("U350"));
        QCOMPARE(handler.Messages.size(), 1);
    }

    // The disk fills (here: the file-size limit) during a CSV export: the message says the system's reason, no file
    // is left, and the status bar shows the grid's current record again rather than the walk's count.
    void failedWriteSaysWhyAndLeavesTheCounters()
    {
        QString why;
        if (!createOrSkip(QStringLiteral("sqlite"), why))
            QSKIP(qPrintable(why));
        m_db->AddResponses(8000);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        grid()->setCurrentIndex(m_page->Model().index(10, 1));
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 11"));
        THandlerRecorder handler;

        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString file = exportAs(1, QStringLiteral("full.csv"));
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        // The program's general handler puts the cursor back after a failure.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();

        QCOMPARE(handler.Messages,
                 QStringList{QStringLiteral("Unable to write to %1. File too large").arg(file)});
        QCOMPARE(filesIn(m_dir->path()).filter(QStringLiteral("full")), QStringList{});
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 11"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 8000"));
    }
};

QTEST_MAIN(TablesOthersTest)
#include "tables_others_test.moc"
