// The Reports page's chart on paper (print preview, PDF) and on the clipboard.
#include "ReportFakes.h"
#include "ReportFixtures.h"
#include "ReportsPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Admin;

namespace {

// Looks a child up by type and object name anywhere below parent; a missing one stops the whole
// run through qFatal, so callers use the pointer without a null check.
template <typename T> T* findRequired(QObject* parent, const QString& name)
{
    T* child = parent->findChild<T*>(name);
    if (!child)
        qFatal("Missing component: %s", qPrintable(name));
    return child;
}

// Bars of the single-series reports are mid blue (0, 128, 192); anti-aliasing and rasterising allow some slack.
bool isMidBlue(QRgb pixel)
{
    // Each channel may stray by up to 29, so (20, 150, 170) still counts while (0, 128, 230) does
    // not.
    return qAbs(qRed(pixel) - 0) < 30 && qAbs(qGreen(pixel) - 128) < 30 && qAbs(qBlue(pixel) - 192) < 30;
}

// Both edges of area are included, since QRect's right and bottom are inclusive; the area must lie
// inside the image.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

bool notWhite(QRgb pixel)
{
    // Any channel below 245 counts as ink, so faint near-white pixels from rasterising stay blank,
    // while (250, 250, 240) counts because its blue is under the cut.
    return qRed(pixel) < 245 || qGreen(pixel) < 245 || qBlue(pixel) < 245;
}

// Exactly 30 characters, the widest label in these fixtures, used to check that on paper it stays
// whole and clear of the rotated axis title.
const QString LongPolicyNumber = QStringLiteral("ICT-2024-ACCEPTABLE-USE-POLICY");

// The words of a PDF with their boxes on the page, as pdftotext -bbox finds them.
QList<std::pair<QString, QRectF>> pdfWords(const QString& pdftotext, const QString& pdf)
{
    QProcess extract;
    // With "-" as output file pdftotext writes its bounding-box HTML to standard output; whatever
    // it printed before the wait ended is parsed, and no output gives an empty list.
    extract.start(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    extract.waitForFinished(60000);
    const QString html = QString::fromUtf8(extract.readAllStandardOutput());
    // Compiled once; groups 1 to 4 are xMin, yMin, xMax and yMax, group 5 the word, so a word
    // element with 10, 20, 40, 30 around POL-1 gives ("POL-1", the box from (10, 20) to (40, 30)).
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<std::pair<QString, QRectF>> words;
    for (auto match = word.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

} // namespace

// Qt Test runs init before and cleanup after every private slot, so each test gets a freshly
// filled table and a new page.
class ReportsOutputTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copyPutsImageAndSvgOnClipboard();
    void copyOfUnsizedChartIsAtLeastOnePixel();
    void printedPageHasChartInsideMargins();
    void previewShowsOnePage();

private:
    void runTotalResponses();

    // The page is built on references to the frame and connection, so those must outlive it;
    // cleanup drops the page first.
    std::unique_ptr<TReportDatabase> m_database;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TReportFakeConnection> m_connection;
    std::unique_ptr<TReportsPage> m_page;
    std::unique_ptr<THandlerRecorder> m_handler;
};

void ReportsOutputTest::init()
{
    m_handler = std::make_unique<THandlerRecorder>();
    m_database = std::make_unique<TReportDatabase>(QStringLiteral("sqlite"));
    QList<TReportResponse> responses;
    // Policy n gets 2n responses, POL-1 2 up to POL-4 8, plus one for the long number: five bars
    // with POL-4 longest.
    for (int policy = 1; policy <= 4; ++policy)
        for (int i = 0; i < policy * 2; ++i)
            responses.append(
                {ReportMoment(policy, i), QStringLiteral("user%1").arg(i), QStringLiteral("POL-%1").arg(policy), "A"});
    // Policy numbers may use all 30 characters of their column.
    responses.append({ReportMoment(5), QStringLiteral("user1"), LongPolicyNumber, "D"});
    m_database->Insert(responses);
    m_frame = std::make_unique<TFakeConsoleFrame>();
    m_frame->SettingsRecord.DatabaseTable = m_database->Table;
    m_connection = std::make_unique<TReportFakeConnection>(m_database->ConnectionString);
    m_page = std::make_unique<TReportsPage>(*m_frame, *m_connection);
}

void ReportsOutputTest::cleanup()
{
    // Any message the handler caught during the test fails it here.
    QCOMPARE(m_handler->Messages, QStringList());
    m_page.reset();
    m_connection.reset();
    m_frame.reset();
    m_database.reset();
    m_handler.reset();
    // No window may survive teardown, such as a preview dialog left open.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void ReportsOutputTest::runTotalResponses()
{
    QTest::mouseClick(findRequired<QAbstractButton>(m_page.get(), "REPORT_TotalResponsesButton"), Qt::LeftButton);
}

void ReportsOutputTest::copyPutsImageAndSvgOnClipboard()
{
    m_page->resize(800, 500);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    runTotalResponses();
    // Seeding text first shows the copy replaces the clipboard's contents instead of adding to
    // them.
    QApplication::clipboard()->setText(QStringLiteral("held before"));

    QTest::mouseClick(findRequired<QAbstractButton>(m_page.get(), "CopyClipboardSpeedButton"), Qt::LeftButton);

    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(!data->hasText());
    QVERIFY(data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QCOMPARE(image.size(), findRequired<QChartView>(m_page.get(), "DBChart1")->size());
    // More than 100 bar-coloured pixels shows bars were drawn, not just axes and titles.
    QVERIFY(countPixels(image, image.rect(), isMidBlue) > 100);

    // The same chart goes on the clipboard as SVG too, its title and labels kept as text.
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    QVERIFY(svg.contains("<svg"));
    QVERIFY(svg.contains("Total Responses by Policy Number"));
    QVERIFY(svg.contains("POL-4"));
}

void ReportsOutputTest::copyOfUnsizedChartIsAtLeastOnePixel()
{
    // Never shown and squeezed to nothing: the copy still holds a valid picture.
    findRequired<QChartView>(m_page.get(), "DBChart1")->resize(0, 0);
    QTest::mouseClick(findRequired<QAbstractButton>(m_page.get(), "CopyClipboardSpeedButton"), Qt::LeftButton);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QVERIFY(!image.isNull());
    // A view of zero size still yields a 1 × 1 image rather than a null one.
    QCOMPARE(image.size(), QSize(1, 1));
    QVERIFY(data->data(QStringLiteral("image/svg+xml")).contains("<svg"));
}

void ReportsOutputTest::printedPageHasChartInsideMargins()
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    runTotalResponses();

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("chart.pdf"));
    {
        // Kept in its own block so the printer is destroyed, finishing the PDF, before pdftoppm
        // reads it.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        m_page->PrintChart(printer);
    }
    QProcess convert;
    // At 50 dpi an A4 page comes out near 413 × 585 pixels; -singlefile names the result page.png
    // without a page number.
    convert.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"),
                             QStringLiteral("-singlefile"), pdf, folder.filePath(QStringLiteral("page"))});
    QVERIFY(convert.waitForFinished(60000));
    QCOMPARE(convert.exitCode(), 0);
    const QImage page(folder.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());

    // 10 % of the page on every side stays blank; the chart fills what lies between.
    const int mx = page.width() / 10, my = page.height() / 10;
    // For 413 × 585 the margins are 41 and 58, leaving 331 × 469 inside.
    const QRect inside(mx, my, page.width() - 2 * mx, page.height() - 2 * my);
    // Every non-white pixel must lie 2 pixels within the margin line, so ink on the line itself
    // fails.
    const QRect insideMargins = inside.adjusted(2, 2, -2, -2);
    QCOMPARE(countPixels(page, page.rect(), notWhite), countPixels(page, insideMargins, notWhite));
    QVERIFY(countPixels(page, inside, isMidBlue) > 200);
    // Drawn across the printable area, not in a corner: something in each quarter of it.
    for (const QRect& quarter : {QRect(inside.topLeft(), inside.size() / 2), QRect(inside.center(), inside.size() / 2),
                                 QRect(QPoint(inside.left(), inside.center().y()), inside.size() / 2),
                                 QRect(QPoint(inside.center().x(), inside.top()), inside.size() / 2)})
        QVERIFY(countPixels(page, quarter, notWhite) > 0);

    // The texts went to paper as text, each whole and once, and no word lies on another: on the page, narrower
    // than the screen's chart, the longest policy number keeps clear of the rotated axis title.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Without pdftotext the text checks are left out and the test rests on pixels alone.
    if (!pdftotext.isEmpty()) {
        const QList<std::pair<QString, QRectF>> words = pdfWords(pdftotext, pdf);
        QStringList texts;
        for (const auto& [text, box] : words)
            texts << text;
        // A count of 0 means the text was drawn as shapes or split; 2 means it was drawn twice.
        for (const QString& expected : {QStringLiteral("Policy_Number"), QStringLiteral("Total_Reponses"),
                                        QStringLiteral("POL-1"), QStringLiteral("POL-4"), LongPolicyNumber})
            QVERIFY2(texts.count(expected) == 1, qPrintable(expected + " in " + texts.join(' ')));
        QVERIFY2(texts.join(' ').contains("Total Responses by Policy Number"), qPrintable(texts.join(' ')));
        // Every pair of word boxes is compared once; an overlap fails naming both words.
        for (int i = 0; i < words.size(); ++i)
            for (int j = i + 1; j < words.size(); ++j)
                QVERIFY2(!words.at(i).second.intersects(words.at(j).second),
                         qPrintable(words.at(i).first + " lies on " + words.at(j).first));
    }
}

void ReportsOutputTest::previewShowsOnePage()
{
    runTotalResponses();
    // Starts at -1 so a dialog without a preview widget fails the page check.
    int pages = -1;
    bool seen = false;
    QTimer poll;
    // The click returns only once the preview closes, so this timer fires inside the dialog's own
    // event loop, reads its page count and rejects it to let the click return.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview)
            return;
        seen = true;
        if (auto* widget = preview->findChild<QPrintPreviewWidget*>())
            pages = widget->pageCount();
        preview->reject();
    });
    poll.start(50);
    QTest::mouseClick(findRequired<QAbstractButton>(m_page.get(), "PrintPreviewSpeedButton"), Qt::LeftButton);
    // Stopped at once so it cannot touch a dialog opened later.
    poll.stop();
    QVERIFY(seen);
    QCOMPARE(pages, 1);
}

QTEST_MAIN(ReportsOutputTest)
#include "reports_output_test.moc"
