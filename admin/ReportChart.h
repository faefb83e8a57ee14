#pragma once
// Draws a report's chart state on a Qt chart: one horizontal stacked bar series holding the two bar sets
// "Series1" and "Series2", the bar labels on the left (first row on top), the counts on the bottom axis.
// A page always has room for TReportPaging::MaxPointsPerPage bars, so a short last page keeps the full-page scale.
// The sets hold the page's values bottom-up, the last row of the page first.
#include "ReportModel.h"
#include "ReportPaging.h"

#include <QList>
#include <QObject>

class QBarSet;
class QCategoryAxis;
class QChart;
class QGraphicsSimpleTextItem;
class QHorizontalStackedBarSeries;
class QValueAxis;

class TReportChart : public QObject
{
public:
    // Gives the chart its fixed look and its series and axes (owned by the chart).
    explicit TReportChart(QChart* chart);

    // Shows the current page of the state.
    void Draw(const TReportChartState& state, const TReportPaging& paging);

    QChart* Chart() const { return m_chart; }
    QHorizontalStackedBarSeries* BarSeries() const { return m_series; }
    QBarSet* Series1() const { return m_series1; }
    QBarSet* Series2() const { return m_series2; }
    QCategoryAxis* LeftAxis() const { return m_leftAxis; }
    QValueAxis* BottomAxis() const { return m_bottomAxis; }
    // The bar labels as drawn, one per bar of the page, top bar first (objectName-less graphics items).
    const QList<QGraphicsSimpleTextItem*>& BarLabels() const { return m_barLabels; }

private:
    void placeBarLabels();

    QChart* m_chart;
    QHorizontalStackedBarSeries* m_series;
    QBarSet* m_series1;
    QBarSet* m_series2;
    QCategoryAxis* m_leftAxis;
    QValueAxis* m_bottomAxis;
    QList<QGraphicsSimpleTextItem*> m_barLabels;
    int m_barsOnPage = 0;
};

// The bar labels of the current page, first row first, every text made distinct (the category axis refuses
// repeated texts), so a repeated or empty label still gets its own bar.
QStringList PageCategories(const QStringList& labels, const TReportPaging& paging);
