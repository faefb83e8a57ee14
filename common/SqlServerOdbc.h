#pragma once
// What the SQL Server driver and its results share of unixODBC: the driver manager's functions (loaded with the first
// connection), texts to and from UTF-16, and the diagnostics of a failed call. Internal to the database layer.
#include <QList>
#include <QMetaType>
#include <QSqlError>
#include <QString>

#include <sql.h>
#include <sqlext.h>

namespace SqlServerOdbc {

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
extern TOdbcApi odbc;

// Empty when unixODBC is ready, else why not.
QString loadOdbc();

// Types SQL Server's drivers report beyond ODBC's own.
constexpr SQLSMALLINT SqlSsTime2 = -154;
constexpr SQLSMALLINT SqlSsTimestampOffset = -155;

// Texts up to this length are declared NVARCHAR(4000), one declaration for all, so the server reuses its plans;
// longer ones NVARCHAR(MAX).
constexpr SQLULEN ShortTextSize = 4000;

inline const SQLWCHAR* wide(const QString& text)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR must be UTF-16");
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

inline QString fromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

struct TDiagnostic
{
    QString State;
    int Native = 0;
    QString Text;
};

QList<TDiagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A warning that says a value was lost or changed on the way (a character that could not be converted, a value cut
// short) is a failure: the statement did not store what it was given. Class 01 warnings are notes (a changed
// database, a server's PRINT) except a cut-off value; FreeTDS numbers its character-conversion messages 2400-2404.
bool losesData(const QList<TDiagnostic>& list);

// Class 08 says the connection itself failed (FreeTDS: 08S01 when the socket was closed or reset, 08003 when the
// connection is gone): every later statement on it would fail with unrelated texts such as "Invalid cursor state".
bool losesConnection(const QList<TDiagnostic>& list);

QSqlError makeError(const QString& context, const QList<TDiagnostic>& list, QSqlError::ErrorType type);

QMetaType metaTypeOf(SQLSMALLINT sqlType, SQLSMALLINT scale, SQLULEN size);

} // namespace SqlServerOdbc
