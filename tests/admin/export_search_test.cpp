// The search filter run against real engines: the typed text is found literally and without regard to case, in
// every column but the date-time ones.
#include "../common/PgTestServer.h"
#include "TableExport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Admin;

using Kind = TExportColumn::Type;

namespace {

// Matches the table fillTable creates; Date and Status pass false, like their NOT NULL columns,
// and Date is the date-time column the filter must skip.
const QVector<TExportColumn> ResponseColumns = {
    {"Date", Kind::DateTime, 0, false}, {"UserID", Kind::Text, 50},       {"UserName", Kind::Text, 50},
    {"PolicyNumber", Kind::Text, 30},   {"Status", Kind::Char, 1, false}, {"SequenceNum", Kind::Integer},
};

// The values that differ per row; fillTable supplies the same date, policy number and status for
// every row.
struct TRow
{
    const char* userId;
    const char* userName;
    int sequenceNum;
};
// Each row separates one case: 50% off against 500 off shows % is literal, a_b against axb does
// the same for _, 77 is the only sequence number containing 77 so it can match only through the
// integer column, and the last two rows carry Latin-1 and Greek letters for case folding.
const TRow Rows[] = {
    {"u1", "Pat O'Brien", 1},    {"u2", "Anna Smith", 2},
    {"u3", "Smithers", 3},       {"u4", "50% off", 4},
    {"u5", "500 off", 5},        {"u6", "a_b", 6},
    {"u7", "axb", 77},           {"u8", "back\\slash", 8},
    {"jdoe", "John Doe", 9},     {"zoe", "Zo\u00EB \u00DCn\u00EFc\u00F8", 10},
    {"omega", "\u03A9mega", 11},
};

// Wraps a column name in double quotes and doubles any quote inside, the identifier quoting both
// SQLite and PostgreSQL accept.
QString quoteName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Every row gets the same date-time, 2026-12-03 14:05:09, so 2026-12 or 14:05 would find all rows
// if the Date column were searched. The table is temporary, tied to this connection, and dateType
// is DATETIME for SQLite or TIMESTAMP for PostgreSQL.
void fillTable(QSqlDatabase db, const QString& dateType)
{
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("CREATE TEMPORARY TABLE \"Responses\" (\"Date\" %1 NOT NULL, \"UserID\" "
                                   "VARCHAR(50), \"UserName\" VARCHAR(50), \"PolicyNumber\" VARCHAR(30), "
                                   "\"Status\" CHAR(1) NOT NULL, \"SequenceNum\" INTEGER)")
                        .arg(dateType)),
             qPrintable(q.lastError().text()));
    for (const TRow& r : Rows) {
        q.prepare("INSERT INTO \"Responses\" VALUES (?, ?, ?, ?, ?, ?)");
        q.addBindValue(QDateTime(QDate(2026, 12, 3), QTime(14, 5, 9)));
        q.addBindValue(QString::fromUtf8(r.userId));
        q.addBindValue(QString::fromUtf8(r.userName));
        q.addBindValue(QStringLiteral("P-2026"));
        q.addBindValue(QStringLiteral("A"));
        q.addBindValue(r.sequenceNum);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

// Only Condition is spliced into the SQL; the typed text reaches the server as bound values, added
// in the order of filter.Values. Results are ordered by UserID so the expected lists are stable,
// and a failed query comes back as a one-element list starting with "error: " so QCOMPARE shows
// the engine's message.
QStringList search(QSqlDatabase db, TSqlDialect dialect, const QString& text)
{
    const TSearchFilter filter = BuildSearchFilter(ResponseColumns, text, dialect, quoteName);
    QSqlQuery q(db);
    q.prepare("SELECT \"UserID\" FROM \"Responses\" WHERE " + filter.Condition + " ORDER BY \"UserID\"");
    for (const QVariant& v : filter.Values)
        q.addBindValue(v);
    if (!q.exec())
        return {"error: " + q.lastError().text()};
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}

// Shared by both engines. " smith" finds Anna Smith but not Smithers, so a leading blank is kept
// rather than trimmed; SMITH finds both; %, _ and a backslash alone each find only the row that
// holds them; the date rows return nothing.
void addSearchCases()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("single quote") << "o'b" << QStringList{"u1"};
    QTest::newRow("leading blank kept") << " smith" << QStringList{"u2"};
    QTest::newRow("any case") << "SMITH" << QStringList{"u2", "u3"};
    QTest::newRow("upper finds lower") << "JDOE" << QStringList{"jdoe"};
    QTest::newRow("percent literal") << "50%" << QStringList{"u4"};
    QTest::newRow("percent alone") << "%" << QStringList{"u4"};
    QTest::newRow("underscore literal") << "a_b" << QStringList{"u6"};
    QTest::newRow("underscore alone") << "_" << QStringList{"u6"};
    QTest::newRow("backslash literal") << "\\" << QStringList{"u8"};
    QTest::newRow("integer column as text") << "77" << QStringList{"u7"};
    QTest::newRow("letters beyond ASCII, lower finds upper") << "\u00FCn\u00EF" << QStringList{"zoe"};
    QTest::newRow("letters beyond ASCII, upper finds lower") << "ZO\u00CB" << QStringList{"zoe"};
    QTest::newRow("greek") << "\u03C9MEGA" << QStringList{"omega"};
    QTest::newRow("date column not searched") << "2026-12" << QStringList{};
    QTest::newRow("date column not searched, time") << "14:05" << QStringList{};
}

// The test run's PostgreSQL server (SEVANTO_TEST_PG), or false when there is none.
bool openPostgres(QSqlDatabase& db)
{
    // An empty result means no server is configured; db is still assigned when the open fails, so
    // initTestCase can read its lastError, and connect_timeout bounds the wait for an unreachable
    // host.
    const auto server = TPgTestServer::FromEnvironment();
    if (!server)
        return false;
    db = QSqlDatabase::addDatabase("QPSQL", "export_search_pg");
    db.setHostName(server->Host);
    db.setPort(server->Port);
    db.setUserName(server->SuperUser);
    db.setPassword(server->SuperPassword);
    db.setDatabaseName(server->Database);
    db.setConnectOptions("connect_timeout=10");
    return db.open();
}

} // namespace

// One in-memory SQLite and an optional PostgreSQL connection, each under its own name, are filled
// once in initTestCase and shared by every slot.
class ExportSearchTest : public QObject
{
    Q_OBJECT

private:
    QSqlDatabase m_sqlite;
    QSqlDatabase m_postgres;
    bool m_hasPostgres = false;

private slots:
    void initTestCase()
    {
        // An in-memory database lives only while its connection stays open, which is why the
        // connection is kept in a member.
        m_sqlite = QSqlDatabase::addDatabase("QSQLITE", "export_search_sqlite");
        m_sqlite.setDatabaseName(":memory:");
        QVERIFY(m_sqlite.open());
        // RegisterSqliteFunctions runs on the open connection before the table is filled and
        // before any filter is executed on it.
        RegisterSqliteFunctions(m_sqlite);
        fillTable(m_sqlite, "DATETIME");
        m_hasPostgres = openPostgres(m_postgres);
        // An unset SEVANTO_TEST_PG skips the PostgreSQL slot, but a set one that cannot connect
        // fails the whole run with the driver's message.
        if (m_hasPostgres)
            fillTable(m_postgres, "TIMESTAMP");
        else if (!qEnvironmentVariableIsEmpty("SEVANTO_TEST_PG"))
            QFAIL(qPrintable("PostgreSQL: " + m_postgres.lastError().text()));
    }

    void sqlite_data() { addSearchCases(); }
    void sqlite()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(search(m_sqlite, TSqlDialect::SQLite, text), found);
    }

    void postgres_data() { addSearchCases(); }
    void postgres()
    {
        if (!m_hasPostgres)
            QSKIP("SEVANTO_TEST_PG is not set");
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(search(m_postgres, TSqlDialect::PostgreSQL, text), found);
    }

    void blankTextIsNoFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("tab") << "\t";
    }
    // Empty or all-blank text, tab included, gives an empty Condition and no values, so a caller
    // has to check Condition before adding a WHERE clause.
    void blankTextIsNoFilter()
    {
        QFETCH(QString, text);
        const TSearchFilter filter = BuildSearchFilter(ResponseColumns, text, TSqlDialect::SQLite, quoteName);
        QVERIFY(filter.Condition.isEmpty());
        QVERIFY(filter.Values.isEmpty());
    }

    void sqlServerEscapesCharacterSets()
    {
        const QVector<TExportColumn> columns = {{"Date", Kind::DateTime}, {"Name", Kind::Text, 50}};
        const TSearchFilter filter = BuildSearchFilter(columns, "[a]%_\\", TSqlDialect::SqlServer,
                                                       [](const QString& n) { return "[" + n + "]"; });
        QCOMPARE(filter.Condition, QString("CAST([Name] AS NVARCHAR(MAX)) LIKE ? ESCAPE '\\'"));
        QCOMPARE(filter.Values, QVariantList{"%\\[a]\\%\\_\\\\%"});
    }

    // With only date-time columns the filter still yields a condition that runs without bound
    // values and matches no row, unlike blank text, which yields none.
    void onlyDateColumnsMatchNothing()
    {
        const QVector<TExportColumn> columns = {{"Date", Kind::DateTime}};
        const TSearchFilter filter = BuildSearchFilter(columns, "x", TSqlDialect::SQLite, quoteName);
        QSqlQuery q(m_sqlite);
        QVERIFY(q.exec("SELECT COUNT(*) FROM \"Responses\" WHERE " + filter.Condition));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(ExportSearchTest)
#include "export_search_test.moc"
