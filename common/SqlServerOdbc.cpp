/*
 * Loads unixODBC's entry points once, on demand, and turns ODBC diagnostics into what the driver
 * and its results act on. That means the records of a handle, a verdict on whether they report
 * lost data or a lost connection, a QSqlError, and the Qt type a column is read as. loadOdbc must
 * have returned an empty text before any odbc member is called, because every pointer starts null.
 */
#include "SqlServerOdbc.h"

#include <QByteArray>
#include <QVarLengthArray>

#include <dlfcn.h>

namespace SqlServerOdbc {

// Filled by loadOdbc. Every member stays null until then, and a failed load can leave the members
// resolved before the failing name set and the rest null.
TOdbcApi odbc;

QString loadOdbc()
{
    // The lambda runs once per process, as a function-local static, so the library is opened and
    // resolved at most once. Every later call returns the same verdict, success or failure, and a
    // failed load is never retried.
    static QString failure = [] {
        void* library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return QStringLiteral("The ODBC driver manager (unixODBC, libodbc.so.2) cannot be loaded: %1")
                .arg(QString::fromLocal8Bit(dlerror()));
// Each listed function is looked up under its own name and stored in the member of that name; the
// first name not found ends the lambda with its message.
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

QList<TDiagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<TDiagnostic> result;
    if (!handle)
        return result;
    // Records are numbered from 1; the loop ends at the first number whose SQLGetDiagRecW call
    // does not succeed, which is SQL_NO_DATA past the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        QVarLengthArray<SQLWCHAR, 512> text(512);
        SQLSMALLINT length = 0;
        SQLRETURN r = odbc.SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                          SQLSMALLINT(text.size()), &length);
        // length is the full message length in characters; reaching the buffer size means the text
        // was cut, so the buffer grows to length + 1 and the same record is read again. A
        // 600-character message first fills 511 characters plus terminator, then a 601-character
        // buffer.
        if (r == SQL_SUCCESS_WITH_INFO && length >= text.size()) {
            text.resize(length + 1);
            r = odbc.SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                                    &length);
        }
        if (!SQL_SUCCEEDED(r))
            break;
        // The text length is capped at the buffer minus its terminator, so a second read that
        // still came back cut cannot be read past the buffer.
        result << TDiagnostic{fromWide(state, SQL_SQLSTATE_SIZE), int(native),
                              fromWide(text.data(), qMin<qsizetype>(length, text.size() - 1))};
    }
    return result;
}

bool losesData(const QList<TDiagnostic>& list)
{
    for (const TDiagnostic& d : list) {
        // A state outside class 01 loses data, as do 01004 and FreeTDS's conversion numbers. 01000
        // with native 0 is a note; 22001, or 01000 with native 2402, is a loss.
        if (!d.State.startsWith(QLatin1String("01")) || d.State == QLatin1String("01004") ||
            (d.Native >= 2400 && d.Native <= 2404))
            return true;
    }
    return false;
}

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
    // With no diagnostics the context doubles as the database text, so the error never has an
    // empty message.
    if (texts.isEmpty())
        texts << context;
    // The code is the first non-zero native number; failing that, the first record's state; with
    // no records at all it is empty.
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
        // Exact numbers without scale and with at most 18 digits fit a long long: DECIMAL(18,0)
        // becomes LongLong, DECIMAL(19,0) or DECIMAL(10,2) Double.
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
        // Every type not listed, texts and identifiers included, is reported as a QString.
        return QMetaType(QMetaType::QString);
    }
}

} // namespace SqlServerOdbc
