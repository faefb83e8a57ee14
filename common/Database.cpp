/*
 * Turns an ADO-style connection string into a Qt SQL connection for one of three engines: SQL
 * Server through FreeTDS ODBC, PostgreSQL or SQLite. It then runs the program's inserts and
 * reports on that connection. ParseConnectionString splits the string into TConnectionParams and
 * DialectForProvider picks the engine. TADOConnection::Open builds the engine's settings,
 * registers a named QSqlDatabase, then prepares the session and applies the command timeout. Table
 * and column names pass through tableNameParts and QuoteIdentifier, so each engine sees them
 * quoted its own way. Queries handed out by RunReport are kept so that Close and the next report
 * finish them first.
 */
#include "Database.h"
#include "SharedSettings.h"

#include "SevantoErrors.h"
#include "PostgresDriver.h"
#include "SqlServerDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QTimeZone>

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <vector>

namespace {

// This is the one message for every syntax fault ParseConnectionString finds, whatever the fault.
const QString MalformedConnectionString =
    QStringLiteral("The connection string is not well formed.");

// --- connection string ------------------------------------------------------------------------------------------

bool needsQuoting(const QString& value)
{
    // An empty value stays bare, so the string reads "Key=;" and parses back as empty.
    if (value.isEmpty())
        return false;
    // These characters would end the value early or open a quoted value in ParseConnectionString,
    // and blanks at either end would be trimmed away there.
    if (value.contains(u';') || value.contains(u'"') || value.contains(u'\''))
        return true;
    return value.front().isSpace() || value.back().isSpace();
}

QString quotedValue(const QString& value)
{
    if (!needsQuoting(value))
        return value;
    // Only double quotes are doubled, matching the quote that wraps the value: a;"b becomes
    // "a;""b", which the parser reads back as a;"b.
    QString inner = value;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// Stops at the first non-blank character or at the end of s; pos is left there for the caller.
void skipBlanks(const QString& s, qsizetype& pos)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
}

// --- identifiers --------------------------------------------------------------------------------------------------

// For each position i: where a quoted part whose text starts at i ends, that is the closing character (-1: none).
// Inside the part the closing character is doubled for itself, so it is the last of the first run of it whose length
// is odd. Worked out once for the whole name, so a name of many unclosed parts takes linear time.
std::vector<qsizetype> closingPositions(const QString& name, QChar close)
{
    // Walks from the end so that each position can reuse the answer of the one after it.
    const qsizetype n = name.size();
    // There are n+1 entries: the last one is -1 and serves for a part that would start at the very
    // end, and for i+length just past a run that reaches the end.
    std::vector<qsizetype> closeAt(size_t(n) + 1, -1);
    std::vector<qsizetype> run(size_t(n) + 1, 0);
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (name.at(i) != close) {
            closeAt[size_t(i)] = closeAt[size_t(i) + 1];
            continue;
        }
        // run[i] counts the closing characters from i onward before any other character.
        run[size_t(i)] = run[size_t(i) + 1] + 1;
        const qsizetype length = run[size_t(i)];
        // With "[x]]y]" and ']': position 3 has run 1 and closes at 3, position 2 has run 2 (a
        // doubled pair) so it takes closeAt[4], which is 5. The text from 1 therefore closes at 5,
        // giving x]]y.
        closeAt[size_t(i)] = length % 2 == 1 ? i + length - 1 : closeAt[size_t(i + length)];
    }
    return closeAt;
}

// The parts of a dotted table name, with any [..] or ".." quoting of a part removed.
QStringList tableNameParts(const QString& name)
{
    // An empty name gives one empty part, and a trailing dot gives a final empty part: "a."
    // becomes "a" and "".
    QStringList parts;
    qsizetype pos = 0;
    const qsizetype n = name.size();
    std::vector<qsizetype> bracketClose;
    std::vector<qsizetype> quoteClose;
    while (true) {
        const qsizetype segmentStart = pos;
        skipBlanks(name, pos);
        QString part;
        bool taken = false;
        if (pos < n && (name.at(pos) == u'[' || name.at(pos) == u'"')) {
            const QChar close = name.at(pos) == u'[' ? u']' : u'"';
            std::vector<qsizetype>& closeAt = close == u']' ? bracketClose : quoteClose;
            // The closing table for each kind of quote is built only when a part first opens with
            // that quote, and then reused for later parts.
            if (closeAt.empty())
                closeAt = closingPositions(name, close);
            // The lookup uses pos+1 because the quoted text starts after the opening character.
            const qsizetype end = closeAt[size_t(pos) + 1];
            if (end >= 0) {
                qsizetype after = end + 1;
                skipBlanks(name, after);
                // A quoted part counts only when blanks and then a dot or the end follow it. With
                // "[a b].c" the parts are "a b" and "c", but "[a]x.c" falls back to "[a]x" and
                // "c".
                if (after == n || name.at(after) == u'.') {
                    part = name.mid(pos + 1, end - pos - 1);
                    // A doubled closing character inside the part stands for one: x]]y becomes
                    // x]y.
                    part.replace(QString(2, close), QString(close));
                    pos = after;
                    taken = true;
                }
            }
        }
        if (!taken) {
            // Not (well) quoted: the text up to the next dot is the part, as written.
            pos = segmentStart;
            qsizetype dot = name.indexOf(u'.', pos);
            if (dot < 0)
                dot = n;
            // An unquoted part is trimmed, so "dbo . T" gives "dbo" and "T"; a dot inside quotes
            // that did not close well still splits here.
            part = name.mid(pos, dot - pos).trimmed();
            pos = dot;
        }
        parts << part;
        if (pos >= n)
            break;
        // This steps over the dot so the next part starts after it; reaching the end after a dot
        // still yields one more (empty) part.
        ++pos; // the dot
    }
    return parts;
}

// --- SQL Server through FreeTDS -----------------------------------------------------------------------------------

// FreeTDS (1.3) reads a value in braces up to the first "}" that a ";" or the end of the string follows, and takes
// the text between as it stands: a doubled "}}" stays doubled. So a value goes in braces unchanged, and a value
// holding "};" cannot be given to it at all (what = names, for the message).
QString odbcValue(const QString& value, const QString& what)
{
    // Every connection string value goes through this check, so a Data Source, catalog, user or
    // password holding "};" stops the connection before anything is sent.
    if (value.contains(QStringLiteral("};")))
        throw EDatabaseError(QStringLiteral("The %1 contains the characters \"};\", which the FreeTDS driver cannot "
                                            "receive whole: no connection is made with a shortened %1.")
                                 .arg(what));
    static const QRegularExpression special(QStringLiteral("[;{}=]"));
    // Braces are added only when needed: "p;w" becomes "{p;w}", "sa" stays bare, and a value with
    // a blank at either end is also braced.
    if (value.isEmpty() || (!value.contains(special) && !value.front().isSpace() && !value.back().isSpace()))
        return value;
    return u'{' + value + u'}';
}

int parsePort(const QString& text, const QString& dataSource)
{
    bool ok = false;
    // The text is trimmed before reading, so " 5432 " is accepted, while "0", "70000" or "x" throw
    // with the whole Data Source in the message.
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        throw EDatabaseError(
            QStringLiteral("The port '%1' in the Data Source '%2' is not a valid port number.").arg(text, dataSource));
    return port;
}

// --- engine messages ----------------------------------------------------------------------------------------------

// Shorter passwords occur by chance in ordinary words; masking them would garble the text and protect nothing.
constexpr int MinimumMaskedPasswordLength = 4;

QString maskPassword(QString text, const QString& password)
{
    // Every case-sensitive occurrence is replaced; with password "abc" (3 characters) the text is
    // left as it is.
    if (password.size() >= MinimumMaskedPasswordLength)
        text.replace(password, QStringLiteral("****"));
    return text;
}

QString driverName(TSqlDialect dialect)
{
    // Any dialect not listed falls through to the SQLite driver name.
    switch (dialect) {
    case TSqlDialect::SqlServer:
        return QString::fromLatin1(SqlServerDriverName);
    case TSqlDialect::PostgreSQL:
        return QString::fromLatin1(PostgresDriverName);
    case TSqlDialect::SQLite:
        break;
    }
    return QStringLiteral("QSQLITE");
}

// Each TADOConnection takes the next number for its connection name; the counter is atomic, so
// objects made on different threads still get distinct names.
std::atomic<int> connectionCounter{0};

QString sqlServerOptions(int loginTimeout, int commandTimeout)
{
    return QStringLiteral("LoginTimeout=%1;CommandTimeout=%2").arg(loginTimeout).arg(commandTimeout);
}

QString postgresOptions(int connectTimeout, int commandTimeout)
{
    // A connect timeout of 0 adds no connect_timeout option at all.
    QString options = QStringLiteral("CommandTimeout=%1").arg(commandTimeout);
    if (connectTimeout > 0)
        options += QStringLiteral(";connect_timeout=%1").arg(connectTimeout);
    return options;
}

// SQLite keeps date-times as text; this form sorts in time order and reads back as a date-time.
const QString SqliteDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Whole seconds, as the date-time text of the rows always had; fractions would also round up on some engines.
QDateTime wholeSeconds(const QDateTime& moment)
{
    // The fraction is cut, not rounded: 12:00:05.900 becomes 12:00:05. The date and the time spec
    // are kept.
    QDateTime result = moment;
    const QTime t = moment.time();
    result.setTime(QTime(t.hour(), t.minute(), t.second()));
    return result;
}

} // namespace

// --- free functions -------------------------------------------------------------------------------------------------

QString SettingsConnectionString(const TSharedSettings& settings, const QString& userId, const QString& password)
{
    // The caller's credentials replace any that the settings hold; the result goes through the
    // same builder as every other connection string.
    TConnectionParams params;
    params.Provider = settings.ADOConnectionProvider;
    params.Password = password;
    params.UserID = userId;
    params.InitialCatalog = settings.DatabaseName;
    params.DataSource = settings.DatabaseServer;
    params.ConnectTimeout = settings.ADOConnectionTimeout;
    return BuildConnectionString(params);
}

QString BuildConnectionString(const TConnectionParams& params)
{
    // Keys always come in this order. ParseConnectionString ignores the fixed Network Library
    // entry and reads the other six fields back unchanged.
    return QStringLiteral("Network Library=dbmssocn;Provider=") + quotedValue(params.Provider) +
           QStringLiteral(";Password=") + quotedValue(params.Password) + QStringLiteral(";User ID=") +
           quotedValue(params.UserID) + QStringLiteral(";Initial Catalog=") + quotedValue(params.InitialCatalog) +
           QStringLiteral(";Data Source=") + quotedValue(params.DataSource) + QStringLiteral(";Connect Timeout=") +
           quotedValue(params.ConnectTimeout);
}

// Keys are trimmed and compared without case, unknown keys are ignored, and a key given twice
// keeps its last value.
TConnectionParams ParseConnectionString(const QString& s)
{
    TConnectionParams params;
    qsizetype pos = 0;
    const qsizetype n = s.size();
    while (pos < n) {
        skipBlanks(s, pos);
        if (pos >= n)
            break;
        // Empty entries such as ";;" are skipped.
        if (s.at(pos) == u';') {
            ++pos;
            continue;
        }
        const qsizetype eq = s.indexOf(u'=', pos);
        const qsizetype semi = s.indexOf(u';', pos);
        // An entry needs "=" before the next ";": "abc;x=1" throws, and so does "=1", whose key is
        // empty.
        if (eq < 0 || (semi >= 0 && semi < eq))
            throw EDatabaseError(MalformedConnectionString);
        const QString key = s.mid(pos, eq - pos).trimmed().toLower();
        if (key.isEmpty())
            throw EDatabaseError(MalformedConnectionString);
        pos = eq + 1;
        // Only spaces are skipped here: the else branch trims other blanks, but a quoted value
        // must follow the "=" after spaces alone.
        while (pos < n && s.at(pos) == u' ')
            ++pos;
        QString value;
        // Inside quotes, a doubled quote stands for one, and ";" or "=" are plain text.
        if (pos < n && (s.at(pos) == u'"' || s.at(pos) == u'\'')) {
            const QChar quote = s.at(pos++);
            bool closed = false;
            while (pos < n) {
                if (s.at(pos) == quote) {
                    if (pos + 1 < n && s.at(pos + 1) == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += s.at(pos++);
            }
            skipBlanks(s, pos);
            // After the closing quote only blanks may come before ";" or the end; "'a' b;" throws.
            if (!closed || (pos < n && s.at(pos) != u';'))
                throw EDatabaseError(MalformedConnectionString);
            // This steps past the ";", or past the end, where the loop then stops.
            ++pos;
        } else {
            qsizetype end = s.indexOf(u';', pos);
            if (end < 0)
                end = n;
            // A bare value runs to the next ";" and may hold "=": "Password=a=b" gives "a=b".
            value = s.mid(pos, end - pos).trimmed();
            pos = end + 1;
        }
        if (key == u"provider")
            params.Provider = value;
        else if (key == u"password" || key == u"pwd")
            params.Password = value;
        else if (key == u"user id" || key == u"uid")
            params.UserID = value;
        else if (key == u"initial catalog" || key == u"database")
            params.InitialCatalog = value;
        else if (key == u"data source" || key == u"server")
            params.DataSource = value;
        else if (key == u"connect timeout" || key == u"connection timeout")
            params.ConnectTimeout = value;
    }
    return params;
}

TSqlDialect DialectForProvider(const QString& provider)
{
    // The provider is trimmed and compared without case: "SQLOLEDB.1" and "SQLNCLI11" give
    // SqlServer, while "Postgres" throws.
    const QString name = provider.trimmed();
    if (name.compare(u"SQLOLEDB", Qt::CaseInsensitive) == 0 || name.startsWith(u"SQLOLEDB.", Qt::CaseInsensitive) ||
        name.startsWith(u"SQLNCLI", Qt::CaseInsensitive) || name.startsWith(u"MSOLEDBSQL", Qt::CaseInsensitive))
        return TSqlDialect::SqlServer;
    if (name.compare(u"PostgreSQL", Qt::CaseInsensitive) == 0)
        return TSqlDialect::PostgreSQL;
    if (name.compare(u"SQLite", Qt::CaseInsensitive) == 0)
        return TSqlDialect::SQLite;
    throw EDatabaseError(QStringLiteral("Provider cannot be found. It may not be properly installed. "
                                        "Unknown provider '%1' (known: SQLOLEDB, SQLNCLI..., MSOLEDBSQL..., "
                                        "PostgreSQL, SQLite).")
                             .arg(provider));
}

QStringList TableNameParts(const QString& tableName)
{
    return tableNameParts(tableName);
}

QString QuoteIdentifier(const QString& name, TSqlDialect dialect)
{
    QString inner = name;
    if (dialect == TSqlDialect::SqlServer) {
        // SQL Server quotes with brackets and doubles "]": a]b becomes [a]]b]. Every other dialect
        // quotes with double quotes, doubling any inside.
        inner.replace(u']', QStringLiteral("]]"));
        return u'[' + inner + u']';
    }
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString QuoteTableName(const QString& tableName, TSqlDialect dialect)
{
    // Each part is quoted alone: "dbo.[My Table]" becomes "dbo"."My Table" for PostgreSQL and
    // [dbo].[My Table] for SQL Server.
    QStringList quoted;
    for (const QString& part : tableNameParts(tableName))
        quoted << QuoteIdentifier(part, dialect);
    return quoted.join(u'.');
}

QString ReportStatement(TReportKind kind, TSqlDialect dialect, const QString& table)
{
    // table arrives already quoted (RunReport passes it through QuoteTableName); the line break
    // before the rest of the statement is part of the text sent.
    const QString crlf = QStringLiteral("\r\n");
    if (dialect == TSqlDialect::SqlServer) {
        switch (kind) {
        case TReportKind::TotalResponses:
            // The SQL Server forms limit with "top 50" and use char(); the form below uses "limit
            // 50" and picks chr or char by dialect.
            return QStringLiteral("select PolicyNumber as Policy_Number, count(UserID) as Total_Reponses from ") +
                   table + crlf + QStringLiteral("group by PolicyNumber order by Total_Reponses desc");
        case TReportKind::Top50Declined:
            return QStringLiteral("select top 50 UserID, count(UserID) as Total_Declined from ") + table + crlf +
                   QStringLiteral("where Status = char(68) group by UserID order by count(UserID) desc, UserID asc");
        case TReportKind::AcceptedDeclined:
            break;
        }
        return QStringLiteral(
                   "select PolicyNumber as Policy_Number, min([Date]) as Begin_Date, max([Date]) as End_Date, "
                   "count(UserID) as Total_Reponses, SUM(CASE WHEN Status=char(65) THEN 1 ELSE 0 END) as Accept, "
                   "SUM(CASE WHEN Status=char(68) THEN 1 ELSE 0 END) as Decline") +
               crlf + QStringLiteral("from ") + table +
               QStringLiteral(" a group by PolicyNumber order by Begin_Date, PolicyNumber");
    }
    // PostgreSQL folds unquoted names to lower case, so every column and alias is quoted to keep the system's
    // spelling; SQLite reads the same text (it only differs in the character function).
    const QString chr = dialect == TSqlDialect::PostgreSQL ? QStringLiteral("chr") : QStringLiteral("char");
    switch (kind) {
    case TReportKind::TotalResponses:
        return QStringLiteral("select \"PolicyNumber\" as \"Policy_Number\", count(\"UserID\") as \"Total_Reponses\" "
                              "from ") +
               table + crlf + QStringLiteral("group by \"PolicyNumber\" order by \"Total_Reponses\" desc");
    case TReportKind::Top50Declined:
        return QStringLiteral("select \"UserID\", count(\"UserID\") as \"Total_Declined\" from ") + table + crlf +
               QStringLiteral("where \"Status\" = %1(68) group by \"UserID\" order by count(\"UserID\") desc, "
                              "\"UserID\" asc limit 50")
                   .arg(chr);
    case TReportKind::AcceptedDeclined:
        break;
    }
    return QStringLiteral("select \"PolicyNumber\" as \"Policy_Number\", min(\"Date\") as \"Begin_Date\", "
                          "max(\"Date\") as \"End_Date\", count(\"UserID\") as \"Total_Reponses\", "
                          "sum(case when \"Status\" = %1(65) then 1 else 0 end) as \"Accept\", "
                          "sum(case when \"Status\" = %1(68) then 1 else 0 end) as \"Decline\"")
               .arg(chr) +
           crlf + QStringLiteral("from ") + table +
           QStringLiteral(" a group by \"PolicyNumber\" order by \"Begin_Date\", \"PolicyNumber\"");
}

TServerAddress ParsePostgresDataSource(const QString& dataSource)
{
    TServerAddress address;
    // A Port left unset here means Open calls no setPort, since it sets one only when the value is
    // above 0.
    QString host = dataSource.trimmed();
    // A socket folder is a path, whatever characters it holds.
    if (host.startsWith(u'/')) {
        address.Host = host;
        return address;
    }
    qsizetype sep = -1;
    // "[::1]:5433" gives host ::1 and port 5433; "[::1]" alone gives no port.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            throw EDatabaseError(QStringLiteral("The Data Source '%1' opens an IPv6 address with \"[\" that no \"]\" "
                                                "closes. Give the server as host, host:port or [IPv6 address]:port.")
                                     .arg(dataSource));
        const QString rest = host.mid(close + 1).trimmed();
        // Only nothing, ":port" or ",port" may follow the closing bracket; mid(1) then drops the
        // ":" or ",".
        if (!rest.isEmpty() && rest.front() != u':' && rest.front() != u',')
            throw EDatabaseError(QStringLiteral("The Data Source '%1' has \"%2\" after its IPv6 address. Give the "
                                                "server as host, host:port or [IPv6 address]:port.")
                                     .arg(dataSource, rest));
        if (!rest.isEmpty())
            address.Port = parsePort(rest.mid(1), dataSource);
        address.Host = host.mid(1, close - 1).trimmed();
        return address;
    }
    // Exactly one colon means host:port, as in "db:5433". More colons mean a bare IPv6 address,
    // taken whole unless a comma gives the port, as in "fe80::1,5433".
    if (host.count(u':') == 1)
        sep = host.indexOf(u':');
    else if (host.contains(u',')) // host,port as SQL Server's tools write it; a bare IPv6 address may precede it
        sep = host.lastIndexOf(u',');
    if (sep >= 0) {
        address.Port = parsePort(host.mid(sep + 1), dataSource);
        host = host.left(sep).trimmed();
    }
    address.Host = host;
    return address;
}

QString BuildFreeTdsConnectionString(const TConnectionParams& params, const QString& driver)
{
    const QString dataSource = params.DataSource.trimmed();
    // Builds the error rather than throwing it, so each caller writes "throw refuse(...)" and the
    // message always ends with the accepted forms.
    auto refuse = [&dataSource](const QString& why) {
        return EDatabaseError(QStringLiteral("The Data Source '%1' %2 Give the server as host, host,port or "
                                             "host\\instance.")
                                  .arg(dataSource, why));
    };
    // The forms SQL Server's own tools accept: a protocol prefix, "(local)" or "." for this computer, [IPv6],port.
    QString rest = dataSource;
    // The prefix is letters followed by one colon; the lookahead keeps "abcd::1" from being read
    // as a protocol named abcd.
    static const QRegularExpression prefix(QStringLiteral("^([A-Za-z]+):(?!:)"));
    const QRegularExpressionMatch protocol = prefix.match(rest);
    if (protocol.hasMatch()) {
        const QString name = protocol.captured(1).toLower();
        if (name != u"tcp")
            throw refuse(name == u"np"    ? QStringLiteral("asks for named pipes, which FreeTDS cannot use.")
                         : name == u"lpc" ? QStringLiteral("asks for shared memory, which FreeTDS cannot use.")
                                          : QStringLiteral("asks for the protocol '%1', which FreeTDS cannot use.")
                                                .arg(protocol.captured(1)));
        rest = rest.mid(protocol.capturedLength()).trimmed();
    }
    QString port;
    // The port follows the last comma: "db\SQL1,1500" gives port 1500 and leaves "db\SQL1".
    const qsizetype comma = rest.lastIndexOf(u',');
    if (comma >= 0) {
        port = QString::number(parsePort(rest.mid(comma + 1), dataSource));
        rest = rest.left(comma).trimmed();
    }
    QString host = rest;
    QString instance;
    // The first backslash splits host and instance name.
    const qsizetype backslash = rest.indexOf(u'\\');
    if (backslash >= 0) {
        host = rest.left(backslash).trimmed();
        instance = rest.mid(backslash + 1).trimmed();
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2).trimmed();
    if (host.compare(u"(localdb)", Qt::CaseInsensitive) == 0)
        throw refuse(QStringLiteral("names a LocalDB instance, which exists only on Windows."));
    // "." and "(local)" become the IPv4 loopback address.
    if (host == u"." || host.compare(u"(local)", Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    if (host.isEmpty())
        throw refuse(QStringLiteral("names no server."));

    // A port given names the listener itself; only without one does FreeTDS ask the server's browser service for
    // the instance's port.
    QString server = host;
    // With no port and no instance, SQL Server's default port 1433 is written. With a port, the
    // instance name is dropped: "db\SQL1,1500" gives SERVER=db;PORT=1500.
    if (port.isEmpty() && !instance.isEmpty())
        server += u'\\' + instance;
    else if (port.isEmpty())
        port = QStringLiteral("1433");

    // The driver goes into braces unchanged, whether it is a name from odbcinst.ini or a library
    // path.
    QString result = QStringLiteral("DRIVER={") + driver + QStringLiteral("};SERVER=") +
                     odbcValue(server, QStringLiteral("Data Source"));
    if (!port.isEmpty())
        result += QStringLiteral(";PORT=") + port;
    // Empty catalog, user or password entries are left out of the string entirely.
    if (!params.InitialCatalog.isEmpty())
        result += QStringLiteral(";DATABASE=") + odbcValue(params.InitialCatalog, QStringLiteral("Initial Catalog"));
    if (!params.UserID.isEmpty())
        result += QStringLiteral(";UID=") + odbcValue(params.UserID, QStringLiteral("User ID"));
    if (!params.Password.isEmpty())
        result += QStringLiteral(";PWD=") + odbcValue(params.Password, QStringLiteral("password"));
    // FreeTDS works in the client character set; UTF-8 carries every character whatever the locale says.
    result += QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
    return result;
}

QStringList FreeTdsLibraryPaths()
{
    // These library files are tried in this order by FreeTdsDriver when no odbcinst.ini registers
    // FreeTDS.
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"),
            QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so"), QStringLiteral("/usr/lib/odbc/libtdsodbc.so"),
            QStringLiteral("/usr/local/lib/libtdsodbc.so")};
}

QString FreeTdsDriver(const QStringList& libraries)
{
    QStringList iniFiles;
    const QString sysIni = qEnvironmentVariable("ODBCSYSINI");
    // Only one ini file is read: ODBCSYSINI (default /etc) joined with ODBCINSTINI (default
    // odbcinst.ini).
    const QString instIni = qEnvironmentVariable("ODBCINSTINI", QStringLiteral("odbcinst.ini"));
    iniFiles << (sysIni.isEmpty() ? QStringLiteral("/etc") : sysIni) + u'/' + instIni;
    // A "[FreeTDS]" section line, in any case and with blanks around the name, counts as
    // registering the driver.
    static const QRegularExpression section(QStringLiteral("^\\s*\\[\\s*FreeTDS\\s*\\]\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::MultilineOption);
    for (const QString& ini : iniFiles) {
        QFile file(ini);
        if (file.open(QIODevice::ReadOnly) && section.match(QString::fromUtf8(file.readAll())).hasMatch())
            return QStringLiteral("FreeTDS");
    }
    // Without that section, the first library file that exists is used as the driver path.
    for (const QString& path : libraries)
        if (QFileInfo::exists(path))
            return path;
    // Let the driver manager report the missing driver in its own words.
    return QStringLiteral("FreeTDS");
}

// --- case folding -----------------------------------------------------------------------------------------------

namespace {

// This is the body of the SQL function sevanto_fold that RegisterSqliteFunctions installs; a NULL
// argument gives NULL back.
void sqliteFold(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_value* value = arguments[0];
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    // A null text pointer for a value that is not NULL is treated as a memory failure and reported
    // to SQLite as one.
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // A search runs this once per row and column: plain ASCII, by far the most common, is folded in place.
    thread_local QByteArray folded;
    bool ascii = true;
    // A single byte at 0x80 or above sends the whole text through Qt's Unicode case folding;
    // otherwise only A to Z are lowered: "ABC" gives "abc".
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        folded.resize(size);
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            folded[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
    } else {
        folded = QString::fromUtf8(text, size).toCaseFolded().toUtf8();
    }
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

QString FoldCaseSql(TSqlDialect dialect, const QString& expression, bool unicodeCollation)
{
    // expression is inserted as written, so it must already be valid SQL, such as a quoted column.
    switch (dialect) {
    case TSqlDialect::SQLite:
        return QStringLiteral("sevanto_fold(%1)").arg(expression);
    case TSqlDialect::PostgreSQL:
        // The ICU collation is used only when Open found it on the server; for SQL Server the
        // expression comes back unchanged.
        if (unicodeCollation)
            return QStringLiteral("lower(%1 COLLATE \"und-x-icu\")").arg(expression);
        return QStringLiteral("lower(%1)").arg(expression);
    case TSqlDialect::SqlServer:
        break;
    }
    return expression;
}

void RegisterSqliteFunctions(const QSqlDatabase& db)
{
    // Only an open connection whose driver handle is a sqlite3 pointer passes; any other
    // connection throws.
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QStringLiteral("The connection is no open SQLite database."));
    sqlite3* sqlite = *static_cast<sqlite3* const*>(handle.constData());
    // The function is registered per connection and marked deterministic; prepareSession runs this
    // for the main connection and for every sibling.
    if (sqlite3_create_function_v2(sqlite, "sevanto_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &sqliteFold,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(sqlite)));
}

// --- TADOConnection -------------------------------------------------------------------------------------------------

TADOConnection::TADOConnection() : m_connectionName(QStringLiteral("Sevanto.ADOConnection.%1").arg(++connectionCounter))
{
}

TADOConnection::~TADOConnection()
{
    // Close may run statements' finish and close the connection; any exception from it is
    // swallowed here.
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the registration is dropped by Close before anything can fail.
    }
}

void TADOConnection::SetConnectionString(const QString& connectionString)
{
    // Setting the same string again while connected is allowed and changes nothing; a different
    // one must wait until Close.
    if (Connected() && connectionString != m_connectionString)
        throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is open."));
    m_connectionString = connectionString;
}

void TADOConnection::SetCommandTimeout(int seconds)
{
    // A negative timeout is stored as 0; an open connection gets the new limit at once.
    m_commandTimeout = seconds < 0 ? 0 : seconds;
    if (Connected())
        applyCommandTimeout();
}

bool TADOConnection::Connected() const
{
    // The named registration must exist and be open. A driver that is not a TGuardedDriver counts
    // as connected whenever it is open.
    if (!QSqlDatabase::contains(m_connectionName))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        return false;
    // A connection the server, the network or the guard ended is no connection: the next Open makes a new one.
    const TGuardedDriver* driver = GuardedDriverOf(db);
    return !driver || !driver->connectionLost();
}

QSqlDatabase TADOConnection::Database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlDatabase TADOConnection::OpenSibling(const QString& connectionName) const
{
    // The copy starts from the registered settings, including the connect options that
    // applyTimeout last wrote.
    if (!Connected())
        throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is closed."));
    QSqlDatabase db = QSqlDatabase::cloneDatabase(Database(), connectionName);
    try {
        if (!db.open())
            throw EDatabaseError(engineMessage(db.lastError()));
        prepareSession(db);
        applyTimeout(db, m_commandTimeout);
    } catch (...) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw;
    }
    return db;
}

QString TADOConnection::FoldCase(const QString& expression) const
{
    return FoldCaseSql(m_dialect, expression, m_unicodeCollation);
}

QString TADOConnection::QuoteTableName(const QString& tableName) const
{
    return ::QuoteTableName(tableName, m_dialect);
}

QString TADOConnection::engineMessage(const QSqlError& error) const
{
    // The engine's own text comes first, then the driver's, then a fixed text, and the stored
    // password is masked in whichever is used.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error.");
    return maskPassword(text, m_password);
}

void TADOConnection::Open()
{
    if (Connected())
        return;
    // Close also drops a registration left by a lost connection, which Connected reports as
    // closed.
    Close(); // drops the registration a failed attempt may have left

    const TConnectionParams params = ParseConnectionString(m_connectionString);
    // The password is stored before anything can fail, so every later engine message is masked.
    m_password = params.Password;
    m_dialect = DialectForProvider(params.Provider);

    bool ok = false;
    // An empty or non-numeric Connect Timeout, or "-1", throws; "15" gives 15 seconds.
    const int connectTimeout = params.ConnectTimeout.trimmed().toInt(&ok);
    if (!ok || connectTimeout < 0)
        throw EDatabaseError(QStringLiteral("Invalid Connect Timeout '%1': the connection timeout must be a whole "
                                            "number of seconds.")
                                 .arg(params.ConnectTimeout));

    const QString driver = driverName(m_dialect);
    // The custom drivers are registered before the availability check, which would otherwise not
    // know their names.
    if (m_dialect == TSqlDialect::SqlServer)
        RegisterSqlServerDriver();
    if (m_dialect == TSqlDialect::PostgreSQL) {
        RegisterPostgresDriver();
        if (!PostgresDriverAvailable())
            throw EDatabaseError(QStringLiteral("The database driver QPSQL for the provider '%1' is not installed.")
                                     .arg(params.Provider));
    }
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw EDatabaseError(QStringLiteral("The database driver %1 for the provider '%2' is not installed.")
                                 .arg(driver, params.Provider));

    QString sqliteFile;
    QString odbcString;
    QString pgHost;
    int pgPort = -1;
    switch (m_dialect) {
    case TSqlDialect::SQLite:
        sqliteFile = params.DataSource;
        // Opening a missing file would silently create an empty database and hide a mistyped path.
        if (sqliteFile.isEmpty() || !QFileInfo(sqliteFile).isFile())
            throw EDatabaseError(QStringLiteral("The SQLite database file \"%1\" does not exist.")
                                     .arg(QDir::toNativeSeparators(sqliteFile)));
        break;
    case TSqlDialect::PostgreSQL: {
        const TServerAddress address = ParsePostgresDataSource(params.DataSource);
        pgHost = address.Host;
        pgPort = address.Port;
        break;
    }
    case TSqlDialect::SqlServer:
        // SQL Server's whole address, catalog and credentials go into one ODBC string that becomes
        // the database name.
        odbcString = BuildFreeTdsConnectionString(params, FreeTdsDriver());
        break;
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
        switch (m_dialect) {
        case TSqlDialect::SQLite:
            db.setDatabaseName(sqliteFile);
            // The busy timeout is given in milliseconds: a command timeout of 30 gives 30000.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(m_commandTimeout) * 1000));
            break;
        case TSqlDialect::PostgreSQL:
            db.setHostName(pgHost);
            if (pgPort > 0)
                db.setPort(pgPort);
            db.setDatabaseName(params.InitialCatalog);
            db.setUserName(params.UserID);
            db.setPassword(params.Password);
            // The connect timeout is kept so that applyTimeout can rebuild the options without
            // parsing the string again.
            m_connectTimeout = connectTimeout;
            db.setConnectOptions(postgresOptions(connectTimeout, m_commandTimeout));
            break;
        case TSqlDialect::SqlServer:
            // User and password travel inside the ODBC string, quoted there.
            db.setDatabaseName(odbcString);
            m_connectTimeout = connectTimeout;
            db.setConnectOptions(sqlServerOptions(connectTimeout, m_commandTimeout));
            break;
        }
        if (!db.open()) {
            const QString message = engineMessage(db.lastError());
            // The local handle is released before removeDatabase, since Qt's removal expects no
            // QSqlDatabase still using the connection.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw EDatabaseError(message);
        }
    }

    try {
        // A failure after opening closes the connection, so no half-prepared connection stays
        // registered and Connected reports false.
        prepareSession(Database());
        if (m_dialect == TSqlDialect::PostgreSQL) {
            // Letters of every script compare without regard to case under the ICU root collation, whatever the
            // database's own locale; a server built without ICU leaves it to its own lower().
            QSqlQuery icu(Database());
            // A failed catalog query counts as no ICU collation, so FoldCase then falls back to
            // plain lower().
            m_unicodeCollation =
                icu.exec(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu'")) && icu.next();
        }
        applyCommandTimeout();
    } catch (...) {
        Close();
        throw;
    }
}

void TADOConnection::prepareSession(QSqlDatabase db) const
{
    if (m_dialect == TSqlDialect::SQLite) {
        // SQLite opens anything; reading its catalogue tells a database from another file at once.
        QSqlQuery probe(db);
        // Opening a SQLite file that is not a database fails only at the first statement, so this
        // query rejects it at once.
        if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
            throw EDatabaseError(engineMessage(probe.lastError()));
        RegisterSqliteFunctions(db);
    } else if (m_dialect == TSqlDialect::PostgreSQL) {
        // Depending on the Qt version a bound date-time travels as local wall time or as a moment in UTC. With
        // the session in this computer's zone both land in "timestamp without time zone" as the local time,
        // whatever zone the server or the login defaults to, and the rows read back in local time.
        const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        // Only zone names made of these characters are placed into the SET statement:
        // "Europe/Berlin" passes, while anything else falls back to the offset below.
        static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z0-9_/+\\-]+$"));
        QSqlQuery set(db);
        bool zoneSet = zoneName.match(zone).hasMatch() && set.exec(QStringLiteral("SET TIME ZONE '%1'").arg(zone));
        // A server that went silent or away is no server that lacks the zone's name.
        if (!zoneSet && set.lastError().type() == QSqlError::ConnectionError)
            throw EDatabaseError(engineMessage(set.lastError()));
        if (!zoneSet) {
            // The fallback is the offset now, written as hours and minutes: 19800 seconds gives
            // 330 minutes, so "+05:30"; -12600 gives "-03:30".
            const int offset = QDateTime::currentDateTime().offsetFromUtc();
            const int minutes = qAbs(offset) / 60;
            const QString interval = QStringLiteral("%1%2:%3")
                                         .arg(offset < 0 ? u'-' : u'+')
                                         .arg(minutes / 60, 2, 10, QChar(u'0'))
                                         .arg(minutes % 60, 2, 10, QChar(u'0'));
            if (!set.exec(QStringLiteral("SET TIME ZONE INTERVAL '%1' HOUR TO MINUTE").arg(interval)))
                throw EDatabaseError(engineMessage(set.lastError()));
        }
    }
}

void TADOConnection::applyCommandTimeout()
{
    applyTimeout(Database(), m_commandTimeout);
}

void TADOConnection::applyTimeout(QSqlDatabase db, int seconds) const
{
    QSqlQuery query(db);
    // The milliseconds are capped at INT_MAX: 30 seconds gives 30000, and 3,000,000 seconds gives
    // 2147483647.
    const qint64 ms = qMin<qint64>(qint64(seconds) * 1000, INT_MAX);
    switch (m_dialect) {
    case TSqlDialect::PostgreSQL:
        // The server ends a statement that runs too long; the driver's guard ends a wait on a server or network
        // that has gone silent.
        if (auto* driver = GuardedDriverOf(db))
            driver->setCommandTimeout(seconds);
        // The stored options are rebuilt so that connections cloned later start with this limit.
        db.setConnectOptions(postgresOptions(m_connectTimeout, seconds));
        if (!query.exec(QStringLiteral("SET statement_timeout = %1").arg(ms)))
            throw EDatabaseError(engineMessage(query.lastError()));
        break;
    case TSqlDialect::SQLite:
        if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)))
            throw EDatabaseError(engineMessage(query.lastError()));
        break;
    case TSqlDialect::SqlServer:
        // SQL Server gets no statement here: the limit lives only in the guarded driver and the
        // connect options.
        if (auto* driver = GuardedDriverOf(db))
            driver->setCommandTimeout(seconds);
        // Connections cloned from this one (the export's) start with the same limit.
        db.setConnectOptions(sqlServerOptions(m_connectTimeout, seconds));
        break;
    }
}

void TADOConnection::Close()
{
    // Statements still open on the connection must end before it does (ODBC refuses or leaves dangling handles).
    for (QSqlQuery& query : m_handedOut)
        query.finish();
    // The finished queries are dropped here, before the registration check, so they are cleared
    // even when nothing is registered.
    m_handedOut.clear();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle lives only in this block, so it is gone before removeDatabase; a second Close
        // finds no registration and returns.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TADOConnection::execInsert(const QString& statement, const QVariantList& values)
{
    // Opens on demand, so an insert works on a connection that was closed or lost.
    if (!Connected())
        Open();
    QSqlQuery query(Database());
    if (!query.prepare(statement))
        throw EDatabaseError(engineMessage(query.lastError()));
    // Values are bound by position in the order given; none of them becomes SQL text.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw EDatabaseError(engineMessage(query.lastError()));
    query.finish();
}

namespace {
QString insertStatement(const QString& quotedTable, const QStringList& columns, TSqlDialect dialect)
{
    QStringList quoted;
    QStringList marks;
    for (const QString& column : columns) {
        // For table T and columns Date and UserID on SQL Server this gives INSERT INTO [T]
        // ([Date], [UserID]) VALUES (?, ?).
        quoted << QuoteIdentifier(column, dialect);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')';
}

// A text the caller left null is stored as an empty text, not as NULL.
QVariant textValue(const QString& text)
{
    // A null QString becomes an empty text, while an empty one passes as it is.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant dateTimeValue(const QDateTime& moment, TSqlDialect dialect)
{
    // The moment is turned to local time and cut to whole seconds; SQLite gets text in
    // SqliteDateTimeFormat, and the other engines get the QDateTime.
    const QDateTime whole = wholeSeconds(moment.toLocalTime());
    if (dialect == TSqlDialect::SQLite)
        return whole.toString(SqliteDateTimeFormat);
    return whole;
}
} // namespace

void TADOConnection::InsertResponse(const QString& table, const QDateTime& moment, const QString& userId,
                                    const QString& userName, const QString& policyNumber, const QString& status)
{
    if (!Connected())
        Open(); // the statement is written in the dialect of the engine it goes to
    // The column names are quoted through QuoteIdentifier and match the values below one for one,
    // in the same order.
    const QStringList columns{QStringLiteral("Date"), QStringLiteral("UserID"), QStringLiteral("UserName"),
                              QStringLiteral("PolicyNumber"), QStringLiteral("Status")};
    execInsert(insertStatement(QuoteTableName(table), columns, m_dialect),
               {dateTimeValue(moment, m_dialect), textValue(userId), textValue(userName), textValue(policyNumber),
                textValue(status)});
}

void TADOConnection::InsertPublishedPolicy(const QString& table, const QDateTime& moment, const QString& policyNumber,
                                           const QString& title, const QString& url, int sequenceNum)
{
    if (!Connected())
        Open();
    const QStringList columns{QStringLiteral("DatePublished"), QStringLiteral("PolicyNumber"),
                              QStringLiteral("PolicyTitle"), QStringLiteral("URL"), QStringLiteral("SequenceNum")};
    // sequenceNum is bound as an integer; the other texts go through textValue.
    execInsert(
        insertStatement(QuoteTableName(table), columns, m_dialect),
        {dateTimeValue(moment, m_dialect), textValue(policyNumber), textValue(title), textValue(url), sequenceNum});
}

QSqlQuery TADOConnection::RunReport(TReportKind kind, const QString& table)
{
    if (!Connected())
        Open();
    // Like the one query component the reports share: the previous report's result ends here.
    for (QSqlQuery& previous : m_handedOut)
        previous.finish();
    m_handedOut.clear();

    // The longer report limit holds only for this statement; the normal limit is restored whether
    // or not it ran, before any error is thrown.
    applyTimeout(Database(), ReportCommandTimeout);
    QSqlQuery query(Database());
    const bool ran = query.exec(ReportStatement(kind, m_dialect, QuoteTableName(table)));
    applyCommandTimeout();
    if (!ran)
        throw EDatabaseError(engineMessage(query.lastError()));
    // A copy is kept so that Close or the next report can finish it.
    m_handedOut.push_back(query);
    return query;
}

QStringList TADOConnection::DateTimeColumns(const QString& table) const
{
    QSqlDatabase db = Database();
    // No Open is attempted, so a closed connection throws here.
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is closed."));
    QStringList result;
    if (m_dialect == TSqlDialect::SQLite) {
        const QStringList parts = tableNameParts(table);
        QSqlQuery query(db);
        // The table-valued pragma takes the name as a value, so no text of the setting becomes SQL.
        if (parts.size() >= 2) {
            query.prepare(QStringLiteral("select name, type from pragma_table_info(?, ?) order by cid"));
            query.addBindValue(parts.last());
            query.addBindValue(parts.at(parts.size() - 2));
        } else {
            query.prepare(QStringLiteral("select name, type from pragma_table_info(?) order by cid"));
            query.addBindValue(parts.value(0));
        }
        if (!query.exec())
            throw EDatabaseError(engineMessage(query.lastError()));
        bool any = false;
        while (query.next()) {
            any = true;
            const QString type = query.value(1).toString();
            // A declared type containing DATE or TIME counts, so "DATETIME" and "TIMESTAMP" both
            // do.
            if (type.contains(u"DATE", Qt::CaseInsensitive) || type.contains(u"TIME", Qt::CaseInsensitive))
                result << query.value(0).toString();
        }
        // No rows at all means the table is missing; a table with no date columns returns an empty
        // list.
        if (!any)
            throw EDatabaseError(QStringLiteral("no such table: %1").arg(table));
        return result;
    }
    QSqlRecord record;
    if (m_dialect == TSqlDialect::PostgreSQL) {
        // The driver takes the quoted name apart itself.
        record = db.record(QuoteTableName(table));
    } else {
        QSqlQuery query(db);
        // TOP 0 returns the column metadata without fetching any row.
        if (!query.exec(QStringLiteral("SELECT TOP 0 * FROM %1").arg(QuoteTableName(table))))
            throw EDatabaseError(engineMessage(query.lastError()));
        record = query.record();
    }
    if (record.isEmpty())
        throw EDatabaseError(QStringLiteral("The table '%1' does not exist or has no columns.").arg(table));
    for (int i = 0; i < record.count(); ++i) {
        // The other engines are judged by the Qt type of each field: date-time, date or time.
        const int type = record.field(i).metaType().id();
        if (type == QMetaType::QDateTime || type == QMetaType::QDate || type == QMetaType::QTime)
            result << record.fieldName(i);
    }
    return result;
}
