#pragma once
// The "Reports" page: three bar-chart reports on the responses table, paged 15 bars at a time, with print preview
// and copying of the chart to the clipboard.
#include "ConsoleFrame.h"
#include "ReportChart.h"
#include "ReportModel.h"
#include "ReportPaging.h"

#include <QWidget>

#include <memory>

class QChartView;
class QLabel;
class QMimeData;
class QPrinter;
class QPushButton;
class QToolButton;

namespace Admin {

class TReportsPage : public QWidget
{
    Q_OBJECT
public:
    TReportsPage(IConsoleFrame& frame, IConnectionControl& connection, QWidget* parent = nullptr);
    ~TReportsPage() override;

    // The handlers bound to the page's buttons (each runs inside the handler guard when clicked).
    void REPORT_TotalResponses();
    void REPORT_Top50Declined();
    void REPORT_AcceptedDeclined();
    void REPORT_PageUpClick();
    void REPORT_PageDownClick();
    void PrintPreviewSpeedButtonClick();
    void CopyClipboardSpeedButtonClick();

    // Paints the chart's current page onto a printer page: 10 % margins on every side, the chart laid out to fill
    // the rest (not kept in proportion). The print preview paints through this.
    void PrintChart(QPrinter& printer) const;
    // The chart at its present size as an image and as SVG (image/svg+xml), for the clipboard.
    QMimeData* ChartMimeData() const;

    const TReportChartState& ChartState() const { return m_state; }
    const TReportPaging& Paging() const { return m_paging; }

private:
    void RunReport(TReportKind kind);
    void Highlight(TReportKind kind);
    void Redraw();
    QSize ChartSize() const;

    IConsoleFrame& m_frame;
    IConnectionControl& m_connection;

    QPushButton* m_totalResponsesButton;
    QPushButton* m_top50DeclinedButton;
    QPushButton* m_acceptedDeclinedButton;
    QToolButton* m_pageUpButton;
    QToolButton* m_pageDownButton;
    QLabel* m_pageLabel;
    QToolButton* m_printPreviewButton;
    QToolButton* m_copyClipboardButton;
    QChartView* m_chartView;

    TReportChartState m_state;
    TReportPaging m_paging;
    std::unique_ptr<TReportChart> m_chart;
};

} // namespace Admin
