#include "ReportChart.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A step of 1, 2 or 5 times a power of ten giving about five whole-number intervals up to max.
qreal tickStep(qreal max)
{
    const qreal rough = max / 5.0;
    if (rough <= 1.0)
        return 1.0;
    const qreal magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (qreal factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * magnitude >= rough)
            return factor * magnitude;
    }
    return 10.0 * magnitude;
}

QFont boldFont(int pixelSize = 0)
{
    QFont font;
    font.setBold(true);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    return font;
}

constexpr int LabelPixelSize = 11;
constexpr qreal LabelGap = 5; // between a bar label and the plot area, past the axis ticks

} // namespace

QStringList PageCategories(const QStringList& labels, const TReportPaging& paging)
{
    QStringList categories;
    const QStringList page = labels.mid(paging.FirstPoint(), paging.PointsOnPage());
    for (QString text : page) {
        // A zero-width space keeps a repeated text apart without changing what is shown.
        if (text.isNull())
            text = QLatin1String("");
        while (categories.contains(text))
            text += QChar(0x200B);
        categories << text;
    }
    return categories;
}

TReportChart::TReportChart(QChart* chart)
    : m_chart(chart), m_series(new QHorizontalStackedBarSeries), m_series1(new QBarSet(QStringLiteral("Series1"))),
      m_series2(new QBarSet(QStringLiteral("Series2"))), m_leftAxis(new QCategoryAxis), m_bottomAxis(new QValueAxis)
{
    m_series->setObjectName(QStringLiteral("DBChart1Series"));
    m_series1->setObjectName(QStringLiteral("Series1"));
    m_series2->setObjectName(QStringLiteral("Series2"));
    m_leftAxis->setObjectName(QStringLiteral("LeftAxis"));
    m_bottomAxis->setObjectName(QStringLiteral("BottomAxis"));

    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->setTitleFont(boldFont(13));
    m_chart->legend()->setAlignment(Qt::AlignRight);

    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_series->setLabelsFormat(QStringLiteral("@value"));
    for (QBarSet* set : {m_series1, m_series2}) {
        set->setLabelColor(Qt::black);
        set->setPen(Qt::NoPen);
        m_series->append(set);
    }
    m_chart->addSeries(m_series);

    QFont labelFont;
    labelFont.setPixelSize(LabelPixelSize);
    m_leftAxis->setTitleFont(boldFont());
    m_leftAxis->setGridLineVisible(false);
    m_leftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    // The axis's own labels are cut short to "..." once fifteen of them share an axis of ordinary height, so they
    // only reserve the room: the labels shown are the chart's own text items, placed beside their bars.
    m_leftAxis->setLabelsFont(labelFont);
    m_leftAxis->setLabelsColor(Qt::transparent);
    m_bottomAxis->setTitleFont(boldFont());
    m_bottomAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_bottomAxis->setTickType(QValueAxis::TicksDynamic);
    m_bottomAxis->setTickAnchor(0);
    m_chart->addAxis(m_leftAxis, Qt::AlignLeft);
    m_chart->addAxis(m_bottomAxis, Qt::AlignBottom);
    m_series->attachAxis(m_leftAxis);
    m_series->attachAxis(m_bottomAxis);

    for (int i = 0; i < TReportPaging::MaxPointsPerPage; ++i) {
        auto* label = new QGraphicsSimpleTextItem(m_chart);
        label->setFont(labelFont);
        label->setZValue(10);
        label->setVisible(false);
        m_barLabels << label;
    }
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeBarLabels(); });
}

void TReportChart::Draw(const TReportChartState& state, const TReportPaging& paging)
{
    m_chart->setTitle(state.ChartTitle);
    m_leftAxis->setTitleText(state.LeftTitle);
    m_bottomAxis->setTitleText(state.BottomTitle);
    m_chart->legend()->setVisible(state.LegendVisible);
    m_series->setLabelsVisible(state.MarksVisible);

    // The k bars of a page sit at positions 0 to k-1 from the bottom up, so the page's rows go in from its last to
    // its first, and the axis always spans 15 positions ending at the top bar: the first row is on top and a short
    // page keeps the scale of a full one, its free slots below. (The axes' own reversal misplaces the labels.)
    const int first = paging.FirstPoint();
    const int count = paging.PointsOnPage();
    const std::pair<QBarSet*, const TReportSeries*> sets[] = {{m_series1, &state.Series1}, {m_series2, &state.Series2}};
    for (const auto& [set, series] : sets) {
        set->setLabel(series->Title);
        set->setColor(series->Color);
        set->remove(0, set->count());
        QList<qreal> bottomUp = series->Values.mid(first, count);
        std::reverse(bottomUp.begin(), bottomUp.end());
        set->append(bottomUp);
    }

    const QStringList categories = PageCategories(state.Labels, paging);
    for (const QString& label : m_leftAxis->categoriesLabels())
        m_leftAxis->remove(label);
    m_leftAxis->setStartValue(-0.5);
    // The axis takes its labels as rich text, so a text from the database is escaped; two blanks more keep the
    // shown labels clear of the axis title.
    for (int i = 0; i < count; ++i)
        m_leftAxis->append(categories.at(count - 1 - i).toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;"), i + 0.5);
    m_leftAxis->setRange(count - TReportPaging::MaxPointsPerPage - 0.5, count - 0.5);
    for (int i = 0; i < m_barLabels.size(); ++i)
        m_barLabels.at(i)->setText(i < count ? QString(categories.at(i)).remove(QChar(0x200B)) : QString());
    m_barsOnPage = count;

    // The value scale covers the longest stacked bar of the whole report, so it stays put from page to page, with
    // room beyond it for that bar's label.
    qreal longest = 0;
    for (int i = 0; i < state.PointCount(); ++i)
        longest = std::max(longest, state.Series1.Values.value(i) + state.Series2.Values.value(i));
    const qreal step = tickStep(longest);
    m_bottomAxis->setTickInterval(step);
    m_bottomAxis->setRange(0, (std::floor(longest / step) + 1) * step);

    // The chart lays itself out when the event loop next runs; a copy or print made before then would show the
    // earlier page.
    if (m_chart->layout())
        m_chart->layout()->activate();
    placeBarLabels();
}

void TReportChart::placeBarLabels()
{
    const QRectF plot = m_chart->plotArea();
    const qreal slot = plot.height() / TReportPaging::MaxPointsPerPage;
    // Shrunk only when the chart is too low for fifteen lines of the usual size.
    QFont font = m_barLabels.first()->font();
    const int pixelSize = std::clamp(static_cast<int>(slot * 0.8), 6, LabelPixelSize);
    if (font.pixelSize() != pixelSize)
        font.setPixelSize(pixelSize);
    for (int i = 0; i < m_barLabels.size(); ++i) {
        QGraphicsSimpleTextItem* label = m_barLabels.at(i);
        const bool shown = i < m_barsOnPage && plot.height() > 0;
        label->setVisible(shown);
        if (!shown)
            continue;
        label->setFont(font);
        const QRectF box = label->boundingRect();
        const qreal centre = m_chart->mapToPosition(QPointF(0, m_barsOnPage - 1 - i), m_series).y();
        label->setPos(plot.left() - LabelGap - box.width(), centre - box.height() / 2);
    }
}
