/*
 * Builds the reports page's button row and chart view, and binds each button to a handler run
 * through guard. A report click connects if needed, highlights its button, runs the report's
 * statement on the settings' table, folds the result into m_state, fits the paging to the new
 * point count and redraws. The paging buttons only move m_paging and redraw the chart and label.
 * Printing and copying render the same m_state and m_paging, so every output shows the page last
 * set.
 */
#include "ReportsPage.h"

#include "HandlerGuard.h"
#include "SevantoErrors.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QtMath>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QSvgGenerator>
#include <QToolButton>
#include <QVBoxLayout>

namespace Admin {

namespace {

// clSkyBlue marks the report on show.
const QColor SkyBlue(166, 202, 240);

QPushButton* reportButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QToolButton* speedButton(QWidget* parent, const QString& name, const QIcon& icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    // Auto-raise gives a flat button, framed only under the mouse; the hint goes both to the
    // tooltip and to the status line.
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    return button;
}

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* widget)
{
    // The theme's icon where the desktop has one, otherwise the style's standard pixmap for this
    // widget.
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback, nullptr, widget));
}

// Small drawn pictures where the desktop's icon theme has none: a printer, and two sheets for the copy.
QIcon drawnIcon(const QString& themeName, bool printer)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    // Transparent, so only the drawn rectangles show on the button.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(60, 60, 60));
    if (printer) {
        painter.setBrush(Qt::white);
        painter.drawRect(4, 1, 7, 5); // paper going in
        painter.setBrush(QColor(150, 150, 150));
        painter.drawRect(1, 6, 13, 6); // body
        painter.setBrush(Qt::white);
        painter.drawRect(4, 10, 7, 4); // paper coming out
    } else {
        painter.setBrush(QColor(225, 225, 225));
        painter.drawRect(1, 1, 8, 10);
        painter.setBrush(Qt::white);
        // Drawn last, the white sheet lies over the grey one's lower right.
        painter.drawRect(6, 4, 8, 10);
    }
    return QIcon(pixmap);
}

} // namespace

TReportsPage::TReportsPage(IConsoleFrame& frame, IConnectionControl& connection, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_connection(connection)
{
    setObjectName(QStringLiteral("ReportsPage"));

    m_totalResponsesButton =
        reportButton(this, QStringLiteral("REPORT_TotalResponsesButton"), QStringLiteral("Total Responses"));
    m_top50DeclinedButton =
        reportButton(this, QStringLiteral("REPORT_Top50DeclinedButton"), QStringLiteral("Top 50 Declined"));
    m_acceptedDeclinedButton =
        reportButton(this, QStringLiteral("REPORT_AcceptedDeclinedButton"), QStringLiteral("Accepted/Declined"));
    m_pageUpButton =
        speedButton(this, QStringLiteral("REPORT_PageUpSpeedButton"),
                    themeIcon(QStringLiteral("go-up"), QStyle::SP_ArrowUp, this), QStringLiteral("Previous page."));
    m_pageDownButton =
        speedButton(this, QStringLiteral("REPORT_PageDownSpeedButton"),
                    themeIcon(QStringLiteral("go-down"), QStyle::SP_ArrowDown, this), QStringLiteral("Next page."));
    m_pageLabel = new QLabel(m_paging.Label(), this);
    m_pageLabel->setObjectName(QStringLiteral("PageLabel"));
    m_printPreviewButton =
        speedButton(this, QStringLiteral("PrintPreviewSpeedButton"), drawnIcon(QStringLiteral("document-print"), true),
                    QStringLiteral("Print the chart."));
    m_copyClipboardButton =
        speedButton(this, QStringLiteral("CopyClipboardSpeedButton"), drawnIcon(QStringLiteral("edit-copy"), false),
                    QStringLiteral("Copy current chart to clipboard."));

    m_chartView = new QChartView(this);
    m_chartView->setObjectName(QStringLiteral("DBChart1"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    // No rubber band, so a mouse drag over the chart does not zoom it.
    m_chartView->setRubberBand(QChartView::NoRubberBand);
    // The chart object draws into the view's own chart, so its Draw calls show on screen.
    m_chart = std::make_unique<TReportChart>(m_chartView->chart());

    auto* row = new QHBoxLayout;
    row->addWidget(m_totalResponsesButton);
    row->addWidget(m_top50DeclinedButton);
    row->addWidget(m_acceptedDeclinedButton);
    row->addSpacing(12);
    row->addWidget(m_pageUpButton);
    row->addWidget(m_pageDownButton);
    row->addWidget(m_pageLabel);
    row->addSpacing(12);
    row->addWidget(m_printPreviewButton);
    row->addWidget(m_copyClipboardButton);
    row->addStretch(1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(row);
    // Stretch factor 1 gives the chart all the height left under the button row.
    page->addWidget(m_chartView, 1);

    // Through guard, an exception thrown by a handler reaches the general exception handler, as
    // RunReport relies on.
    connect(m_totalResponsesButton, &QPushButton::clicked, this, guard([this] { REPORT_TotalResponses(); }));
    connect(m_top50DeclinedButton, &QPushButton::clicked, this, guard([this] { REPORT_Top50Declined(); }));
    connect(m_acceptedDeclinedButton, &QPushButton::clicked, this, guard([this] { REPORT_AcceptedDeclined(); }));
    connect(m_pageUpButton, &QToolButton::clicked, this, guard([this] { REPORT_PageUpClick(); }));
    connect(m_pageDownButton, &QToolButton::clicked, this, guard([this] { REPORT_PageDownClick(); }));
    connect(m_printPreviewButton, &QToolButton::clicked, this, guard([this] { PrintPreviewSpeedButtonClick(); }));
    connect(m_copyClipboardButton, &QToolButton::clicked, this, guard([this] { CopyClipboardSpeedButtonClick(); }));

    // Draws at once from the zero point count, so the label reads "Page 1 of 1" before any report
    // runs.
    Redraw();
}

TReportsPage::~TReportsPage() = default;

void TReportsPage::REPORT_TotalResponses()
{
    RunReport(TReportKind::TotalResponses);
}

void TReportsPage::REPORT_Top50Declined()
{
    RunReport(TReportKind::Top50Declined);
}

void TReportsPage::REPORT_AcceptedDeclined()
{
    RunReport(TReportKind::AcceptedDeclined);
}

void TReportsPage::RunReport(TReportKind kind)
{
    // A reference, so the Connected checks below see whatever state ConnectToSQLServer leaves.
    TADOConnection& connection = m_connection.Connection();
    if (!connection.Connected())
        m_connection.ConnectToSQLServer(); // what it reports of a failure, it has shown itself
    // Highlighted before the statement runs, so the button stays marked even when the report then
    // fails and the earlier chart remains.
    Highlight(kind);

    // A failed connect is tried once more here; a second failure, like a failing statement, leaves the earlier
    // chart as it was and goes to the general exception handler.
    if (!connection.Connected())
        connection.Open();
    TReportResult result;
    {
        QSqlQuery query = connection.RunReport(kind, m_frame.Settings().DatabaseTable);
        result = ReadReportResult(query);
    }

    ApplyReport(m_state, kind, result);
    // SetPointCount keeps the current page within range: on page 3 of a 40-point report, a
    // 20-point report gives 2 pages and lands on page 2.
    m_paging.SetPointCount(m_state.PointCount());
    Redraw();
}

void TReportsPage::Highlight(TReportKind kind)
{
    // The application palette's colour, not the button's own, since earlier calls changed each
    // button's palette.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const std::pair<QPushButton*, TReportKind> buttons[] = {{m_totalResponsesButton, TReportKind::TotalResponses},
                                                            {m_top50DeclinedButton, TReportKind::Top50Declined},
                                                            {m_acceptedDeclinedButton, TReportKind::AcceptedDeclined}};
    for (const auto& [button, buttonKind] : buttons) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, buttonKind == kind ? SkyBlue : buttonFace);
        button->setPalette(palette);
    }
}

void TReportsPage::Redraw()
{
    m_chart->Draw(m_state, m_paging);
    m_pageLabel->setText(m_paging.Label());
}

void TReportsPage::REPORT_PageUpClick()
{
    // At page 1 PreviousPage returns false, the chart stays as drawn and the label is set to the
    // same text.
    if (m_paging.PreviousPage())
        m_chart->Draw(m_state, m_paging);
    m_pageLabel->setText(m_paging.Label());
}

void TReportsPage::REPORT_PageDownClick()
{
    // At the last page NextPage returns false, and likewise only the label is set.
    if (m_paging.NextPage())
        m_chart->Draw(m_state, m_paging);
    m_pageLabel->setText(m_paging.Label());
}

void TReportsPage::PrintPreviewSpeedButtonClick()
{
    // Declared first, so the printer outlives the dialog that paints on it.
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer);
    preview.setObjectName(QStringLiteral("ChartPreview"));
    // Paints through PrintChart each time the preview needs its pages.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            guard([this](QPrinter* target) { PrintChart(*target); }));
    preview.exec();
    m_chartView->update();
}

void TReportsPage::PrintChart(QPrinter& printer) const
{
    // Full page puts the painter's origin at the paper's corner, so the paper rectangle below
    // matches the painter's coordinates.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw EOSError(QStringLiteral("The printer cannot be started."));
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    // Example: paper of 1000 x 800 device pixels gives a target at (100, 80), 800 x 640 in size.
    const QRectF target(paper.width() * 0.1, paper.height() * 0.1, paper.width() * 0.8, paper.height() * 0.8);

    // A chart of its own, laid out at the target's size in screen units, so texts keep their screen sizes
    // relative to the page instead of being stretched from the window's chart.
    const qreal scale = printer.resolution() / 96.0;
    const QSizeF logical(target.width() / scale, target.height() / scale);
    QGraphicsScene scene;
    // The scene takes the chart as its item and deletes it with itself.
    auto* chart = new QChart;
    scene.addItem(chart);
    TReportChart printed(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), logical));
    printed.Draw(m_state, m_paging);
    scene.setSceneRect(QRectF(QPointF(0, 0), logical));
    // Logical and target rectangles have the same proportions, so ignoring the aspect ratio
    // stretches nothing.
    scene.render(&painter, target, scene.sceneRect(), Qt::IgnoreAspectRatio);
    painter.end();
}

QSize TReportsPage::ChartSize() const
{
    // At least 1 x 1, so a hidden or collapsed view still gives a non-empty image and SVG.
    return m_chartView->size().expandedTo(QSize(1, 1));
}

QMimeData* TReportsPage::ChartMimeData() const
{
    const QSize size = ChartSize();
    // The bitmap has the screen's pixels: under display scaling as many as the chart is drawn with, not its size
    // in the toolkit's units.
    const qreal ratio = m_chartView->devicePixelRatioF();
    // Example: 400 x 300 at ratio 1.5 gives 600 x 450 pixels; qCeil rounds a fractional product
    // up.
    QImage image(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in the toolkit's units and the chart fills the
    // whole bitmap.
    image.setDevicePixelRatio(ratio);
    // A new image's pixels are undefined; white gives the copy an opaque background.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        m_chartView->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }

    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    {
        // The block ends the painter and the generator before svg.data() is read, so the document
        // is complete.
        QSvgGenerator generator;
        generator.setOutputDevice(&svg);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        // At the screen's resolution a pixel of the image is a unit of the SVG, its size in millimetres is the
        // image's on screen, and a font given in points gets the pixel size it has in the image.
        generator.setResolution(m_chartView->logicalDpiX());
        generator.setTitle(m_state.ChartTitle);
        QPainter painter(&generator);
        m_chartView->render(&painter);
    }

    // The clipboard takes ownership of this object once setMimeData receives it.
    auto* mime = new QMimeData;
    mime->setImageData(image);
    // The image data and the SVG ride in one object, so a pasting program can take whichever
    // format it reads.
    mime->setData(QStringLiteral("image/svg+xml"), svg.data());
    return mime;
}

void TReportsPage::CopyClipboardSpeedButtonClick()
{
    QGuiApplication::clipboard()->setMimeData(ChartMimeData());
}

} // namespace Admin
