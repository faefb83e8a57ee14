/*
 * Wraps Qt's QPSQL driver so that calls which may wait on the server run under the guard inherited
 * from TGuardedDriver, which can cut them short after a time limit. TPostgresDriver owns an inner
 * QPSQL driver and hands out TPostgresResult objects, each driving QPSQL's own result through a
 * QSqlQuery and copying its state back after every call. Failures pass through translate, which
 * turns a fired guard into a timeout error and a broken connection into a lost-connection error.
 * It also marks the connection lost, so later statements, transactions and catalog calls fail at
 * once without reaching libpq. open arms the guard before connecting and tracks the new socket
 * afterwards.
 */
#include "PostgresDriver.h"

#include <QPointer>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <libpq-fe.h>

namespace {

// Qt's driver, made as QSqlDatabase makes it but kept out of Qt's list of connections: the list's lock is held
// while a connection (and so this driver) is removed, and removing another connection then would wait for it.
class TUnlistedDatabase : public QSqlDatabase
{
public:
    // QSqlDatabase's protected constructor builds the driver for a type without adding a named
    // connection.
    explicit TUnlistedDatabase(const QString& type) : QSqlDatabase(type) {}
};

const QString QtDriver = QStringLiteral("QPSQL");

// Reads the libpq connection out of the driver's handle, accepting either spelling of the type
// name; null when there is no driver, no valid handle or another type.
PGconn* connectionOf(const QSqlDriver* driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn* const*>(handle.constData());
    return nullptr;
}

// A statement's result: QPSQL's own, every call that may wait on the server under the driver's guard.
class TPostgresResult : public QSqlResult
{
public:
    // m_driver is a QPointer, so it turns null once the driver is destroyed; every method checks
    // it before using the guard.
    TPostgresResult(TPostgresDriver* driver, QSqlResult* inner) : QSqlResult(driver), m_driver(driver), m_inner(inner)
    {
    }
    ~TPostgresResult() override
    {
        // QPSQL reads the rest of a result it is still receiving before it lets it go.
        if (m_driver && m_inner.isActive())
            m_driver->guarded([this] { m_inner.finish(); });
    }

    QVariant handle() const override { return m_inner.result() ? m_inner.result()->handle() : QVariant(); }

protected:
    // Forward-only and precision are copied first because the inner query applies them when it
    // runs; the timedOut flag set by guarded lets take report a timeout instead of QPSQL's text.
    bool reset(const QString& query) override
    {
        if (refuseLost())
            return false;
        prepareInner();
        bool timedOut = false;
        const bool ok = m_driver->guarded([&] { return m_inner.exec(query); }, &timedOut);
        return take(ok, timedOut);
    }
    bool prepare(const QString& query) override
    {
        if (refuseLost())
            return false;
        prepareInner();
        bool timedOut = false;
        const bool ok = m_driver->guarded([&] { return m_inner.prepare(query); }, &timedOut);
        return take(ok, timedOut);
    }
    bool exec() override
    {
        // A lost connection is refused before any value is bound, so nothing is sent.
        if (refuseLost())
            return false;
        // Qt lets the caller choose forward-only between the preparing and the execution.
        m_inner.setForwardOnly(isForwardOnly());
        // Values go over by position with their in/out type.
        const QVariantList& values = boundValues();
        for (qsizetype i = 0; i < values.size(); ++i)
            m_inner.bindValue(int(i), values.at(i), bindValueType(int(i)));
        bool timedOut = false;
        const bool ok = m_driver->guarded([&] { return m_inner.exec(); }, &timedOut);
        return take(ok, timedOut);
    }

    // Each move runs under the guard because a forward-only result may still be fetching rows from
    // the server.
    bool fetch(int index) override
    {
        return move([&] { return m_inner.seek(index); });
    }
    bool fetchFirst() override
    {
        return move([&] { return m_inner.first(); });
    }
    bool fetchLast() override
    {
        return move([&] { return m_inner.last(); });
    }
    bool fetchNext() override
    {
        return move([&] { return m_inner.next(); });
    }
    bool fetchPrevious() override
    {
        return move([&] { return m_inner.previous(); });
    }

    // Row data is read from the inner query's current row, which the move methods keep in step
    // with at().
    QVariant data(int index) override { return m_inner.value(index); }
    bool isNull(int index) override { return m_inner.isNull(index); }
    int size() override { return m_inner.size(); }
    int numRowsAffected() override { return m_inner.numRowsAffected(); }
    QSqlRecord record() const override { return m_inner.record(); }
    QVariant lastInsertId() const override { return m_inner.lastInsertId(); }
    // Without a driver there is no guard to use, but the inner result is still finished.
    void detachFromResultSet() override
    {
        if (m_driver)
            m_driver->guarded([this] { m_inner.finish(); });
        else
            m_inner.finish();
    }
    bool nextResult() override
    {
        // With the driver gone there is no connection to ask for further results.
        if (!m_driver)
            return false;
        bool timedOut = false;
        const bool ok = m_driver->guarded([&] { return m_inner.nextResult(); }, &timedOut);
        return take(ok, timedOut);
    }
    // The policy is set on both sides, so it holds whether it is set before prepare (through
    // prepareInner) or afterwards.
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy) override
    {
        QSqlResult::setNumericalPrecisionPolicy(policy);
        m_inner.setNumericalPrecisionPolicy(policy);
    }

private:
    // A statement on a lost connection fails at once; libpq's own text would not say what happened.
    bool refuseLost()
    {
        // m_driver is null here only after the driver object was destroyed.
        if (!m_driver) {
            setLastError(QSqlError(QStringLiteral("The database connection is not open."), QString(),
                                   QSqlError::ConnectionError));
            return true;
        }
        if (!m_driver->connectionLost())
            return false;
        setLastError(TGuardedDriver::lostError(QStringLiteral("Unable to execute statement")));
        return true;
    }

    void prepareInner()
    {
        m_inner.setForwardOnly(isForwardOnly());
        m_inner.setNumericalPrecisionPolicy(numericalPrecisionPolicy());
    }

    // The inner result's state after a statement, and its error.
    bool take(bool ok, bool timedOut)
    {
        setSelect(m_inner.isSelect());
        setActive(ok && m_inner.isActive());
        setAt(m_inner.at());
        if (!ok)
            setLastError(m_driver->translate(m_inner.lastError(), timedOut));
        return ok;
    }

    // A move to another row, which may read from the server (forward-only results arrive a row at a time).
    template <class Move> bool move(Move call)
    {
        if (!m_driver)
            return false;
        bool timedOut = false;
        const bool ok = m_driver->guarded(call, &timedOut);
        if (ok) {
            setAt(m_inner.at());
        } else if (timedOut || m_inner.lastError().isValid()) {
            setLastError(m_driver->translate(m_inner.lastError(), timedOut));
        }
        return ok;
    }

    // Weak pointer, so a result that outlives its driver fails instead of calling into a destroyed
    // object.
    QPointer<TPostgresDriver> m_driver;
    QSqlQuery m_inner;
};

} // namespace

// The creator object is handed to Qt's registry.
void RegisterPostgresDriver()
{
    // Qt forgets registered drivers when its application object ends, so the check is made every time.
    const QString name = QString::fromLatin1(PostgresDriverName);
    if (!QSqlDatabase::drivers().contains(name))
        QSqlDatabase::registerSqlDriver(name, new QSqlDriverCreator<TPostgresDriver>);
}

bool PostgresDriverAvailable()
{
    return QSqlDatabase::isDriverAvailable(QtDriver);
}

TPostgresDriver::TPostgresDriver(QObject* parent) : TGuardedDriver(parent), m_inner(TUnlistedDatabase(QtDriver)) {}

TPostgresDriver::~TPostgresDriver()
{
    // close finishes the inner connection under the guard and drops the tracked socket.
    close();
}

bool TPostgresDriver::hasFeature(DriverFeature feature) const
{
    return inner() && inner()->hasFeature(feature);
}

bool TPostgresDriver::open(const QString& db, const QString& user, const QString& password, const QString& host,
                           int port, const QString& options)
{
    // A reopen closes the old connection first, and resetLost clears a lost mark from it so the
    // new one starts usable.
    if (isOpen())
        close();
    resetLost();
    if (!inner()) {
        setLastError(QSqlError(QStringLiteral("The database driver QPSQL is not installed."), QString(),
                               QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    QStringList passed;
    int connectTimeout = 0;
    // Example: "CommandTimeout=30;connect_timeout=5;sslmode=require" sets a 30 command timeout on
    // this driver and passes only the other two options, connect_timeout also giving 5 to the
    // guard; a negative, missing or non-numeric value becomes 0.
    for (const QString& option : options.split(u';', Qt::SkipEmptyParts)) {
        const QString name = option.section(u'=', 0, 0).trimmed();
        const int value = qMax(0, option.section(u'=', 1).trimmed().toInt());
        if (name.compare(u"CommandTimeout", Qt::CaseInsensitive) == 0) {
            setCommandTimeout(value);
            continue;
        }
        if (name.compare(u"connect_timeout", Qt::CaseInsensitive) == 0)
            connectTimeout = value;
        passed << option;
    }

    // libpq limits each address it tries by connect_timeout, but not QPSQL's set-up statements that follow the
    // handshake; the socket is not known until open returns, so the guard takes the one that appeared meanwhile.
    const bool local = host.isEmpty() || host.startsWith(u'/');
    // The sockets already connected are recorded before open, so the guard can tell which socket
    // the new connection adds.
    m_guard.ArmConnecting(ConnectedSockets(local), local, connectTimeout);
    const bool ok = inner()->open(db, user, password, host, port, passed.join(u';'));
    m_guard.Disarm();
    // Fired is read after Disarm; a fired guard fails the open even when QPSQL reported success,
    // and the half-made connection is closed.
    const bool timedOut = m_guard.Fired();
    if (!ok || timedOut) {
        const QSqlError error = inner()->lastError();
        inner()->close();
        // A timeout keeps QPSQL's driver text but gets the timeout text for the database and
        // SQLSTATE HYT00.
        setLastError(timedOut ? QSqlError(error.driverText(), ConnectTimeoutText(connectTimeout),
                                          QSqlError::ConnectionError, QStringLiteral("HYT00"))
                              : error);
        setOpenError(true);
        return false;
    }
    // Tracking the socket lets later guarded calls watch this connection.
    if (PGconn* connection = connectionOf(inner()))
        m_guard.Track(SocketOf(PQsocket(connection)));
    setOpen(true);
    setOpenError(false);
    return true;
}

void TPostgresDriver::close()
{
    // Closing is guarded since QPSQL may still be talking to the server; the socket is untracked
    // only afterwards.
    if (inner() && inner()->isOpen())
        guarded([this] { inner()->close(); });
    m_guard.Untrack();
    setOpen(false);
    setOpenError(false);
}

QSqlResult* TPostgresDriver::createResult() const
{
    // createResult is const, but results call the guard, which needs the non-const driver.
    return new TPostgresResult(const_cast<TPostgresDriver*>(this), inner()->createResult());
}

// The pointer to member calls the inner driver's own begin, commit or rollback; context names the
// action in the lost-connection error.
bool TPostgresDriver::transaction(const QString& context, bool (QSqlDriver::*call)())
{
    if (connectionLost()) {
        setLastError(lostError(context));
        return false;
    }
    bool timedOut = false;
    const bool ok = guarded([&] { return (inner()->*call)(); }, &timedOut);
    if (!ok)
        setLastError(translate(inner()->lastError(), timedOut));
    return ok;
}

bool TPostgresDriver::beginTransaction()
{
    return transaction(QStringLiteral("Unable to begin a transaction"), &QSqlDriver::beginTransaction);
}

bool TPostgresDriver::commitTransaction()
{
    return transaction(QStringLiteral("Unable to commit the transaction"), &QSqlDriver::commitTransaction);
}

bool TPostgresDriver::rollbackTransaction()
{
    return transaction(QStringLiteral("Unable to roll back the transaction"), &QSqlDriver::rollbackTransaction);
}

QStringList TPostgresDriver::tables(QSql::TableType type) const
{
    // Catalog calls on a lost connection return empty results without setting an error.
    if (connectionLost())
        return {};
    return const_cast<TPostgresDriver*>(this)->guarded([&] { return inner()->tables(type); });
}

QSqlIndex TPostgresDriver::primaryIndex(const QString& tableName) const
{
    if (connectionLost())
        return QSqlIndex();
    return const_cast<TPostgresDriver*>(this)->guarded([&] { return inner()->primaryIndex(tableName); });
}

QSqlRecord TPostgresDriver::record(const QString& tableName) const
{
    if (connectionLost())
        return {};
    return const_cast<TPostgresDriver*>(this)->guarded([&] { return inner()->record(tableName); });
}

// These formatting calls are passed straight to QPSQL and do not run under the guard.
QString TPostgresDriver::formatValue(const QSqlField& field, bool trimStrings) const
{
    return inner()->formatValue(field, trimStrings);
}

QString TPostgresDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const
{
    return inner()->escapeIdentifier(identifier, type);
}

bool TPostgresDriver::isIdentifierEscaped(const QString& identifier, IdentifierType type) const
{
    return inner()->isIdentifierEscaped(identifier, type);
}

QString TPostgresDriver::stripDelimiters(const QString& identifier, IdentifierType type) const
{
    return inner()->stripDelimiters(identifier, type);
}

QString TPostgresDriver::sqlStatement(StatementType type, const QString& tableName, const QSqlRecord& record,
                                      bool preparedStatement) const
{
    return inner()->sqlStatement(type, tableName, record, preparedStatement);
}

int TPostgresDriver::maximumIdentifierLength(IdentifierType type) const
{
    return inner()->maximumIdentifierLength(type);
}

QVariant TPostgresDriver::handle() const
{
    return inner() ? inner()->handle() : QVariant();
}

// True when no libpq connection is reachable or libpq reports CONNECTION_BAD.
bool TPostgresDriver::brokenConnection() const
{
    PGconn* connection = connectionOf(inner());
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

// A timeout comes first: a guarded call that fired gives a timeout error with the command timeout,
// even if the connection also broke. Otherwise a broken connection is marked lost, so refuseLost
// and transaction refuse later calls at once; any other error passes through unchanged.
QSqlError TPostgresDriver::translate(const QSqlError& error, bool timedOut)
{
    if (timedOut)
        return timeoutError(error.driverText(), commandTimeout());
    if (connectionLost() || brokenConnection()) {
        markLost();
        return lostError(error.driverText(), error.databaseText());
    }
    return error;
}
