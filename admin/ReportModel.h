#pragma once
// What the Reports page draws, held apart from the widgets: the rows a report fetched and the chart's texts,
// colours and bar values. Paging redraws from this copy, so the database is read once per report.
#include "Database.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlQuery;

namespace Admin {

// One report's result: its field names by position and its rows in the order the database returned them.
struct TReportResult
{
    QStringList FieldNames;
    QList<QVariantList> Rows;
};

// Reads every row of an active query. Throws EDatabaseError when the query is not active or fetching fails.
TReportResult ReadReportResult(QSqlQuery& query);

// The colours of the system's palette (red in the lowest byte): 12615680 mid blue, 213 dark red.
inline constexpr unsigned ReportMidBlue = 12615680;
inline constexpr unsigned ReportDarkRed = 213;
QColor ColorFromColorRef(unsigned colorRef);

struct TReportSeries
{
    QString Title;
    QColor Color;
    QList<qreal> Values; // bar lengths, one per point
};

// The chart as a report leaves it. The defaults are the chart before any report.
struct TReportChartState
{
    QString ChartTitle = QStringLiteral("<ChartTitle>");
    QString LeftTitle = QStringLiteral("<LeftTitle>");
    QString BottomTitle = QStringLiteral("<BottomTitle>");
    bool LegendVisible = false;
    // Bar value labels; both series share the setting.
    bool MarksVisible = true;
    // The bar labels on the left axis (the first field of each row).
    QStringList Labels;
    // Series1 is drawn from zero, Series2 continues from the end of Series1's bar.
    TReportSeries Series1{QStringLiteral("Series1"), ColorFromColorRef(ReportMidBlue), {}};
    TReportSeries Series2{QStringLiteral("Series2"), ColorFromColorRef(ReportDarkRed), {}};

    // Points of the longer series: what the paging counts.
    int PointCount() const;
};

// The chart title of each report.
QString ReportTitle(TReportKind kind);

// Sets the chart up for a report's result, field names taken by position. The single-series reports empty
// Series2, so no bars of an earlier Accepted/Declined report stay stacked on theirs. Throws EDatabaseError when the
// result has fewer fields than the report draws.
void ApplyReport(TReportChartState& state, TReportKind kind, const TReportResult& result);

} // namespace Admin
