/*
 * Gives the tests of the tables and publish pages a database of their own: a SQLite file built
 * from sql/sqlite.sql, or, on PostgreSQL, the script's tables and indexes under a prefix unique to
 * the process and fixture. Create opens a named Qt connection that the object keeps for its
 * lifetime. Exec and Rows run statements on that connection, and AddResponse, AddResponses and
 * Count fill and check the responses table through them. ApplyTo and ApplyRefusedLogin point the
 * console's settings at the same tables. The destructor drops the PostgreSQL tables and removes
 * the named connection.
 */
#pragma once
// Databases for the tests of the "Policy Tables" and "Publish Policy" pages: a SQLite file made from sql/sqlite.sql,
// or, when SEVANTO_TEST_PG is set, tables of their own in the test run's PostgreSQL server (made from
// sql/postgresql.sql under names no other test uses), reached with the administrator's login.
#include "../common/PgTestServer.h"
#include "HandlerRecorder.h"
#include "SharedSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TTablesTestDatabase
{
public:
    QString Engine; // "sqlite" or "postgresql"
    // SQLite keeps these names; Create replaces both with prefixed names on PostgreSQL.
    QString ResponsesTable = QStringLiteral("Sevanto");
    QString PoliciesTable = QStringLiteral("PublishedPolicies");

    // nullptr (with the reason in skipReason) when the engine is not available in this run.
    static std::unique_ptr<TTablesTestDatabase> Create(const QString& engine, const QString& folder,
                                                       QString& skipReason)
    {
        // The constructor is private, so Create is the only way to get an instance.
        auto db = std::unique_ptr<TTablesTestDatabase>(new TTablesTestDatabase);
        db->Engine = engine;
        static int counter = 0;
        // The counter keeps Qt connection names distinct within the process, so the second fixture
        // uses "tables_fixture_2". The PostgreSQL prefix reuses the same count.
        db->m_connectionName = QStringLiteral("tables_fixture_%1").arg(++counter);
        if (engine == QLatin1String("sqlite")) {
            db->m_file = folder + QStringLiteral("/Sevanto.db");
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db->m_connectionName);
            sql.setDatabaseName(db->m_file);
            // Opening the SQLite driver on a missing file creates it. qFatal stops the whole test
            // process rather than failing one test.
            if (!sql.open())
                qFatal("cannot create %s", qPrintable(db->m_file));
            for (const QString& statement : schemaStatements(QStringLiteral("sqlite.sql")))
                db->Exec(statement);
            return db;
        }
        const auto server = TPgTestServer::FromEnvironment();
        // The caller gets nullptr and is expected to skip the row with skipReason.
        if (!server) {
            skipReason = QStringLiteral("SEVANTO_TEST_PG is not set");
            return nullptr;
        }
        db->m_pg = *server;
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), db->m_connectionName);
        sql.setHostName(server->Host);
        sql.setPort(server->Port);
        sql.setDatabaseName(server->Database);
        sql.setUserName(server->SuperUser);
        sql.setPassword(server->SuperPassword);
        if (!sql.open())
            qFatal("cannot reach the test PostgreSQL server: %s", qPrintable(sql.lastError().text()));
        // Tables of this fixture alone: the server is shared by tests that run at the same time.
        const QString prefix = QStringLiteral("tables%1x%2_").arg(QCoreApplication::applicationPid()).arg(counter);
        // For process 4321 and the second fixture, the prefix is "tables4321x2_" and this gives
        // "tables4321x2_Sevanto".
        db->ResponsesTable = prefix + QStringLiteral("Sevanto");
        db->PoliciesTable = prefix + QStringLiteral("PublishedPolicies");
        for (QString statement : schemaStatements(QStringLiteral("postgresql.sql"))) {
            // Only CREATE TABLE and CREATE INDEX statements are run; every other statement in the
            // script is skipped.
            if (!statement.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive) &&
                !statement.startsWith(QLatin1String("CREATE INDEX"), Qt::CaseInsensitive))
                continue;
            // PostgreSQL index names must be unique within a schema, so the index is renamed as
            // well as the tables.
            statement.replace(QStringLiteral("\"Sevanto_Date\""), QStringLiteral("\"%1Sevanto_Date\"").arg(prefix));
            statement.replace(QStringLiteral("\"Sevanto\""), QStringLiteral("\"%1\"").arg(db->ResponsesTable));
            statement.replace(QStringLiteral("\"PublishedPolicies\""), QStringLiteral("\"%1\"").arg(db->PoliciesTable));
            db->Exec(statement);
        }
        // The console logs in as Sevanto_Admin, which needs these rights on the newly made tables.
        db->Exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"%1\", \"%2\" TO \"Sevanto_Admin\"")
                     .arg(db->ResponsesTable, db->PoliciesTable));
        return db;
    }

    ~TTablesTestDatabase()
    {
        {
            // Passing false fetches the connection without reopening it if it is closed.
            QSqlDatabase sql = QSqlDatabase::database(m_connectionName, false);
            if (Engine == QLatin1String("postgresql") && sql.isOpen()) {
                QSqlQuery drop(sql);
                // Any failure of the drop is ignored, so teardown never aborts.
                drop.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\", \"%2\"").arg(ResponsesTable, PoliciesTable));
            }
            sql.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }

    // The settings that connect the console to this database as the administrator.
    void ApplyTo(TSharedSettings& settings) const
    {
        settings.DatabaseTable = ResponsesTable;
        settings.DatabasePublishedPoliciesTable = PoliciesTable;
        settings.ADOQueryTimeout = QStringLiteral("15");
        settings.ADOConnectionTimeout = QStringLiteral("5");
        if (Engine == QLatin1String("sqlite")) {
            settings.ADOConnectionProvider = QStringLiteral("SQLite");
            settings.DatabaseServer = m_file;
            // A SQLite connection uses only the file path, so the name and password are left
            // empty.
            settings.DatabaseName = QString();
            settings.DatabaseAdminName = QStringLiteral("Sevanto_Admin");
            settings.DatabaseAdminPassword = QString();
        } else {
            settings.ADOConnectionProvider = QStringLiteral("PostgreSQL");
            settings.DatabaseServer = m_pg.Host + QLatin1Char(':') + QString::number(m_pg.Port);
            settings.DatabaseName = m_pg.Database;
            settings.DatabaseAdminName = QStringLiteral("Sevanto_Admin");
            settings.DatabaseAdminPassword = m_pg.AdminPassword;
        }
    }

    // Settings that reach the engine but are refused: a wrong password, or a SQLite file that does not exist.
    void ApplyRefusedLogin(TSharedSettings& settings) const
    {
        ApplyTo(settings);
        if (Engine == QLatin1String("sqlite"))
            settings.DatabaseServer = m_file + QStringLiteral(".missing");
        else
            settings.DatabaseAdminPassword = QStringLiteral("wrong;password");
    }

    void Exec(const QString& statement, const QVariantList& values = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(m_connectionName));
        // Statements without values run unprepared: PostgreSQL prepares no CREATE or GRANT.
        bool ok = values.isEmpty() ? query.exec(statement) : query.prepare(statement);
        if (ok && !values.isEmpty()) {
            // Values bind positionally, in the order of the "?" placeholders.
            for (const QVariant& value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (!ok)
            qFatal("exec failed: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }

    QList<QVariantList> Rows(const QString& statement, const QVariantList& values = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(m_connectionName));
        // The statement is prepared even when there are no values. Any failure stops the process.
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            qFatal("query failed: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        QList<QVariantList> rows;
        while (query.next()) {
            QVariantList row;
            // Each row holds every column of the result, in select order.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            rows << row;
        }
        return rows;
    }

    QVariant DateValue(const QDateTime& moment) const
    {
        // SQLite gets the date as text, e.g. "2024-01-01 00:01:00", while PostgreSQL gets the
        // QDateTime itself.
        if (Engine == QLatin1String("sqlite"))
            return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return moment;
    }

    void AddResponse(const QDateTime& moment, const QString& userId, const QString& userName,
                     const QString& policyNumber, const QString& status) const
    {
        Exec(QStringLiteral("INSERT INTO \"%1\" (\"Date\", \"UserID\", \"UserName\", \"PolicyNumber\", \"Status\") "
                            "VALUES (?, ?, ?, ?, ?)")
                 .arg(ResponsesTable),
             {DateValue(moment), userId, userName, policyNumber, status});
    }

    // rows responses, one minute apart from 2024-01-01 00:01, user "U<n>" for the n-th (1-based).
    void AddResponses(int rows) const
    {
        QSqlDatabase sql = QSqlDatabase::database(m_connectionName);
        // One transaction for all rows; Exec stops the process on any error, so there is never a
        // half-filled table to roll back.
        sql.transaction();
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        // With rows = 3 this adds U1 at 00:01 with "A", U2 at 00:02 with "A" and U3 at 00:03 with
        // "D". Every third row is "D".
        for (int i = 1; i <= rows; ++i)
            AddResponse(start.addSecs(60 * i), QStringLiteral("U%1").arg(i), QStringLiteral("User %1").arg(i),
                        QStringLiteral("P-1"), i % 3 == 0 ? QStringLiteral("D") : QStringLiteral("A"));
        sql.commit();
    }

    qint64 Count(const QString& table) const
    {
        // If there is no row, the nested value calls yield an invalid QVariant, which converts to
        // 0.
        return Rows(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).value(0).value(0).toLongLong();
    }

private:
    TTablesTestDatabase() = default;

    static QStringList schemaStatements(const QString& fileName)
    {
        // SEVANTO_SOURCE_DIR must be defined at compile time; there is no fallback.
        QFile file(QStringLiteral(SEVANTO_SOURCE_DIR "/sql/") + fileName);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing schema %s", qPrintable(file.fileName()));
        QString text = QString::fromUtf8(file.readAll());
        // Removing "--" comments before splitting keeps any ";" inside a comment from cutting a
        // statement in two.
        text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
        QStringList statements;
        for (const QString& part : text.split(QLatin1Char(';')))
            if (!part.trimmed().isEmpty())
                statements << part.trimmed();
        return statements;
    }

    QString m_connectionName;
    QString m_file;
    TPgTestServer m_pg;
};

// The two engines as Qt Test data rows; a test skips the row whose engine is not available.
inline void addEngineRows()
{
    // The column name "engine" is what each data-driven test fetches to choose its engine.
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}
