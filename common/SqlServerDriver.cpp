#include "SqlServerDriver.h"

#include <QDateTime>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVarLengthArray>

#include <deque>
#include <vector>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

namespace {

// unixODBC's functions, loaded with the first SQL Server connection: a program that never reaches SQL Server (the
// policy browser's usual start ends before any database) does not pay for loading the driver manager.
#define SEVANTO_ODBC_FUNCTIONS(X)                                                                                      \
    X(SQLAllocHandle)                                                                                                  \
    X(SQLBindParameter)                                                                                                \
    X(SQLDescribeColW)                                                                                                 \
    X(SQLDisconnect)                                                                                                   \
    X(SQLDriverConnectW)                                                                                               \
    X(SQLEndTran)                                                                                                      \
    X(SQLExecDirectW)                                                                                                  \
    X(SQLFetch)                                                                                                        \
    X(SQLFreeHandle)                                                                                                   \
    X(SQLFreeStmt)                                                                                                     \
    X(SQLGetData)                                                                                                      \
    X(SQLGetDiagRecW)                                                                                                  \
    X(SQLMoreResults)                                                                                                  \
    X(SQLNumResultCols)                                                                                                \
    X(SQLRowCount)                                                                                                     \
    X(SQLSetConnectAttrW)                                                                                              \
    X(SQLSetEnvAttr)                                                                                                   \
    X(SQLSetStmtAttrW)

struct TOdbcApi
{
#define SEVANTO_ODBC_POINTER(name) decltype(&::name) name = nullptr;
    SEVANTO_ODBC_FUNCTIONS(SEVANTO_ODBC_POINTER)
#undef SEVANTO_ODBC_POINTER
};
TOdbcApi odbc;

// Empty when unixODBC is ready, else why not.
QString loadOdbc()
{
    static QString failure = [] {
        void* library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return QStringLiteral("The ODBC driver manager (unixODBC, libodbc.so.2) cannot be loaded: %1")
                .arg(QString::fromLocal8Bit(dlerror()));
#define SEVANTO_ODBC_RESOLVE(name)                                                                                     \
    odbc.name = reinterpret_cast<decltype(odbc.name)>(dlsym(library, #name));                                          \
    if (!odbc.name)                                                                                                    \
        return QStringLiteral("The ODBC driver manager (libodbc.so.2) has no function " #name ".");
        SEVANTO_ODBC_FUNCTIONS(SEVANTO_ODBC_RESOLVE)
#undef SEVANTO_ODBC_RESOLVE
        return QString();
    }();
    return failure;
}

// Types SQL Server's drivers report beyond ODBC's own.
constexpr SQLSMALLINT SqlSsTime2 = -154;
constexpr SQLSMALLINT SqlSsTimestampOffset = -155;

// Texts up to this length are declared NVARCHAR(4000), one declaration for all, so the server reuses its plans;
// longer ones NVARCHAR(MAX).
constexpr SQLULEN ShortTextSize = 4000;

const SQLWCHAR* wide(const QString& text)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR must be UTF-16");
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

QString fromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

struct TDiagnostic
{
    QString State;
    int Native = 0;
    QString Text;
};

QList<TDiagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<TDiagnostic> result;
    if (!handle)
        return result;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        QVarLengthArray<SQLWCHAR, 512> text(512);
        SQLSMALLINT length = 0;
        SQLRETURN r = odbc.SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                          SQLSMALLINT(text.size()), &length);
        if (r == SQL_SUCCESS_WITH_INFO && length >= text.size()) {
            text.resize(length + 1);
            r = odbc.SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                                    &length);
        }
        if (!SQL_SUCCEEDED(r))
            break;
        result << TDiagnostic{fromWide(state, SQL_SQLSTATE_SIZE), int(native),
                              fromWide(text.data(), qMin<qsizetype>(length, text.size() - 1))};
    }
    return result;
}

// A warning that says a value was lost or changed on the way (a character that could not be converted, a value cut
// short) is a failure: the statement did not store what it was given. Class 01 warnings are notes (a changed
// database, a server's PRINT) except a cut-off value; FreeTDS numbers its character-conversion messages 2400-2404.
bool losesData(const QList<TDiagnostic>& list)
{
    for (const TDiagnostic& d : list) {
        if (!d.State.startsWith(QLatin1String("01")) || d.State == QLatin1String("01004") ||
            (d.Native >= 2400 && d.Native <= 2404))
            return true;
    }
    return false;
}

// Class 08 says the connection itself failed (FreeTDS: 08S01 when the socket was closed or reset, 08003 when the
// connection is gone): every later statement on it would fail with unrelated texts such as "Invalid cursor state".
bool losesConnection(const QList<TDiagnostic>& list)
{
    for (const TDiagnostic& d : list)
        if (d.State.startsWith(QLatin1String("08")))
            return true;
    return false;
}

QSqlError makeError(const QString& context, const QList<TDiagnostic>& list, QSqlError::ErrorType type)
{
    QStringList texts;
    QString code;
    for (const TDiagnostic& d : list) {
        texts << d.Text;
        if (code.isEmpty() && d.Native != 0)
            code = QString::number(d.Native);
    }
    if (texts.isEmpty())
        texts << context;
    return QSqlError(context, texts.join(u'\n'), type, code.isEmpty() && !list.isEmpty() ? list.first().State : code);
}

QMetaType metaTypeOf(SQLSMALLINT sqlType, SQLSMALLINT scale, SQLULEN size)
{
    switch (sqlType) {
    case SQL_BIT:
        return QMetaType(QMetaType::Bool);
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return QMetaType(QMetaType::Int);
    case SQL_BIGINT:
        return QMetaType(QMetaType::LongLong);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return scale == 0 && size <= 18 ? QMetaType(QMetaType::LongLong) : QMetaType(QMetaType::Double);
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType(QMetaType::Double);
    case SQL_TYPE_DATE:
        return QMetaType(QMetaType::QDate);
    case SQL_TYPE_TIME:
    case SqlSsTime2:
        return QMetaType(QMetaType::QTime);
    case SQL_TYPE_TIMESTAMP:
    case SqlSsTimestampOffset:
        return QMetaType(QMetaType::QDateTime);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType(QMetaType::QByteArray);
    default:
        return QMetaType(QMetaType::QString);
    }
}

struct TColumn
{
    SQLSMALLINT Type = 0;
    QMetaType Meta;
};

} // namespace

// --- result ----------------------------------------------------------------------------------------------------------

class TSqlServerResult : public QSqlResult
{
public:
    explicit TSqlServerResult(TSqlServerDriver* driver) : QSqlResult(driver), m_driver(driver)
    {
        driver->m_results.insert(this);
    }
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
        m_stmt = nullptr;
        m_cursorOpen = false;
    }

    // Reads the rest of the rows into memory, so that another statement can use the connection.
    void bufferRest()
    {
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
        return execute({});
    }
    bool prepare(const QString& query) override
    {
        // The statement reaches the server with its values at exec(): nothing to prepare there.
        m_text = query;
        return true;
    }
    bool exec() override { return execute(boundValues()); }

    bool fetch(int index) override
    {
        if (index < at() || index < 0)
            return false; // forward only
        while (at() < index)
            if (!fetchNext())
                return false;
        return true;
    }
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow ? fetchNext() : false; }
    bool fetchLast() override
    {
        if (at() == QSql::AfterLastRow)
            return false;
        QVector<QVariant> last;
        int lastAt = at();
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
        if (!m_buffered.empty()) {
            row = std::move(m_buffered.front());
            m_buffered.pop_front();
        } else if (m_deferredError.isValid()) {
            setLastError(m_deferredError);
            m_deferredError = QSqlError();
            return false;
        } else if (!m_cursorOpen || !readRow(row)) {
            closeCursor();
            if (m_deferredError.isValid()) {
                setLastError(m_deferredError);
                m_deferredError = QSqlError();
            }
            return false;
        }
        m_row = std::move(row);
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }

    QVariant data(int index) override { return m_row.value(index); }
    bool isNull(int index) override { return index >= m_row.size() || m_row.at(index).isNull(); }
    int size() override { return -1; }
    int numRowsAffected() override { return m_affected; }
    QSqlRecord record() const override { return m_record; }
    void detachFromResultSet() override { closeCursor(); }
    bool nextResult() override { return false; }

private:
    bool fail(const QString& context, SQLSMALLINT handleType, SQLHANDLE handle, QSqlError::ErrorType type)
    {
        setLastError(errorOf(context, diagnostics(handleType, handle), type));
        return false;
    }

    QSqlError errorOf(const QString& context, const QList<TDiagnostic>& list, QSqlError::ErrorType type) const
    {
        if (m_timedOut)
            return TGuardedDriver::timeoutError(context, m_timeout);
        if (losesConnection(list) || (m_driver && m_driver->socketGone())) {
            if (m_driver)
                m_driver->markLost();
            return TGuardedDriver::lostError(context, makeError(context, list, type).databaseText());
        }
        return makeError(context, list, type);
    }

    // A call that waits for the server, under the guard with this statement's timeout.
    template <class Call> SQLRETURN waitFor(Call call)
    {
        m_timedOut = false;
        if (!m_driver)
            return call();
        return m_driver->guardedFor(m_timeout, call, &m_timedOut);
    }

    void closeCursor()
    {
        // Rows still coming are cancelled, which waits for the server's confirmation.
        if (m_cursorOpen && m_stmt)
            waitFor([this] { return odbc.SQLFreeStmt(m_stmt, SQL_CLOSE); });
        m_cursorOpen = false;
        if (m_driver && m_driver->m_reading == this)
            m_driver->m_reading = nullptr;
    }

    void clearState()
    {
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
        TParam& p = m_params[number - 1];
        const bool null = value.isNull() || !value.isValid();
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
            size = 10;
            const SQLINTEGER n = value.toInt();
            p.Data = QByteArray(reinterpret_cast<const char*>(&n), sizeof n);
            break;
        }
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
            sqlType = p.Data.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            size = qMax<SQLULEN>(p.Data.size(), 1);
            break;
        default: {
            // Every other value travels as its text, in UTF-16.
            const QString text = value.toString();
            p.Data = QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
            if (SQLULEN(text.size()) > ShortTextSize) {
                sqlType = SQL_WLONGVARCHAR;
                size = text.size();
            }
            break;
        }
        }
        SQLLEN bufferLength = p.Data.size();
        if (cType == SQL_C_WCHAR) {
            p.Indicator = bufferLength - 2; // bytes without the terminator
        } else {
            p.Indicator = bufferLength;
        }
        if (null) {
            p.Indicator = SQL_NULL_DATA;
            if (p.Data.isEmpty())
                p.Data = QByteArray(16, '\0');
        }
        const SQLRETURN r = odbc.SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                                  p.Data.data(), bufferLength, &p.Indicator);
        if (!SQL_SUCCEEDED(r))
            return fail(QStringLiteral("Unable to bind value %1").arg(number), SQL_HANDLE_STMT, m_stmt,
                        QSqlError::StatementError);
        return true;
    }

    bool execute(const QVariantList& values)
    {
        clearState();
        if (!m_driver || !m_driver->isOpen() || !m_driver->m_dbc) {
            setLastError(QSqlError(QStringLiteral("The database connection is not open."), QString(),
                                   QSqlError::ConnectionError));
            return false;
        }
        if (m_driver->connectionLost()) {
            setLastError(TGuardedDriver::lostError(QStringLiteral("Unable to execute statement")));
            return false;
        }
        m_timeout = m_driver->commandTimeout();
        m_driver->makeRoomFor(this);
        if (!m_stmt && !SQL_SUCCEEDED(odbc.SQLAllocHandle(SQL_HANDLE_STMT, m_driver->m_dbc, &m_stmt))) {
            m_stmt = nullptr;
            return fail(QStringLiteral("Unable to allocate a statement"), SQL_HANDLE_DBC, m_driver->m_dbc,
                        QSqlError::StatementError);
        }
        odbc.SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
        // Forward-only and read-only: a plain result, never a server cursor.
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_CURSOR_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_CURSOR_FORWARD_ONLY)), SQL_IS_UINTEGER);
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_CONCUR_READ_ONLY)),
                             SQL_IS_UINTEGER);
        odbc.SQLSetStmtAttrW(m_stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(m_timeout)),
                             SQL_IS_UINTEGER);

        m_params.assign(values.size(), TParam());
        for (qsizetype i = 0; i < values.size(); ++i)
            if (!bindParameter(SQLUSMALLINT(i + 1), values.at(i)))
                return false;

        const SQLRETURN r = waitFor([this] {
            return odbc.SQLExecDirectW(m_stmt, const_cast<SQLWCHAR*>(wide(m_text)), SQLINTEGER(m_text.size()));
        });
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r)) {
            fail(QStringLiteral("Unable to execute statement"), SQL_HANDLE_STMT, m_stmt, QSqlError::StatementError);
            odbc.SQLFreeStmt(m_stmt, SQL_CLOSE);
            return false;
        }
        if (r == SQL_SUCCESS_WITH_INFO) {
            const QList<TDiagnostic> notes = diagnostics(SQL_HANDLE_STMT, m_stmt);
            if (losesData(notes)) {
                setLastError(errorOf(QStringLiteral("Unable to execute statement"), notes, QSqlError::StatementError));
                odbc.SQLFreeStmt(m_stmt, SQL_CLOSE);
                return false;
            }
        }

        SQLSMALLINT count = 0;
        if (r != SQL_NO_DATA)
            odbc.SQLNumResultCols(m_stmt, &count);
        if (count <= 0) {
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
            if (more != SQL_NO_DATA) {
                fail(QStringLiteral("Unable to execute statement"), SQL_HANDLE_STMT, m_stmt, QSqlError::StatementError);
                odbc.SQLFreeStmt(m_stmt, SQL_CLOSE);
                return false;
            }
            odbc.SQLFreeStmt(m_stmt, SQL_CLOSE);
            setActive(true);
            return true;
        }

        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(
                    odbc.SQLDescribeColW(m_stmt, i, name, 256, &nameLength, &type, &size, &digits, &nullable))) {
                fail(QStringLiteral("Unable to describe the result"), SQL_HANDLE_STMT, m_stmt,
                     QSqlError::StatementError);
                odbc.SQLFreeStmt(m_stmt, SQL_CLOSE);
                return false;
            }
            TColumn column{type, metaTypeOf(type, digits, size)};
            QSqlField field(fromWide(name, qMin<SQLSMALLINT>(nameLength, 255)), column.Meta);
            field.setRequiredStatus(nullable == SQL_NO_NULLS   ? QSqlField::Required
                                    : nullable == SQL_NULLABLE ? QSqlField::Optional
                                                               : QSqlField::Unknown);
            field.setLength(int(size));
            field.setPrecision(digits);
            field.setSqlType(type);
            m_record.append(field);
            m_columns << column;
        }
        m_cursorOpen = true;
        m_driver->m_reading = this;
        setSelect(true);
        setActive(true);
        return true;
    }

    // One row from the server into row; false at the end or on a failure (kept in m_deferredError).
    bool readRow(QVector<QVariant>& row)
    {
        return waitFor([&] { return readRowNow(row) ? SQL_SUCCESS : SQL_ERROR; }) == SQL_SUCCESS;
    }
    bool readRowNow(QVector<QVariant>& row)
    {
        const SQLRETURN r = odbc.SQLFetch(m_stmt);
        if (r == SQL_NO_DATA)
            return false;
        if (!SQL_SUCCEEDED(r) || (r == SQL_SUCCESS_WITH_INFO && losesData(diagnostics(SQL_HANDLE_STMT, m_stmt)))) {
            m_deferredError = errorOf(QStringLiteral("Unable to fetch row"), diagnostics(SQL_HANDLE_STMT, m_stmt),
                                      QSqlError::StatementError);
            return false;
        }
        row.resize(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            if (!readValue(i, row[i]))
                return false;
        return true;
    }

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
        const qsizetype terminator = text ? 2 : 0;
        bool null = false;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = odbc.SQLGetData(m_stmt, SQLUSMALLINT(column + 1), text ? SQL_C_WCHAR : SQL_C_BINARY,
                                                buffer, sizeof buffer, &indicator);
            if (r == SQL_NO_DATA)
                break;
            bool more = false;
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
            if (indicator == SQL_NULL_DATA) {
                null = true;
                break;
            }
            qsizetype got = qsizetype(sizeof buffer) - terminator;
            if (!more && indicator != SQL_NO_TOTAL && indicator < got)
                got = indicator;
            if (text)
                got -= got % 2;
            bytes.append(buffer, got);
            if (!more)
                break;
        }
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
        if (value.isNull())
            return true;
        const QString text = value.toString();
        switch (c.Meta.id()) {
        case QMetaType::LongLong:
            value = text.toLongLong();
            break;
        case QMetaType::Double:
            value = text.toDouble();
            break;
        case QMetaType::QTime:
            value = QTime::fromString(text.left(12), Qt::ISODateWithMs);
            break;
        case QMetaType::QDateTime:
            value = QDateTime::fromString(text.left(23).replace(u' ', u'T'), Qt::ISODateWithMs);
            break;
        default:
            break;
        }
        return true;
    }

    struct TParam
    {
        QByteArray Data;
        SQLLEN Indicator = 0;
    };

    QPointer<TSqlServerDriver> m_driver;
    SQLHSTMT m_stmt = nullptr;
    QString m_text;
    std::vector<TParam> m_params;
    QSqlRecord m_record;
    QVector<TColumn> m_columns;
    QVector<QVariant> m_row;
    std::deque<QVector<QVariant>> m_buffered;
    QSqlError m_deferredError;
    bool m_cursorOpen = false;
    int m_affected = -1;
    int m_timeout = 0;
    bool m_timedOut = false;
};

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
