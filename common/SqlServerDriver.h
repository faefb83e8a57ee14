#pragma once
// The database layer's Qt SQL driver for SQL Server, through unixODBC and the FreeTDS ODBC driver. Only Database.cpp
// uses it directly; everyone else reaches it through QSqlDatabase and QSqlQuery as usual.
//
// Qt's own ODBC driver cannot serve here: it switches Unicode off as soon as it sees FreeTDS, so every text is bound
// as VARCHAR in the client's code page (characters outside it are lost on the way); it has no per-statement timeout;
// and a scrollable QSqlQuery makes FreeTDS open a server cursor, whose row count it does not report. This driver
// binds every text as NVARCHAR (UTF-16), gives every statement the command timeout, runs every statement
// forward-only and reports the statement's own row count. Texts the driver cannot carry are errors, never quietly
// replaced.
#include "ServerWait.h"

#include <QSet>

namespace SqlServerOdbc {
class TSqlServerResult;
}

// The name the driver is registered under with QSqlDatabase (by RegisterSqlServerDriver, before each use).
inline constexpr char SqlServerDriverName[] = "SEVANTO_SQLSERVER";
void RegisterSqlServerDriver();

// open(): the database name is the whole ODBC connection string (user and password inside it; the separate user and
// password arguments are ignored). Connect options: "LoginTimeout=n;CommandTimeout=n" in seconds, 0 for none.
// The login timeout limits the connection alone; the command timeout limits every other call that waits on the
// server (statements, fetches, cancels, transactions, the disconnect). FreeTDS cancels a statement at its query
// timeout and then waits as long again for the server to confirm the cancel, and sets no limit at all on switching
// transactions: the guard ends each such wait once the command timeout and a short grace have passed.
class TSqlServerDriver : public TGuardedDriver
{
    Q_OBJECT
    friend class SqlServerOdbc::TSqlServerResult;

public:
    explicit TSqlServerDriver(QObject* parent = nullptr);
    ~TSqlServerDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

private:
    bool endTransaction(bool commit);
    // SQL Server serves one unfinished result per connection: the one still reading is read to its end (kept in
    // memory) before another statement runs.
    void makeRoomFor(const SqlServerOdbc::TSqlServerResult* next);

    void* m_env = nullptr;
    void* m_dbc = nullptr;
    SqlServerOdbc::TSqlServerResult* m_reading = nullptr;
    QSet<SqlServerOdbc::TSqlServerResult*> m_results;
};
