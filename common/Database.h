#pragma once
// The database layer both programs use in place of ADO's connection and query components.
// The provider setting picks the engine: SQL Server (SQLOLEDB, SQLNCLI..., MSOLEDBSQL...) through our own driver over
// unixODBC + FreeTDS (SqlServerDriver.h), "PostgreSQL" through QPSQL (PostgresDriver.h), "SQLite" through QSQLITE (Data Source = the
// database file). Every statement takes its values as bound parameters; table names are quoted as identifiers;
// date-times are bound as date-time values.
// Error texts are the engine's own and never contain the password.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <vector>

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
struct TSharedSettings;
// The connection string of the settings (provider, database, server, connect timeout) with the given login: the
// console's administrator or the browser's depositor.
QString SettingsConnectionString(const TSharedSettings& settings, const QString& userId, const QString& password);
// The parts of such a string. Keys are matched without regard to case, unknown keys are ignored, unquoted values
// lose their outer blanks, a value in double or single quotes is taken whole (the quote doubled inside stands for
// itself). Throws EDatabaseError on a malformed string (its text never shows a value).
TConnectionParams ParseConnectionString(const QString& connectionString);

enum class TSqlDialect
{
    SqlServer,
    PostgreSQL,
    SQLite
};
// Throws EDatabaseError("Provider cannot be found. ... 'X'") for a provider name that names no engine.
// Names are compared without regard to case and outer blanks.
TSqlDialect DialectForProvider(const QString& provider);

enum class TReportKind
{
    TotalResponses,
    Top50Declined,
    AcceptedDeclined
};

// The parts of a dotted table name ("dbo.Sevanto", "[dbo].[My.Table]"), each without its [..] or ".." quoting.
QStringList TableNameParts(const QString& tableName);
// A table name from the settings as a quoted identifier of the dialect, part by part: SQL Server [a].[b] with "]"
// doubled, the others "a"."b" with '"' doubled. Parts already written as [x] or "x" are taken as that one part.
QString QuoteTableName(const QString& tableName, TSqlDialect dialect);
// A single column name as a quoted identifier of the dialect.
QString QuoteIdentifier(const QString& name, TSqlDialect dialect);

// x with the case of its letters folded, for comparisons without regard to case of every letter, not only A to Z:
// SQLite the connection's sevanto_fold() (RegisterSqliteFunctions), PostgreSQL lower() under the ICU root collation
// (whatever the database's own locale; unicodeCollation false: the server has none, and its own lower() is used),
// SQL Server x itself (its collation decides, case-insensitive by default).
QString FoldCaseSql(TSqlDialect dialect, const QString& expression, bool unicodeCollation = true);
// Adds the functions this layer's statements use to a SQLite connection: sevanto_fold(x), x with every letter's
// case folded (SQLite's own lower() knows only A to Z). Throws EDatabaseError when db is no open SQLite connection.
void RegisterSqliteFunctions(const QSqlDatabase& db);

// The statement of one report for a dialect, on an already quoted table name. Result columns by position:
// Total Responses: Policy_Number, Total_Reponses. Top 50 Declined: UserID, Total_Declined.
// Accepted/Declined: Policy_Number, Begin_Date, End_Date, Total_Reponses, Accept, Decline.
QString ReportStatement(TReportKind kind, TSqlDialect dialect, const QString& quotedTable);

// The ODBC connection string that reaches SQL Server through FreeTDS (TDS 7.4, client character set UTF-8):
// "DRIVER={driver};SERVER=host;PORT=n;DATABASE=...;UID=...;PWD=...;TDS_Version=7.4;ClientCharset=UTF-8".
// Data Source may be "host", "host,port" or "host\instance" (no PORT then: the instance is looked up), with an
// optional "tcp:" prefix; "(local)" and "." stand for this computer, "[IPv6 address]" for the address. Values holding
// ";", braces, "=" or outer blanks are enclosed in braces as they are (FreeTDS does not undo a doubled "}").
// Throws EDatabaseError for a port that is not a number, for another protocol (named pipes, shared memory), LocalDB,
// and for a value holding "};", which FreeTDS would cut short.
QString BuildFreeTdsConnectionString(const TConnectionParams& params, const QString& driver);
// A server as PostgreSQL's client library takes it: Host (name, address or socket folder) and Port (-1: the default).
struct TServerAddress
{
    QString Host;
    int Port = -1;
    bool operator==(const TServerAddress&) const = default;
};
// PostgreSQL's Data Source: "host", "host:port", "host,port" (as SQL Server's tools write it), "[IPv6]",
// "[IPv6]:port", "[IPv6],port", a bare IPv6 address (optionally ",port"), or a socket folder ("/run/postgresql").
// Throws EDatabaseError for a port that is not a number from 1 to 65535 and for a malformed bracketed address.
TServerAddress ParsePostgresDataSource(const QString& dataSource);
// Where installations put the FreeTDS ODBC driver library.
QStringList FreeTdsLibraryPaths();
// "FreeTDS" when unixODBC has a driver of that name registered, else the first of the libraries that exists, else
// "FreeTDS" (the driver manager then names the missing driver itself).
QString FreeTdsDriver(const QStringList& libraries = FreeTdsLibraryPaths());

// One connection (ADOConnection1 of either program). Each object registers its own QSqlDatabase connection name.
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
    // Command timeout in seconds for the statements run through this connection (0: no limit). PostgreSQL: the
    // session's statement_timeout; SQLite: how long a statement waits for a locked database; SQL Server: each
    // statement's query timeout (the connect timeout stays the Connect Timeout alone). On both servers every call
    // that waits on the server also ends on the client once this time and a short grace have passed, whatever the
    // server or the network does; the connection is then lost. Takes effect at once.
    void SetCommandTimeout(int seconds);
    int CommandTimeout() const { return m_commandTimeout; }

    // Opens the connection (does nothing when already open). Throws EDatabaseError with the engine's message,
    // also for an unknown provider or a Connect Timeout that is not a whole number, and for a SQLite file that
    // does not exist (it is never created here). Never hangs past the connect timeout (0 leaves the wait to the
    // driver, as ADO waits without limit then).
    void Open();
    // Finishes the queries this object handed out, closes the connection and drops its registration. Queries or
    // models still holding the QSqlDatabase stop working.
    void Close();
    // Open and usable: false too once the connection was lost (the server closed it, the network failed, or a
    // statement outlived the command timeout); its statements then fail with a text saying so, and Open makes a
    // new connection.
    bool Connected() const;

    TSqlDialect Dialect() const { return m_dialect; }
    // The open connection, for models and queries of the caller (invalid while closed).
    QSqlDatabase Database() const;
    // Opens another session on the same database with the same set-up (time zone, functions, command timeout),
    // registered under connectionName; the caller removes it (QSqlDatabase::removeDatabase). Throws EDatabaseError.
    QSqlDatabase OpenSibling(const QString& connectionName) const;
    // FoldCaseSql for this connection's engine.
    QString FoldCase(const QString& expression) const;
    // A table name from the settings as a quoted identifier, part by part ("dbo.Sevanto" -> [dbo].[Sevanto]).
    QString QuoteTableName(const QString& tableName) const;
    // The names of the table's date-time columns (SQLite: columns declared with DATE or TIME in their type), in
    // column order. Throws EDatabaseError when the table cannot be read.
    QStringList DateTimeColumns(const QString& table) const;

    // The response row: Date, UserID, UserName, PolicyNumber, Status. Throws EDatabaseError.
    void InsertResponse(const QString& table, const QDateTime& moment, const QString& userId, const QString& userName,
                        const QString& policyNumber, const QString& status);
    // The published-policy row: DatePublished, PolicyNumber, PolicyTitle, URL, SequenceNum. Throws EDatabaseError.
    void InsertPublishedPolicy(const QString& table, const QDateTime& moment, const QString& policyNumber,
                               const QString& title, const QString& url, int sequenceNum);
    // Runs one of the three reports (opening the connection first when it is closed); the result's column names
    // are the system's ("Policy_Number", "Total_Reponses", ...). A report has its own command timeout,
    // ReportCommandTimeout, whatever SetCommandTimeout says. The query stays valid until
    // the next report or Close. Throws EDatabaseError.
    QSqlQuery RunReport(TReportKind kind, const QString& table);
    static constexpr int ReportCommandTimeout = 60;

private:
    void applyCommandTimeout();
    void applyTimeout(QSqlDatabase db, int seconds) const;
    void prepareSession(QSqlDatabase db) const;
    void execInsert(const QString& statement, const QVariantList& values);
    QString engineMessage(const class QSqlError& error) const;

    QString m_connectionName;
    QString m_connectionString;
    int m_commandTimeout = 30;
    int m_connectTimeout = 0;
    TSqlDialect m_dialect = TSqlDialect::SQLite;
    bool m_unicodeCollation = true;
    QString m_password; // only to keep it out of error texts
    std::vector<QSqlQuery> m_handedOut;
};
