#pragma once
// Export of the open table (CSV, ADO XML, ADTG) and the search filter; plain logic, no widgets.
#include "Database.h"
#include "DatabaseRows.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

namespace Admin {

// One column of the exported table, with its real type.
struct TExportColumn
{
    QString Name;
    enum class Type { DateTime, Integer, Text, Char } Kind = Type::Text; // Char: fixed one-character text (Status)
    int MaxLength = 0;                                                    // characters, for Text and Char
    bool Nullable = true;
    // How ADO describes the column in its XML and ADTG files: one read from a database (write unknown, the
    // provider's precisions) or one built in memory (write, precision 0, nullable without "may be null").
    bool FromDatabase = true;
};

// The rows to export, in the grid's order under the filter in force.
class IExportRowSource
{
public:
    virtual ~IExportRowSource() = default;
    virtual QVector<TExportColumn> Columns() const = 0;
    // The next row as values (QVariant() = NULL); false after the last.
    virtual bool Next(QVector<QVariant>& row) = 0;
    // The next row as text cells (the forms TRowCell describes), valid until the next call; false after the last.
    // The writers read this; the default gives the text of Next()'s values.
    virtual bool NextCells(QVector<TRowCell>& cells);
    // Starts again at the first row, with the same rows as before; false when the source cannot (the default).
    virtual bool Rewind() { return false; }

private:
    QVector<QVariant> m_values;
    QByteArray m_text;
};

// Called after each row so the window can let its pending events run; may throw to abandon the export.
using TExportProgress = std::function<void(qint64 rowsWritten)>;

// Each writer streams to a temporary file beside fileName and renames it at the end: a failed export leaves no file
// and an existing file is replaced. Returns the number of rows written. Throws EOSError on a file failure.
// In the XML and ADTG files a text that does not fit its column's declaration (longer than its length: a value another
// program wrote where the engine does not hold to the length, or counts it otherwise; or, in a fixed-length column, of
// another length than the column's) makes that column variable-length and as long as its longest value, so every
// value is written as stored, when the source can be read again; otherwise the export fails. A character XML cannot
// carry (a control character other than tab, CR and LF) is written as U+FFFD REPLACEMENT CHARACTER in the XML file;
// CSV and ADTG keep it.
qint64 SaveToCSVFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress = {});
qint64 SaveToXMLFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress = {});
qint64 SaveToADTGFile(IExportRowSource& source, const QString& fileName, const TExportProgress& progress = {});

// A CSV field: in double quotes, inner double quotes doubled.
QString QuoteCSVField(const QString& value);
QString AppendCSVField(const QString& line, const QString& value);

// The file name with its extension replaced by the chosen save-dialog filter's (1 ".csv", 2 ".xml", 3 ".dat").
QString ReplaceExportExtension(const QString& fileName, int filterIndex);

// The search over every column that is not a date-time column: a WHERE condition with "?" placeholders and the bound
// values; the text is matched literally (wildcards escaped) and without regard to case, for every letter. foldCase
// gives the engine's case-folding expression (the connection's FoldCase; empty: FoldCaseSql of the dialect).
struct TSearchFilter
{
    QString Condition; // empty: no filter
    QVariantList Values;
};
TSearchFilter BuildSearchFilter(const QVector<TExportColumn>& columns, const QString& text, TSqlDialect dialect,
                                const std::function<QString(const QString&)>& quoteIdentifier,
                                const std::function<QString(const QString&)>& foldCase = {});

} // namespace Admin
