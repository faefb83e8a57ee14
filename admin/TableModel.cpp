#include "TableModel.h"

#include "DateFormat.h"
#include "HandlerGuard.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QMetaObject>

#include <limits>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

namespace Admin {

namespace {

EDatabaseError queryError(const QSqlQuery& query)
{
    QString text = query.lastError().text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The statement failed.");
    return EDatabaseError(text);
}

void execOrThrow(QSqlQuery& query)
{
    if (!query.exec())
        throw queryError(query);
}

// "dbo.Sevanto", "[dbo].[My.Table]", "\"public\".\"Sevanto\"" -> schema (may be empty) and table, without quotes; split
// as the statements quote the name.
void splitTableName(const QString& tableName, QString& schema, QString& table)
{
    QStringList parts = TableNameParts(tableName);
    table = parts.takeLast();
    schema = parts.isEmpty() ? QString() : parts.takeLast();
}

TExportColumn::Type kindOfType(const QString& typeName, int length)
{
    const QString t = typeName.trimmed().toLower();
    static const QStringList dateTimeTypes{QStringLiteral("datetime"),
                                           QStringLiteral("datetime2"),
                                           QStringLiteral("smalldatetime"),
                                           QStringLiteral("date"),
                                           QStringLiteral("timestamp"),
                                           QStringLiteral("timestamp without time zone"),
                                           QStringLiteral("timestamp with time zone"),
                                           QStringLiteral("timestamptz"),
                                           QStringLiteral("datetimeoffset")};
    static const QStringList integerTypes{
        QStringLiteral("int"),     QStringLiteral("integer"), QStringLiteral("smallint"), QStringLiteral("bigint"),
        QStringLiteral("tinyint"), QStringLiteral("int2"),    QStringLiteral("int4"),     QStringLiteral("int8")};
    static const QStringList charTypes{QStringLiteral("char"), QStringLiteral("nchar"), QStringLiteral("character"),
                                       QStringLiteral("bpchar")};
    if (dateTimeTypes.contains(t))
        return TExportColumn::Type::DateTime;
    if (integerTypes.contains(t))
        return TExportColumn::Type::Integer;
    if (charTypes.contains(t) && length == 1)
        return TExportColumn::Type::Char;
    return TExportColumn::Type::Text;
}

QVector<TTableColumn> describeSQLite(TADOConnection& connection, const QString& tableName)
{
    QSqlQuery query(connection.Database());
    query.setForwardOnly(true);
    QString schema, table;
    splitTableName(tableName, schema, table);
    // The table-valued pragma takes the names as values, so no text of the setting becomes SQL.
    if (schema.isEmpty()) {
        query.prepare(QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
                                     "ORDER BY cid"));
        query.addBindValue(table);
    } else {
        query.prepare(QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, ?) "
                                     "ORDER BY cid"));
        query.addBindValue(table);
        query.addBindValue(schema);
    }
    execOrThrow(query);
    QVector<TTableColumn> columns;
    int keyParts = 0;
    static const QRegularExpression typePattern(QStringLiteral(R"(^\s*([A-Za-z_ ]*?)\s*(?:\(\s*(\d+)[^)]*\))?\s*$)"));
    while (query.next()) {
        TTableColumn column;
        column.Export.Name = query.value(1).toString();
        const QString declared = query.value(2).toString();
        const auto match = typePattern.match(declared);
        const QString baseType = match.hasMatch() ? match.captured(1) : declared;
        const int length = match.hasMatch() && !match.captured(2).isEmpty() ? match.captured(2).toInt() : 0;
        column.Export.Kind = kindOfType(baseType, length);
        // SQLite keeps whatever type it is given; a declared date or time type is what makes it a date-time column.
        if (column.Export.Kind == TExportColumn::Type::Text &&
            (baseType.contains(QLatin1String("date"), Qt::CaseInsensitive) ||
             baseType.contains(QLatin1String("time"), Qt::CaseInsensitive)))
            column.Export.Kind = TExportColumn::Type::DateTime;
        if (column.Export.Kind == TExportColumn::Type::Text &&
            baseType.contains(QLatin1String("int"), Qt::CaseInsensitive))
            column.Export.Kind = TExportColumn::Type::Integer;
        column.Export.MaxLength =
            column.Export.Kind == TExportColumn::Type::Text || column.Export.Kind == TExportColumn::Type::Char ? length
                                                                                                               : 0;
        const int pk = query.value(5).toInt();
        column.PrimaryKey = pk > 0;
        column.Export.Nullable = query.value(3).toInt() == 0 && !column.PrimaryKey;
        if (pk > 0)
            ++keyParts;
        column.AutoValue = column.PrimaryKey && baseType.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0;
        columns << column;
    }
    if (keyParts != 1)
        for (auto& column : columns)
            column.PrimaryKey = column.AutoValue = false;
    return columns;
}

QVector<TTableColumn> describeServer(TADOConnection& connection, const QString& tableName)
{
    const bool sqlServer = connection.Dialect() == TSqlDialect::SqlServer;
    QString schema, table;
    splitTableName(tableName, schema, table);
    const QString schemaTest = schema.isEmpty()
                                   ? (sqlServer ? QStringLiteral("SCHEMA_NAME()") : QStringLiteral("current_schema()"))
                                   : QStringLiteral("?");
    const QString autoValue =
        sqlServer
            ? QStringLiteral("COLUMNPROPERTY(OBJECT_ID(QUOTENAME(c.TABLE_SCHEMA) + '.' + QUOTENAME(c.TABLE_NAME)), "
                             "c.COLUMN_NAME, 'IsIdentity')")
            : QStringLiteral("CASE WHEN c.IS_IDENTITY = 'YES' OR c.COLUMN_DEFAULT LIKE 'nextval(%' THEN 1 ELSE 0 END");

    QSqlQuery query(connection.Database());
    query.setForwardOnly(true);
    // The catalogue's names as SQL Server spells them, so that they hold in a database with a case-sensitive
    // collation; PostgreSQL folds them to its lower-case names.
    query.prepare(QStringLiteral("SELECT c.COLUMN_NAME, c.DATA_TYPE, c.CHARACTER_MAXIMUM_LENGTH, c.IS_NULLABLE, %1 "
                                 "FROM INFORMATION_SCHEMA.COLUMNS c WHERE c.TABLE_NAME = ? AND c.TABLE_SCHEMA = %2 "
                                 "ORDER BY c.ORDINAL_POSITION")
                      .arg(autoValue, schemaTest));
    query.addBindValue(table);
    if (!schema.isEmpty())
        query.addBindValue(schema);
    execOrThrow(query);
    QVector<TTableColumn> columns;
    while (query.next()) {
        TTableColumn column;
        column.Export.Name = query.value(0).toString();
        const int length = qMax(0, query.value(2).toInt());
        column.Export.Kind = kindOfType(query.value(1).toString(), length);
        column.Export.MaxLength =
            column.Export.Kind == TExportColumn::Type::Text || column.Export.Kind == TExportColumn::Type::Char ? length
                                                                                                               : 0;
        column.Export.Nullable = query.value(3).toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
        column.AutoValue = query.value(4).toInt() == 1;
        columns << column;
    }
    query.finish();

    QSqlQuery keys(connection.Database());
    keys.setForwardOnly(true);
    keys.prepare(QStringLiteral("SELECT k.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS t "
                                "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE k ON k.CONSTRAINT_NAME = t.CONSTRAINT_NAME "
                                "AND k.CONSTRAINT_SCHEMA = t.CONSTRAINT_SCHEMA AND k.TABLE_NAME = t.TABLE_NAME "
                                "WHERE t.CONSTRAINT_TYPE = 'PRIMARY KEY' AND t.TABLE_NAME = ? AND t.TABLE_SCHEMA = %1")
                     .arg(schemaTest));
    keys.addBindValue(table);
    if (!schema.isEmpty())
        keys.addBindValue(schema);
    execOrThrow(keys);
    QStringList keyNames;
    while (keys.next())
        keyNames << keys.value(0).toString();
    keys.finish();
    if (keyNames.size() == 1)
        for (auto& column : columns)
            if (column.Export.Name == keyNames.first()) {
                column.PrimaryKey = true;
                column.Export.Nullable = false;
            }
    return columns;
}

// Streams the rows on a session of its own, straight from the engine: the grid goes on reading pages while the rows
// stream, and the rows are the view's (the grid's) of one moment.
class TTableRowSource : public IExportRowSource
{
public:
    TTableRowSource(QVector<TExportColumn> columns, std::shared_ptr<TRowReader> reader,
                    std::function<QVariant(int, const QVariant&)> convert, std::weak_ptr<int> generation, int expected)
        : m_columns(std::move(columns)), m_reader(std::move(reader)), m_convert(std::move(convert)),
          m_generation(std::move(generation)), m_expected(expected)
    {
    }
    QVector<TExportColumn> Columns() const override { return m_columns; }
    bool NextCells(QVector<TRowCell>& cells) override
    {
        checkOpen();
        return m_reader->Next(cells);
    }
    bool Next(QVector<QVariant>& row) override
    {
        checkOpen();
        if (!m_reader->Next(m_cells))
            return false;
        row.resize(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            row[i] = m_cells.value(i).IsNull()
                         ? QVariant()
                         : m_convert(i, QString::fromUtf8(m_cells[i].Data, m_cells[i].Size));
        return true;
    }
    bool Rewind() override
    {
        checkOpen();
        m_reader->Rewind();
        return true;
    }

private:
    void checkOpen() const
    {
        const auto generation = m_generation.lock();
        if (!generation || *generation != m_expected)
            throw EDatabaseError(QStringLiteral("The table was closed while its rows were being read."));
    }

    QVector<TExportColumn> m_columns;
    std::shared_ptr<TRowReader> m_reader;
    QVector<TRowCell> m_cells;
    std::function<QVariant(int, const QVariant&)> m_convert;
    std::weak_ptr<int> m_generation;
    int m_expected;
};

} // namespace

QVector<TTableColumn> DescribeTableColumns(TADOConnection& connection, const QString& tableName)
{
    // A plain select first: a missing table or missing rights fail here with the engine's own message.
    {
        QSqlQuery probe(connection.Database());
        probe.setForwardOnly(true);
        const QString quoted = connection.QuoteTableName(tableName);
        const QString text = connection.Dialect() == TSqlDialect::SqlServer
                                 ? QStringLiteral("SELECT TOP 0 * FROM %1").arg(quoted)
                                 : QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoted);
        if (!probe.exec(text))
            throw queryError(probe);
    }
    QVector<TTableColumn> columns = connection.Dialect() == TSqlDialect::SQLite ? describeSQLite(connection, tableName)
                                                                                : describeServer(connection, tableName);
    if (columns.isEmpty())
        throw EDatabaseError(QStringLiteral("The table %1 has no columns that can be read.").arg(tableName));
    return columns;
}

TTableModel::TTableModel(TADOConnection& connection, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection), m_view(std::make_unique<TTableView>(connection))
{
}

TTableModel::~TTableModel()
{
    Close();
}

void TTableModel::Open(const QString& tableName, bool readOnly)
{
    Close();
    QVector<TTableColumn> columns = DescribeTableColumns(m_connection, tableName);
    const QString previousTable = m_tableName;
    beginResetModel();
    m_tableName = tableName;
    m_readOnly = readOnly;
    m_columns = columns;
    m_keyColumn = -1;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].PrimaryKey)
            m_keyColumn = i;
    if (previousTable != tableName) {
        // A search names the columns of the table it was made for.
        m_sortColumn = -1;
        m_sortOrder = Qt::AscendingOrder;
        m_filter = {};
        m_filtered = false;
    }
    // SQLite numbers the rows of a table (unless it is made WITHOUT ROWID), keyed or not: the view holds to them.
    // A view's "rowid" is no row number (it reads NULL).
    m_rowNumbers = false;
    if (m_connection.Dialect() == TSqlDialect::SQLite) {
        QString schema, table;
        splitTableName(tableName, schema, table);
        QSqlQuery probe(m_connection.Database());
        probe.setForwardOnly(true);
        probe.prepare(schema.isEmpty() ? QStringLiteral("SELECT type, wr FROM pragma_table_list(?)")
                                       : QStringLiteral("SELECT type, wr FROM pragma_table_list(?, ?)"));
        probe.addBindValue(table);
        if (!schema.isEmpty())
            probe.addBindValue(schema);
        m_rowNumbers = probe.exec() && probe.next() && probe.value(0).toString() == QLatin1String("table") &&
                       probe.value(1).toInt() == 0;
    }
    m_rowidOrder = m_rowNumbers && m_keyColumn < 0;
    m_state = State::Browse;
    m_count = 0;
    endResetModel();
    try {
        // The stored filter is applied again when the table opens.
        takeView();
    } catch (...) {
        Close();
        throw;
    }
    beginResetModel();
    endResetModel();
    emit stateChanged();
}

void TTableModel::Close()
{
    // Row sources still reading must let go of their sessions before the connection closes.
    for (auto& weak : m_readers)
        if (auto reader = weak.lock())
            reader->Close();
    m_readers.clear();
    m_view->Release();
    m_generation = std::make_shared<int>(*m_generation + 1);
    if (m_state == State::Inactive)
        return;
    beginResetModel();
    m_pages.clear();
    m_failedPages.clear();
    m_editRow = -1;
    m_editBuffer.clear();
    m_count = 0;
    m_state = State::Inactive;
    endResetModel();
    emit stateChanged();
}

void TTableModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void TTableModel::ApplySort(const QString& sortText)
{
    const QStringList words = sortText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString name = words.first();
    const bool descending = words.size() > 1 && words.at(1).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].Export.Name.compare(name, Qt::CaseInsensitive) == 0) {
            sort(i, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            return;
        }
    throw EDatabaseError(QStringLiteral("The table %1 has no column %2 to sort by.").arg(m_tableName, name));
}

void TTableModel::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void TTableModel::SetFilter(const TSearchFilter& filter)
{
    if (m_filtered && Active())
        checkBrowseMode();
    const TSearchFilter previous = m_filter;
    m_filter = filter;
    if (!m_filtered || !Active())
        return;
    try {
        reload();
    } catch (...) {
        // The rows shown stay those of the previous search.
        m_filter = previous;
        throw;
    }
}

void TTableModel::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    if (Active())
        checkBrowseMode();
    m_filtered = filtered;
    if (!Active())
        return;
    try {
        reload();
    } catch (...) {
        m_filtered = !filtered;
        throw;
    }
}

void TTableModel::ClearFilter()
{
    m_filter = {};
    SetFiltered(false);
}

QVector<TExportColumn> TTableModel::ExportColumns() const
{
    QVector<TExportColumn> columns;
    for (const auto& column : m_columns)
        columns << column.Export;
    return columns;
}

QString TTableModel::whereText(bool withView) const
{
    QStringList conditions;
    if (m_filtered && !m_filter.Condition.isEmpty())
        conditions << QStringLiteral("(") + m_filter.Condition + QStringLiteral(")");
    if (withView && !m_view->Condition().isEmpty())
        conditions << m_view->Condition();
    if (conditions.isEmpty())
        return {};
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QStringList TTableModel::orderTerms() const
{
    const TSqlDialect dialect = m_connection.Dialect();
    auto field = [dialect](const QString& name) { return QuoteIdentifier(name, dialect); };
    QStringList terms;
    if (m_sortColumn >= 0)
        terms << field(m_columns[m_sortColumn].Export.Name) +
                     (m_sortOrder == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    // Paging needs one fixed order: ties are broken by the key, or by every column where there is none.
    if (m_keyColumn >= 0) {
        if (m_keyColumn != m_sortColumn)
            terms << field(m_columns[m_keyColumn].Export.Name);
    } else if (m_rowidOrder) {
        // SQLite's row number follows an index on the sort column, so deep pages need no sorting of the table.
        terms << (m_sortColumn >= 0 && m_sortOrder == Qt::DescendingOrder ? QStringLiteral("rowid DESC")
                                                                          : QStringLiteral("rowid"));
    } else {
        for (int i = 0; i < m_columns.size(); ++i)
            if (i != m_sortColumn)
                terms << field(m_columns[i].Export.Name);
    }
    return terms;
}

QString TTableModel::orderText() const
{
    return QStringLiteral(" ORDER BY ") + orderTerms().join(QStringLiteral(", "));
}

QString TTableModel::selectText(const QString& columnsText, bool withView) const
{
    return QStringLiteral("SELECT ") + columnsText + QStringLiteral(" FROM ") +
           m_connection.QuoteTableName(m_tableName) + whereText(withView);
}

QVariantList TTableModel::boundValues(bool withView) const
{
    QVariantList values;
    if (m_filtered && !m_filter.Condition.isEmpty())
        values << m_filter.Values;
    if (withView)
        values << m_view->Values();
    return values;
}

void TTableModel::takeView()
{
    qint64 count = 0;
    // Counted at the moment the view fixes, where its own condition is not needed yet; in SQLite by row numbers
    // within its boundary, in steps.
    m_view->Take(m_connection.QuoteTableName(m_tableName), m_rowNumbers, [&](QSqlDatabase db) {
        count = m_rowNumbers ? countInSteps(db) : countRows(db, false);
    });
    m_count = count;
    m_viewLost = false;
    m_retakenAfterFailure = false;
}

void TTableModel::reload()
{
    // A view that cannot be taken leaves the previous one, its count and its rows read so far.
    takeView();
    resetRows();
}

void TTableModel::retakeAfterFailure()
{
    if (!Active())
        return;
    if (m_state != State::Browse) {
        m_viewLost = true;
        return;
    }
    try {
        takeView();
    } catch (const std::exception&) {
        // The failed read is reported; the view stays as it was until a refresh or search.
        return;
    }
    m_retakenAfterFailure = true;
    resetRows();
    emit viewRetaken();
}

void TTableModel::resetRows()
{
    beginResetModel();
    m_pages.clear();
    m_failedPages.clear();
    if (m_state == State::Edit || m_state == State::Insert) {
        m_editRow = -1;
        m_editBuffer.clear();
        m_state = State::Browse;
    }
    endResetModel();
    emit stateChanged();
}

void TTableModel::Refresh()
{
    if (!Active())
        return;
    checkBrowseMode();
    reload();
}

QVariant TTableModel::fromDatabase(int column, const QVariant& value) const
{
    if (value.isNull())
        return {};
    switch (m_columns[column].Export.Kind) {
    case TExportColumn::Type::DateTime: {
        if (value.metaType().id() == QMetaType::QDateTime)
            return value;
        // SQLite keeps date-times as text: read as every export reads them, so the grid shows what they write.
        TDatabaseDateTime moment;
        if (ParseDatabaseDateTime(value.toString().toUtf8(), moment))
            return QDateTime(moment.Date, moment.Time);
        return value;
    }
    case TExportColumn::Type::Integer: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        return ok ? QVariant(number) : value;
    }
    default:
        return value.toString();
    }
}

QVariant TTableModel::toDatabase(int column, const QVariant& value) const
{
    const TExportColumn::Type kind = m_columns[column].Export.Kind;
    if (!value.isValid() || value.isNull())
        return QVariant(kind == TExportColumn::Type::Integer ? QMetaType(QMetaType::LongLong)
                                                             : QMetaType(QMetaType::QString));
    if (kind == TExportColumn::Type::DateTime && value.metaType().id() != QMetaType::QDateTime)
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
    if (kind == TExportColumn::Type::DateTime) {
        // Whole seconds, and in SQLite the text form the other rows have, so that the rows still sort by time.
        QDateTime moment = value.toDateTime().toLocalTime();
        moment.setTime(QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
        if (m_connection.Dialect() == TSqlDialect::SQLite)
            return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return moment;
    }
    return value;
}

QString TTableModel::rowCriteria(const Row& original, QVariantList& values) const
{
    // Rows are found by their key, or where the table has none by every original value.
    QStringList terms;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_keyColumn >= 0 && i != m_keyColumn)
            continue;
        const QString name = QuoteIdentifier(m_columns[i].Export.Name, m_connection.Dialect());
        if (original.value(i).isNull()) {
            terms << name + QStringLiteral(" IS NULL");
        } else {
            terms << name + QStringLiteral(" = ?");
            values << original.value(i);
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

void TTableModel::execOneRow(const QString& statement, const QVariantList& values)
{
    QSqlDatabase db = m_connection.Database();
    const bool transaction = db.transaction();
    QSqlQuery query(db);
    // A plain statement: a scrollable one would make an ODBC driver open a server cursor, whose row count is unknown.
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        const EDatabaseError error = queryError(query);
        query.finish();
        if (transaction)
            db.rollback();
        throw error;
    }
    const int affected = query.numRowsAffected();
    query.finish();
    if (affected != 1) {
        if (transaction)
            db.rollback();
        if (affected == 0)
            throw EDatabaseError(QStringLiteral("The row cannot be found: it may have been changed or deleted since "
                                                "it was read."));
        // Without a key, identical rows cannot be told apart: none of them is changed.
        throw EDatabaseError(QStringLiteral("The row cannot be changed on its own: %1 rows of the table hold the "
                                            "same values.")
                                 .arg(affected));
    }
    if (transaction && !db.commit())
        throw EDatabaseError(db.lastError().text());
}

const TTableModel::Row* TTableModel::fetchRow(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    const int page = row / PageSize;
    const QVector<Row>* rows = m_pages.object(page);
    if (!rows) {
        if (m_failedPages.contains(page))
            return nullptr;
        QStringList names;
        for (const auto& column : m_columns)
            names << QuoteIdentifier(column.Export.Name, m_connection.Dialect());
        QString text = selectText(names.join(QStringLiteral(", ")), true) + orderText();
        const qint64 offset = qint64(page) * PageSize;
        if (m_connection.Dialect() == TSqlDialect::SqlServer)
            text += QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(offset).arg(PageSize);
        else
            text += QStringLiteral(" LIMIT %1 OFFSET %2").arg(PageSize).arg(offset);
        QSqlDatabase db = m_view->Database();
        // SQLite: the page and the test that no other program changed the table since the view's moment are read
        // in one short read transaction, so the page is of that moment.
        const bool vouched = m_connection.Dialect() == TSqlDialect::SQLite && m_view->Taken();
        QSqlQuery transaction(db);
        if (vouched) {
            bool changed = false;
            try {
                if (!transaction.exec(QStringLiteral("BEGIN")))
                    throw queryError(transaction);
                changed = m_view->Changed();
            } catch (const std::exception& e) {
                transaction.exec(QStringLiteral("ROLLBACK"));
                pageFailed(page, PageTrouble::Failed, QString::fromUtf8(e.what()));
                return nullptr;
            }
            // Another program changed the table: this page shows it as it is now, and the view is renewed right
            // after the painting, so the other pages and the count follow.
            if (changed)
                pageFailed(page, PageTrouble::Changed, {});
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        bool ok = query.prepare(text);
        if (ok) {
            for (const QVariant& value : boundValues(true))
                query.addBindValue(value);
            ok = query.exec();
        }
        auto read = std::make_unique<QVector<Row>>();
        if (ok) {
            read->reserve(PageSize);
            while (query.next()) {
                // The values as the engine gives them: criteria of later changes must match them exactly.
                Row values(m_columns.size());
                for (int i = 0; i < m_columns.size(); ++i)
                    values[i] = query.value(i);
                *read << values;
            }
            // A read that ends early (a deadlock, a connection closed after some rows) ends like the last row did,
            // but leaves its error.
            ok = !query.lastError().isValid();
        }
        const QString message = ok ? QString() : query.lastError().text().trimmed();
        query.finish();
        if (vouched)
            transaction.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            pageFailed(page, PageTrouble::Failed, message.isEmpty() ? QStringLiteral("The statement failed.") : message);
            return nullptr;
        }
        // The view holds its rows: fewer than its count says means they are no longer there as counted (an engine
        // that keeps no view, whose rows another program deleted).
        if (read->size() < qMin<qint64>(PageSize, m_count - offset)) {
            pageFailed(page, PageTrouble::Short, {});
            return nullptr;
        }
        rows = read.get();
        m_pages.insert(page, read.release());
    }
    const int index = row - page * PageSize;
    return index < rows->size() ? &rows->at(index) : nullptr;
}

void TTableModel::pageFailed(int page, PageTrouble trouble, const QString& message) const
{
    // Not kept, and not read again while this painting goes on.
    if (trouble != PageTrouble::Changed)
        m_failedPages.insert(page);
    bool& queued = trouble == PageTrouble::Changed ? m_renewQueued : m_failureQueued;
    if (queued)
        return;
    queued = true;
    // data() runs while the grid paints: the trouble is dealt with once the painting is over. After a failure the
    // view is taken again whole, not read on from a newer moment under the old count; right after such a retake a
    // second failure is only told, so that a table that cannot be read does not fail over and over.
    auto* self = const_cast<TTableModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self, trouble, message] {
            (trouble == PageTrouble::Changed ? self->m_renewQueued : self->m_failureQueued) = false;
            switch (trouble) {
            case PageTrouble::Changed:
                if (self->m_renewalsHeld)
                    return;
                // A failure is told at the next read or action; renewing is no command of the user's.
                try {
                    self->renewView();
                } catch (const std::exception&) {
                }
                return;
            case PageTrouble::Short:
                if (!self->m_retakenAfterFailure)
                    self->retakeAfterFailure();
                return;
            case PageTrouble::Failed: {
                // One retake per command of the user: a page that fails again afterwards stays unread (and its
                // failure, told once, is not told again) until the next refresh, search or connection.
                const bool toldBefore = self->m_retakenAfterFailure && message == self->m_lastFailure;
                if (!self->m_retakenAfterFailure)
                    self->retakeAfterFailure();
                self->m_lastFailure = message;
                if (!toldBefore)
                    Guarded([&] { throw EDatabaseError(message); });
                emit self->readFailed();
                return;
            }
            }
        },
        Qt::QueuedConnection);
}

void TTableModel::RenewIfChanged()
{
    if (Active() && m_state == State::Browse && !m_renewalsHeld && m_view->Changed())
        renewView();
}

void TTableModel::renewView()
{
    if (!Active())
        return;
    if (m_state != State::Browse) {
        // The rows shown stay until the pending edit is posted or cancelled, which reads them again.
        m_viewLost = true;
        return;
    }
    qint64 count = 0;
    if (!m_view->Renew([&](QSqlDatabase db) { count = countInSteps(db); }))
        return;
    m_count = count;
    resetRows();
    emit viewRetaken();
}

qint64 TTableModel::countRows(QSqlDatabase db, bool withView) const
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(selectText(QStringLiteral("COUNT(*)"), withView)))
        throw queryError(query);
    for (const QVariant& value : boundValues(withView))
        query.addBindValue(value);
    execOrThrow(query);
    if (!query.next())
        throw queryError(query);
    return query.value(0).toLongLong();
}

qint64 TTableModel::countInSteps(QSqlDatabase db) const
{
    // Each slice of row numbers is read on its own, so that no writer (a browser recording an answer) waits for the
    // count longer than one slice, however large the table or selective the search.
    const QString table = m_connection.QuoteTableName(m_tableName);
    const bool filtered = m_filtered && !m_filter.Condition.isEmpty();
    const QString slice = QStringLiteral("FROM (SELECT rowid, * FROM %1 WHERE rowid > ? AND %2 ORDER BY rowid LIMIT %3)")
                              .arg(table, m_view->Condition())
                              .arg(CountSlice);
    const QString text =
        filtered ? QStringLiteral("SELECT count(*), max(rowid), coalesce(sum(CASE WHEN (%1) THEN 1 ELSE 0 END), 0) ")
                           .arg(m_filter.Condition) +
                       slice
                 : QStringLiteral("SELECT count(*), max(rowid), count(*) ") + slice;
    qint64 count = 0;
    qint64 from = std::numeric_limits<qint64>::min();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw queryError(query);
    while (true) {
        int index = 0;
        if (filtered)
            for (const QVariant& value : m_filter.Values)
                query.bindValue(index++, value);
        query.bindValue(index++, from);
        for (const QVariant& value : m_view->Values())
            query.bindValue(index++, value);
        execOrThrow(query);
        if (!query.next())
            throw queryError(query);
        const qint64 scanned = query.value(0).toLongLong();
        count += query.value(2).toLongLong();
        from = query.value(1).toLongLong();
        query.finish();
        if (scanned < CountSlice)
            return count;
    }
}

int TTableModel::FetchedRowCount() const
{
    int rows = 0;
    for (const int page : m_pages.keys())
        rows += m_pages.object(page)->size();
    return rows;
}

std::unique_ptr<IExportRowSource> TTableModel::CreateRowSource()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("The table is not open."));
    // The export writes the rows the grid shows: rows another program deleted or changed since the grid read its
    // pages are first taken out of the grid too.
    RenewIfChanged();
    try {
        return makeRowSource();
    } catch (const EDatabaseError& e) {
        // The view's own session may have ended since the grid last read (the server's limit on idle transactions,
        // an administrator, a restart): the export takes the view again, as the grid does after a failed read. A
        // server that did not answer in time is not asked again: that would only double the wait.
        if (!m_view->HasSession() || m_state != State::Browse || e.message().startsWith(u"Timeout expired"))
            throw;
        takeView();
        resetRows();
        emit viewRetaken();
        return makeRowSource();
    }
}

std::unique_ptr<IExportRowSource> TTableModel::makeRowSource() const
{
    TRowQuery query;
    for (const auto& column : m_columns)
        query.Columns << QuoteIdentifier(column.Export.Name, m_connection.Dialect());
    query.Table = m_connection.QuoteTableName(m_tableName);
    const QString where = whereText(true);
    query.Condition = where.isEmpty() ? QString() : where.mid(QStringLiteral(" WHERE ").size());
    query.Values = boundValues(true);
    query.Order = orderTerms();
    query.Filtered = m_filtered && !m_filter.Condition.isEmpty();
    query.RowNumbers = m_rowNumbers;
    query.Seekable = m_rowidOrder;
    if (m_sortColumn >= 0) {
        query.SortColumn = query.Columns.value(m_sortColumn);
        query.Descending = m_sortOrder == Qt::DescendingOrder;
    }
    auto reader = std::make_shared<TRowReader>(m_connection, query, m_view.get());
    m_readers.push_back(reader);
    auto convert = [this](int column, const QVariant& value) { return fromDatabase(column, value); };
    return std::make_unique<TTableRowSource>(ExportColumns(), reader, convert, m_generation, *m_generation);
}

int TTableModel::sourceRow(int viewRow) const
{
    if (m_state == State::Insert && m_editRow >= 0) {
        if (viewRow == m_editRow)
            return -1;
        if (viewRow > m_editRow)
            return viewRow - 1;
    }
    return viewRow;
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !Active())
        return 0;
    return int(m_count) + (m_state == State::Insert ? 1 : 0);
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !Active())
        return 0;
    return m_columns.size();
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !Active() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    QVariant value;
    if ((m_state == State::Edit || m_state == State::Insert) && index.row() == m_editRow) {
        value = m_editBuffer.value(index.column());
    } else {
        const Row* row = fetchRow(sourceRow(index.row()));
        if (!row)
            return {};
        value = fromDatabase(index.column(), row->value(index.column()));
    }
    if (role == Qt::DisplayRole && value.metaType().id() == QMetaType::QDateTime)
        return DateTimeToStr(value.toDateTime());
    return value;
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns[section].Export.Name) : QVariant();
    // The indicator column marks the row being edited or inserted.
    if ((m_state == State::Edit || m_state == State::Insert) && section == m_editRow)
        return m_state == State::Insert ? QStringLiteral("*") : QStringLiteral("I");
    return QString();
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && CanModify() && !m_columns[index.column()].AutoValue)
        result |= Qt::ItemIsEditable;
    return result;
}

bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !CanModify() || m_columns[index.column()].AutoValue)
        return false;
    if (data(index, Qt::EditRole) == value && m_state == State::Browse)
        return false;
    if (m_state == State::Browse || m_editRow != index.row())
        Edit(index.row());
    QVariant stored = value;
    if (m_columns[index.column()].Export.Kind == TExportColumn::Type::DateTime &&
        value.metaType().id() == QMetaType::QString) {
        // A date-time given as text is read as the grid shows date-times; the row never holds the text itself.
        try {
            stored = TrimText(value.toString()).isEmpty() ? QVariant() : QVariant(StrToDateTime(value.toString()));
        } catch (const EConvertError&) {
            return false;
        }
    }
    if (m_columns[index.column()].Export.Kind == TExportColumn::Type::Integer &&
        value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const qlonglong number = value.toString().trimmed().toLongLong(&ok);
        if (!ok && !value.toString().trimmed().isEmpty())
            return false;
        stored = ok ? QVariant(number) : QVariant();
    }
    m_editBuffer[index.column()] = stored;
    emit dataChanged(index, index);
    return true;
}

void TTableModel::sort(int column, Qt::SortOrder order)
{
    if (!Active() || column < 0 || column >= m_columns.size())
        return;
    checkBrowseMode();
    m_sortColumn = column;
    m_sortOrder = order;
    // The same rows in another order.
    resetRows();
}

void TTableModel::Edit(int row)
{
    if (!Active() || !CanModify())
        return;
    if (m_state == State::Edit && m_editRow == row)
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    const Row* values = fetchRow(sourceRow(row));
    if (!values)
        return;
    m_editRow = row;
    m_editOriginal = *values;
    m_editBuffer = Row(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i)
        m_editBuffer[i] = fromDatabase(i, values->value(i));
    setState(State::Edit);
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TTableModel::Insert(int row)
{
    if (!Active() || !CanModify())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    row = qBound(0, row, int(m_count));
    beginInsertRows({}, row, row);
    m_editRow = row;
    m_editBuffer = Row(m_columns.size());
    m_editOriginal.clear();
    m_state = State::Insert;
    endInsertRows();
    emit stateChanged();
}

int TTableModel::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return m_editRow;
    const TSqlDialect dialect = m_connection.Dialect();
    const QString table = m_connection.QuoteTableName(m_tableName);
    if (m_state == State::Edit) {
        QStringList assignments;
        QVariantList values;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].AutoValue || fromDatabase(i, m_editOriginal.value(i)) == m_editBuffer.value(i))
                continue;
            assignments << QuoteIdentifier(m_columns[i].Export.Name, dialect) + QStringLiteral(" = ?");
            values << toDatabase(i, m_editBuffer.value(i));
        }
        if (!assignments.isEmpty()) {
            const QString criteria = rowCriteria(m_editOriginal, values);
            execOneRow(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                           .arg(table, assignments.join(QStringLiteral(", ")), criteria),
                       values);
        }
    } else {
        QStringList names, marks;
        QVariantList values;
        for (int i = 0; i < m_columns.size(); ++i) {
            // Columns left empty take their defaults (an identity key its next number).
            if (m_editBuffer.value(i).isNull())
                continue;
            names << QuoteIdentifier(m_columns[i].Export.Name, dialect);
            marks << QStringLiteral("?");
            values << toDatabase(i, m_editBuffer.value(i));
        }
        if (names.isEmpty())
            execOneRow(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table), values);
        else
            execOneRow(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                       values);
    }
    const int row = m_editRow;
    m_state = State::Browse;
    m_editRow = -1;
    m_editBuffer.clear();
    m_editOriginal.clear();
    reload();
    emit recordsChanged();
    return qMax(0, qMin(row, int(m_count) - 1));
}

void TTableModel::Cancel()
{
    if (m_state == State::Insert) {
        const int row = m_editRow;
        // The grid moves its current row off the row being removed: that must not post the insert cancelled here.
        m_cancellingInsert = true;
        beginRemoveRows({}, row, row);
        m_state = State::Browse;
        m_editRow = -1;
        m_editBuffer.clear();
        endRemoveRows();
        m_cancellingInsert = false;
        emit stateChanged();
    } else if (m_state == State::Edit) {
        const int row = m_editRow;
        m_state = State::Browse;
        m_editRow = -1;
        m_editBuffer.clear();
        m_editOriginal.clear();
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
        emit stateChanged();
    }
    if (m_viewLost && m_state == State::Browse) {
        reload();
        emit viewRetaken();
    }
}

void TTableModel::Delete(int row)
{
    if (!Active() || !CanModify())
        return;
    if (m_state == State::Insert && row == m_editRow) {
        Cancel();
        return;
    }
    if (m_state == State::Edit)
        Cancel();
    const Row* found = fetchRow(sourceRow(row));
    if (!found)
        return;
    const Row original = *found;
    QVariantList values;
    const QString criteria = rowCriteria(original, values);
    execOneRow(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_connection.QuoteTableName(m_tableName), criteria),
               values);
    reload();
    emit recordsChanged();
}

} // namespace Admin
