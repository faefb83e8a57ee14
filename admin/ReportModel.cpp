#include "ReportModel.h"

#include "SevantoErrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace Admin {

TReportResult ReadReportResult(QSqlQuery& query)
{
    if (!query.isActive())
        throw EDatabaseError(query.lastError().text());
    TReportResult result;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.FieldNames << record.fieldName(i);
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row << query.value(i);
        result.Rows << row;
    }
    // next() returns false both at the end and on a failed fetch; only the error tells them apart.
    if (query.lastError().isValid())
        throw EDatabaseError(query.lastError().text());
    return result;
}

QColor ColorFromColorRef(unsigned colorRef)
{
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

int TReportChartState::PointCount() const
{
    return static_cast<int>(std::max(Series1.Values.size(), Series2.Values.size()));
}

QString ReportTitle(TReportKind kind)
{
    switch (kind) {
    case TReportKind::TotalResponses:
        return QStringLiteral("Total Responses by Policy Number");
    case TReportKind::Top50Declined:
        return QStringLiteral("Top 50 Declined Users");
    case TReportKind::AcceptedDeclined:
        return QStringLiteral("Accepted v Declined Policies");
    }
    return {};
}

namespace {

QStringList column(const TReportResult& result, int field)
{
    QStringList texts;
    texts.reserve(result.Rows.size());
    for (const QVariantList& row : result.Rows)
        texts << row.value(field).toString();
    return texts;
}

QList<qreal> values(const TReportResult& result, int field)
{
    QList<qreal> numbers;
    numbers.reserve(result.Rows.size());
    // Engines hand counts and sums back as integers, decimals or text; all read as numbers (NULL as 0).
    for (const QVariantList& row : result.Rows)
        numbers << row.value(field).toDouble();
    return numbers;
}

void requireFields(const TReportResult& result, int count)
{
    if (result.FieldNames.size() < count)
        throw EDatabaseError(
            QStringLiteral("The report's result has %1 fields, %2 expected").arg(result.FieldNames.size()).arg(count));
}

} // namespace

void ApplyReport(TReportChartState& state, TReportKind kind, const TReportResult& result)
{
    // Checked before anything changes, so a malformed result leaves the earlier chart as it was.
    requireFields(result, kind == TReportKind::AcceptedDeclined ? 6 : 2);
    state.ChartTitle = ReportTitle(kind);
    state.LeftTitle = result.FieldNames.value(0);
    state.Labels = column(result, 0);
    if (kind == TReportKind::AcceptedDeclined) {
        state.BottomTitle = QStringLiteral("Choice");
        state.LegendVisible = true;
        state.MarksVisible = false;
        // Declines from zero in dark red, accepts continuing from their end in mid blue.
        state.Series1 = {result.FieldNames.at(5), ColorFromColorRef(ReportDarkRed), values(result, 5)};
        state.Series2 = {result.FieldNames.at(4), ColorFromColorRef(ReportMidBlue), values(result, 4)};
        return;
    }
    state.BottomTitle = result.FieldNames.at(1);
    state.LegendVisible = false;
    state.MarksVisible = true;
    state.Series1.Color = ColorFromColorRef(ReportMidBlue);
    state.Series1.Values = values(result, 1);
    state.Series2.Values.clear();
}

} // namespace Admin
