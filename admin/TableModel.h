#pragma once
// The grid's model over one database table (the console's ADOTable1): rows are fetched page by page as the view asks
// for them, so a large table opens without reading all of its rows; the record count comes from SELECT COUNT(*).
// From the opening (or a search, or a change posted here) until the next, the grid shows one view of the table
// (TTableView): rows another program inserts meanwhile neither show nor shift the pages, and the count holds.
// One sort column, an optional search filter (a condition with bound values), and edits, inserts and deletions
// written back by primary key when posted.
#include "Database.h"
#include "DatabaseRows.h"
#include "TableExport.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QSet>
#include <QVector>
#include <memory>

namespace Admin {

// One column of a database table as the grid and the export see it.
struct TTableColumn
{
    TExportColumn Export; // name, kind, length, nullability
    bool PrimaryKey = false;
    bool AutoValue = false; // filled by the engine on insert (identity / serial / integer primary key)
};

// The columns of a table in field order, with their real types and the primary key. Throws EDatabaseError when the
// table does not exist or cannot be read.
QVector<TTableColumn> DescribeTableColumns(TADOConnection& connection, const QString& tableName);

class TTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };
    static constexpr int PageSize = 200;
    static constexpr int MaxCachedPages = 40;

    explicit TTableModel(TADOConnection& connection, QObject* parent = nullptr);
    ~TTableModel() override;

    // Opens the table: its columns, its record count under the stored filter and nothing more. Throws
    // EDatabaseError with the engine's message when the table cannot be read.
    void Open(const QString& tableName, bool readOnly);
    // Releases every query (before the connection closes); the stored filter stays.
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    // Browse already while a cancelled insert's row is being removed.
    State DataSetState() const { return m_cancellingInsert ? State::Browse : m_state; }
    QString TableName() const { return m_tableName; }
    bool ReadOnly() const { return m_readOnly; }
    // Changes are possible: opened writable. A row is found by its primary key, or where the table has none by
    // all of its values; a change that would touch no row or several rows is refused and undone.
    bool CanModify() const { return !m_readOnly; }

    // "Date DESC": sorts by that column. Throws EDatabaseError when the table has no such column.
    void ApplySort(const QString& sortText);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // The search filter: kept across Close/Open; applied only while Filtered().
    void SetFilter(const TSearchFilter& filter);
    const TSearchFilter& Filter() const { return m_filter; }
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    // Forgets the stored filter (another table is chosen).
    void ClearFilter();

    // The records under the filter in force (the pending insert not counted).
    qint64 RecordCount() const { return m_count; }
    QVector<TExportColumn> ExportColumns() const;
    const QVector<TTableColumn>& Columns() const { return m_columns; }

    // Streams the rows in the grid's order under the filter in force straight from the database. The source fails
    // (EDatabaseError) when the table is closed while it is being read. A view whose session the server ended is
    // taken again first (viewRetaken), as after a failed page read.
    std::unique_ptr<IExportRowSource> CreateRowSource();

    // Editing. Each throws EDatabaseError with the engine's message when the database refuses the change.
    void Edit(int row);
    void Insert(int row);
    // Writes the pending edit or insert; returns the row that holds the posted record afterwards.
    int Post();
    void Cancel();
    void Delete(int row);
    // Reads the count and the rows again.
    void Refresh();
    // SQLite, while browsing: when another program changed the table since the view's moment, counts the view's
    // rows again (rows inserted since still stay out) and reads the pages again (viewRetaken). Throws
    // EDatabaseError.
    void RenewIfChanged();
    // While held (an export runs), the view is not renewed on its own.
    void HoldRenewals(bool held) { m_renewalsHeld = held; }
    int EditRow() const { return m_editRow; }
    // The rows held in memory now (the pages read so far and still cached).
    int FetchedRowCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The data set's state changed (browse, edit, insert, closed): the navigator follows it.
    void stateChanged();
    // After a post or a deletion; the page updates its counters.
    void recordsChanged();
    // A failed read lost the view, and the rows and their count were taken again as the table is now.
    void viewRetaken();
    // A page of rows could not be read; its error has been reported.
    void readFailed();

private:
    using Row = QVector<QVariant>;
    // withView: the reads of the view add its condition (the count at its moment does not).
    QString selectText(const QString& columnsText, bool withView) const;
    QString whereText(bool withView) const;
    QString orderText() const;
    QStringList orderTerms() const;
    QVariantList boundValues(bool withView) const;
    // Fixes the rows the grid shows from now on, and counts them.
    void takeView();
    std::unique_ptr<IExportRowSource> makeRowSource() const;
    // The rows are read again (another order), the view stays.
    void resetRows();
    const Row* fetchRow(int sourceRow) const;
    QVariant fromDatabase(int column, const QVariant& value) const;
    QVariant toDatabase(int column, const QVariant& value) const;
    int sourceRow(int viewRow) const;
    void reload();
    // After a failed read that lost the view: the view is taken again whole (a pending edit waits for its post or
    // cancel), so the pages never mix two moments.
    void retakeAfterFailure();
    // A page read that failed (told once after the painting, the view taken again), came back short (the view
    // taken again) or met a change by another program (the view renewed).
    enum class PageTrouble
    {
        Failed,
        Short,
        Changed
    };
    void pageFailed(int page, PageTrouble trouble, const QString& message) const;
    // SQLite: the rows counted again as they are now within the view's boundary, after another program changed
    // the table; the pages are read again.
    void renewView();
    qint64 countRows(QSqlDatabase db, bool withView) const;
    // SQLite: the view's rows under the filter, counted a slice of row numbers at a time.
    qint64 countInSteps(QSqlDatabase db) const;
    static constexpr int CountSlice = 20000;
    // A pending edit or insert is posted before the rows are read again.
    void checkBrowseMode();
    void setState(State state);
    QString rowCriteria(const Row& original, QVariantList& values) const;
    void execOneRow(const QString& statement, const QVariantList& values);

    TADOConnection& m_connection;
    QString m_tableName;
    bool m_readOnly = true;
    QVector<TTableColumn> m_columns;
    int m_keyColumn = -1;
    bool m_rowNumbers = false; // SQLite table with row numbers (rowid)
    bool m_rowidOrder = false; // ... and without a key: they break ties of the sort
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    TSearchFilter m_filter;
    bool m_filtered = false;
    qint64 m_count = 0;
    State m_state = State::Inactive;
    bool m_cancellingInsert = false;
    // The view's generation: a row source made before the last Close fails instead of reading a closed table.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);

    // Pending edit or insert.
    int m_editRow = -1;
    Row m_editBuffer;   // the values as shown and edited
    Row m_editOriginal; // the row as read from the database

    // The rows the grid shows, from Connect or a search until the next; the readers of the row sources handed out,
    // so that Close can end them before the connection goes.
    std::unique_ptr<TTableView> m_view;
    bool m_viewLost = false;               // to be taken again once the pending edit is done
    bool m_retakenAfterFailure = false; // since the last command: a second failure takes it no more
    QString m_lastFailure;
    mutable std::vector<std::weak_ptr<TRowReader>> m_readers;
    // The pages read so far, the least recently used evicted beyond MaxCachedPages.
    mutable QCache<int, QVector<Row>> m_pages{MaxCachedPages};
    // Pages whose read failed since the rows were last reset: they are not read again while the grid paints, so
    // that their error is told once; nothing of them is kept.
    mutable QSet<int> m_failedPages;
    mutable bool m_failureQueued = false;
    mutable bool m_renewQueued = false;
    bool m_renewalsHeld = false;
};

} // namespace Admin
