// The Reports page against a real responses table (SQLite, and PostgreSQL when SEVANTO_TEST_PG is set).
#include "ReportFakes.h"
#include "ReportFixtures.h"
#include "ReportsPage.h"

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLegend>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

using namespace Admin;

namespace {

// A missing child stops the whole run through qFatal, so callers never get null.
template <typename T> T* findRequired(QObject* parent, const QString& name)
{
    T* child = parent->findChild<T*>(name);
    if (!child)
        qFatal("Missing component: %s", qPrintable(name));
    return child;
}

// The bars' lengths from the top bar down (a set holds them bottom-up).
QList<qreal> barValues(const QBarSet* set)
{
    // Walking the set from its last value back, a set holding {1, 2, 3} gives {3, 2, 1}, the order
    // the labels read on screen.
    QList<qreal> values;
    for (int i = set->count() - 1; i >= 0; --i)
        values << set->at(i);
    return values;
}

QList<qreal> numbers(std::initializer_list<qreal> list)
{
    // Gives QCOMPARE a QList<qreal>, the same type barValues returns, from a brace list.
    return QList<qreal>(list);
}

// Colour of the highlighted report's button.
const QColor SkyBlue(166, 202, 240);
// Colour of single-series bars and of accepts.
const QColor MidBlue(0, 128, 192);
// Colour of declines in the two-series report.
const QColor DarkRed(213, 0, 0);

// Five policies: first answered on days 1, 2, 3, 3 (same minute) and 4, with 2, 3, 1, 4 and 5 responses.
QList<TReportResponse> mixedResponses()
{
    // Totals: P-Z 5, P-C 4, P-A 3, P-B 2, P-0 1; declines: P-B 1, P-A 2, P-0 0, P-C 3, P-Z 0, the
    // rest accepts. P-0 and P-C both first appear at ReportMoment(3).
    return {
        {ReportMoment(1), "u1", "P-B", "A"},    {ReportMoment(5), "u2", "P-B", "D"},
        {ReportMoment(2), "u1", "P-A", "D"},    {ReportMoment(2, 1), "u3", "P-A", "D"},
        {ReportMoment(6), "u4", "P-A", "A"},    {ReportMoment(3), "u5", "P-0", "A"},
        {ReportMoment(7), "u1", "P-C", "D"},    {ReportMoment(3), "u6", "P-C", "D"},
        {ReportMoment(7, 1), "u7", "P-C", "A"}, {ReportMoment(8), "u8", "P-C", "D"},
        {ReportMoment(4), "u1", "P-Z", "A"},    {ReportMoment(4, 1), "u2", "P-Z", "A"},
        {ReportMoment(4, 2), "u3", "P-Z", "A"}, {ReportMoment(4, 3), "u4", "P-Z", "A"},
        {ReportMoment(4, 4), "u5", "P-Z", "A"},
    };
}

// u01 declines 3 times, u53 twice, u02 to u52 once each (a run of 51 equal counts cut by the top 50), u00 only
// accepts. The responses spread over 20 policy numbers.
QList<TReportResponse> declinerResponses()
{
    QList<TReportResponse> responses;
    // Zero-padded ids keep text order equal to numeric order (u02 before u10); policies are user %
    // 20, giving Q00 to Q19, so Total Responses shows 20 bars.
    auto add = [&](int user, const char* status, int times) {
        for (int i = 0; i < times; ++i)
            responses.append({ReportMoment(1 + user % 28, i), QStringLiteral("u%1").arg(user, 2, 10, QLatin1Char('0')),
                              QStringLiteral("Q%1").arg(user % 20, 2, 10, QLatin1Char('0')), status});
    };
    // Inserted from the highest id down, so the ascending tie order is the database's work.
    for (int user = 53; user >= 2; --user)
        add(user, "D", user == 53 ? 2 : 1);
    // Three declines put u01 first; u00's accepts never count as declines.
    add(1, "D", 3);
    add(0, "A", 4);
    return responses;
}

// Sixteen policies, P01 answered once ... P16 answered 16 times.
QList<TReportResponse> sixteenPolicies()
{
    QList<TReportResponse> responses;
    // 136 responses in all; with pages of 15 bars, P16 leads page 1 and P01 falls alone on page 2.
    for (int policy = 1; policy <= 16; ++policy)
        for (int i = 0; i < policy; ++i)
            responses.append({ReportMoment(policy, i), QStringLiteral("user%1").arg(i),
                              QStringLiteral("P%1").arg(policy, 2, 10, QLatin1Char('0')), "A"});
    return responses;
}

} // namespace

// Slots with a _data function run once per engine row, and makePage builds the table and page for
// that row, so init makes only the handler.
class ReportsPageTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void designChartBeforeAnyReport();
    void totalResponses_data() { engines(); }
    void totalResponses();
    void top50Declined_data() { engines(); }
    void top50Declined();
    void acceptedDeclined_data() { engines(); }
    void acceptedDeclined();
    void sixteenPoliciesPaging_data() { engines(); }
    void sixteenPoliciesPaging();
    void emptyTable_data();
    void emptyTable();
    void reportKeepsCurrentPageInItsRange_data() { engines(); }
    void reportKeepsCurrentPageInItsRange();
    void connectsWhenDisconnected();
    void failingReportKeepsEarlierChart();

private:
    // Fills the engine column for each data function that calls it.
    void engines();
    // Makes the table for the row's engine and the page on it; false (test skipped) when the engine is missing.
    bool makePage(const QList<TReportResponse>& responses);
    void click(const QString& name);
    // By default one page of bars.
    QStringList shownLabels(int count = TReportPaging::MaxPointsPerPage) const;
    // Every text the chart draws, as it reads on screen, and the title among them.
    QStringList drawnTexts() const;
    QString chartTitle() const;
    // The left axis's title stands rotated beside the plot, the bar labels between it and the plot, none on another.
    void verifyLeftSideApart() const;
    QString pageLabel() const { return findRequired<QLabel>(m_page.get(), "PageLabel")->text(); }
    QChart* chart() const { return findRequired<QChartView>(m_page.get(), "DBChart1")->chart(); }
    // Null when the first vertical axis is not a category axis.
    QCategoryAxis* leftAxis() const { return qobject_cast<QCategoryAxis*>(chart()->axes(Qt::Vertical).first()); }
    // Finds a bar set by object name below the chart; a missing set stops the run.
    QBarSet* series(const char* name) const { return findRequired<QBarSet>(chart(), name); }
    QColor buttonColor(const char* name) const
    {
        return findRequired<QPushButton>(m_page.get(), name)->palette().color(QPalette::Button);
    }
    QString axisTitle(Qt::Alignment side) const
    {
        // Any side but left reads the horizontal axis.
        return chart()->axes(side == Qt::AlignLeft ? Qt::Vertical : Qt::Horizontal).first()->titleText();
    }

    // Built by makePage; a test skipped there leaves everything but the database and handler null.
    std::unique_ptr<TReportDatabase> m_database;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TReportFakeConnection> m_connection;
    std::unique_ptr<TReportsPage> m_page;
    std::unique_ptr<THandlerRecorder> m_handler;
};

void ReportsPageTest::engines()
{
    QTest::addColumn<QString>("engine");
    // The PostgreSQL row is skipped in makePage whenever TReportDatabase gives a SkipReason for
    // it.
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void ReportsPageTest::init()
{
    m_handler = std::make_unique<THandlerRecorder>();
}

void ReportsPageTest::cleanup()
{
    // The page goes first because it holds references to the frame and connection.
    m_page.reset();
    m_connection.reset();
    m_frame.reset();
    m_database.reset();
    m_handler.reset();
    // No window may outlive its test.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

bool ReportsPageTest::makePage(const QList<TReportResponse>& responses)
{
    QString engine = QStringLiteral("sqlite");
    // A slot without data rows has no current tag and uses SQLite; otherwise the engine column is
    // read through QTest::qData, as QFETCH would inside the slot.
    if (QTest::currentDataTag())
        engine = *static_cast<QString*>(QTest::qData("engine", qMetaTypeId<QString>()));
    m_database = std::make_unique<TReportDatabase>(engine);
    // Nothing more is built, and MAKE_PAGE turns the false into a skip.
    if (!m_database->SkipReason.isEmpty())
        return false;
    m_database->Insert(responses);
    m_frame = std::make_unique<TFakeConsoleFrame>();
    m_frame->SettingsRecord.DatabaseTable = m_database->Table;
    m_connection = std::make_unique<TReportFakeConnection>(m_database->ConnectionString);
    m_page = std::make_unique<TReportsPage>(*m_frame, *m_connection);
    // Shown at a fixed size so the layout gives the chart real geometry for the position checks.
    m_page->resize(900, 600);
    m_page->show();
    return true;
}

void ReportsPageTest::click(const QString& name)
{
    QTest::mouseClick(findRequired<QAbstractButton>(m_page.get(), name), Qt::LeftButton);
}

// The bar labels drawn beside the bars, from the top down.
QStringList ReportsPageTest::shownLabels(int count) const
{
    QList<QGraphicsSimpleTextItem*> items;
    // Only direct, visible simple text items of the chart count as bar labels; sorting by scene y
    // puts the top bar's label first, and mid caps the list at count.
    for (QGraphicsItem* item : chart()->childItems()) {
        if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            items << text;
    }
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->scenePos().y() < b->scenePos().y(); });
    QStringList labels;
    for (auto* item : items)
        labels << item->text();
    return labels.mid(0, count);
}

QStringList ReportsPageTest::drawnTexts() const
{
    QStringList texts;
    // Recursive so nested text items count too; a hidden item hides its whole subtree, and empty
    // texts are left out.
    std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
        if (!item->isVisible())
            return;
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && !text->toPlainText().isEmpty())
            texts << text->toPlainText();
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && !text->text().isEmpty())
            texts << text->text();
        for (QGraphicsItem* child : item->childItems())
            walk(child);
    };
    walk(chart());
    return texts;
}

QString ReportsPageTest::chartTitle() const
{
    // Only a direct child named ChartTitle counts; a hidden or missing title reads as an empty
    // string.
    for (QGraphicsItem* item : chart()->childItems())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->objectName() == "ChartTitle")
            return text->isVisible() ? text->toPlainText() : QString();
    return QString();
}

void ReportsPageTest::verifyLeftSideApart() const
{
    QGraphicsTextItem* title = nullptr;
    QList<QGraphicsSimpleTextItem*> labels;
    // The title is the direct child named LeftAxisTitle; every visible simple text item is taken
    // as a bar label.
    for (QGraphicsItem* item : chart()->childItems()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->objectName() == "LeftAxisTitle")
            title = text;
        if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            labels << text;
    }
    QVERIFY(title && title->isVisible());
    const QRectF plot = chart()->plotArea();
    const QRectF titleBox = title->sceneBoundingRect();
    // Taller than wide shows the rotation.
    QVERIFY2(titleBox.height() > titleBox.width(), "the left title is drawn upright along the axis");
    // The title must end left of the plot, stay within the plot's height and lie wholly in the
    // chart.
    QVERIFY(titleBox.right() < plot.left());
    QVERIFY(titleBox.top() >= plot.top() && titleBox.bottom() <= plot.bottom());
    QVERIFY(chart()->rect().contains(titleBox));
    for (QGraphicsSimpleTextItem* label : labels) {
        const QRectF box = label->sceneBoundingRect();
        // Each label must sit strictly between the title's right edge and the plot.
        QVERIFY2(box.left() > titleBox.right(), qPrintable(label->text() + " runs over the axis title"));
        QVERIFY2(box.right() < plot.left(), qPrintable(label->text() + " runs into the plot"));
        // U+2026 is the ellipsis, so a label shortened to fit fails.
        QVERIFY(!label->text().contains(QChar(0x2026)));
    }
}

// Must open a test: QSKIP returns from the test function when the engine is missing, before any
// null page is used.
#define MAKE_PAGE(responses)                                                                                           \
    if (!makePage(responses))                                                                                          \
        QSKIP(qPrintable(m_database->SkipReason));

void ReportsPageTest::designChartBeforeAnyReport()
{
    // An empty table, with no report run yet.
    MAKE_PAGE({});
    // Drawn as they are written, not read as markup.
    QCOMPARE(chartTitle(), QStringLiteral("<ChartTitle>"));
    const QStringList texts = drawnTexts();
    // Each design text must be drawn exactly once: none missing, none doubled.
    for (const char* designText : {"<ChartTitle>", "<LeftTitle>", "<BottomTitle>"})
        QVERIFY2(texts.count(designText) == 1, qPrintable(texts.join('|')));
    verifyLeftSideApart();
    QVERIFY(!chart()->legend()->isVisible());
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
    for (const char* button :
         {"REPORT_TotalResponsesButton", "REPORT_Top50DeclinedButton", "REPORT_AcceptedDeclinedButton"})
        QCOMPARE(buttonColor(button), QApplication::palette().color(QPalette::Button));
    // Paging with nothing loaded leaves the label as it was.
    click("REPORT_PageDownSpeedButton");
    click("REPORT_PageUpSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
    QCOMPARE(series("Series1")->count(), 0);
    // Building the page and paging never connect.
    QCOMPARE(m_connection->ConnectCalls, 0);

    const std::pair<const char*, QString> hints[] = {{"REPORT_PageUpSpeedButton", "Previous page."},
                                                     {"REPORT_PageDownSpeedButton", "Next page."},
                                                     {"PrintPreviewSpeedButton", "Print the chart."},
                                                     {"CopyClipboardSpeedButton", "Copy current chart to clipboard."}};
    // Each tool button shows its hint both in the status bar and as a tool tip.
    for (const auto& [name, hint] : hints) {
        auto* button = findRequired<QToolButton>(m_page.get(), name);
        QCOMPARE(button->statusTip(), hint);
        QCOMPARE(button->toolTip(), hint);
    }
    QVERIFY(m_handler->Messages.isEmpty());
}

void ReportsPageTest::totalResponses()
{
    MAKE_PAGE(mixedResponses());
    // After the two-series report, so its accepts must not stay stacked on the single series.
    click("REPORT_AcceptedDeclinedButton");
    click("REPORT_TotalResponsesButton");
    // The handler stays silent through both runs.
    QCOMPARE(m_handler->Messages, QStringList());

    QCOMPARE(chartTitle(), QStringLiteral("Total Responses by Policy Number"));
    QCOMPARE(axisTitle(Qt::AlignLeft), QStringLiteral("Policy_Number"));
    QCOMPARE(axisTitle(Qt::AlignBottom), QStringLiteral("Total_Reponses"));
    QVERIFY(!chart()->legend()->isVisible());
    // Descending by total, P-Z's 5 down to P-0's 1.
    QCOMPARE(shownLabels(), (QStringList{"P-Z", "P-C", "P-A", "P-B", "P-0"}));
    QCOMPARE(barValues(series("Series1")), numbers({5, 4, 3, 2, 1}));
    // The second set is emptied for the single-series report.
    QCOMPARE(series("Series2")->count(), 0);
    QCOMPARE(series("Series1")->color(), MidBlue);
    QVERIFY(findRequired<QHorizontalStackedBarSeries>(chart(), "DBChart1Series")->isLabelsVisible());
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
    // Only the report just run is highlighted.
    QCOMPARE(buttonColor("REPORT_TotalResponsesButton"), SkyBlue);
    QCOMPARE(buttonColor("REPORT_Top50DeclinedButton"), QApplication::palette().color(QPalette::Button));
    QCOMPARE(buttonColor("REPORT_AcceptedDeclinedButton"), QApplication::palette().color(QPalette::Button));

    // The same report again draws the same chart.
    click("REPORT_TotalResponsesButton");
    QCOMPARE(barValues(series("Series1")), numbers({5, 4, 3, 2, 1}));
    QCOMPARE(shownLabels(), (QStringList{"P-Z", "P-C", "P-A", "P-B", "P-0"}));
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
}

void ReportsPageTest::top50Declined()
{
    MAKE_PAGE(declinerResponses());
    click("REPORT_Top50DeclinedButton");
    QCOMPARE(m_handler->Messages, QStringList());

    QCOMPARE(chartTitle(), QStringLiteral("Top 50 Declined Users"));
    QCOMPARE(axisTitle(Qt::AlignLeft), QStringLiteral("UserID"));
    QCOMPARE(axisTitle(Qt::AlignBottom), QStringLiteral("Total_Declined"));
    QCOMPARE(buttonColor("REPORT_Top50DeclinedButton"), SkyBlue);
    QCOMPARE(buttonColor("REPORT_TotalResponsesButton"), QApplication::palette().color(QPalette::Button));

    // u01, u53, then the run of equal counts in ascending order, cut after the 50th row (u49).
    QStringList expected{"u01", "u53"};
    for (int user = 2; user <= 49; ++user)
        expected << QStringLiteral("u%1").arg(user, 2, 10, QLatin1Char('0'));
    // ChartState holds all 50 rows, not just the page on screen.
    QCOMPARE(m_page->ChartState().Labels, expected);
    // 50 rows at 15 a page split 15, 15, 15 and 5: four pages.
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 4"));
    QCOMPARE(shownLabels(15), expected.mid(0, 15));
    verifyLeftSideApart();
    QList<qreal> firstPage{3, 2};
    firstPage.append(QList<qreal>(13, 1));
    // First page: u01's 3, u53's 2, then 13 ones, 15 bars in all.
    QCOMPARE(barValues(series("Series1")), firstPage);

    // Three page-downs from page 1 reach the last page.
    for (int page = 0; page < 3; ++page)
        click("REPORT_PageDownSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 4 of 4"));
    // From index 2 on, index k of expected holds uk, so mid(45) is u45 to u49, five bars of 1.
    QCOMPARE(shownLabels(), expected.mid(45));
    QCOMPARE(barValues(series("Series1")), QList<qreal>(5, 1));
}

void ReportsPageTest::acceptedDeclined()
{
    MAKE_PAGE(mixedResponses());
    click("REPORT_AcceptedDeclinedButton");
    QCOMPARE(m_handler->Messages, QStringList());

    QCOMPARE(chartTitle(), QStringLiteral("Accepted v Declined Policies"));
    QCOMPARE(axisTitle(Qt::AlignLeft), QStringLiteral("Policy_Number"));
    QCOMPARE(axisTitle(Qt::AlignBottom), QStringLiteral("Choice"));
    QVERIFY(chart()->legend()->isVisible());
    // Bars carry no value labels here; the legend names the two sets instead.
    QVERIFY(!findRequired<QHorizontalStackedBarSeries>(chart(), "DBChart1Series")->isLabelsVisible());
    // By first response, then policy number (P-0 and P-C were first answered in the same minute).
    QCOMPARE(shownLabels(), (QStringList{"P-B", "P-A", "P-0", "P-C", "P-Z"}));
    // Declines from zero in dark red, accepts after them in mid blue; P-Z has accepts only.
    QCOMPARE(series("Series1")->label(), QStringLiteral("Decline"));
    QCOMPARE(series("Series1")->color(), DarkRed);
    // Declines in display order P-B, P-A, P-0, P-C, P-Z.
    QCOMPARE(barValues(series("Series1")), numbers({1, 2, 0, 3, 0}));
    QCOMPARE(series("Series2")->label(), QStringLiteral("Accept"));
    QCOMPARE(series("Series2")->color(), MidBlue);
    // Accepts; together each bar's length is the policy's total, P-C 3 + 1 = 4.
    QCOMPARE(barValues(series("Series2")), numbers({1, 1, 1, 1, 5}));
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
    QCOMPARE(buttonColor("REPORT_AcceptedDeclinedButton"), SkyBlue);
}

void ReportsPageTest::sixteenPoliciesPaging()
{
    MAKE_PAGE(sixteenPolicies());
    click("REPORT_TotalResponsesButton");
    // 16 bars at 15 a page give two pages, P16 on top of the first.
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 2"));
    QCOMPARE(series("Series1")->count(), 15);
    QCOMPARE(shownLabels(1), QStringList{"P16"});

    // Page up on the first page stays put.
    click("REPORT_PageUpSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 2"));
    QCOMPARE(shownLabels(1), QStringList{"P16"});

    click("REPORT_PageDownSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 of 2"));
    // One bar at the top, with room left for a full page of bars.
    QCOMPARE(barValues(series("Series1")), numbers({1}));
    QCOMPARE(shownLabels(15), QStringList{"P01"});
    // The axis still spans 15 slots with one bar, so the bar keeps its full-page thickness; the
    // range runs from -14.5 to 0.5.
    QCOMPARE(leftAxis()->max() - leftAxis()->min(), 15.0);
    QCOMPARE(leftAxis()->max(), 0.5); // the top of the single bar's slot

    // Page down on the last page stays put.
    click("REPORT_PageDownSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 of 2"));
    QCOMPARE(barValues(series("Series1")), numbers({1}));

    click("REPORT_PageUpSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 2"));
    // P16's 16 is back at the top.
    QCOMPARE(barValues(series("Series1")).first(), 16.0);
}

void ReportsPageTest::emptyTable_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("leftTitle");
    QTest::addColumn<QString>("bottomTitle");
    // Three reports for each engine, six rows in all.
    for (const char* engine : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, Total Responses", engine) << engine << "REPORT_TotalResponsesButton"
                                                     << "Total Responses by Policy Number"
                                                     << "Policy_Number"
                                                     << "Total_Reponses";
        QTest::addRow("%s, Top 50 Declined", engine) << engine << "REPORT_Top50DeclinedButton"
                                                     << "Top 50 Declined Users"
                                                     << "UserID"
                                                     << "Total_Declined";
        QTest::addRow("%s, Accepted/Declined", engine) << engine << "REPORT_AcceptedDeclinedButton"
                                                       << "Accepted v Declined Policies"
                                                       << "Policy_Number"
                                                       << "Choice";
    }
}

void ReportsPageTest::emptyTable()
{
    MAKE_PAGE({});
    // MAKE_PAGE reads the engine column itself; the button comes from this row too.
    QFETCH(QString, button);
    click(button);
    QCOMPARE(m_handler->Messages, QStringList());
    // QTEST compares with the named column of the current row.
    QTEST(chartTitle(), "title");
    QTEST(axisTitle(Qt::AlignLeft), "leftTitle");
    QTEST(axisTitle(Qt::AlignBottom), "bottomTitle");
    // No rows: both sets empty, no labels, a single page.
    QCOMPARE(series("Series1")->count(), 0);
    QCOMPARE(series("Series2")->count(), 0);
    QCOMPARE(shownLabels(), QStringList());
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 1"));
    // With no bars the left title still stands beside the plot, not in the chart's corner.
    verifyLeftSideApart();
}

void ReportsPageTest::reportKeepsCurrentPageInItsRange()
{
    MAKE_PAGE(declinerResponses());
    click("REPORT_Top50DeclinedButton");
    click("REPORT_PageDownSpeedButton");
    click("REPORT_PageDownSpeedButton");
    // Two page-downs from page 1 reach page 3 of 4.
    QCOMPARE(pageLabel(), QStringLiteral("Page 3 of 4"));
    const QList<qreal> thirdPage = barValues(series("Series1"));
    const QStringList thirdLabels = shownLabels(15);

    click("REPORT_Top50DeclinedButton");
    // Running the same report again keeps page 3 with the same bars.
    QCOMPARE(pageLabel(), QStringLiteral("Page 3 of 4"));
    QCOMPARE(barValues(series("Series1")), thirdPage);
    QCOMPARE(shownLabels(15), thirdLabels);

    // 20 policy numbers: two pages, so the page comes back to the last one.
    click("REPORT_TotalResponsesButton");
    // Page 3 lies past Total Responses' two pages, so it comes back to 2, holding the 5 bars left
    // after 15.
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 of 2"));
    QCOMPARE(series("Series1")->count(), 5);
    click("REPORT_PageUpSpeedButton");
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 of 2"));
    QCOMPARE(m_handler->Messages, QStringList());
}

void ReportsPageTest::connectsWhenDisconnected()
{
    MAKE_PAGE(mixedResponses());
    // The page starts with a closed connection.
    QVERIFY(!m_connection->Database.Connected());
    click("REPORT_TotalResponsesButton");
    // The first report connects exactly once.
    QCOMPARE(m_connection->ConnectCalls, 1);
    QVERIFY(m_connection->Database.Connected());
    QCOMPARE(series("Series1")->count(), 5);

    // Reports leave the connection open and do not connect again.
    click("REPORT_AcceptedDeclinedButton");
    QCOMPARE(m_connection->ConnectCalls, 1);
    QVERIFY(m_connection->Database.Connected());
}

void ReportsPageTest::failingReportKeepsEarlierChart()
{
    MAKE_PAGE(sixteenPolicies());
    click("REPORT_TotalResponsesButton");
    click("REPORT_PageDownSpeedButton");
    // Pointing the frame's settings at a table that is not there makes the next statement fail.
    m_frame->SettingsRecord.DatabaseTable = QStringLiteral("NoSuchTable");
    click("REPORT_AcceptedDeclinedButton");

    // One EDatabaseError reaches the handler, and its message names the table.
    QCOMPARE(m_handler->Classes, QStringList{"EDatabaseError"});
    QVERIFY2(m_handler->Messages.first().contains("NoSuchTable", Qt::CaseInsensitive),
             qPrintable(m_handler->Messages.first()));
    // The highlight moved before the statement failed; everything drawn is the earlier report's.
    QCOMPARE(buttonColor("REPORT_AcceptedDeclinedButton"), SkyBlue);
    QCOMPARE(buttonColor("REPORT_TotalResponsesButton"), QApplication::palette().color(QPalette::Button));
    QCOMPARE(chartTitle(), QStringLiteral("Total Responses by Policy Number"));
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 of 2"));
    // The chart is still Total Responses' second page with P01's single bar.
    QCOMPARE(barValues(series("Series1")), numbers({1}));

    // A connection that cannot be made reaches the handler too, after the connect routine has had its say.
    m_connection->Database.Close();
    // The database path leads nowhere, so the connect fails.
    m_connection->Database.SetConnectionString(
        BuildConnectionString({"SQLite", "", "", "", "/nonexistent/folder/responses.db", "5"}));
    // Cleared so only this failure's class is checked; the messages stay.
    m_handler->Classes.clear();
    click("REPORT_TotalResponsesButton");
    // The connect routine recorded one failure before the handler received the error.
    QCOMPARE(m_connection->ConnectFailures.size(), 1);
    QCOMPARE(m_handler->Classes, QStringList{"EDatabaseError"});
    // The earlier chart stays on its page.
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 of 2"));
}

QTEST_MAIN(ReportsPageTest)
#include "reports_page_test.moc"
