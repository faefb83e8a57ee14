/*
 * Runs each statement directly with its bound values and reads its answer on demand. execute
 * reuses or allocates the statement handle and sets it forward-only, read-only and timed. It binds
 * every value into buffers owned by m_params and runs the text. It then either takes the
 * affected-row count and drains the rest of the answer, or describes the columns and leaves a
 * cursor open. Rows are then read one at a time by fetchNext, or all at once by bufferRest when
 * the driver needs the connection for another statement. Read failures wait in m_deferredError
 * until fetchNext reaches them, and every wait on the server goes through waitFor and the driver's
 * guard.
 */
#pragma once
// A statement's result on SQL Server: every statement forward-only and read-only, its values bound as ODBC
// parameters (texts as NVARCHAR), each call that waits on the server under the driver's guard. Internal to the
// database layer: only SqlServerDriver.cpp makes one.
#include "SqlServerDriver.h"
#include "SqlServerOdbc.h"

#include <QDateTime>
#include <QPointer>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVarLengthArray>
#include <QVector>

#include <deque>
#include <vector>

namespace SqlServerOdbc {
// How a column is read: Type, as reported by SQLDescribeColW, picks the fetch in readValue, and
// Meta is the Qt type of its values, typed nulls included.
struct TColumn
{
    SQLSMALLINT Type = 0;
    QMetaType Meta;
};

class TSqlServerResult : public QSqlResult
{
public:
    // Joins the driver's set of live results; the driver keeps raw pointers there, so the
    // destructor must remove it again.
    explicit TSqlServerResult(TSqlServerDriver* driver) : QSqlResult(driver), m_driver(driver)
    {
        driver->m_results.insert(this);
    }
    // Nothing of a driver that is already gone is touched, and the driver's m_reading is cleared
    // so it never points at a destroyed result; the handle is freed last.
    ~TSqlServerResult() override
    {
        if (m_driver) {
            m_driver->m_results.remove(this);
            if (m_driver->m_reading == this)
                m_driver->m_reading = nullptr;
        }
        freeStatement();
    }

    // Ends the statement handle (the driver closes; the connection goes). With rows still coming, FreeTDS cancels
    // them and waits for the server's confirmation.
    void freeStatement()
    {
        if (m_stmt)
            waitFor([this] { return odbc.SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); });
        // Null and closed whether or not the free succeeded, so the next execute allocates a fresh
        // handle.
        m_stmt = nullptr;
        m_cursorOpen = false;
    }

    // Reads the rest of the rows into memory, so that another statement can use the connection.
    void bufferRest()
    {
        // Stops at the end of the rows or at the first failure, which stays in m_deferredError.
        // fetchNext hands out every buffered row before reporting it; closeCursor then releases
        // the driver's m_reading.
        while (m_cursorOpen && !m_deferredError.isValid()) {
            QVector<QVariant> row;
            if (!readRow(row))
                break;
            m_buffered.push_back(std::move(row));
        }
        closeCursor();
    }

protected:
    QVariant handle() const override { return QVariant::fromValue(static_cast<void*>(m_stmt)); }

    bool reset(const QString& query) override
    {
        m_text = query;
        // The QSqlQuery::exec(text) path: runs the text with no bound values.
        return execute({});
    }
    bool prepare(const QString& query) override
    {
        // The statement reaches the server with its values at exec(): nothing to prepare there.
        m_text = query;
        return true;
    }
    // Binds the values QSqlResult collected, in the order boundValues() gives them, as ODBC
    // parameters 1, 2, and so on.
    bool exec() override { return execute(boundValues()); }

    bool fetch(int index) override
    {
        // Forward only: an index behind the current row fails without moving. From at() 2,
        // fetch(5) calls fetchNext three times, discarding rows 3 and 4.
        if (index < at() || index < 0)
            return false; // forward only
        while (at() < index)
            if (!fetchNext())
                return false;
        return true;
    }
    // Possible only before any row was read, since an earlier first row is gone.
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow ? fetchNext() : false; }
    bool fetchLast() override
    {
        if (at() == QSql::AfterLastRow)
            return false;
        QVector<QVariant> last;
        int lastAt = at();
        // Each row read is copied with its position; once fetchNext fails at the end, that copy
        // becomes the current row again.
        while (fetchNext()) {
            last = m_row;
            lastAt = at();
        }
        if (lastAt < 0)
            return false;
        m_row = last;
        setAt(lastAt);
        return true;
    }
    bool fetchPrevious() override { return false; }
    bool fetchNext() override
    {
        if (!isActive() || !isSelect())
            return false;
        QVector<QVariant> row;
        // Buffered rows come first, then a deferred error, then the server. Rows read ahead keep
        // their order, and an error met while reading ahead surfaces only after them.
        if (!m_buffered.empty()) {
            row = std::move(m_buffered.front());
            m_buffered.pop_front();
        } else if (m_deferredError.isValid()) {
            setLastError(m_deferredError);
            // Cleared once reported, so the next call returns a plain false.
            m_deferredError = QSqlError();
            return false;
        } else if (!m_cursorOpen || !readRow(row)) {
            // At the end, or when readRow failed, the cursor is closed and m_reading released;
            // readRow's failure already sits in m_deferredError.
            closeCursor();
            if (m_deferredError.isValid()) {
                setLastError(m_deferredError);
                m_deferredError = QSqlError();
            }
            return false;
        }
        m_row = std::move(row);
        // The first row is 0, since at() starts at BeforeFirstRow, which is negative; each further
        // row adds one.
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }

    // An index past the row gives an invalid QVariant instead of failing, and isNull counts it as
    // null.
    QVariant data(int index) override { return m_row.value(index); }
    bool isNull(int index) override { return index >= m_row.size() || m_row.at(index).isNull(); }
    // Unknown for a forward-only result until all rows are read.
    int size() override { return -1; }
    // -1 unless a statement without columns reported its count, which is 0 when the server
    // answered SQL_NO_DATA.
    int numRowsAffected() override { return m_affected; }
    QSqlRecord record() const override { return m_record; }
    // Buffered rows and the current one stay; later fetches get only what was buffered.
    void detachFromResultSet() override { closeCursor(); }
    // Only the first result set is offered; closing the cursor with SQL_CLOSE discards any later
    // ones.
    bool nextResult() override { return false; }

private:
    // Always returns false so callers can return it directly; the diagnostics are read from the
    // handle now, before another call replaces them.
    bool fail(const QString& context, SQLSMALLINT handleType, SQLHANDLE handle, QSqlError::ErrorType type)
    {
        setLastError(errorOf(context, diagnostics(handleType, handle), type));
        return false;
    }

    QSqlError errorOf(const QString& context, const QList<TDiagnostic>& list, QSqlError::ErrorType type) const
    {
        // Inside a guarded call (a row's values read as it arrives) the guard's word is known before waitFor's.
        if (m_timedOut || (m_driver && m_driver->m_guard.Fired()))
            return TGuardedDriver::timeoutError(context, m_timeout);
        // A lost connection is recorded on the driver, so execute then refuses every later
        // statement at once instead of passing on unrelated server texts.
        if (losesConnection(list) || (m_driver && m_driver->socketGone())) {
            if (m_driver)
                m_driver->markLost();
            // The lost-connection error keeps the database text of the ordinary error.
            return TGuardedDriver::lostError(context, makeError(context, list, type).databaseText());
        }
        return makeError(context, list, type);
    }

    // A call that waits for the server, under the guard with this statement's timeout.
    template <class Call> SQLRETURN waitFor(Call call)
    {
        // Cleared first so m_timedOut speaks of this call alone; guardedFor sets it when the guard
        // ended the wait.
        m_timedOut = false;
        // Once the driver is destroyed the call runs without a guard.
        if (!m_driver)
            return call();
        return m_driver->guardedFor(m_timeout, call, &m_timedOut);
    }

    // Ends what the statement still has on the server: with results pending, FreeTDS cancels them and waits for
    // the server's confirmation. The error already recorded stays the statement's.
    void closeStatement()
    {
        const bool timedOut = m_timedOut;
        waitFor([this] { return odbc.SQLFreeStmt(m_stmt, SQL_CLOSE); });
        // waitFor cleared m_timedOut for the close, so an earlier timeout is put back: a timeout
        // in either call leaves it set.
        m_timedOut = m_timedOut || timedOut;
    }

    void closeCursor()
    {
        // Rows still coming are cancelled, which waits for the server's confirmation.
        if (m_cursorOpen && m_stmt)
            waitFor([this] { return odbc.SQLFreeStmt(m_stmt, SQL_CLOSE); });
        m_cursorOpen = false;
        // Releases the driver's claim, so makeRoomFor no longer reads this result ahead.
        if (m_driver && m_driver->m_reading == this)
            m_driver->m_reading = nullptr;
    }

    void clearState()
    {
        // Ends any rows still coming from the previous run before its state is dropped; m_stmt and
        // m_params stay so execute can reuse the handle.
        closeCursor();
        m_buffered.clear();
        m_deferredError = QSqlError();
        m_record.clear();
        m_columns.clear();
        m_row.clear();
        m_affected = -1;
        setAt(QSql::BeforeFirstRow);
        setSelect(false);
        setActive(false);
    }

    // Binds one value; its buffer lives in m_params until the statement has run.
    bool bindParameter(SQLUSMALLINT number, const QVariant& value)
    {
        // number is the 1-based ODBC parameter number, and execute sized m_params before binding.
        TParam& p = m_params[number - 1];
        // A null keeps its type through the switch, so a null QDate still binds as a date, just
        // with SQL_NULL_DATA.
        const bool null = value.isNull() || !value.isValid();
        // Defaults for text: NVARCHAR(4000), unless the switch picks another type.
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN size = ShortTextSize;
        SQLSMALLINT digits = 0;
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            size = 1;
            p.Data = QByteArray(1, char(value.toBool() ? 1 : 0));
            break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar: {
            cType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            // size is the SQL column size: digits for numbers, characters for dates and times.
            size = 10;
            const SQLINTEGER n = value.toInt();
            p.Data = QByteArray(reinterpret_cast<const char*>(&n), sizeof n);
            break;
        }
        // UInt can exceed int, so it goes with the 64-bit types as BIGINT.
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong: {
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            size = 19;
            const SQLBIGINT n = value.toLongLong();
            p.Data = QByteArray(reinterpret_cast<const char*>(&n), sizeof n);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            const SQLDOUBLE n = value.toDouble();
            p.Data = QByteArray(reinterpret_cast<const char*>(&n), sizeof n);
            break;
        }
        case QMetaType::QDate: {
            cType = SQL_C_TYPE_DATE;
            sqlType = SQL_TYPE_DATE;
            size = 10;
            const QDate d = value.toDate();
            SQL_DATE_STRUCT s{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
            p.Data = QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
            break;
        }
        case QMetaType::QTime: {
            cType = SQL_C_TYPE_TIME;
            sqlType = SQL_TYPE_TIME;
            size = 8;
            const QTime t = value.toTime();
            SQL_TIME_STRUCT s{SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())};
            p.Data = QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
            break;
        }
        case QMetaType::QDateTime: {
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // Milliseconds, the precision of SQL Server's datetime.
            size = 23;
            digits = 3;
            const QDateTime moment = value.toDateTime();
            const QDate d = moment.date();
            const QTime t = moment.time();
            SQL_TIMESTAMP_STRUCT s{SQLSMALLINT(d.year()),           SQLUSMALLINT(d.month()),  SQLUSMALLINT(d.day()),
                                   SQLUSMALLINT(t.hour()),          SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second()),
                                   SQLUINTEGER(t.msec()) * 1000000u};
            p.Data = QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
            break;
        }
        case QMetaType::QByteArray:
            cType = SQL_C_BINARY;
            p.Data = value.toByteArray();
            // Up to 8000 bytes bind as VARBINARY, longer as LONGVARBINARY; the size never drops
            // below 1, so an empty array declares length 1.
            sqlType = p.Data.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            size = qMax<SQLULEN>(p.Data.size(), 1);
            break;
        default: {
            // Every other value travels as its text, in UTF-16.
            const QString text = value.toString();
            // Data holds the UTF-16 units and a terminator, two bytes each: "abc" takes 8 bytes.
            p.Data = QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
            // Beyond 4000 units the type becomes NVARCHAR(MAX) with the text's own length, so 5000
            // units bind as SQL_WLONGVARCHAR of size 5000.
            if (SQLULEN(text.size()) > ShortTextSize) {
                sqlType = SQL_WLONGVARCHAR;
                size = text.size();
            }
            break;
        }
        }
        SQLLEN bufferLength = p.Data.size();
        if (cType == SQL_C_WCHAR) {
            // For "abc" the buffer is 8 bytes and the indicator 6.
            p.Indicator = bufferLength - 2; // bytes without the terminator
        } else {
            p.Indicator = bufferLength;
        }
        if (null) {
            p.Indicator = SQL_NULL_DATA;
            // A null with no data still gets a zero-filled buffer to point at.
            if (p.Data.isEmpty())
                p.Data = QByteArray(16, '\0');
        }
        // Data and Indicator are bound by address, so they must stay put until SQLExecDirectW has
        // run; m_params is not resized during binding.
        const SQLRETURN r = odbc.SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                                  p.Data.data(), bufferLength, &p.Indicator);
        if (!SQL_SUCCEEDED(r))
            return fail(QStringLiteral("Unable to bind value %1").arg(number), SQL_HANDLE_STMT, m_stmt,
                        QSqlError::StatementError);
        return true;
    }

    bool execute(const QVariantList& values)
    {
        // Each run starts clean, dropping the previous run's rows, record, count and deferred
        // error.
        clearState();
        if (!m_driver || !m_driver->isOpen() || !m_driver->m_dbc) {
            setLastError(QSqlError(QStringLiteral("The database connection is not open."), QString(),
                                   QSqlError::ConnectionError));
            return false;
        }
        // A connection already known lost fails at once.
        if (m_driver->connectionLost()) {
            setLastError(TGuardedDriver::lostError(QStringLiteral("Unable to execute statement")));
            return false;
        }
        // Read at every run, so a changed command timeout applies from the next statement on.
        m_timeout = m_driver->commandTimeout();
        // Must come before this statement touches the connection: another result still reading is
        // read to its end and closed first.
        m_driver->makeRoomFor(this);
        // The handle survives between runs; one is allocated only on the first run or after
        // freeStatement.
        if (!m_stmt && !SQL_SUCCEEDED(odbc.SQLAllocHandle(SQL_HANDLE_STMT, m_driver->m_dbc, &m_stmt))) {
            m_stmt = nullptr;
            return fail(QStringLiteral("Unable to allocate a statement"), SQL_HANDLE_DBC, m_driver->m_dbc,
                        QSqlError::StatementError);
        }
        // Drops the previous run's bindings, whose buffers m_params is about to replace.
        odbc.SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
        // Forward-only and read-only: a plain result, never a server cursor.
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_CURSOR_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_CURSOR_FORWARD_ONLY)), SQL_IS_UINTEGER);
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_CONCUR_READ_ONLY)),
                             SQL_IS_UINTEGER);
        // Seconds, 0 for none, the same unit and meaning as the command timeout.
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(m_timeout)),
                             SQL_IS_UINTEGER);

        m_params.assign(values.size(), TParam());
        for (qsizetype i = 0; i < values.size(); ++i)
            if (!bindParameter(SQLUSMALLINT(i + 1), values.at(i)))
                return false;

        const SQLRETURN r = waitFor([this] {
            // The length is in UTF-16 units, matching the text wide() hands over.
            return odbc.SQLExecDirectW(m_stmt, const_cast<SQLWCHAR*>(wide(m_text)), SQLINTEGER(m_text.size()));
        });
        // SQL_NO_DATA is no failure: an UPDATE or DELETE that touches no rows returns it.
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r)) {
            fail(QStringLiteral("Unable to execute statement"), SQL_HANDLE_STMT, m_stmt, QSqlError::StatementError);
            // Closed after its error was recorded, so the pending answer does not hold the
            // connection; that error and any timeout stay the statement's.
            closeStatement();
            return false;
        }
        if (r == SQL_SUCCESS_WITH_INFO) {
            const QList<TDiagnostic> notes = diagnostics(SQL_HANDLE_STMT, m_stmt);
            // A success with warnings still fails when one reports lost data, such as a character
            // the server could not store; notes such as PRINT output pass.
            if (losesData(notes)) {
                setLastError(errorOf(QStringLiteral("Unable to execute statement"), notes, QSqlError::StatementError));
                closeStatement();
                return false;
            }
        }

        SQLSMALLINT count = 0;
        if (r != SQL_NO_DATA)
            odbc.SQLNumResultCols(m_stmt, &count);
        // Without columns there is no cursor: the count is taken and the rest of the answer
        // drained.
        if (count <= 0) {
            // SQL_NO_DATA means zero rows touched; otherwise -1 stays if SQLRowCount cannot tell.
            SQLLEN rows = r == SQL_NO_DATA ? 0 : -1;
            if (r != SQL_NO_DATA)
                odbc.SQLRowCount(m_stmt, &rows);
            m_affected = int(rows);
            // The rest of the answer (the procedure's status, further counts) is read now, so the connection is
            // free; an error in it fails the statement.
            SQLRETURN more;
            while ((more = waitFor([this] { return odbc.SQLMoreResults(m_stmt); })) == SQL_SUCCESS ||
                   more == SQL_SUCCESS_WITH_INFO) {
            }
            // Draining ends with SQL_NO_DATA when all was read; anything else is an error in a
            // later part of the answer.
            if (more != SQL_NO_DATA) {
                fail(QStringLiteral("Unable to execute statement"), SQL_HANDLE_STMT, m_stmt, QSqlError::StatementError);
                closeStatement();
                return false;
            }
            closeStatement();
            // Active but not a select, so fetchNext returns false at once.
            setActive(true);
            return true;
        }

        // Each column becomes a QSqlField for record() and a TColumn that tells readValue how to
        // read it.
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(
                    odbc.SQLDescribeColW(m_stmt, i, name, 256, &nameLength, &type, &size, &digits, &nullable))) {
                fail(QStringLiteral("Unable to describe the result"), SQL_HANDLE_STMT, m_stmt,
                     QSqlError::StatementError);
                closeStatement();
                return false;
            }
            TColumn column{type, metaTypeOf(type, digits, size)};
            // nameLength can exceed the 256-character buffer, so the copy is capped at 255
            // characters, cutting longer names.
            QSqlField field(fromWide(name, qMin<SQLSMALLINT>(nameLength, 255)), column.Meta);
            // SQL_NULLABLE_UNKNOWN, or any other answer, maps to Unknown.
            field.setRequiredStatus(nullable == SQL_NO_NULLS   ? QSqlField::Required
                                    : nullable == SQL_NULLABLE ? QSqlField::Optional
                                                               : QSqlField::Unknown);
            field.setLength(int(size));
            field.setPrecision(digits);
            field.setSqlType(type);
            m_record.append(field);
            m_columns << column;
        }
        // The cursor stays open and the driver records this result as the reader, so makeRoomFor
        // buffers its rows before another statement runs.
        m_cursorOpen = true;
        m_driver->m_reading = this;
        setSelect(true);
        setActive(true);
        return true;
    }

    // One row from the server into row; false at the end or on a failure (kept in m_deferredError).
    bool readRow(QVector<QVariant>& row)
    {
        // The whole row, the fetch and every value, runs inside one guarded wait; readRowNow's
        // bool becomes SQL_SUCCESS or SQL_ERROR for the guard and back again.
        return waitFor([&] { return readRowNow(row) ? SQL_SUCCESS : SQL_ERROR; }) == SQL_SUCCESS;
    }
    bool readRowNow(QVector<QVariant>& row)
    {
        const SQLRETURN r = odbc.SQLFetch(m_stmt);
        if (r == SQL_NO_DATA)
            return false;
        // A fetch whose warning reports lost data counts as a failure, like an error.
        if (!SQL_SUCCEEDED(r) || (r == SQL_SUCCESS_WITH_INFO && losesData(diagnostics(SQL_HANDLE_STMT, m_stmt)))) {
            m_deferredError = errorOf(QStringLiteral("Unable to fetch row"), diagnostics(SQL_HANDLE_STMT, m_stmt),
                                      QSqlError::StatementError);
            return false;
        }
        // A value that fails to read ends the row early; its error is in m_deferredError and the
        // caller drops the partial row.
        row.resize(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            if (!readValue(i, row[i]))
                return false;
        return true;
    }

    // For fixed-size C types SQLGetData fills target in one call, and the indicator tells whether
    // the value is null.
    bool readFixed(int column, SQLSMALLINT cType, void* target, SQLLEN size, bool& null)
    {
        SQLLEN indicator = 0;
        const SQLRETURN r = odbc.SQLGetData(m_stmt, SQLUSMALLINT(column + 1), cType, target, size, &indicator);
        if (!SQL_SUCCEEDED(r) || (r == SQL_SUCCESS_WITH_INFO && losesData(diagnostics(SQL_HANDLE_STMT, m_stmt)))) {
            m_deferredError = errorOf(QStringLiteral("Unable to read a value"), diagnostics(SQL_HANDLE_STMT, m_stmt),
                                      QSqlError::StatementError);
            return false;
        }
        null = indicator == SQL_NULL_DATA;
        return true;
    }

    // Texts and binary values in pieces: SQLGetData hands out what fits and says 01004 while more is left.
    bool readLong(int column, bool text, QVariant& value)
    {
        QByteArray bytes;
        char buffer[8192];
        // Each text piece carries a 2-byte terminator inside the buffer, so a full text piece
        // holds 8190 bytes of data; binary pieces have no terminator.
        const qsizetype terminator = text ? 2 : 0;
        bool null = false;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = odbc.SQLGetData(m_stmt, SQLUSMALLINT(column + 1), text ? SQL_C_WCHAR : SQL_C_BINARY,
                                                buffer, sizeof buffer, &indicator);
            if (r == SQL_NO_DATA)
                break;
            bool more = false;
            // 01004 says more of this value is left; any other warning still fails the read when
            // it reports lost data.
            if (r == SQL_SUCCESS_WITH_INFO) {
                const QList<TDiagnostic> notes = diagnostics(SQL_HANDLE_STMT, m_stmt);
                QList<TDiagnostic> others;
                for (const TDiagnostic& d : notes) {
                    if (d.State == QLatin1String("01004"))
                        more = true;
                    else
                        others << d;
                }
                if (losesData(others)) {
                    m_deferredError =
                        errorOf(QStringLiteral("Unable to read a value"), others, QSqlError::StatementError);
                    return false;
                }
            } else if (!SQL_SUCCEEDED(r)) {
                m_deferredError = errorOf(QStringLiteral("Unable to read a value"),
                                          diagnostics(SQL_HANDLE_STMT, m_stmt), QSqlError::StatementError);
                return false;
            }
            // A null is reported on the first piece and ends the value.
            if (indicator == SQL_NULL_DATA) {
                null = true;
                break;
            }
            // A piece with more to come fills the buffer; the last is indicator bytes long, and
            // with SQL_NO_TOTAL the whole buffer counts. A 10000-byte text gives 8190 bytes, then
            // indicator 1810 with no 01004, so 1810 more.
            qsizetype got = qsizetype(sizeof buffer) - terminator;
            if (!more && indicator != SQL_NO_TOTAL && indicator < got)
                got = indicator;
            // Rounding down to an even count keeps whole UTF-16 units.
            if (text)
                got -= got % 2;
            bytes.append(buffer, got);
            if (!more)
                break;
        }
        // A null keeps the column's type, as the fixed readers do.
        if (null)
            value = QVariant(m_columns[column].Meta);
        else if (text)
            value = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        else
            value = bytes;
        return true;
    }

    bool readValue(int column, QVariant& value)
    {
        // Types with a native C form are fetched into it; all others go through readLong as text
        // and are parsed by the column's Meta.
        const TColumn& c = m_columns[column];
        bool null = false;
        switch (c.Type) {
        case SQL_BIT: {
            unsigned char bit = 0;
            if (!readFixed(column, SQL_C_BIT, &bit, sizeof bit, null))
                return false;
            value = null ? QVariant(c.Meta) : QVariant(bit != 0);
            return true;
        }
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER: {
            SQLINTEGER n = 0;
            if (!readFixed(column, SQL_C_SLONG, &n, sizeof n, null))
                return false;
            value = null ? QVariant(c.Meta) : QVariant(int(n));
            return true;
        }
        case SQL_BIGINT: {
            SQLBIGINT n = 0;
            if (!readFixed(column, SQL_C_SBIGINT, &n, sizeof n, null))
                return false;
            value = null ? QVariant(c.Meta) : QVariant(qlonglong(n));
            return true;
        }
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            SQLDOUBLE n = 0;
            if (!readFixed(column, SQL_C_DOUBLE, &n, sizeof n, null))
                return false;
            value = null ? QVariant(c.Meta) : QVariant(double(n));
            return true;
        }
        case SQL_TYPE_DATE: {
            SQL_DATE_STRUCT d{};
            if (!readFixed(column, SQL_C_TYPE_DATE, &d, sizeof d, null))
                return false;
            value = null ? QVariant(c.Meta) : QVariant(QDate(d.year, d.month, d.day));
            return true;
        }
        case SQL_TYPE_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT t{};
            if (!readFixed(column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, null))
                return false;
            value = null ? QVariant(c.Meta)
                         : QVariant(QDateTime(QDate(t.year, t.month, t.day),
                                              QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000u))));
            return true;
        }
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return readLong(column, false, value);
        default:
            break;
        }
        // Everything else (texts, decimals, times, offsets, identifiers) comes as text and is converted here.
        if (!readLong(column, true, value))
            return false;
        // The typed null made by readLong stays as it is.
        if (value.isNull())
            return true;
        const QString text = value.toString();
        switch (c.Meta.id()) {
        case QMetaType::LongLong:
            // Decimals arrive as text: "42" becomes 42 for LongLong columns, and "12.50" becomes
            // 12.5 for Double ones.
            value = text.toLongLong();
            break;
        case QMetaType::Double:
            value = text.toDouble();
            break;
        case QMetaType::QTime:
            // A time text can carry seven fraction digits; its first 12 characters, hh:mm:ss.zzz,
            // keep milliseconds, so "13:45:30.1234567" becomes 13:45:30.123.
            value = QTime::fromString(text.left(12), Qt::ISODateWithMs);
            break;
        case QMetaType::QDateTime:
            // Only the first 23 characters, date, time and milliseconds, are kept, with the space
            // turned into T for ISO parsing; any offset that follows is dropped.
            value = QDateTime::fromString(text.left(23).replace(u' ', u'T'), Qt::ISODateWithMs);
            break;
        default:
            break;
        }
        return true;
    }

    // Storage for one bound value: ODBC holds the addresses of Data and Indicator until the
    // statement runs.
    struct TParam
    {
        QByteArray Data;
        SQLLEN Indicator = 0;
    };

    // Turns null when the driver is destroyed; every use checks it first.
    QPointer<TSqlServerDriver> m_driver;
    SQLHSTMT m_stmt = nullptr;
    QString m_text;
    std::vector<TParam> m_params;
    QSqlRecord m_record;
    QVector<TColumn> m_columns;
    QVector<QVariant> m_row;
    // Rows read ahead by bufferRest, which fetchNext hands out before reading from the server.
    std::deque<QVector<QVariant>> m_buffered;
    // A read failure held back until fetchNext reaches it.
    QSqlError m_deferredError;
    // True while the statement has a cursor whose rows may still be on the server.
    bool m_cursorOpen = false;
    int m_affected = -1;
    // Seconds, taken from the driver at each execute.
    int m_timeout = 0;
    // Set by the guard when the last waited call ran out of time; errorOf then reports a timeout
    // instead of the diagnostics.
    bool m_timedOut = false;
};

} // namespace SqlServerOdbc
