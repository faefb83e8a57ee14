// The database layer against SQLite files, a real PostgreSQL server (when the test run provides one) and FreeTDS
// aimed at loopback ports where no SQL Server answers.
#include "Database.h"
#include "PgTestServer.h"
#include "SevantoErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>

namespace {

// Every case logs in as Sevanto_Admin to the catalog Sevanto, so a test varies only the provider,
// data source, password and timeout it checks. The default timeout of "1" keeps tests aimed at
// unreachable servers short.
TConnectionParams paramsFor(const QString& provider, const QString& dataSource, const QString& password = {},
                            const QString& timeout = QStringLiteral("1"))
{
    TConnectionParams params;
    params.Provider = provider;
    params.Password = password;
    params.UserID = QStringLiteral("Sevanto_Admin");
    params.InitialCatalog = QStringLiteral("Sevanto");
    params.DataSource = dataSource;
    params.ConnectTimeout = timeout;
    return params;
}

QString uniqueSuffix()
{
    // Id128 gives 32 hex digits with no braces or dashes. The first 12 carry 48 random bits, which
    // is enough to keep table and role names apart between test processes running side by side.
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    // With no time spec given, the result is in local time. The zone test relies on this, because
    // it compares against this computer's clock text.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A loopback port where nothing listens: bound for a moment to get a free number, then released.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. EXPECT is used rather than ASSERT because
    // GoogleTest's fatal assertions can only be used in functions that return void.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    // Once closed, nothing listens on the number. Another process could still take it before the
    // caller uses it.
    server.close();
    return port;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Connection string

TEST(DatabaseConnectionString, BuildsTheSystemOrderWithPlainValuesUnquoted)
{
    // The fields are given in declaration order: provider, password, user, catalog, data source,
    // timeout, as the expected text shows.
    TConnectionParams params{QStringLiteral("SQLOLEDB"), QStringLiteral("pw"),    QStringLiteral("Sevanto_Admin"),
                             QStringLiteral("Sevanto"),  QStringLiteral("srv01"), QStringLiteral("10")};
    // The builder puts a fixed "Network Library=dbmssocn" first. Values that need no quoting are
    // written bare.
    EXPECT_EQ(BuildConnectionString(params),
              QStringLiteral("Network Library=dbmssocn;Provider=SQLOLEDB;Password=pw;User ID=Sevanto_Admin;"
                             "Initial Catalog=Sevanto;Data Source=srv01;Connect Timeout=10"));
}

// Each parameter is UTF-8 text that is placed in every field at once.
class DatabaseConnectionStringRoundTrip : public testing::TestWithParam<const char*>
{
};

TEST_P(DatabaseConnectionStringRoundTrip, CarriesEveryValueWhole)
{
    const QString value = QString::fromUtf8(GetParam());
    // The same awkward text in every field, so no field's position in the string protects it.
    const TConnectionParams params{value, value, value, value, value, value};
    // Building and then parsing must give back each field exactly. On the first mismatch the built
    // text is streamed so its quoting can be seen.
    const QString text = BuildConnectionString(params);
    const TConnectionParams back = ParseConnectionString(text);
    EXPECT_EQ(back.Provider, value) << text.toStdString();
    EXPECT_EQ(back.Password, value);
    EXPECT_EQ(back.UserID, value);
    EXPECT_EQ(back.InitialCatalog, value);
    EXPECT_EQ(back.DataSource, value);
    EXPECT_EQ(back.ConnectTimeout, value);
}

// The values cover the empty string, the separator, both quote characters and their doubled forms,
// leading and trailing spaces, text made only of spaces, text that looks like further key=value
// pairs, and non-ASCII. Because the parser trims bare values (see the next test), the builder has
// to quote " lead", "trail " and "  " to get them back.
INSTANTIATE_TEST_SUITE_P(Values, DatabaseConnectionStringRoundTrip,
                         testing::Values("plain", "", "pa;ss", ";", "say \"hi\";", "it's", "\"", "''", " lead",
                                         "trail ", "  ", "a=b;c=d", "Provider=SQLite;Password=x", "Ünïcødé ; ü"));

TEST(DatabaseConnectionString, ParsesWhatAdministratorsWrite)
{
    // Keys match regardless of case and surrounding spaces. In 'a;b''c' the quotes keep the ";"
    // inside and the doubled quote stands for one, giving a;b'c. The same holds for "db""x" giving
    // db"x. The unknown key Extra and the empty segment ";;" are ignored, and " 7 " is trimmed to
    // 7.
    const TConnectionParams p = ParseConnectionString(
        QStringLiteral(" provider = PostgreSQL ; PASSWORD='a;b''c' ;user id=u;Extra=1;data source=h:5433;;"
                       "Initial Catalog=\"db\"\"x\";connect timeout= 7 ;"));
    EXPECT_EQ(p.Provider, QStringLiteral("PostgreSQL"));
    EXPECT_EQ(p.Password, QStringLiteral("a;b'c"));
    EXPECT_EQ(p.UserID, QStringLiteral("u"));
    EXPECT_EQ(p.DataSource, QStringLiteral("h:5433"));
    EXPECT_EQ(p.InitialCatalog, QStringLiteral("db\"x"));
    EXPECT_EQ(p.ConnectTimeout, QStringLiteral("7"));
}

TEST(DatabaseConnectionString, MalformedStringsFailWithoutShowingValues)
{
    // The three malformed forms are a quote that is never closed, text following a closing quote,
    // and a segment with no "=". Each must fail without repeating any of its text.
    for (const QString& text : {QStringLiteral("Provider=SQLite;Password=\"Secr3t;unterminated"),
                                QStringLiteral("Provider=SQLite;Password=\"Secr3t\"junk;User ID=u"),
                                QStringLiteral("Provider=SQLite;Secr3t;User ID=u")}) {
        // errorOf catches only EDatabaseError, so any other exception type escapes and fails the
        // test instead of yielding a message.
        const QString message = errorOf([&] { ParseConnectionString(text); });
        EXPECT_FALSE(message.isEmpty()) << text.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("Secr3t"))) << message.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Providers, identifiers and the FreeTDS connection

TEST(DatabaseDialect, ProviderNamesChooseTheEngine)
{
    // Matching ignores case and surrounding spaces and accepts a version suffix such as ".1".
    // Several SQL Server provider names all map to the same engine.
    const std::pair<const char*, TSqlDialect> cases[] = {
        {"SQLOLEDB", TSqlDialect::SqlServer},    {"sqloledb.1", TSqlDialect::SqlServer},
        {"SQLNCLI11", TSqlDialect::SqlServer},   {"MSOLEDBSQL19", TSqlDialect::SqlServer},
        {"PostgreSQL", TSqlDialect::PostgreSQL}, {" postgresql ", TSqlDialect::PostgreSQL},
        {"SQLite", TSqlDialect::SQLite},         {"SQLITE", TSqlDialect::SQLite},
    };
    for (const auto& [name, dialect] : cases)
        EXPECT_EQ(DialectForProvider(QString::fromLatin1(name)), dialect) << name;
    // "SQLOLEDBX" shows that a name is not matched by its prefix. The empty name is refused as
    // well.
    for (const char* unknown : {"Oracle.OLEDB", "", "SQLOLEDBX", "MySQL"}) {
        const QString message = errorOf([&] { DialectForProvider(QString::fromLatin1(unknown)); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Provider cannot be found."))) << message.toStdString();
        // The message names the refused provider inside single quotes.
        EXPECT_TRUE(message.contains(u'\'' + QString::fromLatin1(unknown) + u'\'')) << message.toStdString();
    }
}

TEST(DatabaseDialect, TableNamesAreQuotedPartByPart)
{
    struct Case
    {
        const char* name;
        TSqlDialect dialect;
        const char* quoted;
    };
    // SQL Server parts are wrapped in brackets; PostgreSQL and SQLite parts in double quotes. Dots
    // outside quotes separate parts, and a closing character inside a part is doubled, so the
    // injection case stays one bracketed identifier. Example: "[a]x.b" is closed and then followed
    // by "x", so "[a]x" is taken as text, its "]" is doubled and it is wrapped again, giving
    // [[a]]x].[b]. In "[x.[y" the bracket is never closed, so each half is wrapped: [[x].[[y].
    const Case cases[] = {
        {"Sevanto", TSqlDialect::SqlServer, "[Sevanto]"},
        {"dbo.Sevanto", TSqlDialect::SqlServer, "[dbo].[Sevanto]"},
        {"we]ird", TSqlDialect::SqlServer, "[we]]ird]"},
        {"[dbo].[My.Table]", TSqlDialect::SqlServer, "[dbo].[My.Table]"},
        {"x]; DROP TABLE Sevanto; --", TSqlDialect::SqlServer, "[x]]; DROP TABLE Sevanto; --]"},
        {"public.Sevanto", TSqlDialect::PostgreSQL, "\"public\".\"Sevanto\""},
        {"a\"b", TSqlDialect::PostgreSQL, "\"a\"\"b\""},
        {"\"My.Table\"", TSqlDialect::SQLite, "\"My.Table\""},
        {"Published Policies", TSqlDialect::SQLite, "\"Published Policies\""},
        // A doubled closing character stands for itself; a part not closed, or closed and followed by more than a
        // dot, is taken as written.
        {"[a]]b].c", TSqlDialect::SqlServer, "[a]]b].[c]"},
        {"\"a\"\"b\".c", TSqlDialect::PostgreSQL, "\"a\"\"b\".\"c\""},
        {"[x.[y", TSqlDialect::SqlServer, "[[x].[[y]"},
        {"[a]x.b", TSqlDialect::SqlServer, "[[a]]x].[b]"},
        {"[a]]]].[b]", TSqlDialect::SqlServer, "[a]]]].[b]"}, // one part: a]].[b
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteTableName(QString::fromUtf8(c.name), c.dialect), QString::fromUtf8(c.quoted)) << c.name;
}

// The port comes after ":" or ","; -1 stands for none. A bracketed IPv6 address loses its
// brackets. A bare address with several colons is kept whole, but a comma still splits off a port,
// as in fe80::1,5437. A value starting with "/" names a socket directory and is never split, even
// at a colon.
TEST(DatabaseDialect, PostgresDataSourceForms)
{
    struct Case
    {
        const char* dataSource;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"db1", "db1", -1},
        {" db1:5433 ", "db1", 5433},
        {"db1,5434", "db1", 5434},
        {"[::1]", "::1", -1},
        {"[::1]:5435", "::1", 5435},
        {"[::1],5436", "::1", 5436},
        {"::1", "::1", -1},
        {"fe80::1,5437", "fe80::1", 5437},
        {"/run/postgresql", "/run/postgresql", -1},
        {"/tmp/odd:name", "/tmp/odd:name", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePostgresDataSource(QString::fromUtf8(c.dataSource)),
                  (TServerAddress{QString::fromUtf8(c.host), c.port}))
            << c.dataSource;
    // These inputs are refused: a port that is not a number, ports outside 1 to 65535 (0 and 70000
    // here), an unclosed bracket, text after the closing bracket, and a colon with no port after
    // it.
    for (const char* refused : {"db1:port", "db1:0", "db1:70000", "[::1", "[::1]x", "[::1]:"})
        EXPECT_THROW(ParsePostgresDataSource(QString::fromUtf8(refused)), EDatabaseError) << refused;
}

// The suite gets a QCoreApplication so that its tests which open connections can load Qt's SQL
// driver plugins.
class DatabaseFreeTds : public WithApplication<testing::Test>
{
};

TEST_F(DatabaseFreeTds, ConnectionStringForEachDataSourceForm)
{
    struct Case
    {
        const char* dataSource;
        const char* server;
    };
    // Without a port the builder uses 1433. It trims spaces around the parts, drops a "tcp:"
    // prefix in any case, and maps "(local)" and "." to 127.0.0.1. A named instance without a port
    // is passed as SERVER=host\instance with no PORT, so the expected text runs straight on to
    // DATABASE. With a port given, the port is used and the instance is dropped.
    const Case cases[] = {
        {"db1", "SERVER=db1;PORT=1433;"},
        {"db1,1500", "SERVER=db1;PORT=1500;"},
        {" db1 , 1501 ", "SERVER=db1;PORT=1501;"},
        {"db1\\SQLEXPRESS", "SERVER=db1\\SQLEXPRESS;DATABASE"},
        // The forms SQL Server's own tools take.
        {"tcp:db1,1502", "SERVER=db1;PORT=1502;"},
        {"TCP:db1", "SERVER=db1;PORT=1433;"},
        {"(local)", "SERVER=127.0.0.1;PORT=1433;"},
        {".\\SQLEXPRESS", "SERVER=127.0.0.1\\SQLEXPRESS;DATABASE"},
        {"db1\\SQLEXPRESS,1503", "SERVER=db1;PORT=1503;"}, // the port names the instance's listener
        {"[::1],1504", "SERVER=::1;PORT=1504;"},
        {"[fe80::1]", "SERVER=fe80::1;PORT=1433;"},
    };
    for (const Case& c : cases) {
        TConnectionParams params =
            paramsFor(QStringLiteral("SQLOLEDB"), QString::fromLatin1(c.dataSource), QStringLiteral("p;w}x"));
        // The second argument is the driver name, which appears inside DRIVER={...} at the start
        // of the text.
        const QString text = BuildFreeTdsConnectionString(params, QStringLiteral("FreeTDS"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("DRIVER={FreeTDS};"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.server))) << text.toStdString();
        // The password stays one value for the driver: braces around it, its "}" as it is (FreeTDS does not undo
        // a doubled one).
        EXPECT_TRUE(text.contains(QStringLiteral(";PWD={p;w}x};"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8"))) << text.toStdString();
    }

    // What FreeTDS cannot take is refused with the reason, never passed on changed.
    struct Refused
    {
        const char* dataSource;
        const char* password;
        const char* expected;
    };
    // The refused forms are a port that is not a number, the np: named-pipe form, the lpc:
    // shared-memory form, LocalDB, a tcp: prefix naming no host, and a password holding "};",
    // which would end the braced value early.
    const Refused refused[] = {
        {"db1,abc", "pw", "'abc'"},
        {"np:\\\\db1\\pipe\\sql\\query", "pw", "named pipes"},
        {"lpc:db1", "pw", "shared memory"},
        {"(localdb)\\MSSQLLocalDB", "pw", "LocalDB"},
        {"tcp:", "pw", "names no server"},
        {"db1", "a};b", "The password contains the characters \"};\""},
    };
    for (const Refused& c : refused) {
        const QString message = errorOf([&] {
            BuildFreeTdsConnectionString(paramsFor(QStringLiteral("SQLOLEDB"), QString::fromLatin1(c.dataSource),
                                                   QString::fromLatin1(c.password)),
                                         QStringLiteral("FreeTDS"));
        });
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.expected))) << c.dataSource << ": " << message.toStdString();
        // None of the refusal messages may repeat the password.
        EXPECT_FALSE(message.contains(QStringLiteral("a};b"))) << message.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Opening fails with a clear message and never shows the password

struct OpenFailureCase
{
    const char* label;
    const char* provider;
    // The markers are replaced in the test body before the connection string is built.
    const char* dataSource; // "@": a missing file in a temporary folder, "#": a text file there
    const char* timeout;
    const char* expected;
};

// Names the case in test listings, which would otherwise show the bytes of its pointers.
void PrintTo(const OpenFailureCase& c, std::ostream* out)
{
    *out << c.label;
}

// Each case is opened through Qt's SQL plugins, so the suite needs an application object.
class DatabaseOpenFailure : public WithApplication<testing::TestWithParam<OpenFailureCase>>
{
};

TEST_P(DatabaseOpenFailure, NamesTheProblem)
{
    const OpenFailureCase& c = GetParam();
    // The temporary folder and whatever the case places there are removed when the test ends.
    QTemporaryDir dir;
    QString dataSource = QString::fromLatin1(c.dataSource);
    // Only the "@" cases contain the marker; host names pass through unchanged.
    dataSource.replace(u'@', dir.filePath(QStringLiteral("no-such.db")));
    if (dataSource == u"#") {
        dataSource = dir.filePath(QStringLiteral("notes.txt"));
        QFile text(dataSource);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that exists but does not start with SQLite's header, which
        // is what yields "file is not a database".
        text.write(QByteArray(4096, 'x'));
    }
    // The ";" and the quote force the builder to quote the password, so the test also checks that
    // a quoted value does not leak into the message.
    const QString password = QStringLiteral("Pw;Secret\"1");

    TADOConnection connection;
    connection.SetConnectionString(BuildConnectionString(
        paramsFor(QString::fromLatin1(c.provider), dataSource, password, QString::fromLatin1(c.timeout))));
    const QString message = errorOf([&] { connection.Open(); });
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Secret"))) << message.toStdString();
    // A failed Open must leave the connection closed.
    EXPECT_FALSE(connection.Connected());
    // A mistyped file name must not leave an empty database behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-such.db"))));
}

// The last argument names each instance by its label, so test names read as, for example,
// DatabaseOpenFailure.NamesTheProblem/MissingSqliteFile. The timeout cases use three providers,
// and the expected texts show that the timeout's own value is refused rather than producing a
// connection error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseOpenFailure,
    testing::Values(OpenFailureCase{"UnknownProvider", "Oracle.OLEDB", "db1", "5", "'Oracle.OLEDB'"},
                    OpenFailureCase{"TimeoutLetters", "SQLite", "@", "abc", "Connect Timeout 'abc'"},
                    OpenFailureCase{"TimeoutFraction", "PostgreSQL", "127.0.0.1", "1.5", "Connect Timeout '1.5'"},
                    OpenFailureCase{"TimeoutEmpty", "SQLOLEDB", "127.0.0.1", "", "Connect Timeout ''"},
                    OpenFailureCase{"MissingSqliteFile", "SQLite", "@", "5", "does not exist"},
                    OpenFailureCase{"NotASqliteFile", "SQLite", "#", "5", "file is not a database"}),
    [](const testing::TestParamInfo<OpenFailureCase>& test) { return std::string(test.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// Servers that refuse or never answer

TEST_F(DatabaseFreeTds, DriverByNameWhenRegisteredElseByLibraryPath)
{
    QTemporaryDir dir;
    // qgetenv returns a null array when the variable is unset. This lets the test later tell
    // "unset" from "empty" and restore whichever it was.
    const QByteArray saved = qgetenv("ODBCSYSINI");
    // ODBCSYSINI makes unixODBC look for odbcinst.ini in the temporary folder, so the machine's
    // registered drivers cannot affect the result.
    qputenv("ODBCSYSINI", QFile::encodeName(dir.path()));
    // A library of our own making: the lookup takes the first candidate that exists.
    const QString library = dir.filePath(QStringLiteral("libtdsodbc.so"));
    // An empty file is enough; the lookup only checks that a candidate exists.
    QFile(library).open(QIODevice::WriteOnly);
    const QStringList candidates{dir.filePath(QStringLiteral("missing/libtdsodbc.so")), library};
    QFile ini(dir.filePath(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[PostgreSQL]\nDriver=psqlodbcw.so\n");
    // The flush makes the first lookups see a file with only a PostgreSQL section.
    ini.flush();
    // FreeTDS is not registered yet, so the first existing candidate is returned as a library
    // path.
    const QString unregistered = FreeTdsDriver(candidates);
    // With no registration and no existing candidate, the lookup falls back to the driver name.
    const QString nowhere = FreeTdsDriver({candidates.first()});
    // The file is still open at its end, so this appends a section. Its header has spaces and
    // lower case, and the expected result shows it still counts as registering FreeTDS.
    ini.write(" [ freetds ] \nDriver=libtdsodbc.so\n");
    ini.close();
    const QString registered = FreeTdsDriver(candidates);
    // The environment is put back, either unset or set to its old value, before the checks so
    // later tests see the original setting.
    if (saved.isNull())
        qunsetenv("ODBCSYSINI");
    else
        qputenv("ODBCSYSINI", saved);
    EXPECT_EQ(registered, QStringLiteral("FreeTDS"));
    EXPECT_EQ(unregistered, library);
    EXPECT_EQ(nowhere, QStringLiteral("FreeTDS"));
}

TEST_F(DatabaseFreeTds, NothingListeningFailsWithTheDriversMessage)
{
    const QString password = QStringLiteral("Pw;Secret\"1");
    TADOConnection connection;
    connection.SetConnectionString(BuildConnectionString(paramsFor(
        QStringLiteral("SQLOLEDB"), QStringLiteral("127.0.0.1,%1").arg(closedPort()), password, QStringLiteral("5"))));
    const QString message = errorOf([&] { connection.Open(); });
    EXPECT_FALSE(message.isEmpty());
    // The driver's own words: it was loaded and tried the port.
    EXPECT_TRUE(message.contains(QStringLiteral("[FreeTDS]"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Secret"))) << message.toStdString();
    EXPECT_FALSE(connection.Connected());
}

class DatabaseSilentServer : public WithApplication<testing::TestWithParam<const char*>>
{
};

TEST_P(DatabaseSilentServer, GivesUpAfterTheConnectTimeout)
{
    // The kernel completes the handshake for a listening socket even though nobody ever accepts or answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString provider = QString::fromLatin1(GetParam());
    // PostgreSQL data sources take "host:port" while SQL Server ones take "host,port", matching
    // the parsing tests above.
    const QString separator = provider == u"PostgreSQL" ? QStringLiteral(":") : QStringLiteral(",");
    TADOConnection connection;
    connection.SetConnectionString(BuildConnectionString(
        paramsFor(provider, QStringLiteral("127.0.0.1") + separator + QString::number(silent.serverPort()),
                  QStringLiteral("pw"), QStringLiteral("1"))));
    QElapsedTimer clock;
    clock.start();
    const QString message = errorOf([&] { connection.Open(); });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(connection.Connected());
    // Not a speed check: without a login timeout the drivers wait for minutes. libpq rounds 1 s up to 2 s.
    EXPECT_LT(clock.elapsed(), 20000) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseSilentServer, testing::Values("PostgreSQL", "SQLOLEDB"));

// ---------------------------------------------------------------------------------------------------------------
// The same behaviour on SQLite and PostgreSQL

class DatabaseEngine : public WithApplication<testing::TestWithParam<const char*>>
{
protected:
    // Every test of this suite runs once per engine. Both branches end with m_connection open on
    // the same two tables, named by m_responses and m_policies.
    void SetUp() override
    {
        m_engine = QString::fromLatin1(GetParam());
        if (m_engine == u"SQLite") {
            ASSERT_TRUE(m_dir.isValid());
            const QString file = m_dir.filePath(QStringLiteral("Sevanto.db"));
            QProcess script;
            // The script creates the SQLite file with the real tables; its path is built into the
            // test binary through SEVANTO_SOURCE_DIR.
            script.start(QStringLiteral("bash"),
                         {QStringLiteral(SEVANTO_SOURCE_DIR "/scripts/create-sqlite-db.sh"), file});
            ASSERT_TRUE(script.waitForFinished(30000));
            // The script's stderr is shown only when it fails.
            ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
            // The SQLite file belongs to this test alone, so the real table names can be used.
            m_responses = QStringLiteral("Sevanto");
            m_policies = QStringLiteral("PublishedPolicies");
            TConnectionParams params = paramsFor(QStringLiteral("SQLite"), file, {}, QStringLiteral("5"));
            m_connectionString = BuildConnectionString(params);
        } else {
            m_server = TPgTestServer::FromEnvironment();
            if (!m_server)
                GTEST_SKIP() << "SEVANTO_TEST_PG is not set";
            // Each test gets its own copies of the tables: the test processes run side by side.
            const QString suffix = uniqueSuffix();
            m_responses = QStringLiteral("Responses_") + suffix;
            m_policies = QStringLiteral("Policies_") + suffix;
            // LIKE copies the columns of the real tables, so these copies take the same inserts
            // and reports.
            superExec(QStringLiteral("CREATE TABLE \"%1\" (LIKE \"Sevanto\")").arg(m_responses));
            superExec(QStringLiteral("CREATE TABLE \"%1\" (LIKE \"PublishedPolicies\")").arg(m_policies));
            m_connectionString = m_server->SuperConnectionString();
        }
        m_connection.SetConnectionString(m_connectionString);
        m_connection.Open();
        ASSERT_TRUE(m_connection.Connected());
    }

    void TearDown() override
    {
        m_connection.Close();
        // Tables are dropped only on PostgreSQL and only once their names have been set.
        if (m_server && !m_responses.isEmpty()) {
            superExec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(m_responses));
            superExec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(m_policies));
        }
    }

    void superExec(const QString& statement)
    {
        // Each statement runs on its own superuser connection, apart from the test's connection.
        TADOConnection super;
        super.SetConnectionString(m_server->SuperConnectionString());
        super.Open();
        QSqlQuery query(super.Database());
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    // The table name is quoted by the connection's dialect and the column by QuoteIdentifier. A
    // failed statement is recorded as a failure, but the query is still returned, and its next()
    // then gives false.
    QSqlQuery select(const QString& table, const QString& orderBy)
    {
        QSqlQuery query(m_connection.Database());
        const QString statement = QStringLiteral("select * from ") + m_connection.QuoteTableName(table) +
                                  QStringLiteral(" order by ") + QuoteIdentifier(orderBy, m_connection.Dialect());
        EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        return query;
    }

    int count(const QString& table)
    {
        QSqlQuery query(m_connection.Database());
        EXPECT_TRUE(query.exec(QStringLiteral("select count(*) from ") + m_connection.QuoteTableName(table)));
        // -1 signals that no row came back.
        return query.next() ? query.value(0).toInt() : -1;
    }

    QString m_engine;
    // The directory holds the SQLite file for the whole test.
    QTemporaryDir m_dir;
    // This is set only on PostgreSQL, and TearDown checks it.
    std::optional<TPgTestServer> m_server;
    // The table names are per test on PostgreSQL and are the real names on SQLite.
    QString m_responses;
    QString m_policies;
    // The string is kept so ClosesAndOpensAgain can reuse it and extend it.
    QString m_connectionString;
    TADOConnection m_connection;
};

TEST_P(DatabaseEngine, ResponsesAreStoredVerbatimAndReadBackInDateOrder)
{
    struct Row
    {
        QDateTime moment;
        QString userId, userName, policyNumber, status;
    };
    // Inserted out of time order; the last one carries a fraction of a second, which is not kept, and no user id.
    const Row rows[] = {
        {at(2024, 3, 10, 8, 0, 5), QStringLiteral("O'Brien"), QStringLiteral("x'); DROP TABLE \"Sevanto\"; --"),
         QStringLiteral("P-1' OR '1'='1"), QStringLiteral("A")},
        {at(2023, 11, 2, 17, 45, 0), QStringLiteral("a\\b%_?$1"), QStringLiteral("Robert\"); DELETE FROM x; --"),
         QStringLiteral("POL;2"), QStringLiteral("D")},
        {at(2024, 3, 9, 23, 59, 59, 700), QString(), QStringLiteral("Zoë ' \" ;"), QStringLiteral("P3"),
         QStringLiteral("A")},
    };
    // The rows include quotes and statement-like text, a backslash, "%", "_", "?" and "$1" (which
    // look like wildcards and placeholders), and non-ASCII text. All of it must be stored exactly
    // as given.
    for (const Row& row : rows)
        m_connection.InsertResponse(m_responses, row.moment, row.userId, row.userName, row.policyNumber, row.status);

    QSqlQuery query = select(m_responses, QStringLiteral("Date"));
    // Sorted by Date, the second row is the earliest, the third comes the day before the first,
    // and the first is last. That gives row indexes 1, 2, 0.
    for (int expected : {1, 2, 0}) {
        ASSERT_TRUE(query.next());
        const Row& row = rows[expected];
        QDateTime whole = row.moment;
        // The expected value drops the milliseconds, so 23:59:59.700 is compared as 23:59:59.
        whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
        EXPECT_EQ(query.value("Date").toDateTime(), whole) << query.value("Date").toString().toStdString();
        EXPECT_EQ(query.value("UserID").toString(), row.userId);
        EXPECT_FALSE(query.value("UserID").isNull()) << "a missing value is stored as an empty text";
        EXPECT_EQ(query.value("UserName").toString(), row.userName);
        EXPECT_EQ(query.value("PolicyNumber").toString(), row.policyNumber);
        EXPECT_EQ(query.value("Status").toString(), row.status);
    }
    EXPECT_FALSE(query.next());
    // Exactly the three rows inserted must be present, which also shows that none of the
    // statement-like values ran.
    EXPECT_EQ(count(m_responses), 3);
}

TEST_P(DatabaseEngine, PublishedPoliciesKeepTheirValues)
{
    // A 2000-character tail makes the address far longer than a short text column would hold, and
    // it contains both kinds of quote and ";".
    const QString url = QStringLiteral("https://intranet/policy?a='1'&b=\"2\";") + QString(2000, u'x');
    m_connection.InsertPublishedPolicy(m_policies, at(2024, 1, 2, 3, 4, 5), QStringLiteral("IT-07'"),
                                       QStringLiteral("Acceptable use'); --"), url, -1);
    m_connection.InsertPublishedPolicy(m_policies, at(2023, 1, 2, 3, 4, 5), QStringLiteral("IT-06"),
                                       QStringLiteral("Older"), QStringLiteral("%temp%\\p.html"), 41);
    // Sorted by DatePublished, the second insert (one year earlier) comes first.
    QSqlQuery query = select(m_policies, QStringLiteral("DatePublished"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value("SequenceNum").toInt(), 41);
    EXPECT_EQ(query.value("URL").toString(), QStringLiteral("%temp%\\p.html"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value("DatePublished").toDateTime(), at(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(query.value("PolicyNumber").toString(), QStringLiteral("IT-07'"));
    EXPECT_EQ(query.value("PolicyTitle").toString(), QStringLiteral("Acceptable use'); --"));
    EXPECT_EQ(query.value("URL").toString(), url);
    // The negative sequence number -1 is kept as given.
    EXPECT_EQ(query.value("SequenceNum").toInt(), -1);
}

TEST_P(DatabaseEngine, DateTimeColumnsAreFound)
{
    // Each table is expected to have exactly one date-time column.
    EXPECT_EQ(m_connection.DateTimeColumns(m_responses), QStringList{QStringLiteral("Date")});
    EXPECT_EQ(m_connection.DateTimeColumns(m_policies), QStringList{QStringLiteral("DatePublished")});
    // Asking about a table that does not exist throws instead of returning an empty list.
    EXPECT_FALSE(errorOf([&] { m_connection.DateTimeColumns(QStringLiteral("NoSuchTable")); }).isEmpty());
}

TEST_P(DatabaseEngine, AStatementOnAMissingTableGivesTheEnginesMessage)
{
    const QString message = errorOf([&] {
        m_connection.InsertResponse(QStringLiteral("NoSuchTable"), QDateTime::currentDateTime(), {}, {}, {},
                                    QStringLiteral("A"));
    });
    // The engine's error text must name the missing table.
    EXPECT_TRUE(message.contains(QStringLiteral("NoSuchTable"))) << message.toStdString();
}

TEST_P(DatabaseEngine, ClosesAndOpensAgain)
{
    // The extra key changes the string, yet the parsing test shows that Extra is ignored, so this
    // string still reaches the same database.
    const QString other = m_connectionString + QStringLiteral(";Extra=1");
    // A different string is refused while the connection is open.
    EXPECT_FALSE(errorOf([&] { m_connection.SetConnectionString(other); }).isEmpty());
    m_connection.SetConnectionString(m_connectionString); // the same string is accepted while open
    QSqlQuery report = m_connection.RunReport(TReportKind::TotalResponses, m_responses);
    EXPECT_TRUE(report.isActive());
    m_connection.Close();
    EXPECT_FALSE(m_connection.Connected());
    // Closing the connection also ends the queries made on it.
    EXPECT_FALSE(report.isActive());
    m_connection.Close(); // closing twice is harmless
    m_connection.SetConnectionString(other);
    m_connection.Open();
    EXPECT_TRUE(m_connection.Connected());
    m_connection.InsertResponse(m_responses, QDateTime::currentDateTime(), QStringLiteral("u"), {}, {},
                                QStringLiteral("A"));
    // SetUp left the table empty, so the single insert gives a count of 1.
    EXPECT_EQ(count(m_responses), 1);
}

namespace {
struct ExpectedReport
{
    QStringList fields;
    QList<QVariantList> rows;
};

// Column names are compared first, then each row by the expected value's type. Date-times are
// compared as QDateTime. Int values are compared as long long, so a count that the engine returns
// as 64-bit still matches. Everything else is compared as text. ASSERT_LT ends the comparison at
// the first extra row.
void expectReport(QSqlQuery query, const ExpectedReport& expected, const char* label)
{
    SCOPED_TRACE(label);
    const QSqlRecord record = query.record();
    QStringList fields;
    for (int i = 0; i < record.count(); ++i)
        fields << record.fieldName(i);
    EXPECT_EQ(fields, expected.fields);
    int index = 0;
    while (query.next()) {
        ASSERT_LT(index, expected.rows.size()) << "more rows than expected";
        const QVariantList& row = expected.rows.at(index);
        for (int column = 0; column < row.size(); ++column) {
            const QVariant want = row.at(column);
            const QVariant got = query.value(column);
            if (want.metaType().id() == QMetaType::QDateTime)
                EXPECT_EQ(got.toDateTime(), want.toDateTime()) << "row " << index << " column " << column;
            else if (want.metaType().id() == QMetaType::Int)
                EXPECT_EQ(got.toLongLong(), want.toLongLong()) << "row " << index << " column " << column;
            else
                EXPECT_EQ(got.toString(), want.toString()) << "row " << index << " column " << column;
        }
        ++index;
    }
    // Fewer rows than expected are caught here.
    EXPECT_EQ(index, expected.rows.size());
}
} // namespace

TEST_P(DatabaseEngine, ReportsCountOrderAndName)
{
    // Each report over an empty table gives no rows.
    for (TReportKind kind : {TReportKind::TotalResponses, TReportKind::Top50Declined, TReportKind::AcceptedDeclined})
        EXPECT_FALSE(m_connection.RunReport(kind, m_responses).next()) << "empty table";

    auto add = [&](const QDateTime& moment, const QString& user, const char* policy, const char* status) {
        // Each user's name is the user id followed by " Name".
        m_connection.InsertResponse(m_responses, moment, user, user + QStringLiteral(" Name"),
                                    QString::fromLatin1(policy), QString::fromLatin1(status));
    };
    // One transaction covers all 63 inserts.
    ASSERT_TRUE(m_connection.Database().transaction()); // one commit for the whole fixture
    // POL-3: 55 users decline, the first at the same moment as POL-1's first answer.
    for (int i = 0; i < 55; ++i)
        add(at(2024, 1, 1, 9, 0, i), QStringLiteral("u%1").arg(i, 2, 10, QChar(u'0')), "POL-3", "D");
    // u03 also appears among the POL-3 decliners, so this gives u03 a second decline and makes
    // POL-1 begin at the same moment as POL-3.
    add(at(2024, 1, 1, 9, 0, 0), QStringLiteral("u03"), "POL-1", "D");
    add(at(2024, 1, 2, 10, 0, 0), QStringLiteral("u07"), "POL-1", "D");
    add(at(2024, 1, 3, 10, 0, 0), QStringLiteral("u10"), "POL-1", "A");
    add(at(2024, 1, 4, 10, 0, 0), QStringLiteral("u11"), "POL-1", "A");
    add(at(2024, 1, 5, 10, 0, 0), QStringLiteral("u12"), "POL-1", "A");
    // POL-2 answered first of all, across a year boundary (a month-first text would sort it last).
    add(at(2023, 12, 31, 23, 59, 59), QStringLiteral("u03"), "POL-2", "D");
    add(at(2024, 1, 6, 10, 0, 0), QStringLiteral("u20"), "POL-2", "A");
    add(at(2024, 1, 7, 10, 0, 0), QStringLiteral("u21"), "POL-2", "A");
    ASSERT_TRUE(m_connection.Database().commit());

    // The report is ordered by count, highest first: 55, then 5, then 3.
    expectReport(m_connection.RunReport(TReportKind::TotalResponses, m_responses),
                 {{QStringLiteral("Policy_Number"), QStringLiteral("Total_Reponses")},
                  {{QStringLiteral("POL-3"), 55}, {QStringLiteral("POL-1"), 5}, {QStringLiteral("POL-2"), 3}}},
                 "Total Responses");

    // u03 declined three times, u07 twice, the rest once each, in user-id order, cut after the 50th row.
    ExpectedReport declined{{QStringLiteral("UserID"), QStringLiteral("Total_Declined")},
                            {{QStringLiteral("u03"), 3}, {QStringLiteral("u07"), 2}}};
    // Declines per user: u03 has 3 (POL-3, POL-1, POL-2), u07 has 2 (POL-3, POL-1), and every
    // other user from u00 to u54 has 1. Accepts do not count. Skipping 3 and 7, i from 0 to 49
    // fills the remaining 48 rows, so u50 to u54 fall after the cut.
    for (int i = 0; declined.rows.size() < 50; ++i)
        if (i != 3 && i != 7)
            declined.rows.append({QStringLiteral("u%1").arg(i, 2, 10, QChar(u'0')), 1});
    expectReport(m_connection.RunReport(TReportKind::Top50Declined, m_responses), declined, "Top 50 Declined");

    // The rows are in Begin_Date order, and POL-1 and POL-3 share their begin moment. End_Date is
    // each policy's last answer; for POL-3 that is at second 54. For POL-1, u03 and u07 declined
    // and u10, u11 and u12 accepted, giving 5, 3 and 2.
    expectReport(m_connection.RunReport(TReportKind::AcceptedDeclined, m_responses),
                 {{QStringLiteral("Policy_Number"), QStringLiteral("Begin_Date"), QStringLiteral("End_Date"),
                   QStringLiteral("Total_Reponses"), QStringLiteral("Accept"), QStringLiteral("Decline")},
                  {{QStringLiteral("POL-2"), at(2023, 12, 31, 23, 59, 59), at(2024, 1, 7, 10, 0, 0), 3, 2, 1},
                   {QStringLiteral("POL-1"), at(2024, 1, 1, 9, 0, 0), at(2024, 1, 5, 10, 0, 0), 5, 3, 2},
                   {QStringLiteral("POL-3"), at(2024, 1, 1, 9, 0, 0), at(2024, 1, 1, 9, 0, 54), 55, 0, 55}}},
                 "Accepted/Declined");
}

// On PostgreSQL the suite is skipped when SEVANTO_TEST_PG is not set.
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseEngine, testing::Values("SQLite", "PostgreSQL"));

// ---------------------------------------------------------------------------------------------------------------
// PostgreSQL only: logins, rights, timeouts

class DatabasePostgres : public WithApplication<testing::Test>
{
protected:
    void SetUp() override
    {
        m_server = TPgTestServer::FromEnvironment();
        if (!m_server)
            GTEST_SKIP() << "SEVANTO_TEST_PG is not set";
    }

    void TearDown() override
    {
        // PostgreSQL refuses to drop a role that still holds privileges. A test that grants a role
        // rights on a table therefore drops that table before this runs.
        for (const QString& role : m_roles)
            superExec(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
    }

    void superExec(const QString& statement)
    {
        TADOConnection super;
        super.SetConnectionString(m_server->SuperConnectionString());
        super.Open();
        QSqlQuery query(super.Database());
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    // A login role with the given password (written into the statement here only: this is the test's own text).
    QString createRole(const QString& password, const QString& extra = {})
    {
        // The random suffix keeps roles apart between test processes running side by side.
        const QString role = QStringLiteral("role_") + uniqueSuffix();
        QString literal = password;
        // Doubling single quotes keeps the password one SQL literal, for example a'b becomes
        // 'a''b'.
        literal.replace(u'\'', QStringLiteral("''"));
        // extra is added after the password clause as further role options.
        superExec(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2' %3").arg(role, literal, extra));
        // Recorded so TearDown drops the role even when the test fails.
        m_roles << role;
        return role;
    }

    std::optional<TPgTestServer> m_server;
    QStringList m_roles;
};

TEST_F(DatabasePostgres, WrongPasswordAndUnknownDatabaseGiveTheServersMessage)
{
    const QString wrong = QStringLiteral("Wrong;Passw0rd");
    TADOConnection connection;
    // The wrong password contains ";" so it has to be quoted in the built string; it must still
    // not show in the message.
    connection.SetConnectionString(m_server->ConnectionString(QStringLiteral("Sevanto_Admin"), wrong));
    QString message = errorOf([&] { connection.Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("password authentication failed"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Passw0rd"))) << message.toStdString();

    // Correct admin credentials with an unknown database give the server's own "does not exist"
    // text.
    connection.SetConnectionString(m_server->ConnectionString(QStringLiteral("Sevanto_Admin"), m_server->AdminPassword,
                                                              QStringLiteral("NoSuchDb")));
    message = errorOf([&] { connection.Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("\"NoSuchDb\" does not exist"))) << message.toStdString();
    EXPECT_FALSE(message.contains(m_server->AdminPassword)) << message.toStdString();
    EXPECT_FALSE(connection.Connected());
}

TEST_F(DatabasePostgres, APasswordWithSemicolonsAndQuotesConnects)
{
    // The password has leading and trailing spaces, ";", "=" and both quote kinds. It must pass
    // through building, parsing and login unchanged.
    const QString password = QStringLiteral(" a;b=\"c\";'d' ");
    const QString role = createRole(password);
    TADOConnection connection;
    connection.SetConnectionString(m_server->ConnectionString(role, password));
    ASSERT_NO_THROW(connection.Open());
    EXPECT_TRUE(connection.Connected());
}

// The logins of sql/postgresql.sql on the real tables. Every change is rolled back, so tests running side by side
// never see these rows.
TEST_F(DatabasePostgres, DepositorMayOnlyAddResponses)
{
    const QDateTime moment = at(2024, 6, 30, 14, 5, 9);
    TADOConnection depositor;
    depositor.SetConnectionString(
        m_server->ConnectionString(QStringLiteral("Sevanto_Depositor"), m_server->DepositorPassword));
    depositor.Open();
    // The insert runs inside a transaction that is then rolled back, so the shared table never
    // keeps the row.
    ASSERT_TRUE(depositor.Database().transaction());
    EXPECT_NO_THROW(depositor.InsertResponse(QStringLiteral("Sevanto"), moment, QStringLiteral("u1"),
                                             QStringLiteral("D'Arcy"), QStringLiteral("POL-9"), QStringLiteral("A")));
    // The permission checks come after the rollback. In PostgreSQL, a failed statement inside a
    // transaction makes every later one fail with "current transaction is aborted" instead of its
    // own message.
    ASSERT_TRUE(depositor.Database().rollback());

    QSqlQuery peek(depositor.Database());
    // Plain reading of the responses table is denied to this login.
    EXPECT_FALSE(peek.exec(QStringLiteral("select * from \"Sevanto\"")));
    EXPECT_TRUE(errorOf([&] {
                    depositor.RunReport(TReportKind::TotalResponses, QStringLiteral("Sevanto"));
                }).contains(QStringLiteral("permission denied")));
    EXPECT_TRUE(errorOf([&] {
                    depositor.InsertPublishedPolicy(QStringLiteral("PublishedPolicies"), moment, {}, {}, {}, 1);
                }).contains(QStringLiteral("permission denied")));
}

TEST_F(DatabasePostgres, AdminReadsAndEditsBothTables)
{
    // The marker is unique per run, so the updates and deletes below touch only this test's rows.
    const QString marker = QStringLiteral("adm-") + uniqueSuffix().left(8);
    const QDateTime moment = at(2024, 6, 30, 14, 5, 9);
    TADOConnection admin;
    admin.SetConnectionString(m_server->ConnectionString(QStringLiteral("Sevanto_Admin"), m_server->AdminPassword));
    admin.Open();
    QSqlDatabase db = admin.Database();
    ASSERT_TRUE(db.transaction());
    admin.InsertResponse(QStringLiteral("Sevanto"), moment, marker, QStringLiteral("D'Arcy"), QStringLiteral("P"),
                         QStringLiteral("D"));
    admin.InsertPublishedPolicy(QStringLiteral("PublishedPolicies"), moment, marker, QStringLiteral("T"),
                                QStringLiteral("U"), 7);
    // The report runs inside the same transaction, with the uncommitted row visible to it.
    EXPECT_TRUE(admin.RunReport(TReportKind::Top50Declined, QStringLiteral("Sevanto")).isActive());
    const std::pair<QString, QString> editable[] = {
        {QStringLiteral("Sevanto"), QStringLiteral("UserID")},
        {QStringLiteral("PublishedPolicies"), QStringLiteral("PolicyNumber")}};
    // For each table, the test renames the marker and then deletes the renamed row. One affected
    // row each time shows that the login may update and delete, and that no other row carries the
    // marker.
    for (const auto& [table, column] : editable) {
        const QString renamed = marker + u'x';
        QSqlQuery update(db);
        update.prepare(QStringLiteral("update \"%1\" set \"%2\" = ? where \"%2\" = ?").arg(table, column));
        update.addBindValue(renamed);
        update.addBindValue(marker);
        EXPECT_TRUE(update.exec()) << update.lastError().text().toStdString();
        EXPECT_EQ(update.numRowsAffected(), 1) << table.toStdString();
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("delete from \"%1\" where \"%2\" = ?").arg(table, column));
        remove.addBindValue(renamed);
        EXPECT_TRUE(remove.exec()) << remove.lastError().text().toStdString();
        EXPECT_EQ(remove.numRowsAffected(), 1) << table.toStdString();
    }
    // Everything, including the inserts above, is undone.
    ASSERT_TRUE(db.rollback());
}

TEST_F(DatabasePostgres, DateTimesKeepLocalTimeWhateverTheServersZone)
{
    // A login whose sessions default to a zone 14 hours off; the stored moment must still be this computer's.
    const QString password = QStringLiteral("zone-pw");
    const QString role = createRole(password);
    // Sessions of this role start in this zone, so a server-side conversion would shift the stored
    // time.
    superExec(QStringLiteral("ALTER ROLE \"%1\" SET timezone = 'Pacific/Kiritimati'").arg(role));
    const QString table = QStringLiteral("Zone_") + uniqueSuffix();
    superExec(QStringLiteral("CREATE TABLE \"%1\" (LIKE \"Sevanto\")").arg(table));
    // The new role needs only reading and inserting on its own table.
    superExec(QStringLiteral("GRANT SELECT, INSERT ON \"%1\" TO \"%2\"").arg(table, role));
    {
        TADOConnection connection;
        connection.SetConnectionString(m_server->ConnectionString(role, password));
        const QDateTime moment = at(2024, 6, 30, 14, 5, 9);
        connection.InsertResponse(table, moment, QStringLiteral("u"), {}, {}, QStringLiteral("A"));
        QSqlQuery query(connection.Database());
        ASSERT_TRUE(
            query.exec(QStringLiteral("select to_char(\"Date\", 'YYYY-MM-DD HH24:MI:SS') from \"%1\"").arg(table)));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    // Dropping the table removes the grant, which lets TearDown drop the role.
    superExec(QStringLiteral("DROP TABLE \"%1\"").arg(table));
}

TEST_F(DatabasePostgres, CommandTimeoutEndsALongStatement)
{
    TADOConnection connection;
    connection.SetConnectionString(m_server->SuperConnectionString());
    // This is one second, so the 5 s sleep must be cut off.
    connection.SetCommandTimeout(1);
    connection.Open();
    QSqlQuery query(connection.Database());
    EXPECT_FALSE(query.exec(QStringLiteral("select pg_sleep(5)")));
    // The server's text names the statement timeout as the cause.
    EXPECT_TRUE(query.lastError().databaseText().contains(QStringLiteral("statement timeout")))
        << query.lastError().text().toStdString();
    // A report runs under its own timeout and leaves the connection's in force afterwards.
    connection.RunReport(TReportKind::TotalResponses, QStringLiteral("Sevanto"));
    // The same QSqlQuery is reused; the 1 s limit still applies after the report.
    EXPECT_FALSE(query.exec(QStringLiteral("select pg_sleep(5)")));
    // With 0, the 1.2 s sleep, longer than the earlier 1 s limit, is expected to finish, so 0
    // means no limit.
    connection.SetCommandTimeout(0);
    EXPECT_TRUE(query.exec(QStringLiteral("select pg_sleep(1.2)"))) << query.lastError().text().toStdString();
}
