#pragma once
// Reading a table's rows for the console's grid and exports: a view that keeps one set of rows from the moment it
// is taken, and a reader that streams the rows of one statement as UTF-8 text straight from the engine's client
// library, without a detour through Qt's values.
#include "Database.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>

// One field of a row as text, as the engine gives it: date-times in ISO 8601 ("2026-12-03 14:05:09", a "T" or a
// blank, maybe a fraction), numbers in decimal, texts as UTF-8 (not checked). Data nullptr: NULL.
struct TRowCell
{
    const char* Data = nullptr;
    qsizetype Size = 0;
    bool IsNull() const { return Data == nullptr; }
};

// Appends the text a TRowReader gives for a value read through Qt (date-times in local time with milliseconds,
// dates alone as "yyyy-MM-dd"); false for NULL (nothing appended).
bool AppendCellText(QByteArray& out, const QVariant& value);

// A consistent view of one table: the rows that were there when it was taken and none inserted since, until it is
// taken again. Reads of the view add Condition() to their WHERE and run on Database().
// - SQLite: the rows whose row number is at most the table's highest one at that moment (SQLite numbers new rows
//   upwards). Nothing stays open, so the browsers' inserts never wait for the console. Rows another program deletes
//   or changes are seen by Changed() (any commit of another connection since the view's moment), and Renew() counts
//   the view's rows again as they are then, its boundary kept, so inserted rows still stay out.
// - PostgreSQL: a read-only REPEATABLE READ transaction on a session of the view's own; a reader of the view
//   imports its snapshot. The writes of the console go through the main session and are seen once the view is
//   taken again.
// - SQL Server: no view; reads see the table as it is.
class TTableView
{
public:
    explicit TTableView(TADOConnection& connection);
    ~TTableView();
    TTableView(const TTableView&) = delete;
    TTableView& operator=(const TTableView&) = delete;

    // Takes the view of a table (its quoted name) now. rowNumbers: the table has SQLite row numbers (rowid).
    // atTheMoment runs on Database() within the moment the view fixes (the view's Condition not yet in force), so
    // a count it makes is the count of the view; SQLite with row numbers: right after the moment, outside any
    // transaction and with the new Condition in force, so that it may count in short steps. Throws EDatabaseError;
    // the view taken before then stays as it was.
    void Take(const QString& quotedTable, bool rowNumbers, const std::function<void(QSqlDatabase)>& atTheMoment);
    // Ends the view (its session on PostgreSQL); reads then see the table as it is, on the main connection.
    void Release();
    bool Taken() const { return m_taken; }

    QSqlDatabase Database() const;
    // " AND ..." style condition without the AND ("" when there is none) and its values, in order.
    QString Condition() const;
    QVariantList Values() const;
    // The snapshot another session imports to read the view's rows (PostgreSQL; empty elsewhere). Throws
    // EDatabaseError.
    QString SnapshotId() const;
    // The view is held by a session of its own (PostgreSQL), which a failure or the server can end.
    bool HasSession() const { return m_taken && !m_sessionName.isEmpty(); }

    // SQLite: another connection committed a change since the view's moment (its last Take or Renew); run within
    // the read transaction of the statement it vouches for. False elsewhere. Throws EDatabaseError.
    bool Changed() const;
    // SQLite: when Changed(), moves the view's moment to now, its boundary kept: atTheMoment runs on Database()
    // right after that moment, with Condition() in force (a commit made meanwhile is Changed() again). Returns
    // whether it did. False elsewhere. Throws EDatabaseError; the view then stays as it was.
    bool Renew(const std::function<void(QSqlDatabase)>& atTheMoment);

private:
    void closeSession();

    TADOConnection& m_connection;
    bool m_taken = false;
    bool m_rowNumbers = false;
    qint64 m_highestRow = 0;
    qint64 m_dataVersion = -1; // SQLite
    QString m_sessionName;     // PostgreSQL
    mutable QString m_snapshot;
};

// True when the engine's client library knows that the session is gone (PostgreSQL: the server closed it); false
// where it cannot tell.
bool SessionLost(const QSqlDatabase& db);

// The SELECT of a table's rows in its parts, so that a reader can take it in short steps.
struct TRowQuery
{
    QStringList Columns;   // quoted column names, the select list
    QString Table;         // the quoted table name
    QString Condition;     // without WHERE; empty: every row
    QVariantList Values;   // for the "?" of Condition, in order
    QStringList Order;     // the ORDER BY terms; SQLite's row number is written "rowid" or "rowid DESC"
    bool Filtered = false; // Condition holds a search, which may pass over many rows between two it keeps
    bool RowNumbers = false; // SQLite: the table has row numbers (rowid)
    // SQLite: Order is "SortColumn ASC|DESC" and "rowid" in the same direction (or "rowid" alone with SortColumn
    // empty), so that the rows can be read on from the last one read.
    bool Seekable = false;
    QString SortColumn;
    bool Descending = false;

    QString Statement() const;
};

// The rows of one SELECT as text cells, read on a session of the reader's own: SQLite and PostgreSQL through their
// own client libraries (PostgreSQL with a cursor, a few thousand rows at a time), SQL Server through Qt. All rows
// come from one moment: the view's when one is given (PostgreSQL imports its snapshot), else the reader's own
// transaction, which also holds for Rewind.
class TRowReader
{
public:
    // statement: a SELECT with "?" for the values. Throws EDatabaseError.
    TRowReader(const TADOConnection& connection, const QString& statement, const QVariantList& values,
               const TTableView* view = nullptr);
    // The same for a query in parts. SQLite with row numbers: the rows are read in short steps, each its own read
    // transaction, so that no writer (the browsers, with their short busy timeout) ever waits for the reader longer
    // than one step, however large the table. In the order of an index, or of the row numbers, without a search,
    // each step reads on from the last row read; otherwise the rows are first copied, in steps of row numbers, into
    // a private database and read from there in the query's order. Rows inserted meanwhile stay out where the
    // condition bounds the row numbers (the view's); a row another program deletes or changes while the steps run
    // is read as the step that meets it finds it.
    TRowReader(const TADOConnection& connection, const TRowQuery& query, const TTableView* view = nullptr);
    ~TRowReader();
    TRowReader(const TRowReader&) = delete;
    TRowReader& operator=(const TRowReader&) = delete;

    // The next row's cells, valid until the next call of Next or Rewind; false after the last. Throws
    // EDatabaseError (also once Close has run).
    bool Next(QVector<TRowCell>& cells);
    // Starts again at the first row, which is the same as before. Throws EDatabaseError.
    void Rewind();
    // Ends the reader's session; Next then throws.
    void Close();

    class TEngine;

private:
    std::unique_ptr<TEngine> m_engine;
};
