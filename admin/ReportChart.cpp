#include "ReportChart.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLegendMarker>
#include <QTextDocument>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace Admin {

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
constexpr qreal LabelGap = 5;        // between a bar label and the plot area, past the axis ticks
constexpr qreal TitleGap = 8;        // between the left axis title and the widest bar label
constexpr qreal MaxLabelShare = 0.4; // of the chart's width, at most, for the bar labels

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
      m_series2(new QBarSet(QStringLiteral("Series2"))), m_leftAxis(new QCategoryAxis), m_bottomAxis(new QValueAxis),
      m_title(new QGraphicsTextItem(chart)), m_leftTitle(new QGraphicsTextItem(chart))
{
    m_series->setObjectName(QStringLiteral("DBChart1Series"));
    m_series1->setObjectName(QStringLiteral("Series1"));
    m_series2->setObjectName(QStringLiteral("Series2"));
    m_leftAxis->setObjectName(QStringLiteral("LeftAxis"));
    m_bottomAxis->setObjectName(QStringLiteral("BottomAxis"));

    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_baseMargins = m_chart->margins();

    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_series->setLabelsFormat(QStringLiteral("@value"));
    for (QBarSet* set : {m_series1, m_series2}) {
        set->setLabelColor(Qt::black);
        set->setPen(Qt::NoPen);
        m_series->append(set);
    }
    m_chart->addSeries(m_series);

    // The axis's own labels are cut short to "..." once fifteen of them share an axis of ordinary height, and its
    // title is thrown into the chart's corner while it has no categories: both are drawn by this class instead.
    m_leftAxis->setTitleFont(boldFont());
    m_leftAxis->setTitleVisible(false);
    m_leftAxis->setGridLineVisible(false);
    m_leftAxis->setLabelsVisible(false);
    m_bottomAxis->setTitleFont(boldFont());
    m_bottomAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_bottomAxis->setTickType(QValueAxis::TicksDynamic);
    m_bottomAxis->setTickAnchor(0);
    m_chart->addAxis(m_leftAxis, Qt::AlignLeft);
    m_chart->addAxis(m_bottomAxis, Qt::AlignBottom);
    m_series->attachAxis(m_leftAxis);
    m_series->attachAxis(m_bottomAxis);

    // The chart's own title would be centred between the margins that make room for the left side, not over the
    // chart: it is drawn here as well.
    m_title->setObjectName(QStringLiteral("ChartTitle"));
    m_title->setFont(boldFont(13));
    m_title->setDefaultTextColor(m_chart->titleBrush().color());
    m_title->document()->setDocumentMargin(0);
    m_leftTitle->setObjectName(QStringLiteral("LeftAxisTitle"));
    m_leftTitle->setFont(boldFont());
    m_leftTitle->setDefaultTextColor(m_bottomAxis->titleBrush().color());
    m_leftTitle->document()->setDocumentMargin(0);
    m_leftTitle->setRotation(-90);
    for (QGraphicsTextItem* text : {m_title, m_leftTitle})
        text->setZValue(10);

    QFont labelFont;
    labelFont.setPixelSize(LabelPixelSize);
    for (int i = 0; i < TReportPaging::MaxPointsPerPage; ++i) {
        auto* label = new QGraphicsSimpleTextItem(m_chart);
        label->setFont(labelFont);
        label->setZValue(10);
        label->setVisible(false);
        m_barLabels << label;
    }
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeTexts(); });
    connect(m_chart, &QGraphicsWidget::geometryChanged, this, [this] { reserveRoom(); });
}

void TReportChart::Draw(const TReportChartState& state, const TReportPaging& paging)
{
    // The chart's axis titles and legend take rich text: a design text such as "<BottomTitle>" or a field name
    // would be read as markup. The texts drawn here are plain.
    m_title->setPlainText(state.ChartTitle);
    m_leftAxis->setTitleText(state.LeftTitle);
    m_leftTitle->setPlainText(state.LeftTitle);
    m_bottomAxis->setTitleText(state.BottomTitle.toHtmlEscaped());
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
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(m_series);
    for (int i = 0; i < markers.size() && i < 2; ++i)
        markers.at(i)->setLabel((i == 0 ? state.Series1 : state.Series2).Title.toHtmlEscaped());

    const QStringList categories = PageCategories(state.Labels, paging);
    for (const QString& label : m_leftAxis->categoriesLabels())
        m_leftAxis->remove(label);
    m_leftAxis->setStartValue(-0.5);
    for (int i = 0; i < count; ++i)
        m_leftAxis->append(categories.at(count - 1 - i), i + 0.5);
    m_leftAxis->setRange(count - TReportPaging::MaxPointsPerPage - 0.5, count - 0.5);
    m_pageLabels.clear();
    for (const QString& category : categories)
        m_pageLabels << QString(category).remove(QChar(0x200B));
    m_barsOnPage = count;

    // The room for the labels is that of the report's widest, so the plot stays put from page to page.
    QFont labelFont;
    labelFont.setPixelSize(LabelPixelSize);
    const QFontMetricsF metrics(labelFont);
    m_widestLabel = 0;
    for (const QString& label : state.Labels)
        m_widestLabel = std::max(m_widestLabel, metrics.horizontalAdvance(label));

    // The value scale covers the longest stacked bar of the whole report, so it stays put from page to page, with
    // room beyond it for that bar's label.
    qreal longest = 0;
    for (int i = 0; i < state.PointCount(); ++i)
        longest = std::max(longest, state.Series1.Values.value(i) + state.Series2.Values.value(i));
    const qreal step = tickStep(longest);
    m_bottomAxis->setTickInterval(step);
    m_bottomAxis->setRange(0, (std::floor(longest / step) + 1) * step);

    reserveRoom();
    // The chart lays itself out when the event loop next runs; a copy or print made before then would show the
    // earlier page.
    if (m_chart->layout())
        m_chart->layout()->activate();
    placeTexts();
}

qreal TReportChart::labelRoom() const
{
    // A label never takes more than a share of the chart's width; a longer one is shortened with "…".
    const qreal width = m_chart->size().width();
    return width > 0 ? std::min(m_widestLabel, width * MaxLabelShare) : m_widestLabel;
}

void TReportChart::reserveRoom()
{
    // Above the plot: the title. From the chart's left edge: the rotated axis title, a gap, the widest label, the
    // gap to the axis.
    QMargins margins = m_baseMargins;
    margins.setTop(m_baseMargins.top() / 2 + static_cast<int>(std::ceil(m_title->boundingRect().height() + TitleGap)));
    const qreal leftTitleRoom = m_leftTitle->boundingRect().height() + TitleGap;
    margins.setLeft(m_baseMargins.left() + static_cast<int>(std::ceil(leftTitleRoom + labelRoom() + LabelGap)));
    if (m_chart->margins() != margins)
        m_chart->setMargins(margins);
}

void TReportChart::placeTexts()
{
    const QRectF plot = m_chart->plotArea();
    const qreal slot = plot.height() / TReportPaging::MaxPointsPerPage;
    // Shrunk only when the chart is too low for fifteen lines of the usual size.
    QFont font = m_barLabels.first()->font();
    const int pixelSize = std::clamp(static_cast<int>(slot * 0.8), 6, LabelPixelSize);
    if (font.pixelSize() != pixelSize)
        font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    const qreal room = labelRoom();
    for (int i = 0; i < m_barLabels.size(); ++i) {
        QGraphicsSimpleTextItem* label = m_barLabels.at(i);
        const bool shown = i < m_barsOnPage && plot.height() > 0;
        label->setVisible(shown);
        if (!shown) {
            label->setText(QString());
            continue;
        }
        label->setFont(font);
        label->setText(metrics.elidedText(m_pageLabels.at(i), Qt::ElideRight, room + 0.5));
        const QRectF box = label->boundingRect();
        const qreal centre = m_chart->mapToPosition(QPointF(0, m_barsOnPage - 1 - i), m_series).y();
        label->setPos(plot.left() - LabelGap - box.width(), centre - box.height() / 2);
    }

    // The title centred over the chart, half the base margin from its top.
    const QRectF title = m_title->boundingRect();
    m_title->setPos((m_chart->size().width() - title.width()) / 2, m_baseMargins.top() / 2.0);
    // Rotated a quarter turn to the left, the axis title's width runs up the page: centred on the plot's height.
    const QRectF leftTitle = m_leftTitle->boundingRect();
    m_leftTitle->setPos(m_baseMargins.left(), plot.center().y() + leftTitle.width() / 2);
    m_leftTitle->setVisible(plot.height() > 0);
}

} // namespace Admin
