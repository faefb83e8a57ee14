#include "DatabaseRows.h"
#include "PostgresDriver.h"
#include "ServerWait.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QElapsedTimer>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace {

// Shared by every object and thread, so each sibling session name it numbers is new, even after
// earlier sessions were removed.
std::atomic<int> sessionCounter{0};

// The name is the base connection's name, the purpose and the next counter value, joined by dots;
// for a base named db and purpose "rows", the seventh session is "db.rows.7".
QString sessionName(const TADOConnection& connection, const char* purpose)
{
    return QStringLiteral("%1.%2.%3").arg(connection.Database().connectionName()).arg(QLatin1String(purpose))
        .arg(++sessionCounter);
}

// An empty or unregistered name is a no-op, so cleanup paths call it without checking whether a
// session was opened.
void removeSession(const QString& name)
{
    if (name.isEmpty() || !QSqlDatabase::contains(name))
        return;
    {
        // The handle lives in its own block so that no QSqlDatabase copy is alive when
        // removeDatabase runs; Qt warns about, and keeps using, a connection still in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString errorText(const QSqlError& error)
{
    // The engine's own text comes first, then the driver's, and a fixed sentence is used only when
    // both are blank.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? QStringLiteral("The statement failed.") : text;
}

void execOrThrow(QSqlQuery& query, const QString& statement)
{
    if (!query.exec(statement))
        throw EDatabaseError(errorText(query.lastError()));
}

// The engine's own connection under a Qt connection; typeNames: the names Qt may give its pointer type.
template <typename Handle>
Handle* nativeHandle(const QSqlDatabase& db, std::initializer_list<const char*> typeNames)
{
    // Throws when the connection is closed, has no driver, or its handle's type name matches none
    // of typeNames; a match means the QVariant holds a pointer, which is read out as it is.
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    for (const char* typeName : typeNames)
        if (handle.isValid() && qstrcmp(handle.typeName(), typeName) == 0)
            return *static_cast<Handle* const*>(handle.constData());
    throw EDatabaseError(QStringLiteral("The database driver gives no connection handle of its engine."));
}

void appendDate(QByteArray& out, const QDate& date)
{
    // The year, month and day, joined by '-'.
    AppendZeroPadded(out, date.year(), 4);
    out.append('-');
    AppendZeroPadded(out, date.month(), 2);
    out.append('-');
    AppendZeroPadded(out, date.day(), 2);
}

// SQLite's count of the commits other connections made to the database, as this connection sees it.
qint64 dataVersion(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    execOrThrow(query, QStringLiteral("PRAGMA data_version"));
    if (!query.next())
        throw EDatabaseError(QStringLiteral("The database gave no data version."));
    return query.value(0).toLongLong();
}

} // namespace

// Returns false, and appends nothing, for an invalid or NULL value; readers use false to mark the
// cell NULL. Date-times are written in local time as date, a space and
// hours:minutes:seconds.milliseconds. Dates are written alone, byte arrays are appended raw, and
// every other type is appended as its QVariant string in UTF-8.
bool AppendCellText(QByteArray& out, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        QDateTime moment = value.toDateTime();
        // A UTC or offset date-time is converted, so the text always shows this computer's clock.
        if (moment.timeSpec() != Qt::LocalTime)
            moment = moment.toLocalTime();
        const QTime time = moment.time();
        appendDate(out, moment.date());
        out.append(' ');
        AppendZeroPadded(out, time.hour(), 2);
        out.append(':');
        AppendZeroPadded(out, time.minute(), 2);
        out.append(':');
        AppendZeroPadded(out, time.second(), 2);
        out.append('.');
        AppendZeroPadded(out, time.msec(), 3);
        return true;
    }
    case QMetaType::QDate:
        appendDate(out, value.toDate());
        return true;
    case QMetaType::QByteArray:
        out += value.toByteArray();
        return true;
    default:
        out += value.toString().toUtf8();
        return true;
    }
}

// Lost means the guarded driver has flagged the session, or, on PostgreSQL only, that libpq
// reports CONNECTION_BAD. A closed database, another engine, or a handle that cannot be read all
// count as not lost.
bool SessionLost(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return false;
    if (const TGuardedDriver* driver = GuardedDriverOf(db); driver && driver->connectionLost())
        return true;
    // Only the two PostgreSQL driver names carry a libpq handle; every other engine stops at the
    // driver's flag.
    if (db.driverName() != QLatin1String(PostgresDriverName) && db.driverName() != QLatin1String("QPSQL"))
        return false;
    try {
        return PQstatus(nativeHandle<pg_conn>(db, {"PGconn*", "pg_conn*"})) == CONNECTION_BAD;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// --- the view ------------------------------------------------------------------------------------------------------

TTableView::TTableView(TADOConnection& connection) : m_connection(connection) {}

TTableView::~TTableView()
{
    // Removes the PostgreSQL view session, if there is one, so its transaction ends with the view.
    closeSession();
}

QSqlDatabase TTableView::Database() const
{
    // A PostgreSQL view reads through its own session, where its snapshot lives; other dialects
    // use the connection itself.
    if (!m_sessionName.isEmpty())
        return QSqlDatabase::database(m_sessionName, false);
    return m_connection.Database();
}

QString TTableView::Condition() const
{
    // Only a SQLite view with row numbers limits the rows. For example, after Take found a highest
    // rowid of 1200, rows appended later with rowid 1201 and above stay hidden until the next
    // Take.
    return m_taken && m_rowNumbers ? QStringLiteral("rowid <= ?") : QString();
}

QVariantList TTableView::Values() const
{
    if (m_taken && m_rowNumbers)
        return {m_highestRow};
    return {};
}

void TTableView::Take(const QString& quotedTable, bool rowNumbers,
                      const std::function<void(QSqlDatabase)>& atTheMoment)
{
    // The new view is made beside the old one, which stays whole until the new one holds: a failure leaves the
    // rows the grid shows readable as they were.
    bool newRowNumbers = false;
    qint64 newHighestRow = 0;
    qint64 newDataVersion = -1;
    QString newSession;
    try {
        // Each branch leaves in the new... locals what the members take on only after the switch
        // has succeeded.
        switch (m_connection.Dialect()) {
        case TSqlDialect::SQLite: {
            QSqlDatabase db = m_connection.Database();
            // Without row numbers there is no boundary to record, so only the callback runs.
            if (!rowNumbers) {
                atTheMoment(db);
                break;
            }
            // One short read: the highest row number and the count of commits belong to one moment. The caller
            // counts afterwards, in steps, with the new boundary in force.
            QSqlQuery query(db);
            // Both reads run in one explicit read transaction, so no commit can fall between the
            // max() and the data version.
            execOrThrow(query, QStringLiteral("BEGIN"));
            try {
                execOrThrow(query, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM %1").arg(quotedTable));
                query.next();
                newHighestRow = query.value(0).toLongLong();
                query.finish();
                newDataVersion = dataVersion(db);
            } catch (...) {
                // The rollback's own result is ignored, so the error the caller sees is the
                // original one.
                query.exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            execOrThrow(query, QStringLiteral("COMMIT"));
            newRowNumbers = true;
            // The callback reads Condition() and Values() from the members, so the new boundary is
            // put in force first and the old state is saved to be restored if the callback throws.
            const bool wasTaken = m_taken, hadRowNumbers = m_rowNumbers;
            const qint64 wasHighest = m_highestRow, wasVersion = m_dataVersion;
            m_taken = true;
            m_rowNumbers = true;
            m_highestRow = newHighestRow;
            try {
                atTheMoment(db);
            } catch (...) {
                m_taken = wasTaken;
                m_rowNumbers = hadRowNumbers;
                m_highestRow = wasHighest;
                m_dataVersion = wasVersion;
                throw;
            }
            break;
        }
        case TSqlDialect::PostgreSQL: {
            // Each take opens a new session with a fresh name; the old session stays open until
            // this one holds.
            newSession = sessionName(m_connection, "view");
            QSqlDatabase db = m_connection.OpenSibling(newSession);
            QSqlQuery query(db);
            execOrThrow(query, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
            // The snapshot is the one of the transaction's first statement.
            atTheMoment(db);
            break;
        }
        case TSqlDialect::SqlServer:
            // SQL Server pins nothing: the callback runs on the shared connection, and the view
            // only records that it was taken.
            atTheMoment(m_connection.Database());
            break;
        }
    } catch (...) {
        // Only the session opened by this call is removed; the view's previous session and its
        // state stay as they were.
        removeSession(newSession);
        throw;
    }
    // Reached only after success: the old session is dropped, and the cached snapshot id, which
    // belonged to it, is cleared.
    closeSession();
    m_sessionName = newSession;
    m_rowNumbers = newRowNumbers;
    m_highestRow = newHighestRow;
    m_dataVersion = newDataVersion;
    m_snapshot.clear();
    m_taken = true;
}

bool TTableView::Changed() const
{
    // Only a SQLite view with row numbers can report a change; it throws when the data version
    // cannot be read.
    return m_taken && m_rowNumbers && dataVersion(m_connection.Database()) != m_dataVersion;
}

bool TTableView::Renew(const std::function<void(QSqlDatabase)>& atTheMoment)
{
    // Renew applies only to SQLite views with row numbers; the rowid boundary taken earlier stays
    // as it is.
    if (!m_taken || !m_rowNumbers)
        return false;
    QSqlDatabase db = m_connection.Database();
    // Taken before the caller counts: a commit made while it counts is seen at the next look.
    const qint64 version = dataVersion(db);
    if (version == m_dataVersion)
        return false;
    atTheMoment(db);
    // Stored only after the callback returns, so a callback that throws leaves the old version and
    // the next Renew tries again.
    m_dataVersion = version;
    return true;
}

void TTableView::Release()
{
    // Ends any PostgreSQL transaction and resets every field to its untaken value, so Condition()
    // and Values() are empty afterwards.
    closeSession();
    m_taken = false;
    m_rowNumbers = false;
    m_highestRow = 0;
    m_dataVersion = -1;
    m_snapshot.clear();
}

void TTableView::closeSession()
{
    removeSession(m_sessionName);
    m_sessionName.clear();
}

QString TTableView::SnapshotId() const
{
    // Only a PostgreSQL view that was taken has a session of its own; for every other view the id
    // is empty.
    if (!m_taken || m_sessionName.isEmpty())
        return {};
    // Exported once per session and cached; the id stays valid while the view's transaction is
    // open, so readers can import it with SET TRANSACTION SNAPSHOT.
    if (m_snapshot.isEmpty()) {
        QSqlQuery query(Database());
        execOrThrow(query, QStringLiteral("SELECT pg_export_snapshot()"));
        if (!query.next())
            throw EDatabaseError(QStringLiteral("The database gave no snapshot."));
        m_snapshot = query.value(0).toString();
    }
    return m_snapshot;
}

// --- the reader ----------------------------------------------------------------------------------------------------

class TRowReader::TEngine
{
public:
    virtual ~TEngine() = default;
    // Fills cells with the next row and returns false after the last one. The cells point into
    // engine memory that is valid only until the next call to next or rewind.
    virtual bool next(QVector<TRowCell>& cells) = 0;
    virtual void rewind() = 0;
};

namespace {

// SQLite through its own library, on a session whose read transaction keeps one moment for every pass.
class TSqliteEngine : public TRowReader::TEngine
{
public:
    TSqliteEngine(const TADOConnection& connection, const QString& statement, const QVariantList& values)
        : m_name(sessionName(connection, "rows"))
    {
        // The sibling session's own handle is used, so the transaction begun here does not touch
        // the shared connection.
        QSqlDatabase db = connection.OpenSibling(m_name);
        try {
            m_db = nativeHandle<sqlite3>(db, {"sqlite3*"});
            // Once this transaction has read, rewind steps again within it, so every pass sees the
            // same moment.
            check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr));
            const QByteArray text = statement.toUtf8();
            check(sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_statement, nullptr));
            // SQLite parameters are numbered from 1.
            for (int i = 0; i < values.size(); ++i)
                bind(i + 1, values[i]);
        } catch (...) {
            // Finalises and removes whatever was set up before the failure.
            finish();
            throw;
        }
    }
    ~TSqliteEngine() override { finish(); }

    bool next(QVector<TRowCell>& cells) override
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_DONE)
            return false;
        // An error code throws; SQLITE_ROW falls through.
        if (result != SQLITE_ROW)
            check(result);
        const int count = sqlite3_column_count(m_statement);
        cells.resize(count);
        for (int i = 0; i < count; ++i) {
            if (sqlite3_column_type(m_statement, i) == SQLITE_NULL) {
                cells[i] = {};
                continue;
            }
            // The text is fetched before its byte count, so the count is that of the text form,
            // including for numbers SQLite converts; a NULL pointer becomes an empty string of
            // that size.
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, i));
            const int size = sqlite3_column_bytes(m_statement, i);
            cells[i] = {data ? data : "", size};
        }
        return true;
    }

    // Resetting the statement keeps the read transaction, so the next pass starts at the same
    // moment.
    void rewind() override { check(sqlite3_reset(m_statement)); }

private:
    void check(int result) const
    {
        if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    void bind(int index, const QVariant& value)
    {
        int result = SQLITE_OK;
        // Integer types are bound as 64-bit integers. Everything else is bound as NULL or as
        // AppendCellText's text, copied by SQLite (SQLITE_TRANSIENT) because the local buffer dies
        // on return.
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            result = sqlite3_bind_int64(m_statement, index, value.toLongLong());
            break;
        default:
            if (value.isNull()) {
                result = sqlite3_bind_null(m_statement, index);
            } else {
                QByteArray text;
                AppendCellText(text, value);
                result = sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        check(result);
    }

    void finish()
    {
        // Each handle is nulled after it is released, so a second call does nothing more than
        // removeSession; the rollback ends the read transaction before the session goes.
        if (m_statement)
            sqlite3_finalize(m_statement);
        m_statement = nullptr;
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_db = nullptr;
        removeSession(m_name);
    }

    QString m_name;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// Rows held as text cells between two steps of a SQLite reader: the cells stay valid until the buffer is refilled.
class TCellBuffer
{
public:
    void clear()
    {
        // Makes the buffer empty again; cells handed out before this call point at text that is no
        // longer valid.
        m_text.resize(0);
        m_cells.clear();
        m_rows = 0;
        m_next = 0;
    }
    // Appends the first count columns of the statement's current row.
    void append(sqlite3_stmt* statement, int count)
    {
        // The width is set on each append, so every row in the buffer must have the same column
        // count.
        m_width = count;
        for (int i = 0; i < count; ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                // An offset of -1 marks a NULL cell.
                m_cells.push_back({-1, 0});
                continue;
            }
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            const int size = sqlite3_column_bytes(statement, i);
            // Offsets are stored rather than pointers, because m_text may move as it grows; take
            // forms the pointers.
            m_cells.push_back({m_text.size(), size});
            m_text.append(data ? data : "", size);
        }
        ++m_rows;
    }
    bool take(QVector<TRowCell>& cells)
    {
        if (m_next >= m_rows)
            return false;
        cells.resize(m_width);
        for (int i = 0; i < m_width; ++i) {
            // Cells are stored row by row, so row r, column i is at r times width plus i.
            const auto& [at, size] = m_cells[size_t(m_next) * size_t(m_width) + size_t(i)];
            cells[i] = at < 0 ? TRowCell{} : TRowCell{m_text.constData() + at, size};
        }
        ++m_next;
        return true;
    }
    qsizetype rows() const { return m_rows; }

private:
    QByteArray m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_cells;
    int m_width = 0;
    qsizetype m_rows = 0;
    qsizetype m_next = 0;
};

// What SQLite reads in one step before it lets the database go: a writer waits at most about this long.
constexpr int StepRows = 5000;
// The time limit is checked every 64 rows, so a step stops at whichever of the two limits comes
// first.
constexpr qint64 StepMilliseconds = 20;

// The common ground of the two stepped SQLite readers: a session of their own and statements bound with values.
class TSqliteSteps : public TRowReader::TEngine
{
public:
    // No transaction is begun: each statement's read transaction ends when the statement is
    // finished, so writers can go on between steps.
    TSqliteSteps(const TADOConnection& connection, const TRowQuery& query)
        : m_name(sessionName(connection, "rows")), m_query(query)
    {
        QSqlDatabase db = connection.OpenSibling(m_name);
        try {
            m_db = nativeHandle<sqlite3>(db, {"sqlite3*"});
        } catch (...) {
            removeSession(m_name);
            throw;
        }
    }
    ~TSqliteSteps() override
    {
        // The handle belongs to the session, so it is forgotten before the session closes. A
        // derived class's statements are members of that class, so they are finalised before this
        // body runs.
        m_db = nullptr;
        removeSession(m_name);
    }

protected:
    void check(int result) const
    {
        if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    // A statement that finalises itself.
    struct TStatement
    {
        // Bound counts the parameters bound so far; each bind takes the next index.
        sqlite3_stmt* Handle = nullptr;
        int Bound = 0;
        // Finalising a null handle does nothing, so a statement that was never prepared is fine
        // here.
        ~TStatement() { sqlite3_finalize(Handle); }
    };

    void prepare(TStatement& statement, const QString& text) const
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement.Handle, nullptr));
    }

    void bind(TStatement& statement, const QVariant& value) const
    {
        const int index = ++statement.Bound;
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            check(sqlite3_bind_int64(statement.Handle, index, value.toLongLong()));
            return;
        default:
            if (value.isNull()) {
                check(sqlite3_bind_null(statement.Handle, index));
            } else {
                QByteArray text;
                AppendCellText(text, value);
                check(sqlite3_bind_text(statement.Handle, index, text.constData(), int(text.size()), SQLITE_TRANSIENT));
            }
        }
    }

    // The caller's condition is put in parentheses, so an OR in it cannot bind with the added
    // terms: "a = 1 OR b = 2" plus "rowid > ?" becomes " WHERE (a = 1 OR b = 2) AND rowid > ?". It
    // returns an empty string when there are no terms.
    QString where(const QStringList& more) const
    {
        QStringList terms;
        if (!m_query.Condition.isEmpty())
            terms << QStringLiteral("(") + m_query.Condition + QStringLiteral(")");
        terms << more;
        return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }

    QString m_name;
    TRowQuery m_query;
    sqlite3* m_db = nullptr;
};

// Reads on from the last row read, in the order of an index (or of the row numbers): each step a statement of its
// own that ends before the next.
class TSqliteSeekEngine : public TSqliteSteps
{
public:
    using TSqliteSteps::TSqliteSteps;

    // Whether SQLite reads the query's order from an index (or the row numbers), without sorting the table.
    bool followsAnIndex()
    {
        // The plan's fourth column is its detail text. A "TEMP B-TREE" step means SQLite sorts,
        // and a seek on each step would then sort the table again. Only the current phase's
        // statement without a position is checked.
        TStatement plan;
        prepare(plan, QStringLiteral("EXPLAIN QUERY PLAN ") + statement(false));
        int result;
        while ((result = sqlite3_step(plan.Handle)) == SQLITE_ROW) {
            const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.Handle, 3));
            if (detail && QByteArrayView(detail).contains("TEMP B-TREE"))
                return false;
        }
        check(result);
        return true;
    }

    bool next(QVector<TRowCell>& cells) override
    {
        // Serves buffered rows first, and refills the buffer only after the last one has been
        // taken.
        if (m_buffer.take(cells))
            return true;
        if (m_done)
            return false;
        step();
        return m_buffer.take(cells);
    }

    void rewind() override
    {
        // Starts again at phase 0, with no saved position.
        m_buffer.clear();
        m_done = false;
        m_phase = 0;
        m_started = false;
        m_lastSort.reset();
    }

private:
    // Phase 0 and 1: the rows whose sort value is not NULL and those whose is, in the order's turn (NULLs come
    // first ascending, last descending); without a sort column, one phase by row number.
    bool nullPhase() const { return (m_phase == 0) == !m_query.Descending; }

    QString statement(bool withPosition) const
    {
        // The seek continues correctly only when m_query.Order sorts by SortColumn, then rowid, in
        // the Descending direction.
        const QString& s = m_query.SortColumn;
        const QString less = m_query.Descending ? QStringLiteral("<") : QStringLiteral(">");
        QStringList terms;
        if (s.isEmpty()) {
            if (withPosition)
                terms << QStringLiteral("rowid %1 ?").arg(less);
        } else if (nullPhase()) {
            terms << s + QStringLiteral(" IS NULL");
            if (withPosition)
                terms << QStringLiteral("rowid %1 ?").arg(less);
        } else {
            terms << s + QStringLiteral(" IS NOT NULL");
            if (withPosition)
                terms << QStringLiteral("(%1, rowid) %2 (?, ?)").arg(s, less);
        }
        // The rowid is selected right after the columns, and the sort column after it, at indexes
        // width and width + 1, where step reads the position from.
        return QStringLiteral("SELECT ") + m_query.Columns.join(QStringLiteral(", ")) +
               QStringLiteral(", rowid") + (s.isEmpty() ? QString() : QStringLiteral(", ") + s) +
               QStringLiteral(" FROM ") + m_query.Table + where(terms) + QStringLiteral(" ORDER BY ") +
               m_query.Order.join(QStringLiteral(", "));
    }

    void step()
    {
        m_buffer.clear();
        // With no sort column there is one phase, by rowid alone.
        const int phases = m_query.SortColumn.isEmpty() ? 1 : 2;
        // Loops because a phase can yield nothing, for instance when no sort value is NULL; the
        // next phase then starts at once.
        while (m_buffer.rows() == 0 && !m_done) {
            TStatement statement;
            // Until a row of the phase has been read, the statement has no position terms and
            // starts at the phase's beginning.
            prepare(statement, this->statement(m_started));
            for (const QVariant& value : m_query.Values)
                bind(statement, value);
            if (m_started) {
                // In the NULL phase the sort value is always NULL, so only the rowid is bound.
                if (!m_query.SortColumn.isEmpty() && !nullPhase())
                    check(sqlite3_bind_value(statement.Handle, ++statement.Bound, m_lastSort.get()));
                check(sqlite3_bind_int64(statement.Handle, ++statement.Bound, m_lastRow));
            }
            const int width = int(m_query.Columns.size());
            // The time the step holds the database, from its first row: waiting for a writer to finish is not
            // holding it.
            QElapsedTimer clock;
            int result = SQLITE_ROW;
            // Stops at StepRows buffered rows, at the end of the phase, or at an error.
            while (m_buffer.rows() < StepRows && (result = sqlite3_step(statement.Handle)) == SQLITE_ROW) {
                if (!clock.isValid())
                    clock.start();
                m_buffer.append(statement.Handle, width);
                m_lastRow = sqlite3_column_int64(statement.Handle, width);
                if (!m_query.SortColumn.isEmpty() && !nullPhase())
                    m_lastSort.reset(sqlite3_value_dup(sqlite3_column_value(statement.Handle, width + 1)));
                m_started = true;
                if ((m_buffer.rows() & 63) == 0 && clock.hasExpired(StepMilliseconds))
                    break;
            }
            // When the loop stopped on the row limit or the time limit, result is still
            // SQLITE_ROW; the phase continues from the saved position at the next step.
            if (result != SQLITE_ROW)
                check(result);
            if (result == SQLITE_DONE) {
                // This phase is read: the next starts from its beginning.
                if (++m_phase >= phases)
                    m_done = true;
                m_started = false;
            }
            // The statement ends here, and with it the read transaction: writers may go on.
        }
    }

    // The deleter through which m_lastSort frees its duplicated value.
    struct TValueFree
    {
        void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
    };

    TCellBuffer m_buffer;
    bool m_done = false;
    int m_phase = 0;
    bool m_started = false;
    qint64 m_lastRow = 0;
    std::unique_ptr<sqlite3_value, TValueFree> m_lastSort;
};

// Copies the rows, in steps of row numbers, into a private database and reads them from there in the query's order.
class TSqliteCopyEngine : public TSqliteSteps
{
public:
    TSqliteCopyEngine(const TADOConnection& connection, const TRowQuery& query) : TSqliteSteps(connection, query)
    {
        // An empty file name gives a temporary database private to this connection, so the copy
        // never touches the main database file.
        check(sqlite3_exec(m_db, "ATTACH DATABASE '' AS sevanto_copy", nullptr, nullptr, nullptr));
        // Columns without a type keep every value as it is stored.
        const QString create = QStringLiteral("CREATE TABLE sevanto_copy.rows (sevanto_row INTEGER PRIMARY KEY, %1)")
                                   .arg(m_query.Columns.join(QStringLiteral(", ")));
        check(sqlite3_exec(m_db, create.toUtf8().constData(), nullptr, nullptr, nullptr));
        copy();
        QStringList order;
        for (const QString& term : m_query.Order)
            order << (term.startsWith(QLatin1String("rowid")) ? QStringLiteral("sevanto_row") + term.mid(5) : term);
        prepare(m_read, QStringLiteral("SELECT %1 FROM sevanto_copy.rows ORDER BY %2")
                            .arg(m_query.Columns.join(QStringLiteral(", ")), order.join(QStringLiteral(", "))));
    }
    ~TSqliteCopyEngine() override
    {
        // m_read is finalised before the DETACH, so no statement on the copy remains; it is nulled
        // so its own destructor does not finalise it again.
        sqlite3_finalize(m_read.Handle);
        m_read.Handle = nullptr;
        if (m_db)
            sqlite3_exec(m_db, "DETACH DATABASE sevanto_copy", nullptr, nullptr, nullptr);
    }

    bool next(QVector<TRowCell>& cells) override
    {
        // Reads only from the private copy, so a pass holds no lock on the main database.
        const int result = sqlite3_step(m_read.Handle);
        if (result == SQLITE_DONE)
            return false;
        if (result != SQLITE_ROW)
            check(result);
        const int count = sqlite3_column_count(m_read.Handle);
        cells.resize(count);
        for (int i = 0; i < count; ++i) {
            if (sqlite3_column_type(m_read.Handle, i) == SQLITE_NULL) {
                cells[i] = {};
                continue;
            }
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_read.Handle, i));
            cells[i] = {data ? data : "", sqlite3_column_bytes(m_read.Handle, i)};
        }
        return true;
    }

    void rewind() override { check(sqlite3_reset(m_read.Handle)); }

private:
    void copy()
    {
        // Each step takes the next StepRows row numbers of the table, whatever the condition keeps of them, so a
        // step is short however few rows a search keeps.
        const QString columns = m_query.Columns.join(QStringLiteral(", "));
        TStatement bound, insert, last;
        // Finds the rowid that lies StepRows rows past from, which becomes the upper end of the
        // next range.
        prepare(bound, QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET %2")
                           .arg(m_query.Table)
                           .arg(StepRows - 1));
        prepare(insert, QStringLiteral("INSERT INTO sevanto_copy.rows SELECT rowid, %1 FROM %2%3")
                            .arg(columns, m_query.Table,
                                 where({QStringLiteral("rowid > ?"), QStringLiteral("rowid <= ?")})));
        // Starts below every rowid. With rowids 1 to 12000: the first range is up to 5000, then
        // 5001 to 10000; after that no row lies 5000 further on, so the last range is open-ended
        // and copies 10001 to 12000.
        qint64 from = std::numeric_limits<qint64>::min();
        while (true) {
            check(sqlite3_reset(bound.Handle));
            check(sqlite3_bind_int64(bound.Handle, 1, from));
            const int found = sqlite3_step(bound.Handle);
            if (found != SQLITE_ROW)
                check(found);
            // With no such row, the range reaches to the largest rowid possible, and the loop ends
            // after this insert.
            const qint64 to = found == SQLITE_ROW ? sqlite3_column_int64(bound.Handle, 0)
                                                  : std::numeric_limits<qint64>::max();
            // The bound query is reset before the insert, so its read ends first.
            check(sqlite3_reset(bound.Handle));
            check(sqlite3_reset(insert.Handle));
            check(sqlite3_clear_bindings(insert.Handle));
            // Every step re-binds the query's values from index 1, then the range's two ends.
            insert.Bound = 0;
            for (const QVariant& value : m_query.Values)
                bind(insert, value);
            check(sqlite3_bind_int64(insert.Handle, ++insert.Bound, from));
            check(sqlite3_bind_int64(insert.Handle, ++insert.Bound, to));
            const int result = sqlite3_step(insert.Handle);
            if (result != SQLITE_DONE)
                check(result == SQLITE_ROW ? SQLITE_ERROR : result);
            check(sqlite3_reset(insert.Handle));
            if (found != SQLITE_ROW)
                break;
            from = to;
        }
    }

    TStatement m_read;
};

// "?" placeholders as PostgreSQL's $1, $2, ...; quoted names and texts are left as they are.
QByteArray numberedPlaceholders(const QString& statement)
{
    // Quoted text is copied as it is: "a = ? AND b = '?'" becomes "a = $1 AND b = '?'". A doubled
    // quote inside a literal closes and reopens it, so it stays intact.
    QString out;
    int number = 0;
    QChar quote;
    for (const QChar c : statement) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++number);
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// PostgreSQL through libpq: a cursor in a read-only REPEATABLE READ transaction, fetched a batch at a time.
class TPostgresEngine : public TRowReader::TEngine
{
public:
    // Must equal the count written in the FETCH statement, because a batch shorter than this marks
    // the end.
    static constexpr int BatchRows = 4000;

    TPostgresEngine(const TADOConnection& connection, const QString& statement, const QVariantList& values,
                    const TTableView* view)
        : m_name(sessionName(connection, "rows")), m_statement(numberedPlaceholders(statement))
    {
        QSqlDatabase db = connection.OpenSibling(m_name);
        try {
            m_pg = nativeHandle<pg_conn>(db, {"PGconn*", "pg_conn*"});
            m_driver = GuardedDriverOf(db);
            command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            // When the view has a snapshot, this transaction imports it, so the reader sees
            // exactly the rows the view's transaction sees.
            const QString snapshot = view ? view->SnapshotId() : QString();
            if (!snapshot.isEmpty()) {
                const QByteArray id = snapshot.toUtf8();
                // The id goes in as an escaped literal, because SET TRANSACTION SNAPSHOT takes no
                // bound parameter.
                char* literal = PQescapeLiteral(m_pg, id.constData(), size_t(id.size()));
                if (!literal)
                    throw EDatabaseError(QString::fromUtf8(PQerrorMessage(m_pg)).trimmed());
                const QByteArray set = QByteArray("SET TRANSACTION SNAPSHOT ") + literal;
                PQfreemem(literal);
                command(set.constData());
            }
            for (const QVariant& value : values) {
                // The value texts are kept for the whole reader, because rewind declares the
                // cursor again with them; a false return marks the parameter NULL.
                m_nulls.push_back(!AppendCellText(m_valueTexts.emplace_back(), value));
            }
            declare();
        } catch (...) {
            finish();
            throw;
        }
    }
    ~TPostgresEngine() override { finish(); }

    bool next(QVector<TRowCell>& cells) override
    {
        // Moves on within the current batch; the cells point into m_result, which stays alive
        // until the next fetch.
        if (m_result && m_row + 1 < PQntuples(m_result)) {
            ++m_row;
        } else {
            if (m_exhausted)
                return false;
            clearResult();
            m_result = wait([this] { return PQexec(m_pg, "FETCH FORWARD 4000 FROM sevanto_rows"); });
            if (PQresultStatus(m_result) != PGRES_TUPLES_OK)
                fail();
            // With 9000 rows the batches are 4000, 4000 and 1000, and the third marks the end.
            // With exactly 8000 rows, a third fetch returns nothing and next returns false.
            if (PQntuples(m_result) < BatchRows)
                m_exhausted = true;
            if (PQntuples(m_result) == 0)
                return false;
            m_row = 0;
        }
        const int count = PQnfields(m_result);
        cells.resize(count);
        for (int i = 0; i < count; ++i) {
            if (PQgetisnull(m_result, m_row, i))
                cells[i] = {};
            else
                cells[i] = {PQgetvalue(m_result, m_row, i), PQgetlength(m_result, m_row, i)};
        }
        return true;
    }

    void rewind() override
    {
        clearResult();
        // The cursor is closed and declared again inside the same REPEATABLE READ transaction, so
        // the new pass sees the same snapshot.
        command("CLOSE sevanto_rows");
        declare();
    }

private:
    void declare()
    {
        // Parameters are sent as text, with NULL pointers for NULL values and types inferred by
        // the server; libpq ignores the lengths for text parameters.
        std::vector<const char*> parameters;
        std::vector<int> lengths;
        for (size_t i = 0; i < m_valueTexts.size(); ++i) {
            parameters.push_back(m_nulls[i] ? nullptr : m_valueTexts[i].constData());
            lengths.push_back(int(m_valueTexts[i].size()));
        }
        const QByteArray declare = "DECLARE sevanto_rows NO SCROLL CURSOR FOR " + m_statement;
        PGresult* result = wait([&] {
            return PQexecParams(m_pg, declare.constData(), int(parameters.size()), nullptr, parameters.data(),
                                lengths.data(), nullptr, 0);
        });
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        if (!ok)
            throw EDatabaseError(message);
        m_exhausted = false;
        m_row = -1;
    }

    // A call that waits on the server, under the connection's guard: a server or network gone silent ends it at the
    // command timeout, and a session that was lost is told as lost rather than by libpq's own words.
    template <class Call> PGresult* wait(Call call)
    {
        if (m_driver && m_driver->connectionLost())
            throw EDatabaseError(TGuardedDriver::LostText());
        bool timedOut = false;
        // Without a guarded driver, the call runs unguarded and waits as long as libpq does.
        PGresult* result = m_driver ? m_driver->guarded(call, &timedOut) : call();
        if (timedOut) {
            PQclear(result);
            throw EDatabaseError(TGuardedDriver::TimeoutText(m_driver->commandTimeout()));
        }
        // A broken connection is marked lost on the driver, so SessionLost and later calls report
        // it as lost.
        if (PQstatus(m_pg) == CONNECTION_BAD) {
            const QString detail = QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
            PQclear(result);
            if (m_driver)
                m_driver->markLost();
            throw EDatabaseError(TGuardedDriver::LostText() +
                                 (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'));
        }
        return result;
    }

    void command(const char* text)
    {
        PGresult* result = wait([&] { return PQexec(m_pg, text); });
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        if (!ok)
            throw EDatabaseError(message);
    }

    [[noreturn]] void fail()
    {
        // The error message is read before the result is cleared, since the message lives in the
        // result.
        const QString message = QString::fromUtf8(PQresultErrorMessage(m_result)).trimmed();
        clearResult();
        throw EDatabaseError(message.isEmpty() ? QStringLiteral("The rows could not be read.") : message);
    }

    void clearResult()
    {
        if (m_result)
            PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
    }

    void finish()
    {
        clearResult();
        // ROLLBACK is sent only on a connection still usable, and under the guard when there is
        // one, so cleanup never waits on a dead server.
        if (m_pg && !(m_driver && m_driver->connectionLost()) && PQstatus(m_pg) != CONNECTION_BAD) {
            if (m_driver)
                PQclear(m_driver->guarded([this] { return PQexec(m_pg, "ROLLBACK"); }));
            else
                PQclear(PQexec(m_pg, "ROLLBACK"));
        }
        m_pg = nullptr;
        m_driver = nullptr;
        removeSession(m_name);
    }

    QString m_name;
    QByteArray m_statement;
    pg_conn* m_pg = nullptr;
    TGuardedDriver* m_driver = nullptr;
    std::vector<QByteArray> m_valueTexts;
    std::vector<bool> m_nulls;
    PGresult* m_result = nullptr;
    int m_row = -1;
    bool m_exhausted = false;
};

// Any other engine through Qt: the values' text forms, kept until the next row.
class TQtEngine : public TRowReader::TEngine
{
public:
    TQtEngine(const TADOConnection& connection, const QString& statement, const QVariantList& values)
        : m_name(sessionName(connection, "rows")), m_statement(statement), m_values(values)
    {
        // SQL Server's reads run through Qt on a sibling session; no transaction is begun, so each
        // execution sees the table as it is at that time.
        m_query = std::make_unique<QSqlQuery>(connection.OpenSibling(m_name));
        try {
            execute();
        } catch (...) {
            finish();
            throw;
        }
    }
    ~TQtEngine() override { finish(); }

    bool next(QVector<TRowCell>& cells) override
    {
        if (!m_query->next()) {
            if (m_query->lastError().isValid())
                throw EDatabaseError(errorText(m_query->lastError()));
            return false;
        }
        const int count = m_query->record().count();
        m_text.clear();
        // First every cell's text is appended to one buffer and its end recorded; pointers are
        // formed only after the buffer has stopped growing. For "ab", NULL, "c": the text is
        // "abc", the ends are 2, -1 and 3, and the cells are (0, 2), NULL and (2, 1).
        std::vector<qsizetype> ends(size_t(count), -1);
        for (int i = 0; i < count; ++i)
            if (AppendCellText(m_text, m_query->value(i)))
                ends[size_t(i)] = m_text.size();
            else
                ends[size_t(i)] = -1;
        cells.resize(count);
        qsizetype start = 0;
        for (int i = 0; i < count; ++i) {
            if (ends[size_t(i)] < 0) {
                cells[i] = {};
                continue;
            }
            cells[i] = {m_text.constData() + start, ends[size_t(i)] - start};
            start = ends[size_t(i)];
        }
        return true;
    }

    // Prepares, binds and runs the statement again from the start.
    void rewind() override { execute(); }

private:
    void execute()
    {
        m_query->setForwardOnly(true);
        if (!m_query->prepare(m_statement))
            throw EDatabaseError(errorText(m_query->lastError()));
        for (const QVariant& value : m_values)
            m_query->addBindValue(value);
        if (!m_query->exec())
            throw EDatabaseError(errorText(m_query->lastError()));
    }

    void finish()
    {
        if (m_query) {
            m_query->finish();
            m_query.reset();
        }
        removeSession(m_name);
    }

    QString m_name;
    QString m_statement;
    QVariantList m_values;
    std::unique_ptr<QSqlQuery> m_query;
    QByteArray m_text;
};

} // namespace

TRowReader::TRowReader(const TADOConnection& connection, const QString& statement, const QVariantList& values,
                       const TTableView* view)
{
    switch (connection.Dialect()) {
    case TSqlDialect::SQLite:
        m_engine = std::make_unique<TSqliteEngine>(connection, statement, values);
        break;
    case TSqlDialect::PostgreSQL:
        m_engine = std::make_unique<TPostgresEngine>(connection, statement, values,
                                                     view && view->Taken() ? view : nullptr);
        break;
    case TSqlDialect::SqlServer:
        m_engine = std::make_unique<TQtEngine>(connection, statement, values);
        break;
    }
}

TRowReader::TRowReader(const TADOConnection& connection, const TRowQuery& query, const TTableView* view)
{
    // Only SQLite with row numbers uses a stepped engine; everything else reads the query's plain
    // statement through the first constructor.
    if (connection.Dialect() != TSqlDialect::SQLite || !query.RowNumbers) {
        TRowReader other(connection, query.Statement(), query.Values, view);
        m_engine = std::move(other.m_engine);
        return;
    }
    // A seek engine that would have to sort is dropped, and the copy engine is used instead.
    if (query.Seekable && !query.Filtered) {
        auto seek = std::make_unique<TSqliteSeekEngine>(connection, query);
        if (seek->followsAnIndex()) {
            m_engine = std::move(seek);
            return;
        }
    }
    m_engine = std::make_unique<TSqliteCopyEngine>(connection, query);
}

QString TRowQuery::Statement() const
{
    // Condition and Order are added only when they are set; Values must match the "?" placeholders
    // of Condition, in order.
    QString text = QStringLiteral("SELECT ") + Columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Table;
    if (!Condition.isEmpty())
        text += QStringLiteral(" WHERE ") + Condition;
    if (!Order.isEmpty())
        text += QStringLiteral(" ORDER BY ") + Order.join(QStringLiteral(", "));
    return text;
}

TRowReader::~TRowReader() = default;

bool TRowReader::Next(QVector<TRowCell>& cells)
{
    // After Close, the reader has no engine and every call throws.
    if (!m_engine)
        throw EDatabaseError(QStringLiteral("The table was closed while its rows were being read."));
    return m_engine->next(cells);
}

void TRowReader::Rewind()
{
    if (!m_engine)
        throw EDatabaseError(QStringLiteral("The table was closed while its rows were being read."));
    m_engine->rewind();
}

void TRowReader::Close()
{
    // Destroying the engine finalises its statements, ends its transaction and removes its
    // session.
    m_engine.reset();
}
