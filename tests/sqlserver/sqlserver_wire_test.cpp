// SQL Server at the wire: the database layer reaches a small TDS listener on the loopback through the FreeTDS ODBC
// driver, and the tests check what arrives there (texts, logins, timeouts, row counts). The listener decodes the
// client's side of the protocol only; it is no stand-in for SQL Server's own behaviour.
#include "Database.h"
#include "ServerWait.h"
#include "TableExport.h"
#include "TableModel.h"
#include "../common/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <memory>

using namespace Admin;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QJsonValue& value, std::ostream* out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << list.join(QStringLiteral(" | ")).toStdString();
}

namespace {

// The listener process: answers from a rules file the test writes, logs each message it receives.
class TTdsListener
{
public:
    explicit TTdsListener(const QJsonArray& rules = {}, const QString& host = QStringLiteral("127.0.0.1"))
    {
        SetRules(rules);
        m_port = startPythonPeer(m_process, QStringLiteral(SEVANTO_SOURCE_DIR "/tests/sqlserver/tds_listener.py"),
                                 {m_dir.filePath(QStringLiteral("rules.json")), m_dir.filePath(QStringLiteral("log")),
                                  host});
    }
    ~TTdsListener()
    {
        if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0 ||
            qEnvironmentVariableIsSet("TDS_LISTENER_LOG"))
            for (QJsonObject event : Events()) {
                // The statement's own values first; the rest cut short.
                const QJsonValue values = event.take(QStringLiteral("params"));
                std::cerr << QJsonDocument(event).toJson(QJsonDocument::Compact).left(400).toStdString() << " "
                          << QJsonDocument(values.toArray()).toJson(QJsonDocument::Compact).left(600).toStdString()
                          << "\n";
            }
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int Port() const { return m_port; }

    // Rules: {"match": regular expression, and "columns"/"rows", "count", "error" or "silent"}; other keys of the
    // file (login_delay, login_error) through settings.
    void SetRules(const QJsonArray& rules, QJsonObject settings = {})
    {
        settings.insert(QStringLiteral("rules"), rules);
        QFile file(m_dir.filePath(QStringLiteral("rules.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the rules");
        file.write(QJsonDocument(settings).toJson());
    }

    // Every message received so far, or those of one type ("login", "rpc", "batch", "attention", "transaction").
    QList<QJsonObject> Events(const QString& type = {}) const
    {
        QList<QJsonObject> events;
        QFile file(m_dir.filePath(QStringLiteral("log")));
        if (!file.open(QIODevice::ReadOnly))
            return events;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (!event.isEmpty() && (type.isEmpty() || event.value(QStringLiteral("type")).toString() == type))
                events << event;
        }
        return events;
    }
    // The statements (batches and RPC calls) whose text matches pattern.
    QList<QJsonObject> Statements(const QString& pattern = {}) const
    {
        QList<QJsonObject> found;
        const QRegularExpression re(pattern);
        for (const QJsonObject& event : Events())
            if ((event.value(QStringLiteral("type")) == QStringLiteral("rpc") ||
                 event.value(QStringLiteral("type")) == QStringLiteral("batch")) &&
                event.value(QStringLiteral("sql")).toString().contains(re))
                found << event;
        return found;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

QJsonObject rule(const QString& match, const QJsonObject& answer)
{
    QJsonObject r = answer;
    r.insert(QStringLiteral("match"), match);
    return r;
}

QJsonObject count(int rows)
{
    return {{QStringLiteral("count"), rows}};
}

QJsonObject silent()
{
    return {{QStringLiteral("silent"), true}};
}

QString typeOf(const QJsonObject& event)
{
    return event.value(QStringLiteral("type")).toString();
}

// How the last transaction begun ended: the first commit or rollback after it ("" when none). FreeTDS sends a
// rollback whenever autocommit is switched back on, so only the first request after the begin says what happened.
QString lastTransactionEnd(const TTdsListener& listener)
{
    const QList<QJsonObject> requests = listener.Events(QStringLiteral("transaction"));
    for (qsizetype i = requests.size() - 1; i >= 0; --i)
        if (requests[i].value(QStringLiteral("request")) == QStringLiteral("begin"))
            return i + 1 < requests.size() ? requests[i + 1].value(QStringLiteral("request")).toString() : QString();
    return {};
}

// The cancels sent after the last statement (a client also cancels the rest of a result it stops reading early).
qsizetype attentionsAfterLastStatement(const TTdsListener& listener)
{
    qsizetype count = 0;
    for (const QJsonObject& event : listener.Events()) {
        if (typeOf(event) == QStringLiteral("rpc") || typeOf(event) == QStringLiteral("batch"))
            count = 0;
        else if (typeOf(event) == QStringLiteral("attention"))
            ++count;
    }
    return count;
}

// A list of one list (braces alone would take the inner list for the outer one).
QJsonArray single(const QJsonArray& inner)
{
    QJsonArray outer;
    outer.append(inner);
    return outer;
}

QJsonObject result(const QJsonArray& columns, const QJsonArray& rows)
{
    return {{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
}

QString connectionString(int port, const QString& password = QStringLiteral("pw"),
                         const QString& user = QStringLiteral("Sevanto_Admin"),
                         const QString& database = QStringLiteral("Sevanto"),
                         const QString& connectTimeout = QStringLiteral("10"), const QString& host = {})
{
    TConnectionParams params;
    params.Provider = QStringLiteral("SQLOLEDB");
    params.Password = password;
    params.UserID = user;
    params.InitialCatalog = database;
    params.DataSource = (host.isEmpty() ? QStringLiteral("127.0.0.1") : host) + u',' + QString::number(port);
    params.ConnectTimeout = connectTimeout;
    return BuildConnectionString(params);
}

// The parameter values of an RPC call (sp_executesql: the statement and its declarations first).
QJsonArray params(const QJsonObject& call)
{
    return call.value(QStringLiteral("params")).toArray();
}

// Words of the statements sent that name a column, table or catalogue view in another spelling than the tables'
// definition (sql/sqlserver.sql) and INFORMATION_SCHEMA give it; a database with a case-sensitive collation would
// not know them.
QStringList misspelledNames(const TTdsListener& listener)
{
    QStringList names{QStringLiteral("INFORMATION_SCHEMA"),
                      QStringLiteral("COLUMNS"),
                      QStringLiteral("TABLE_CONSTRAINTS"),
                      QStringLiteral("KEY_COLUMN_USAGE"),
                      QStringLiteral("COLUMN_NAME"),
                      QStringLiteral("DATA_TYPE"),
                      QStringLiteral("CHARACTER_MAXIMUM_LENGTH"),
                      QStringLiteral("IS_NULLABLE"),
                      QStringLiteral("ORDINAL_POSITION"),
                      QStringLiteral("TABLE_NAME"),
                      QStringLiteral("TABLE_SCHEMA"),
                      QStringLiteral("CONSTRAINT_NAME"),
                      QStringLiteral("CONSTRAINT_SCHEMA"),
                      QStringLiteral("CONSTRAINT_TYPE")};
    QFile definition(QStringLiteral(SEVANTO_SOURCE_DIR "/sql/sqlserver.sql"));
    if (!definition.open(QIODevice::ReadOnly))
        throw std::runtime_error("sql/sqlserver.sql cannot be read");
    static const QRegularExpression bracketed(QStringLiteral("\\[(\\w+)\\]"));
    for (const QRegularExpressionMatch& m : bracketed.globalMatch(QString::fromUtf8(definition.readAll())))
        names << m.captured(1);
    QStringList wrong;
    static const QRegularExpression word(QStringLiteral("\\b\\w+\\b"));
    for (const QJsonObject& statement : listener.Statements())
        for (const QRegularExpressionMatch& m : word.globalMatch(statement.value(QStringLiteral("sql")).toString()))
            for (const QString& name : names)
                if (m.captured() != name && m.captured().compare(name, Qt::CaseInsensitive) == 0)
                    wrong << m.captured();
    wrong.removeDuplicates();
    return wrong;
}

// Texts: run in a UTF-8 locale and in the C locale.
class SqlServerText : public WithApplication<testing::Test>
{
};
// Logins, timeouts and the rest: the locale does not matter.
class SqlServerWire : public WithApplication<testing::Test>
{
};

const QString UserName = QStringLiteral("Jürgen Ößé 日本 😀");

TEST_F(SqlServerText, InsertsSendEveryTextAsUnicode)
{
    TTdsListener listener({rule(QStringLiteral("^INSERT"), count(1))});
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    const QDateTime moment(QDate(2024, 2, 29), QTime(13, 5, 9));
    // Longer than the 4000 characters of an NVARCHAR(n): it travels as NVARCHAR(MAX).
    const QString longUrl = QStringLiteral("https://intranet/Richtlinie-ß?") + QString(4500, QChar(u'é'));
    connection.InsertResponse(QStringLiteral("dbo.Sevanto"), moment, QStringLiteral("jürgen"), UserName,
                              QStringLiteral("POL-'7'"), QStringLiteral("A"));
    connection.InsertPublishedPolicy(QStringLiteral("PublishedPolicies"), moment, QStringLiteral("POL-日本"),
                                     QStringLiteral("Règles d'usage"), longUrl, -1);

    const QList<QJsonObject> inserts = listener.Statements(QStringLiteral("^INSERT"));
    ASSERT_EQ(inserts.size(), 2);
    struct Expected
    {
        int call;
        int param; // after the statement and its declarations
        QString type;
        QJsonValue value;
    };
    const Expected expected[] = {
        {0, 0, QStringLiteral("DATETIME2N"), QStringLiteral("2024-02-29 13:05:09.000000")},
        {0, 1, QStringLiteral("NVARCHAR"), QStringLiteral("jürgen")},
        {0, 2, QStringLiteral("NVARCHAR"), UserName},
        {0, 3, QStringLiteral("NVARCHAR"), QStringLiteral("POL-'7'")},
        {0, 4, QStringLiteral("NVARCHAR"), QStringLiteral("A")},
        {1, 1, QStringLiteral("NVARCHAR"), QStringLiteral("POL-日本")},
        {1, 2, QStringLiteral("NVARCHAR"), QStringLiteral("Règles d'usage")},
        {1, 3, QStringLiteral("NVARCHAR"), longUrl},
        {1, 4, QStringLiteral("INTN"), -1},
    };
    for (const Expected& e : expected) {
        const QJsonArray values = params(inserts[e.call]);
        ASSERT_EQ(values.size(), 7) << e.call;
        const QJsonObject param = values[e.param + 2].toObject();
        EXPECT_EQ(param.value(QStringLiteral("type")).toString(), e.type) << e.call << "/" << e.param;
        EXPECT_EQ(param.value(QStringLiteral("value")), e.value) << e.call << "/" << e.param;
    }
    EXPECT_EQ(params(inserts[1])[5].toObject().value(QStringLiteral("size")).toString(), QStringLiteral("max"));
    EXPECT_EQ(params(inserts[0])[1].toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("@P1 DATETIME2,@P2 NVARCHAR(4000),@P3 NVARCHAR(4000),@P4 NVARCHAR(4000),"
                             "@P5 NVARCHAR(4000)"));
}

// The responses table as the catalogue describes it, one row in it, and answers to the grid's statements.
QJsonArray gridRules(int changedRows)
{
    const QJsonArray columns{QJsonArray{"Date", "datetime"}, QJsonArray{"UserID", "nvarchar"},
                             QJsonArray{"UserName", "nvarchar"}, QJsonArray{"PolicyNumber", "nvarchar"},
                             QJsonArray{"Status", "nvarchar"}};
    const QJsonArray catalogue{QJsonArray{"COLUMN_NAME", "nvarchar"}, QJsonArray{"DATA_TYPE", "nvarchar"},
                               QJsonArray{"CHARACTER_MAXIMUM_LENGTH", "int"}, QJsonArray{"IS_NULLABLE", "nvarchar"},
                               QJsonArray{"IsIdentity", "int"}};
    const QJsonArray described{
        QJsonArray{"Date", "datetime", QJsonValue(), "NO", 0}, QJsonArray{"UserID", "nvarchar", 20, "YES", 0},
        QJsonArray{"UserName", "nvarchar", 50, "YES", 0}, QJsonArray{"PolicyNumber", "nvarchar", 30, "YES", 0},
        QJsonArray{"Status", "nchar", 1, "YES", 0}};
    return {
        rule(QStringLiteral("^SELECT TOP 0 \\* FROM"), result(columns, {})),
        rule(QStringLiteral("INFORMATION_SCHEMA\\.COLUMNS"), result(catalogue, described)),
        rule(QStringLiteral("INFORMATION_SCHEMA\\.TABLE_CONSTRAINTS"), result(single({"COLUMN_NAME", "nvarchar"}), {})),
        rule(QStringLiteral("COUNT\\(\\*\\)"), result(single({"", "int"}), single({1}))),
        // The grid's pages and the export's rows.
        rule(QStringLiteral("^SELECT \\[Date\\]"),
             result(columns, single({"2024-02-29T13:05:09", "jürgen", UserName, "POL-1", "A"}))),
        rule(QStringLiteral("^(UPDATE|INSERT|DELETE)"), count(changedRows))};
}

QStringList texts(const QJsonObject& call)
{
    QStringList values;
    const QJsonArray all = params(call);
    for (qsizetype i = 2; i < all.size(); ++i)
        if (all[i].toObject().value(QStringLiteral("type")) == QStringLiteral("NVARCHAR"))
            values << all[i].toObject().value(QStringLiteral("value")).toString();
    return values;
}

TEST_F(SqlServerText, GridSearchAndEditsSendUnicodeAndNeedACountOfOne)
{
    TTdsListener listener(gridRules(1));
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    connection.Open();
    TTableModel model(connection);
    model.Open(QStringLiteral("dbo.Sevanto"), false);
    ASSERT_EQ(model.RecordCount(), 1);

    // The search's pattern.
    model.SetFilter(
        BuildSearchFilter(model.ExportColumns(), QStringLiteral("Ößé 日本"), connection.Dialect(),
                          [&](const QString& name) { return QuoteIdentifier(name, connection.Dialect()); }));
    model.SetFiltered(true);
    const QList<QJsonObject> counts = listener.Statements(QStringLiteral("COUNT\\(\\*\\).*WHERE"));
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_TRUE(texts(counts.last()).contains(QStringLiteral("%Ößé 日本%")))
        << texts(counts.last()).join(u'|').toStdString();

    // The export reads under the search on a connection of its own, and the texts come back as they were.
    {
        const std::unique_ptr<IExportRowSource> rows = model.CreateRowSource();
        QVector<QVariant> row;
        ASSERT_TRUE(rows->Next(row));
        EXPECT_EQ(row.value(0).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)));
        EXPECT_EQ(row.value(2).toString(), UserName);
        EXPECT_EQ(listener.Events(QStringLiteral("login")).size(), 2);
        EXPECT_TRUE(texts(listener.Statements(QStringLiteral("^SELECT .* FROM .* WHERE")).last())
                        .contains(QStringLiteral("%Ößé 日本%")));
    }

    // An edit: the new text and the row's old values as its criteria.
    ASSERT_EQ(model.data(model.index(0, 2)).toString(), UserName);
    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("Zoë 東京")));
    model.Post();
    const QList<QJsonObject> updates = listener.Statements(QStringLiteral("^UPDATE"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(lastTransactionEnd(listener), QStringLiteral("commit"));
    EXPECT_EQ(texts(updates[0]), (QStringList{QStringLiteral("Zoë 東京"), QStringLiteral("jürgen"), UserName,
                                              QStringLiteral("POL-1"), QStringLiteral("A")}));

    model.Insert(0);
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("ünïcode")));
    model.Post();
    model.Delete(0);
    ASSERT_EQ(listener.Statements(QStringLiteral("^INSERT")).size(), 1);
    EXPECT_EQ(texts(listener.Statements(QStringLiteral("^INSERT"))[0]), QStringList{QStringLiteral("ünïcode")});
    ASSERT_EQ(listener.Statements(QStringLiteral("^DELETE")).size(), 1);
    EXPECT_TRUE(texts(listener.Statements(QStringLiteral("^DELETE"))[0]).contains(UserName));

    // A count other than one undoes the change.
    for (const int changed : {2, 0}) {
        listener.SetRules(gridRules(changed));
        ASSERT_TRUE(model.setData(model.index(0, 3), QStringLiteral("POL-2")));
        const QString message = errorOf([&] { model.Post(); });
        EXPECT_TRUE(message.contains(changed == 2 ? QStringLiteral("2 rows") : QStringLiteral("cannot be found")))
            << message.toStdString();
        EXPECT_EQ(lastTransactionEnd(listener), QStringLiteral("rollback"));
        model.Cancel();
    }

    // Plain statements only: a server cursor would hide the row count.
    for (const QJsonObject& call : listener.Events(QStringLiteral("rpc")))
        EXPECT_FALSE(call.value(QStringLiteral("proc")).toString().startsWith(QStringLiteral("sp_cursor")))
            << call.value(QStringLiteral("proc")).toString().toStdString();
    EXPECT_EQ(misspelledNames(listener), QStringList());
}

TEST_F(SqlServerWire, ATableNameWithADotIsOneName)
{
    TTdsListener listener(gridRules(1));
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    connection.Open();
    TTableModel model(connection);
    model.Open(QStringLiteral("[dbo].[My.Table]"), true);
    EXPECT_EQ(listener.Statements(QStringLiteral("^SELECT TOP 0")).first().value(QStringLiteral("sql")).toString(),
              QStringLiteral("SELECT TOP 0 * FROM [dbo].[My.Table]"));
    // The catalogue is asked for the same table.
    EXPECT_EQ(texts(listener.Statements(QStringLiteral("INFORMATION_SCHEMA\\.COLUMNS")).first()),
              (QStringList{QStringLiteral("My.Table"), QStringLiteral("dbo")}));
}

TEST_F(SqlServerWire, LoginCarriesEveryValueWhole)
{
    TTdsListener listener;
    struct Case
    {
        QString password, user, database;
    };
    const Case cases[] = {
        {QStringLiteral("p;w}x"), QStringLiteral("Sevanto_Admin"), QStringLiteral("Sevanto")},
        {QStringLiteral("x}"), QStringLiteral("Ad}min;1"), QStringLiteral("My;Db}")},
        {QStringLiteral("{abc}"), QStringLiteral(" spaced user "), QStringLiteral("a=b")},
        {QStringLiteral(" lead and trail "), QStringLiteral("Jürgen"), QStringLiteral("Données")},
        {QStringLiteral("日本語🔑'\""), QStringLiteral("u"), QStringLiteral("d")},
    };
    for (const Case& c : cases) {
        TADOConnection connection;
        connection.SetConnectionString(connectionString(listener.Port(), c.password, c.user, c.database));
        connection.Open();
        const QJsonObject login = listener.Events(QStringLiteral("login")).last();
        EXPECT_EQ(login.value(QStringLiteral("password")).toString(), c.password);
        EXPECT_EQ(login.value(QStringLiteral("user")).toString(), c.user);
        EXPECT_EQ(login.value(QStringLiteral("database")).toString(), c.database);
    }

    // FreeTDS ends a braced value at "};": such a value is refused, never sent shortened.
    const qsizetype logins = listener.Events(QStringLiteral("login")).size();
    const struct
    {
        QString password, user, name;
    } refused[] = {{QStringLiteral("a};b"), QStringLiteral("u"), QStringLiteral("password")},
                   {QStringLiteral("pw"), QStringLiteral("x};y"), QStringLiteral("User ID")}};
    for (const auto& c : refused) {
        TADOConnection connection;
        connection.SetConnectionString(connectionString(listener.Port(), c.password, c.user));
        const QString message = errorOf([&] { connection.Open(); });
        EXPECT_TRUE(message.contains(QStringLiteral("The %1 contains the characters \"};\"").arg(c.name)))
            << message.toStdString();
        EXPECT_FALSE(message.contains(c.password)) << message.toStdString();
    }
    EXPECT_EQ(listener.Events(QStringLiteral("login")).size(), logins);
}

TEST_F(SqlServerWire, DataSourceFormsOfSqlServerToolsReachTheServer)
{
    TTdsListener ipv4;
    TTdsListener ipv6({}, QStringLiteral("::1"));
    const struct
    {
        QString dataSource;
        const TTdsListener& listener;
    } cases[] = {
        {QStringLiteral("tcp:127.0.0.1,%1"), ipv4}, {QStringLiteral("TCP:(local),%1"), ipv4},
        {QStringLiteral("(local),%1"), ipv4},       {QStringLiteral(".,%1"), ipv4},
        {QStringLiteral(".\\SQLEXPRESS,%1"), ipv4}, {QStringLiteral("[::1],%1"), ipv6},
        {QStringLiteral("tcp:[::1],%1"), ipv6},
    };
    for (const auto& c : cases) {
        TConnectionParams params = ParseConnectionString(connectionString(c.listener.Port()));
        params.Provider = QStringLiteral("SQLNCLI11");
        params.DataSource = c.dataSource.arg(c.listener.Port());
        TADOConnection connection;
        connection.SetConnectionString(BuildConnectionString(params));
        const qsizetype before = c.listener.Events(QStringLiteral("login")).size();
        EXPECT_EQ(errorOf([&] { connection.Open(); }), QString()) << params.DataSource.toStdString();
        EXPECT_EQ(c.listener.Events(QStringLiteral("login")).size(), before + 1) << params.DataSource.toStdString();
    }
}

TEST_F(SqlServerWire, AServersErrorFailsTheStatementWithItsText)
{
    TTdsListener listener({rule(QStringLiteral("^INSERT"),
                                {{QStringLiteral("error"), QStringLiteral("String or binary data would be truncated.")},
                                 {QStringLiteral("number"), 8152}})});
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    const QString message = errorOf([&] {
        connection.InsertResponse(QStringLiteral("Sevanto"), QDateTime::currentDateTime(), QStringLiteral("u"),
                                  UserName, QStringLiteral("p"), QStringLiteral("A"));
    });
    EXPECT_TRUE(message.contains(QStringLiteral("String or binary data would be truncated."))) << message.toStdString();
}

TEST_F(SqlServerWire, SilentServerEndsTheStatementAtTheCommandTimeout)
{
    constexpr int timeout = 4;
    // The browser's insert on its connection, and the export's rows on the connection the export opens for itself
    // (its command timeout travels with the connection's settings).
    const struct
    {
        const char* what;
        std::function<void(TADOConnection&, TTdsListener&, QElapsedTimer&)> run;
    } cases[] = {
        {"insert",
         [](TADOConnection& connection, TTdsListener&, QElapsedTimer&) {
             connection.InsertResponse(QStringLiteral("Silent"), QDateTime::currentDateTime(), QStringLiteral("u"),
                                       QStringLiteral("n"), QStringLiteral("p"), QStringLiteral("A"));
         }},
        {"export",
         [](TADOConnection& connection, TTdsListener& listener, QElapsedTimer& clock) {
             TTableModel model(connection);
             model.Open(QStringLiteral("dbo.Sevanto"), true);
             // The export reads the whole table, without the grid's OFFSET ... ONLY.
             QJsonArray rules = gridRules(1);
             rules.prepend(rule(QStringLiteral("^SELECT \\[Date\\].*\\]$"), silent()));
             listener.SetRules(rules);
             clock.restart();
             model.CreateRowSource();
         }},
    };
    for (const auto& c : cases) {
        QJsonArray rules = gridRules(1);
        rules.prepend(rule(QStringLiteral("Silent"), silent()));
        TTdsListener listener(rules);
        TADOConnection connection;
        connection.SetConnectionString(connectionString(listener.Port()));
        connection.SetCommandTimeout(timeout);
        connection.Open();
        QElapsedTimer clock;
        const QString message = errorOf([&] {
            clock.start();
            c.run(connection, listener, clock);
        });
        const qint64 elapsed = clock.elapsed();
        EXPECT_TRUE(message.contains(QStringLiteral("Timeout expired"))) << c.what << ": " << message.toStdString();
        // The client asked the server to stop at the timeout...
        EXPECT_EQ(attentionsAfterLastStatement(listener), 1) << c.what;
        // ...and, with no answer to that either, gave up a second later; not at twice the timeout, as FreeTDS alone
        // would, nor never. Bounds, not a speed measurement.
        EXPECT_GE(elapsed, timeout * 1000 - 200) << c.what;
        EXPECT_LT(elapsed, timeout * 1000 + 2500) << c.what;
    }
}

TEST_F(SqlServerWire, UnansweredTransactionRequestsEndAtTheCommandTimeout)
{
    constexpr int timeout = 2;
    const QString lost = QStringLiteral("The connection to the database server was lost.");
    // Every grid change runs in a transaction: a server that never answers its begin, or the rollback that switching
    // autocommit back on sends after a commit, holds the console no longer than the command timeout and the grace.
    for (const QString& request : {QStringLiteral("begin"), QStringLiteral("rollback")}) {
        TTdsListener listener({rule(QStringLiteral("^UPDATE"), count(1))});
        listener.SetRules({rule(QStringLiteral("^UPDATE"), count(1))},
                          {{QStringLiteral("silent_transactions"), QJsonArray{request}}});
        TADOConnection connection;
        connection.SetConnectionString(connectionString(listener.Port()));
        connection.SetCommandTimeout(timeout);
        connection.Open();
        QSqlDatabase db = connection.Database();
        QElapsedTimer clock;
        clock.start();
        if (request == QStringLiteral("begin")) {
            EXPECT_FALSE(db.transaction());
            EXPECT_TRUE(db.lastError().databaseText().startsWith(
                QStringLiteral("Timeout expired: the statement did not finish within the command timeout of 2")))
                << db.lastError().databaseText().toStdString();
        } else {
            ASSERT_TRUE(db.transaction());
            QSqlQuery update(db);
            ASSERT_TRUE(update.exec(QStringLiteral("UPDATE [Sevanto] SET [Status] = 'A'")));
            // The commit itself was answered: it stands, and the connection that stopped answering is given up.
            EXPECT_TRUE(db.commit()) << db.lastError().databaseText().toStdString();
        }
        EXPECT_LT(clock.elapsed(), (timeout + TSilenceGuard::GraceSeconds) * 1000 + 2500) << request.toStdString();
        EXPECT_FALSE(connection.Connected()) << request.toStdString();
        QSqlQuery next(db);
        EXPECT_FALSE(next.exec(QStringLiteral("SELECT 1")));
        EXPECT_TRUE(next.lastError().databaseText().startsWith(lost)) << next.lastError().databaseText().toStdString();
    }
}

TEST_F(SqlServerWire, AConnectionClosedMidResultIsToldAsLostAndTakenAgain)
{
    const QJsonArray columns{QJsonArray{"UserID", "nvarchar"}};
    QJsonArray rows;
    for (int i = 0; i < 5; ++i)
        rows.append(QJsonArray{QStringLiteral("u%1").arg(i)});
    TTdsListener listener({rule(QStringLiteral("^SELECT \\[UserID\\]"),
                                {{QStringLiteral("columns"), columns},
                                 {QStringLiteral("rows"), rows},
                                 {QStringLiteral("close_after_rows"), 2}})});
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    connection.SetCommandTimeout(5);
    connection.Open();
    const QString lost = QStringLiteral("The connection to the database server was lost.");
    {
        QSqlQuery query(connection.Database());
        query.setForwardOnly(true);
        // FreeTDS may meet the end of the connection while it reads the columns or only at a row, depending on how
        // the bytes arrive: either way the statement says the connection was lost.
        if (query.exec(QStringLiteral("SELECT [UserID] FROM [Sevanto]"))) {
            int read = 0;
            while (query.next())
                ++read;
            EXPECT_LE(read, 2);
        }
        EXPECT_TRUE(query.lastError().databaseText().startsWith(lost))
            << query.lastError().databaseText().toStdString();
    }
    // Later statements say the connection was lost, not "Invalid cursor state"; the next Open connects anew.
    QSqlQuery next(connection.Database());
    EXPECT_FALSE(next.exec(QStringLiteral("SELECT 1")));
    EXPECT_TRUE(next.lastError().databaseText().startsWith(lost)) << next.lastError().databaseText().toStdString();
    EXPECT_FALSE(connection.Connected());
    listener.SetRules({});
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    connection.InsertResponse(QStringLiteral("Sevanto"), QDateTime::currentDateTime(), QStringLiteral("u"),
                              QStringLiteral("n"), QStringLiteral("p"), QStringLiteral("A"));
    EXPECT_EQ(listener.Statements(QStringLiteral("^INSERT")).size(), 1);
}

TEST_F(SqlServerWire, CommandTimeoutLeavesTheLoginAlone)
{
    // A slow login takes longer than the command timeout: it is the Connect Timeout that limits it (0: no limit).
    TTdsListener listener;
    listener.SetRules({}, {{QStringLiteral("login_delay"), 2.5}});
    for (const QString& connectTimeout : {QStringLiteral("10"), QStringLiteral("0")}) {
        TADOConnection connection;
        connection.SetCommandTimeout(1);
        connection.SetConnectionString(connectionString(listener.Port(), QStringLiteral("pw"), QStringLiteral("u"),
                                                        QStringLiteral("d"), connectTimeout));
        EXPECT_EQ(errorOf([&] { connection.Open(); }), QString()) << connectTimeout.toStdString();
    }
}

TEST_F(SqlServerWire, ReportsHaveTheirOwnSixtySecondTimeoutAndTheCatalogueSpelling)
{
    const QJsonArray counts{QJsonArray{"Policy_Number", "nvarchar"}, QJsonArray{"Total_Reponses", "int"}};
    TTdsListener listener({rule(QStringLiteral("Slow"), QJsonObject{{QStringLiteral("delay"), 2},
                                                                    {QStringLiteral("columns"), counts},
                                                                    {QStringLiteral("rows"), single({"POL-1", 3})}}),
                           rule(QStringLiteral("Silent"), silent())});
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port()));
    connection.SetCommandTimeout(1);
    connection.Open();
    // Longer than the command timeout, well within the report's.
    QSqlQuery report = connection.RunReport(TReportKind::TotalResponses, QStringLiteral("Slow"));
    ASSERT_TRUE(report.next());
    EXPECT_EQ(report.value(1).toInt(), 3);
    report.finish();

    connection.RunReport(TReportKind::AcceptedDeclined, QStringLiteral("Slow"));
    const QString accepted =
        listener.Statements(QStringLiteral("Accept")).last().value(QStringLiteral("sql")).toString();
    EXPECT_TRUE(accepted.contains(QStringLiteral("Status=char(65)"))) << accepted.toStdString();
    EXPECT_FALSE(accepted.contains(QStringLiteral("status"))) << accepted.toStdString();

    // A report the server never answers ends once the report's timeout and the grace have passed.
    QElapsedTimer clock;
    clock.start();
    const QString message =
        errorOf([&] { connection.RunReport(TReportKind::Top50Declined, QStringLiteral("Silent")); });
    EXPECT_TRUE(message.contains(QStringLiteral("Timeout expired"))) << message.toStdString();
    EXPECT_GE(clock.elapsed(), TADOConnection::ReportCommandTimeout * 1000 - 200);
    EXPECT_LT(clock.elapsed(), TADOConnection::ReportCommandTimeout * 1000 + 2500);
    // All three reports reached the listener, each spelled as the table and the catalogue spell their names.
    EXPECT_EQ(listener.Statements().size(), 3);
    EXPECT_EQ(misspelledNames(listener), QStringList());
}

TEST_F(SqlServerWire, ALoginNeverAnsweredEndsAtTheConnectTimeout)
{
    TTdsListener listener;
    listener.SetRules({}, {{QStringLiteral("login_delay"), 60}});
    TADOConnection connection;
    connection.SetConnectionString(connectionString(listener.Port(), QStringLiteral("pw"), QStringLiteral("u"),
                                                    QStringLiteral("d"), QStringLiteral("2")));
    QElapsedTimer clock;
    clock.start();
    const QString message = errorOf([&] { connection.Open(); });
    // A bound, not a measurement: the connect timeout and a generous margin.
    EXPECT_LT(clock.elapsed(), 2000 + 4000);
    EXPECT_TRUE(message.contains(QStringLiteral("Timeout expired"))) << message.toStdString();
    EXPECT_FALSE(connection.Connected());
}

} // namespace
