// Export of the responses table through the "Policy Tables" page (CSV, XML, ADTG), side by side in one run with the
// engine's own CSV dump of the same rows: `sqlite3 -csv` for SQLite and psql's `\copy ... CSV` for PostgreSQL (when
// SEVANTO_TEST_PG names a server, as scripts/pg-test-server.sh prints it). Runs are interleaved; the medians and
// their ratios are printed, and the longest time the window's event loop stood still during each export. All through
// the SQLite exports a browser records answers (twenty a second) on a thread and a connection of its own: the longest
// time one of its inserts took is printed too.
//
//   export_bench [--rows N] [--runs R]          (defaults: 200000 rows, 5 runs)
#include "ConsoleFrame.h"
#include "PgTestServer.h"
#include "TableModel.h"
#include "TablesPage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace Admin;

namespace {

// Answers every dialog the page opens without showing one: the save dialog returns SaveAnswer and
// FilterIndex, and each message is kept in LastMessage and answered Ok, which main then reads to
// tell whether an export or a connection succeeded.
class TBenchDialogs : public IDialogs
{
public:
    QString SaveAnswer;
    // One-based, as main sets it with f + 1: 1 is CSV, 2 XML, 3 ADTG, in the order of the formats
    // array.
    int FilterIndex = 1;
    QString LastMessage;
    QMessageBox::StandardButton message(QWidget*, Kind, const QString&, const QString& text,
                                        QMessageBox::StandardButtons, Options) override
    {
        LastMessage = text;
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int& filterIndex) override
    {
        filterIndex = FilterIndex;
        return SaveAnswer;
    }
};

// Holds the settings the page connects with; busy, status and settings-reading calls do nothing,
// and there is no window to parent dialogs on.
class TBenchFrame : public IConsoleFrame
{
public:
    TSharedSettings SettingsRecord;
    TBenchDialogs DialogsRecord;
    TSharedSettings& Settings() override { return SettingsRecord; }
    IDialogs& Dialogs() override { return DialogsRecord; }
    void StartBusy() override {}
    void StopBusy() override {}
    void ReadSettings() override {}
    void SetStatusPanelText(int, const QString&) override {}
    QWidget* Window() override { return nullptr; }
};

// Responses as the browsers and other programs leave them: quotes, NULLs, text beyond ASCII and beyond the BMP,
// control characters and identical rows.
QVariantList responseRow(int i)
{
    // Dates advance 37 seconds a row from this start; for example row 2 gives 2020-01-01 08:01:14.
    static const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    // User numbers wrap every 5000 rows, so the same user and name recur throughout the table.
    const int user = i % 5000;
    QString name;
    // Row kinds by i % 10: 0 carries quotes, accented letters and an emoji outside the BMP; 1
    // carries an apostrophe, a comma and the control character U+0001; the rest are plain.
    switch (i % 10) {
    case 0:
        name = QStringLiteral("Zo\u00EB \"Q\" \u00DCn\u00EFc\u00F8d\u00E9 %1 \U0001F600").arg(user);
        break;
    case 1:
        name = QStringLiteral("O'Brien, Pat\u0001%1").arg(user);
        break;
    default:
        name = QStringLiteral("User Name %1").arg(user);
    }
    // Every hundredth row repeats the one before.
    const int moment = i % 100 == 99 ? i - 1 : i;
    // Values in the table's column order: Date, UserID, UserName, PolicyNumber, Status. A null
    // string goes in for the name on every seventeenth row and the policy on every thirteenth, and
    // every seventh row is "D"; row 0, for example, has both nulls and status D.
    return {start.addSecs(37 * qint64(moment)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
            QStringLiteral("user%1").arg(user), i % 17 == 0 ? QVariant(QMetaType::fromType<QString>()) : name,
            i % 13 == 0 ? QVariant(QMetaType::fromType<QString>()) : QVariant(QStringLiteral("POL-%1").arg(i % 40)),
            i % 7 == 0 ? QStringLiteral("D") : QStringLiteral("A")};
}

QString schemaFile(const char* name)
{
    // SEVANTO_SOURCE_DIR is a string literal joined at compile time with "/sql/".
    return QStringLiteral(SEVANTO_SOURCE_DIR "/sql/") + QLatin1String(name);
}

QStringList statementsOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Comments run from "--" to the end of the line and are removed before splitting, so a
    // semicolon inside a comment does not cut a statement.
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList statements;
    for (const QString& part : text.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty())
            statements << part.trimmed();
    // A file that cannot be opened gives an empty list, so the caller runs no statements from it.
    return statements;
}

bool makeSqlite(const QString& file, int rows)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        for (const QString& statement : statementsOf(schemaFile("sqlite.sql")))
            if (!query.exec(statement))
                return false;
        // One transaction around all rows, so the inserts are committed once rather than each on
        // its own.
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO \"Sevanto\" (\"Date\", \"UserID\", \"UserName\", \"PolicyNumber\", "
                                     "\"Status\") VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            // Bound by position, in the order of the column list in the prepared statement.
            for (const QVariant& value : responseRow(i))
                query.addBindValue(value);
            if (!query.exec())
                return false;
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return true;
}

// The test run's server (SEVANTO_TEST_PG) as psql takes it.
QString connInfo(const TPgTestServer& pg)
{
    // A libpq keyword string, which psql accepts as its first argument in place of a database
    // name.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(pg.Host).arg(pg.Port).arg(pg.Database, pg.SuperUser);
}

// Runs a program with its output to a file; false when it fails.
bool run(const QString& program, const QStringList& arguments, const QString& outputFile = {},
         const QString& password = {})
{
    // The password goes through PGPASSWORD so psql neither prompts nor shows it on the command
    // line.
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    if (!password.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), password);
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    // Waits at most ten minutes; a timeout or a non-zero exit code prints the program's error
    // output and gives false.
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool fillPostgres(const TPgTestServer& pg, const QString& table, const QString& csv)
{
    QStringList statements;
    // Only the responses table and its index are taken from the schema, by value so they can be
    // renamed; with pid 4242 the table becomes "bench_export_4242" and its index
    // "bench_export_4242_Date".
    for (QString statement : statementsOf(schemaFile("postgresql.sql"))) {
        if (!statement.startsWith(QLatin1String("CREATE TABLE \"Sevanto\"")) &&
            !statement.startsWith(QLatin1String("CREATE INDEX")))
            continue;
        statement.replace(QStringLiteral("\"Sevanto_Date\""), QStringLiteral("\"%1_Date\"").arg(table));
        statement.replace(QStringLiteral("\"Sevanto\""), QStringLiteral("\"%1\"").arg(table));
        statements << statement;
    }
    // \copy reads the CSV on the client side and skips its header row; ANALYZE then gives the
    // planner statistics of the filled table before anything is timed.
    statements << QStringLiteral("\\copy \"%1\" FROM '%2' CSV HEADER").arg(table, csv)
               << QStringLiteral("ANALYZE \"%1\"").arg(table);
    // One psql per statement with ON_ERROR_STOP, so the first failing statement stops the fill.
    for (const QString& statement : statements)
        if (!run(QStringLiteral("psql"), {connInfo(pg), QStringLiteral("-q"), QStringLiteral("-v"),
                                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statement},
                 {}, pg.SuperPassword))
            return false;
    return true;
}

// A browser recording answers, twenty a second (far more than a morning's logons bring), with the browsers' default
// busy timeout (15 s), until stopped.
class TBrowserWriter
{
public:
    explicit TBrowserWriter(const QString& file)
    {
        // The file name is captured as UTF-8 bytes by value, since sqlite3_open takes UTF-8 and
        // the thread outlives the constructor's argument.
        m_thread = std::thread([this, name = file.toUtf8()] {
            sqlite3* db = nullptr;
            if (sqlite3_open(name.constData(), &db) != SQLITE_OK) {
                ++Failed;
                return;
            }
            // An insert that meets a lock held by the export waits up to 15 s before failing with
            // SQLITE_BUSY, which is then counted in Failed.
            sqlite3_busy_timeout(db, 15000);
            while (!m_stop) {
                const auto start = std::chrono::steady_clock::now();
                if (sqlite3_exec(db, "INSERT INTO \"Sevanto\" VALUES ('2099-01-01 00:00:00', 'bench', 'Bench', 'P-1', 'A')",
                                 nullptr, nullptr, nullptr) == SQLITE_OK)
                    ++Done;
                else
                    ++Failed;
                // Measured around the insert alone, so time spent waiting for a lock is included
                // and the 50 ms sleep is not.
                const qint64 waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                // Only this thread writes Longest; main reads it after the export.
                Longest = std::max<qint64>(Longest, waited);
                // The 50 ms sleep makes about twenty inserts a second when inserts are quick.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sqlite3_close(db);
        });
    }
    // Stops the loop and joins, so the thread has closed its connection before the object is gone;
    // this can take up to one sleep plus one blocked insert.
    ~TBrowserWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<qint64> Longest{0}; // microseconds
    std::atomic<int> Done{0};
    std::atomic<int> Failed{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Takes the upper middle of an even count: {1, 2, 3, 4} gives 3; an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The pointers are not owned: sqlitePage lives on main's stack and the PostgreSQL page in pgPage,
// both outliving every use.
struct TEngineRun
{
    QString Name;
    TBenchFrame* Frame;
    TTablesPage* Page;
    std::function<bool(const QString&)> PlainDump;   // the engine's own CSV dump of the table
    std::function<bool(const QString&)> OrderedDump; // the same, in the grid's order
};

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 200000;
    int runs = 5;
    const QStringList args = app.arguments();
    // Stops one short of the end, so a flag given last without a value is ignored; a value that is
    // not a number reads as 0.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    // The database, the dumps and the exports live in this directory and are removed with it when
    // main returns.
    QTemporaryDir dir;
    const QString dbFile = dir.filePath(QStringLiteral("Sevanto.db"));
    QElapsedTimer timer;
    timer.start();
    if (!makeSqlite(dbFile, rows)) {
        std::fprintf(stderr, "cannot make the SQLite database\n");
        return 1;
    }
    std::printf("%d responses made in %lld ms\n", rows, timer.elapsed());
    // Rows with equal dates, such as the repeated hundredth rows, are put in order by rowid.
    const QString sqliteOrder = QStringLiteral("ORDER BY \"Date\" DESC, rowid DESC");

    std::vector<TEngineRun> engines;
    TBenchFrame sqliteFrame;
    sqliteFrame.SettingsRecord.ADOConnectionProvider = QStringLiteral("SQLite");
    sqliteFrame.SettingsRecord.DatabaseServer = dbFile;
    sqliteFrame.SettingsRecord.DatabaseTable = QStringLiteral("Sevanto");
    TTablesPage sqlitePage(sqliteFrame);
    engines.push_back({QStringLiteral("SQLite"), &sqliteFrame, &sqlitePage,
                       [&](const QString& out) {
                           return run(QStringLiteral("sqlite3"),
                                      {QStringLiteral("-csv"), dbFile, QStringLiteral("SELECT * FROM \"Sevanto\"")},
                                      out);
                       },
                       [&](const QString& out) {
                           return run(QStringLiteral("sqlite3"),
                                      {QStringLiteral("-csv"), dbFile,
                                       QStringLiteral("SELECT * FROM \"Sevanto\" ") + sqliteOrder},
                                      out);
                       }});

    const auto pg = TPgTestServer::FromEnvironment();
    // The process id keeps concurrent runs on the same server apart; the table is dropped at the
    // end.
    const QString pgTable = QStringLiteral("bench_export_%1").arg(QCoreApplication::applicationPid());
    TBenchFrame pgFrame;
    std::unique_ptr<TTablesPage> pgPage;
    if (pg) {
        const QString csv = dir.filePath(QStringLiteral("fill.csv"));
        // The PostgreSQL table is filled from SQLite's own CSV with a header, so both engines hold
        // the same rows.
        if (!run(QStringLiteral("sqlite3"),
                 {QStringLiteral("-csv"), QStringLiteral("-header"), dbFile, QStringLiteral("SELECT * FROM \"Sevanto\"")},
                 csv) ||
            !fillPostgres(*pg, pgTable, csv)) {
            std::fprintf(stderr, "cannot fill the PostgreSQL table\n");
            return 1;
        }
        TSharedSettings& s = pgFrame.SettingsRecord;
        s.ADOConnectionProvider = QStringLiteral("PostgreSQL");
        s.DatabaseServer = pg->Host + QLatin1Char(':') + QString::number(pg->Port);
        s.DatabaseName = pg->Database;
        s.DatabaseAdminName = pg->SuperUser;
        s.DatabaseAdminPassword = pg->SuperPassword;
        s.DatabaseTable = pgTable;
        pgPage = std::make_unique<TTablesPage>(pgFrame);
        // Writes the table through a client-side \copy of a query; order is empty for the plain
        // dump.
        auto dump = [pg, pgTable](const QString& out, const QString& order) {
            return run(QStringLiteral("psql"),
                       {connInfo(*pg), QStringLiteral("-q"), QStringLiteral("-c"),
                        QStringLiteral("\\copy (SELECT * FROM \"%1\" %2) TO '%3' CSV").arg(pgTable, order, out)},
                       {}, pg->SuperPassword);
        };
        engines.push_back({QStringLiteral("PostgreSQL"), &pgFrame, pgPage.get(),
                           [dump](const QString& out) { return dump(out, QString()); },
                           [dump](const QString& out) { return dump(out, QStringLiteral("ORDER BY \"Date\" DESC")); }});
    } else {
        std::printf("SEVANTO_TEST_PG is not set: SQLite only\n");
    }

    // Parallel arrays: format f is written with extension f and chosen with filter index f + 1.
    const char* formats[] = {"CSV", "XML", "ADTG"};
    const char* extensions[] = {"csv", "xml", "dat"};
    std::map<QString, std::vector<double>> times;
    std::map<QString, std::vector<double>> pauses;
    std::map<QString, std::vector<double>> writerWaits;
    std::map<QString, int> writerInserts;
    std::map<QString, int> writerFailures;
    for (TEngineRun& engine : engines) {
        // Each page connects once, before any timing; on failure the reason is whatever message
        // the page showed last.
        if (!engine.Page->ConnectToSQLServer()) {
            std::fprintf(stderr, "%s: cannot connect: %s\n", qPrintable(engine.Name),
                         qPrintable(engine.Frame->DialogsRecord.LastMessage));
            return 1;
        }
    }
    // Every run times each engine in turn, so a change in machine load over time falls on all
    // measurements alike.
    for (int r = 0; r < runs; ++r) {
        for (TEngineRun& engine : engines) {
            const QString out = dir.filePath(QStringLiteral("out"));
            timer.restart();
            if (!engine.PlainDump(out + QStringLiteral(".ref.csv")))
                return 1;
            // nsecsElapsed divided by a million gives milliseconds with fractions.
            times[engine.Name + QStringLiteral(" dump")].push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            if (!engine.OrderedDump(out + QStringLiteral(".ordered.csv")))
                return 1;
            times[engine.Name + QStringLiteral(" dump in the grid's order")].push_back(double(timer.nsecsElapsed()) /
                                                                                     1e6);
            for (int f = 0; f < 3; ++f) {
                engine.Frame->DialogsRecord.SaveAnswer = out + QLatin1Char('.') + QLatin1String(extensions[f]);
                engine.Frame->DialogsRecord.FilterIndex = f + 1;
                // The window's responsiveness: the longest time the event loop does not turn, from the click to
                // the closing message (a timer due every 5 ms notes the gaps between its turns).
                QElapsedTimer sinceTurn;
                qint64 longestPause = 0;
                QTimer turns;
                turns.setTimerType(Qt::PreciseTimer);
                turns.setInterval(5);
                // Each timeout records the gap since the previous turn: if the export holds the
                // loop for 300 ms, the next timeout records about 300.
                QObject::connect(&turns, &QTimer::timeout, [&] {
                    longestPause = std::max(longestPause, sinceTurn.restart());
                });
                // Only SQLite gets the writer, since it inserts into the same file; a new one per
                // format keeps its counts to that export.
                std::unique_ptr<TBrowserWriter> browser;
                if (engine.Name == QLatin1String("SQLite"))
                    browser = std::make_unique<TBrowserWriter>(dbFile);
                timer.restart();
                sinceTurn.start();
                turns.start();
                // The click runs the whole export, dialogs included; the timer fires only when the
                // export lets the event loop turn.
                engine.Page->ExportToFileBitBtnClick();
                turns.stop();
                if (browser) {
                    // Longest is in microseconds; dividing by 1000 gives milliseconds.
                    writerWaits[QLatin1String(formats[f])].push_back(double(browser->Longest) / 1000);
                    writerInserts[QLatin1String(formats[f])] += browser->Done;
                    writerFailures[QLatin1String(formats[f])] += browser->Failed;
                    // Joins the writer thread before the next export starts.
                    browser.reset();
                }
                // The gap from the last turn to the end counts too, so an export that never turns
                // the loop records its whole duration.
                longestPause = std::max(longestPause, sinceTurn.elapsed());
                times[engine.Name + QLatin1Char(' ') + QLatin1String(formats[f])].push_back(
                    double(timer.nsecsElapsed()) / 1e6);
                pauses[engine.Name + QLatin1Char(' ') + QLatin1String(formats[f])].push_back(double(longestPause));
                // An export counts as complete only when the closing message begins with the row
                // count, for example "200000 records".
                if (!engine.Frame->DialogsRecord.LastMessage.startsWith(QString::number(rows) +
                                                                        QStringLiteral(" records"))) {
                    std::fprintf(stderr, "%s %s: %s\n", qPrintable(engine.Name), formats[f],
                                 qPrintable(engine.Frame->DialogsRecord.LastMessage));
                    return 1;
                }
            }
        }
    }

    std::printf("\n%d rows, median of %d interleaved runs\n", rows, runs);
    std::printf("%-12s %-28s %10s %14s %14s %18s\n", "engine", "what", "ms", "x dump", "x ordered dump",
                "longest pause ms");
    for (const TEngineRun& engine : engines) {
        const double dump = median(times[engine.Name + QStringLiteral(" dump")]);
        const double ordered = median(times[engine.Name + QStringLiteral(" dump in the grid's order")]);
        std::printf("%-12s %-28s %10.0f\n", qPrintable(engine.Name), "engine's own CSV dump", dump);
        std::printf("%-12s %-28s %10.0f\n", qPrintable(engine.Name), "same, in the grid's order", ordered);
        for (const char* format : formats) {
            const QString key = engine.Name + QLatin1Char(' ') + QLatin1String(format);
            const double ms = median(times[key]);
            // The worst pause of all runs.
            const double pause = *std::max_element(pauses[key].begin(), pauses[key].end());
            // A ratio of 2.00 means the export took twice as long as the engine's own dump of the
            // same rows.
            std::printf("%-12s %-28s %10.0f %14.2f %14.2f %18.0f\n", qPrintable(engine.Name),
                        qPrintable(QStringLiteral("export ") + QLatin1String(format)), ms, ms / dump, ms / ordered,
                        pause);
        }
    }
    std::printf("\nA browser inserting twenty answers a second all through the SQLite exports (busy timeout 15 s):\n");
    std::printf("%-8s %12s %10s %22s\n", "format", "inserts", "failed", "longest insert ms");
    for (const char* format : formats) {
        // Each format's entry holds the longest insert of each run; the printed figure is the
        // worst of them.
        const auto& waits = writerWaits[QLatin1String(format)];
        std::printf("%-8s %12d %10d %22.1f\n", format, writerInserts[QLatin1String(format)],
                    writerFailures[QLatin1String(format)], *std::max_element(waits.begin(), waits.end()));
    }
    // Pages are disconnected before the PostgreSQL table is dropped.
    for (TEngineRun& engine : engines)
        engine.Page->DisconnectFromSQLServer();
    if (pg)
        run(QStringLiteral("psql"),
            {connInfo(*pg), QStringLiteral("-q"), QStringLiteral("-c"),
             QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(pgTable)},
            {}, pg->SuperPassword);
    return 0;
}
