#pragma once
// The database layer's Qt SQL driver for PostgreSQL: Qt's own QPSQL driver, with every call that waits on the server
// under the guard of ServerWait.h. QPSQL (through libpq) waits without limit on a server or network that has gone
// silent: libpq's connect_timeout covers the handshake alone, and the server's statement_timeout is enforced by
// the server itself. Only Database.cpp uses this class directly.
#include "ServerWait.h"

#include <QSqlDatabase>

// The name the driver is registered under with QSqlDatabase (by RegisterPostgresDriver, before each use).
inline constexpr char PostgresDriverName[] = "SEVANTO_PSQL";
void RegisterPostgresDriver();
// Whether Qt's PostgreSQL driver, which this one drives, is installed.
bool PostgresDriverAvailable();

// open(): as QPSQL's, with one more connect option of ours, "CommandTimeout=n" (seconds, 0 for none), which limits
// every call after the connection is made; libpq's "connect_timeout=n" limits the making of the connection,
// QPSQL's own set-up statements included.
class TPostgresDriver : public TGuardedDriver
{
    Q_OBJECT

public:
    explicit TPostgresDriver(QObject* parent = nullptr);
    ~TPostgresDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QSqlRecord record(const QString& tableName) const override;
    QString formatValue(const QSqlField& field, bool trimStrings = false) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override;
    QString stripDelimiters(const QString& identifier, IdentifierType type) const override;
    QString sqlStatement(StatementType type, const QString& tableName, const QSqlRecord& record,
                         bool preparedStatement) const override;
    int maximumIdentifierLength(IdentifierType type) const override;
    QVariant handle() const override;

    // The error of a call that failed on the inner driver: the loss or the timeout when there was one.
    QSqlError translate(const QSqlError& error, bool timedOut);
    // Whether libpq counts the connection as broken.
    bool brokenConnection() const;

private:
    bool transaction(const QString& context, bool (QSqlDriver::*call)());
    QSqlDriver* inner() const { return m_inner.driver(); }

    QSqlDatabase m_inner;
};
