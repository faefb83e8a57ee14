// Opening a responses table of 100,000 rows (SQLite; --rows N for another size) in the "Policy Tables" page: the time from "Connect" to the
// grid's first paint and the memory it takes, then moving to the last record, a search and a CSV export.
// Runs on the offscreen platform unless told otherwise; prints the figures.
#include "ConsoleFrame.h"
#include "TableModel.h"
#include "TablesPage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>

using namespace Admin;

namespace {

// Returns the process's resident memory in KiB from the VmRSS line of /proc/self/status, or -1
// where the file cannot be opened or has no such line; the memory differences printed later are
// then meaningless.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(text);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Answers each message box with Ok at once, keeping its text in LastMessage so failures and the
// export's outcome can be printed; a save dialog sets filterIndex to 1 and returns SaveAnswer.
class TBenchDialogs : public IDialogs
{
public:
    QString SaveAnswer;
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
        filterIndex = 1;
        return SaveAnswer;
    }
};

// A frame with no main window: it holds the settings the page reads and the dialog stub, and its
// busy, status and settings-reading calls do nothing.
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

// Builds the SQLite file from the schema script, then inserts rows rows into "Sevanto"; returns
// false if the script is unreadable, the file fails to open or any statement fails.
bool makeDatabase(const QString& file, int rows)
{
    QFile schemaFile(QStringLiteral(SEVANTO_SOURCE_DIR "/sql/sqlite.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(schemaFile.fileName()));
        return false;
    }
    QString schema = QString::fromUtf8(schemaFile.readAll());
    // Comments are removed before the script is split on ';', so a semicolon inside a comment
    // cannot cut a statement in two.
    schema.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        for (const QString& statement : schema.split(QLatin1Char(';')))
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                return false;
        // One transaction for all inserts; otherwise SQLite would commit each row on its own.
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO \"Sevanto\" (\"Date\", \"UserID\", \"UserName\", \"PolicyNumber\", "
                                     "\"Status\") VALUES (?, ?, ?, ?, ?)"));
        // Row i is dated 37·i seconds after 2020-01-01 08:00, so row 10 is 08:06:10; user IDs and
        // names repeat every 5000 rows, policy numbers every 40, and each row with i % 7 == 0 is a
        // decline.
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
        for (int i = 0; i < rows; ++i) {
            query.addBindValue(start.addSecs(37 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            query.addBindValue(QStringLiteral("user%1").arg(i % 5000));
            query.addBindValue(QStringLiteral("User Name %1").arg(i % 5000));
            query.addBindValue(QStringLiteral("POL-%1").arg(i % 40));
            query.addBindValue(i % 7 == 0 ? QStringLiteral("D") : QStringLiteral("A"));
            if (!query.exec())
                return false;
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // An explicitly set platform is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    const QStringList args = app.arguments();
    // The last "--rows N" wins; a trailing "--rows" without a value is ignored, and a non-number
    // gives 0.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();
    // The folder, with the database and export inside it, is removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Sevanto.db"));
    QElapsedTimer timer;
    timer.start();
    if (!makeDatabase(file, rows)) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    std::printf("database of %d responses made in %lld ms\n", rows, timer.elapsed());

    TBenchFrame frame;
    frame.SettingsRecord.ADOConnectionProvider = QStringLiteral("SQLite");
    frame.SettingsRecord.DatabaseServer = file;
    frame.SettingsRecord.DatabaseTable = QStringLiteral("Sevanto");
    TTablesPage page(frame);
    page.resize(1000, 700);
    page.show();
    auto* grid = page.findChild<QTableView*>(QStringLiteral("DBGrid1"));
    // Lets the shown page settle, so the baseline memory excludes its first layout.
    QCoreApplication::processEvents();

    // Every memory figure printed below is the growth over this baseline.
    const long before = residentKiB();
    timer.restart();
    if (!page.ConnectToSQLServer()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(frame.DialogsRecord.LastMessage));
        return 1;
    }
    grid->grab(); // the first paint of the visible rows
    const qint64 firstPaint = timer.elapsed();
    const long afterOpen = residentKiB();
    // Comparing the records counted with the rows read shows how much of the table the model
    // fetched for the first paint.
    std::printf("connect to first paint: %lld ms, %lld records counted, %d rows read, memory +%ld KiB\n", firstPaint,
                page.Model().RecordCount(), page.Model().FetchedRowCount(), afterOpen - before);

    timer.restart();
    // The rows held after this click show how many rows were read to reach the last record.
    page.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
    grid->grab();
    std::printf("move to the last record and paint: %lld ms, %d rows held, memory +%ld KiB\n", timer.elapsed(),
                page.Model().FetchedRowCount(), residentKiB() - before);

    timer.restart();
    page.findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->setText(QStringLiteral("user42"));
    page.Search();
    grid->grab();
    std::printf("search \"user42\": %lld ms, %lld records\n", timer.elapsed(), page.Model().RecordCount());
    // Clearing the search restores the whole table before the reading and export timings.
    page.findChild<QLineEdit*>(QStringLiteral("SearchEdit"))->clear();
    page.Search();

    timer.restart();
    {
        // Reads every record through the same row source the export uses, writing nothing, so this
        // time can be set against the CSV export's.
        auto source = page.Model().CreateRowSource();
        QVector<QVariant> row;
        qint64 count = 0;
        while (source->Next(row))
            ++count;
        std::printf("reading %lld records through the export's row source: %lld ms\n", count, timer.elapsed());
    }

    // The stubbed save dialog returns this path, so the export runs with no user.
    frame.DialogsRecord.SaveAnswer = dir.filePath(QStringLiteral("export.csv"));
    timer.restart();
    page.ExportToFileBitBtnClick();
    // LastMessage holds the text the page showed when the export ended.
    std::printf("CSV export of all records through the page: %lld ms (%s), memory +%ld KiB\n", timer.elapsed(),
                qPrintable(frame.DialogsRecord.LastMessage), residentKiB() - before);
    page.DisconnectFromSQLServer();
    return 0;
}
