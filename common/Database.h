#pragma once
// The database layer both programs use in place of ADO's connection and query components.
// The provider setting picks the engine: SQL Server (SQLOLEDB, SQLNCLI..., MSOLEDBSQL...) through QODBC + FreeTDS,
// "PostgreSQL" through QPSQL, "SQLite" through QSQLITE (Data Source = the database file). Every statement takes its
// values as bound parameters; table names are quoted as identifiers; date-times are bound as date-time values.
// Error texts are the engine's own and never contain the password.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

struct TConnectionParams
{
    QString Provider;
    QString Password;
    QString UserID;
    QString InitialCatalog;
    QString DataSource;
    QString ConnectTimeout;
};

// "Network Library=dbmssocn;Provider=...;Password=...;User ID=...;Initial Catalog=...;Data Source=...;
// Connect Timeout=..." in this order. A value holding ";", a quote or outer blanks is enclosed in double quotes
// (inner double quotes doubled), so it is always carried whole.
QString BuildConnectionString(const TConnectionParams& params);
// The parts of such a string. Throws EDatabaseError on a malformed string (its text never shows a value).
TConnectionParams ParseConnectionString(const QString& connectionString);

enum class TSqlDialect { SqlServer, PostgreSQL, SQLite };
// Throws EDatabaseError("Provider cannot be found. ... 'X'") for a provider name that names no engine.
TSqlDialect DialectForProvider(const QString& provider);

enum class TReportKind { TotalResponses, Top50Declined, AcceptedDeclined };

// One connection (ADOConnection1 of either program).
class TADOConnection
{
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    // Throws EDatabaseError when the connection is open and the string differs from the one in use.
    void SetConnectionString(const QString& connectionString);
    QString ConnectionString() const { return m_connectionString; }
    // Command timeout in seconds for the statements run through this connection.
    void SetCommandTimeout(int seconds);
    int CommandTimeout() const { return m_commandTimeout; }

    // Opens the connection (does nothing when already open). Throws EDatabaseError with the engine's message,
    // also for an unknown provider or a Connect Timeout that is not a whole number. Never hangs past the timeout.
    void Open();
    void Close();
    bool Connected() const;

    TSqlDialect Dialect() const { return m_dialect; }
    QSqlDatabase Database() const;
    // A table name from the settings as a quoted identifier, part by part ("dbo.Sevanto" -> [dbo].[Sevanto]).
    QString QuoteTableName(const QString& tableName) const;

    // The response row: Date, UserID, UserName, PolicyNumber, Status. Throws EDatabaseError.
    void InsertResponse(const QString& table, const QDateTime& moment, const QString& userId, const QString& userName,
                        const QString& policyNumber, const QString& status);
    // The published-policy row: DatePublished, PolicyNumber, PolicyTitle, URL, SequenceNum. Throws EDatabaseError.
    void InsertPublishedPolicy(const QString& table, const QDateTime& moment, const QString& policyNumber,
                               const QString& title, const QString& url, int sequenceNum);
    // Runs one of the three reports; the result's column names are the system's ("Policy_Number",
    // "Total_Reponses", ...). Throws EDatabaseError.
    QSqlQuery RunReport(TReportKind kind, const QString& table);

private:
    QString m_connectionName;
    QString m_connectionString;
    int m_commandTimeout = 30;
    TSqlDialect m_dialect = TSqlDialect::SQLite;
};
