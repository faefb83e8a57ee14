// Waits on a PostgreSQL server that goes silent or away part-way: the test run's server behind a proxy
// (tests/support/silent_proxy.py) that stops forwarding, or closes, once it sees a chosen statement. Every wait ends
// within its timeout and a small margin with a text saying what happened, and a lost connection is told as lost.
// Time limits here are generous bounds, not measurements.
#include "Database.h"
#include "TableModel.h"
#include "../common/PgTestServer.h"
#include "../common/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

using namespace Admin;

namespace {

// The proxy process, listening on the loopback and forwarding to the test server.
class TSilentProxy
{
public:
    TSilentProxy(const QString& host, int port)
    {
        SetRules({});
        m_port = startPythonPeer(m_process, QStringLiteral(SEVANTO_SOURCE_DIR "/tests/support/silent_proxy.py"),
                                 {rulesPath(), host, QString::number(port)});
    }
    ~TSilentProxy()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int Port() const { return m_port; }
    // {"silent": regex}, {"close": regex}, {"refuse_new": true} or {} (forward everything).
    void SetRules(const QJsonObject& rules)
    {
        QFile file(rulesPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the proxy's rules");
        file.write(QJsonDocument(rules).toJson());
    }

private:
    QString rulesPath() const { return m_dir.filePath(QStringLiteral("rules.json")); }
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

QJsonObject silentAt(const QString& pattern)
{
    return {{QStringLiteral("silent"), pattern}};
}
QJsonObject closeAt(const QString& pattern)
{
    return {{QStringLiteral("close"), pattern}};
}

constexpr int ConnectTimeout = 3;
constexpr int CommandTimeout = 2;
// What may come on top of a timeout: the guard's grace, a slow machine. Generous on purpose.
constexpr qint64 MarginMs = 4000;

class PostgresWaits : public WithApplication<testing::Test>
{
protected:
    void SetUp() override
    {
        m_server = TPgTestServer::FromEnvironment();
        if (!m_server)
            GTEST_SKIP() << "SEVANTO_TEST_PG is not set";
        m_table = QStringLiteral("waits%1_%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(testing::UnitTest::GetInstance()->current_test_info()->line());
        superExec(QStringLiteral("CREATE TABLE \"%1\" (LIKE \"Sevanto\" INCLUDING ALL)").arg(m_table));
        superExec(QStringLiteral("INSERT INTO \"%1\" (\"Date\", \"UserID\", \"UserName\", \"PolicyNumber\", "
                                 "\"Status\") SELECT now(), 'u' || g, 'n', 'POL-1', 'A' FROM generate_series(1, 500) g")
                      .arg(m_table));
        m_proxy = std::make_unique<TSilentProxy>(m_server->Host, m_server->Port);
    }
    void TearDown() override
    {
        m_proxy.reset();
        if (m_server)
            superExec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(m_table));
    }

    void superExec(const QString& statement)
    {
        TADOConnection super;
        super.SetConnectionString(m_server->SuperConnectionString());
        super.Open();
        QSqlQuery query(super.Database());
        if (!query.exec(statement))
            throw std::runtime_error(query.lastError().text().toStdString());
    }

    // The administrator's connection through the proxy.
    void openThroughProxy(TADOConnection& connection)
    {
        TConnectionParams params;
        params.Provider = QStringLiteral("PostgreSQL");
        params.UserID = m_server->SuperUser;
        params.Password = m_server->SuperPassword;
        params.InitialCatalog = m_server->Database;
        params.DataSource = QStringLiteral("127.0.0.1:%1").arg(m_proxy->Port());
        params.ConnectTimeout = QString::number(ConnectTimeout);
        connection.SetConnectionString(BuildConnectionString(params));
        connection.SetCommandTimeout(CommandTimeout);
        connection.Open();
    }

    // The message of action's failure and how long it took.
    static std::pair<QString, qint64> timed(const std::function<void()>& action)
    {
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf(action);
        return {message, clock.elapsed()};
    }

    std::optional<TPgTestServer> m_server;
    std::unique_ptr<TSilentProxy> m_proxy;
    QString m_table;
};

TEST_F(PostgresWaits, ASilentServerEndsEveryStatementWithinTheCommandTimeout)
{
    // Each console or browser action on a connection that is open, with the server going silent at its statement.
    const struct
    {
        const char* what;
        const char* pattern;
        std::function<void(TADOConnection&, const QString&)> run;
        bool onMainConnection = true; // the grid reads through a session of its own
    } cases[] = {
        {"the browser's insert", "INSERT INTO",
         [](TADOConnection& c, const QString& table) {
             c.InsertResponse(table, QDateTime::currentDateTime(), QStringLiteral("u"), QStringLiteral("n"),
                              QStringLiteral("POL-1"), QStringLiteral("A"));
         }},
        {"publishing", "INSERT INTO",
         [](TADOConnection& c, const QString&) {
             c.InsertPublishedPolicy(QStringLiteral("PublishedPolicies"), QDateTime::currentDateTime(),
                                     QStringLiteral("POL-1"), QStringLiteral("t"), QStringLiteral("u"), 1);
         }},
        {"the grid's count", "COUNT\\(",
         [](TADOConnection& c, const QString& table) {
             TTableModel model(c);
             model.Open(table, true);
         },
         false},
        {"an export's rows", "DECLARE sevanto_rows",
         [](TADOConnection& c, const QString& table) {
             TTableModel model(c);
             model.Open(table, true);
             model.CreateRowSource();
         },
         false},
        {"a plain query", "SELECT 42",
         [](TADOConnection& c, const QString&) {
             QSqlQuery query(c.Database());
             if (!query.exec(QStringLiteral("SELECT 42")))
                 throw EDatabaseError(query.lastError().databaseText());
         }},
    };
    for (const auto& c : cases) {
        m_proxy->SetRules({});
        TADOConnection connection;
        openThroughProxy(connection);
        m_proxy->SetRules(silentAt(QString::fromLatin1(c.pattern)));
        const auto [message, elapsed] = timed([&] { c.run(connection, m_table); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Timeout expired: the statement did not finish within the "
                                                      "command timeout of 2 seconds")))
            << c.what << ": " << message.toStdString();
        EXPECT_LT(elapsed, CommandTimeout * 1000 + MarginMs) << c.what;
        if (!c.onMainConnection)
            continue;
        // The connection is given up and says so; the next action connects again.
        EXPECT_FALSE(connection.Connected()) << c.what;
        QSqlQuery after(connection.Database());
        EXPECT_FALSE(after.exec(QStringLiteral("SELECT 1"))) << c.what;
        EXPECT_TRUE(after.lastError().databaseText().startsWith(
            QStringLiteral("The connection to the database server was lost.")))
            << c.what << ": " << after.lastError().databaseText().toStdString();
    }
}

TEST_F(PostgresWaits, ASilentServerEndsTheConnectingWithinTheConnectTimeout)
{
    // Silent from the first byte (libpq's own limit), after the handshake at the driver's own set-up, and at our
    // session's set-up: the connecting never waits much past the connect timeout, and the set-up statements
    // that follow it never past the command timeout.
    const struct
    {
        const char* what;
        QJsonObject rules;
        int limit;
    } cases[] = {
        {"handshake", {{QStringLiteral("refuse_new"), true}}, ConnectTimeout},
        {"the driver's set-up", silentAt(QStringLiteral("(?i)SET DATESTYLE")), ConnectTimeout},
        {"the session's set-up", silentAt(QStringLiteral("SET TIME ZONE")), CommandTimeout},
    };
    for (const auto& c : cases) {
        m_proxy->SetRules(c.rules);
        TADOConnection connection;
        const auto [message, elapsed] = timed([&] { openThroughProxy(connection); });
        EXPECT_FALSE(message.isEmpty()) << c.what;
        EXPECT_TRUE(message.contains(QStringLiteral("imeout expired"))) << c.what << ": " << message.toStdString();
        EXPECT_LT(elapsed, c.limit * 1000 + MarginMs) << c.what;
        EXPECT_FALSE(connection.Connected()) << c.what;
    }
}

TEST_F(PostgresWaits, AConnectionTheServerClosedIsToldAsLostAndTakenAgain)
{
    TADOConnection connection;
    openThroughProxy(connection);
    TTableModel model(connection);
    model.Open(m_table, true);
    // The server goes away in the middle of a statement.
    m_proxy->SetRules(closeAt(QStringLiteral("SELECT 7")));
    QSqlQuery query(connection.Database());
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT 7")));
    EXPECT_TRUE(query.lastError().databaseText().startsWith(
        QStringLiteral("The connection to the database server was lost.")))
        << query.lastError().databaseText().toStdString();
    EXPECT_FALSE(connection.Connected());
    // Every later statement says the same, never an unrelated text...
    QSqlQuery again(connection.Database());
    EXPECT_FALSE(again.exec(QStringLiteral("SELECT 1")));
    EXPECT_EQ(again.lastError().databaseText(), QStringLiteral("The connection to the database server was lost. "
                                                               "Connect again."));
    // ...and the next action that connects gets a new connection.
    m_proxy->SetRules({});
    QSqlQuery rows = connection.RunReport(TReportKind::TotalResponses, m_table);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(1).toInt(), 500);
    EXPECT_TRUE(connection.Connected());
}

TEST_F(PostgresWaits, AQueryTakesItsScrollingAsSetBeforeItsExecution)
{
    // Qt reads forward-only at the execution, so it may change after the preparing; the driver keeps to that.
    TADOConnection connection;
    openThroughProxy(connection);
    for (const bool forwardOnly : {false, true}) {
        QSqlQuery query(connection.Database());
        query.setForwardOnly(!forwardOnly);
        ASSERT_TRUE(query.prepare(
            QStringLiteral("SELECT \"UserID\" FROM \"%1\" ORDER BY length(\"UserID\"), \"UserID\"").arg(m_table)));
        query.setForwardOnly(forwardOnly);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        if (forwardOnly) {
            EXPECT_EQ(query.size(), -1); // rows arrive one at a time
            continue;
        }
        EXPECT_EQ(query.size(), 500);
        ASSERT_TRUE(query.last());
        ASSERT_TRUE(query.previous());
        EXPECT_EQ(query.at(), 498);
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("u499"));
    }
}

} // namespace
