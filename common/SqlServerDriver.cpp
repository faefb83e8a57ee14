#include "SqlServerDriver.h"
#include "SqlServerOdbc.h"
#include "SqlServerResult.h"

#include <QSqlDatabase>
#include <QSqlError>

using namespace SqlServerOdbc;

namespace {
QSqlError transactionError(TSqlServerDriver& driver, const QString& context, bool timedOut,
                           const QList<TDiagnostic>& list)
{
    if (timedOut)
        return TGuardedDriver::timeoutError(context, driver.commandTimeout());
    if (losesConnection(list) || driver.socketGone()) {
        driver.markLost();
        return TGuardedDriver::lostError(context, makeError(context, list, QSqlError::TransactionError).databaseText());
    }
    return makeError(context, list, QSqlError::TransactionError);
}
} // namespace

// --- driver ----------------------------------------------------------------------------------------------------------

void RegisterSqlServerDriver()
{
    // Qt forgets registered drivers when its application object ends, so the check is made every time.
    const QString name = QString::fromLatin1(SqlServerDriverName);
    if (!QSqlDatabase::drivers().contains(name))
        QSqlDatabase::registerSqlDriver(name, new QSqlDriverCreator<TSqlServerDriver>);
}

TSqlServerDriver::TSqlServerDriver(QObject* parent) : TGuardedDriver(parent) {}

TSqlServerDriver::~TSqlServerDriver()
{
    close();
}

bool TSqlServerDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case FinishQuery:
        return true;
    default:
        return false;
    }
}

bool TSqlServerDriver::open(const QString& db, const QString&, const QString&, const QString&, int,
                            const QString& options)
{
    if (isOpen())
        close();
    int loginTimeout = 0;
    resetLost();
    for (const QString& option : options.split(u';', Qt::SkipEmptyParts)) {
        const QString name = option.section(u'=', 0, 0).trimmed();
        const int value = qMax(0, option.section(u'=', 1).trimmed().toInt());
        if (name.compare(u"LoginTimeout", Qt::CaseInsensitive) == 0)
            loginTimeout = value;
        else if (name.compare(u"CommandTimeout", Qt::CaseInsensitive) == 0)
            setCommandTimeout(value);
    }

    if (const QString failure = loadOdbc(); !failure.isEmpty()) {
        setLastError(QSqlError(failure, failure, QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    auto failed = [this](const QString& context, SQLSMALLINT type, SQLHANDLE handle) {
        setLastError(makeError(context, diagnostics(type, handle), QSqlError::ConnectionError));
        if (m_dbc)
            odbc.SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        if (m_env)
            odbc.SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_dbc = m_env = nullptr;
        setOpenError(true);
        return false;
    };
    if (!SQL_SUCCEEDED(odbc.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
        m_env = nullptr;
        return failed(QStringLiteral("The ODBC driver manager cannot be used."), SQL_HANDLE_ENV, nullptr);
    }
    odbc.SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_OV_ODBC3)),
                       SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(odbc.SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
        m_dbc = nullptr;
        return failed(QStringLiteral("The ODBC driver manager cannot be used."), SQL_HANDLE_ENV, m_env);
    }
    // The login timeout limits the connection alone (FreeTDS takes the connection timeout for its connect limit
    // too, so that one is left alone; statements have SQL_ATTR_QUERY_TIMEOUT).
    if (loginTimeout > 0)
        odbc.SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout)),
                                SQL_IS_UINTEGER);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const QList<TSocketId> before = ConnectedSockets(false);
    const SQLRETURN r = odbc.SQLDriverConnectW(m_dbc, nullptr, const_cast<SQLWCHAR*>(wide(db)), SQLSMALLINT(db.size()),
                                               out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r))
        return failed(QStringLiteral("Unable to connect"), SQL_HANDLE_DBC, m_dbc);
    QList<TSocketId> added;
    for (const TSocketId& socket : ConnectedSockets(false))
        if (!before.contains(socket))
            added << socket;
    // Another thread of the program may have opened a socket meanwhile: only a single newcomer is surely ours.
    if (added.size() == 1)
        m_guard.Track(added.first());
    setOpen(true);
    setOpenError(false);
    return true;
}

void TSqlServerDriver::close()
{
    // Statement handles end before their connection does.
    for (TSqlServerResult* result : std::as_const(m_results))
        result->freeStatement();
    m_reading = nullptr;
    if (m_dbc) {
        // The disconnect says goodbye to the server and waits for its answer.
        guarded([this] { return odbc.SQLDisconnect(m_dbc); });
        odbc.SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    m_guard.Untrack();
    if (m_env)
        odbc.SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    m_dbc = m_env = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult* TSqlServerDriver::createResult() const
{
    return new TSqlServerResult(const_cast<TSqlServerDriver*>(this));
}

void TSqlServerDriver::makeRoomFor(const TSqlServerResult* next)
{
    if (m_reading && m_reading != next)
        m_reading->bufferRest();
}

bool TSqlServerDriver::beginTransaction()
{
    if (!m_dbc)
        return false;
    makeRoomFor(nullptr);
    if (connectionLost()) {
        setLastError(lostError(QStringLiteral("Unable to begin a transaction")));
        return false;
    }
    // Switching autocommit off sends BEGIN TRANSACTION and waits for the server's answer.
    bool timedOut = false;
    const SQLRETURN r = guarded(
        [this] {
            return odbc.SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), SQL_IS_UINTEGER);
        },
        &timedOut);
    if (!SQL_SUCCEEDED(r)) {
        setLastError(transactionError(*this, QStringLiteral("Unable to begin a transaction"), timedOut,
                                      diagnostics(SQL_HANDLE_DBC, m_dbc)));
        return false;
    }
    return true;
}

bool TSqlServerDriver::endTransaction(bool commit)
{
    if (!m_dbc)
        return false;
    makeRoomFor(nullptr);
    const QString context = commit ? QStringLiteral("Unable to commit the transaction")
                                   : QStringLiteral("Unable to roll back the transaction");
    if (connectionLost()) {
        setLastError(lostError(context));
        return false;
    }
    bool timedOut = false;
    const SQLRETURN r =
        guarded([&] { return odbc.SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK); }, &timedOut);
    const QList<TDiagnostic> notes = SQL_SUCCEEDED(r) ? QList<TDiagnostic>() : diagnostics(SQL_HANDLE_DBC, m_dbc);
    const QSqlError failure = SQL_SUCCEEDED(r) ? QSqlError() : transactionError(*this, context, timedOut, notes);
    // Autocommit back on, whatever the end was (else the next statements would run in a transaction nobody ends):
    // FreeTDS sends a rollback for it and waits for the answer. A connection that does not take it is in a state
    // nobody knows, so it counts as lost; the transaction's own end stands as the server gave it.
    if (!connectionLost()) {
        const SQLRETURN back = guarded([this] {
            return odbc.SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)), SQL_IS_UINTEGER);
        });
        if (!SQL_SUCCEEDED(back))
            markLost();
    }
    if (failure.isValid()) {
        setLastError(failure);
        return false;
    }
    return true;
}

bool TSqlServerDriver::commitTransaction()
{
    return endTransaction(true);
}

bool TSqlServerDriver::rollbackTransaction()
{
    return endTransaction(false);
}

QString TSqlServerDriver::escapeIdentifier(const QString& identifier, IdentifierType) const
{
    if (identifier.startsWith(u'[') && identifier.endsWith(u']'))
        return identifier;
    QString inner = identifier;
    inner.replace(u']', QStringLiteral("]]"));
    return u'[' + inner + u']';
}
