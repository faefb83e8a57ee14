#pragma once
// Draws a report's chart state on a Qt chart: one horizontal stacked bar series holding the two bar sets
// "Series1" and "Series2", the bar labels on the left (first row on top), the counts on the bottom axis.
// A page always has room for TReportPaging::MaxPointsPerPage bars, so a short last page keeps the full-page scale.
// The sets hold the page's values bottom-up, the last row of the page first.
// Every text comes from the design or the database and is drawn as plain text. The left side is laid out here, not
// by the chart: the room for the bar labels is measured, the axis title stands rotated at the chart's left edge, so
// neither a long label nor an empty page moves it.
#include "ReportModel.h"
#include "ReportPaging.h"

#include <QList>
#include <QMargins>
#include <QObject>

class QBarSet;
class QCategoryAxis;
class QChart;
class QGraphicsSimpleTextItem;
class QGraphicsTextItem;
class QHorizontalStackedBarSeries;
class QValueAxis;

namespace Admin {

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
    // The chart's title and the left axis's title as drawn.
    QGraphicsTextItem* Title() const { return m_title; }
    QGraphicsTextItem* LeftTitle() const { return m_leftTitle; }

private:
    qreal labelRoom() const;
    void reserveRoom();
    void placeTexts();

    QChart* m_chart;
    QHorizontalStackedBarSeries* m_series;
    QBarSet* m_series1;
    QBarSet* m_series2;
    QCategoryAxis* m_leftAxis;
    QValueAxis* m_bottomAxis;
    QList<QGraphicsSimpleTextItem*> m_barLabels;
    QGraphicsTextItem* m_title;
    QGraphicsTextItem* m_leftTitle;
    QStringList m_pageLabels;
    int m_barsOnPage = 0;
    qreal m_widestLabel = 0;
    QMargins m_baseMargins;
};

// The bar labels of the current page, first row first, every text made distinct (the category axis refuses
// repeated texts), so a repeated or empty label still gets its own bar.
QStringList PageCategories(const QStringList& labels, const TReportPaging& paging);

} // namespace Admin
