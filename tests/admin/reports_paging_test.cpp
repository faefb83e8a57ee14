// The Reports page's paging and chart arithmetic, without a database or a window.
#include "ReportChart.h"
#include "ReportModel.h"
#include "ReportPaging.h"
#include "SevantoErrors.h"

#include <QTest>

using namespace Admin;

class ReportsPagingTest : public QObject
{
    Q_OBJECT
private slots:
    void paging_data();
    void paging();
    void newPointCountKeepsPageInRange_data();
    void newPointCountKeepsPageInRange();
    void lastPageLabels();
    void repeatedAndEmptyLabelsKeepTheirOwnBars();
    void colourNumbers();
    void singleSeriesReportEmptiesSecondSeries();
    void shortResultLeavesChartUnchanged();
};

// Moves: '+' next page, '-' previous page. Expected: the label, the first point shown and the points on the page.
void ReportsPagingTest::paging_data()
{
    // Pages hold 15 points, as the rows show: 16 points make two pages, and 50 make four, the last
    // starting at point 45 with 5 points.
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("firstPoint");
    QTest::addColumn<int>("pointsOnPage");

    // With no points there is still one page, and neither button leaves it.
    QTest::newRow("empty") << 0 << ""
                           << "Page 1 of 1" << 0 << 0;
    QTest::newRow("empty, both buttons") << 0 << "+-+"
                                         << "Page 1 of 1" << 0 << 0;
    QTest::newRow("one") << 1 << ""
                         << "Page 1 of 1" << 0 << 1;
    // Exactly 15 points fill one page, so Next has nowhere to go.
    QTest::newRow("full page") << 15 << "+"
                               << "Page 1 of 1" << 0 << 15;
    QTest::newRow("16: first page") << 16 << ""
                                    << "Page 1 of 2" << 0 << 15;
    QTest::newRow("16: previous on page 1") << 16 << "-"
                                            << "Page 1 of 2" << 0 << 15;
    QTest::newRow("16: next") << 16 << "+"
                              << "Page 2 of 2" << 15 << 1;
    // The second '+' finds page 2 already the last one, so it must report no move.
    QTest::newRow("16: next beyond the end") << 16 << "++"
                                             << "Page 2 of 2" << 15 << 1;
    QTest::newRow("16: next, previous") << 16 << "++-"
                                        << "Page 1 of 2" << 0 << 15;
    // Two moves from page 1 reach page 3, whose first point is 2 × 15 = 30.
    QTest::newRow("50: third page") << 50 << "++"
                                    << "Page 3 of 4" << 30 << 15;
    QTest::newRow("50: last page") << 50 << "+++++"
                                   << "Page 4 of 4" << 45 << 5;
}

void ReportsPagingTest::paging()
{
    QFETCH(int, points);
    QFETCH(QString, moves);
    TReportPaging paging;
    paging.SetPointCount(points);
    // Each move's return value must agree with whether Current() changed, so NextPage and
    // PreviousPage return false at either end instead of moving.
    for (QChar move : moves) {
        const int before = paging.Current();
        const bool moved = move == u'+' ? paging.NextPage() : paging.PreviousPage();
        QCOMPARE(moved, paging.Current() != before);
    }
    QTEST(paging.Label(), "label");
    QTEST(paging.FirstPoint(), "firstPoint");
    QTEST(paging.PointsOnPage(), "pointsOnPage");
}

// A new report keeps the page it finds when its own count reaches it, else goes to its last page.
void ReportsPagingTest::newPointCountKeepsPageInRange_data()
{
    QTest::addColumn<int>("newPoints");
    QTest::addColumn<QString>("label");
    // Starting on page 3 of a 50-point report: 100 points make 7 pages, so page 3 stays; 45 make
    // exactly 3, so page 3 stays; 16 make 2, so it goes to page 2; 0 leave only page 1.
    QTest::newRow("more pages") << 100 << "Page 3 of 7";
    QTest::newRow("exactly three pages") << 45 << "Page 3 of 3";
    QTest::newRow("two pages") << 16 << "Page 2 of 2";
    QTest::newRow("no points") << 0 << "Page 1 of 1";
}

void ReportsPagingTest::newPointCountKeepsPageInRange()
{
    TReportPaging paging;
    paging.SetPointCount(50);
    // Page numbers start at 1, as the label "Page 3 of ..." shows.
    paging.SetCurrent(3);
    QFETCH(int, newPoints);
    // This second SetPointCount is the call under test; the first one only lets SetCurrent reach
    // page 3.
    paging.SetPointCount(newPoints);
    QTEST(paging.Label(), "label");
}

void ReportsPagingTest::lastPageLabels()
{
    QStringList labels;
    for (int i = 1; i <= 16; ++i)
        labels << QStringLiteral("P%1").arg(i);
    TReportPaging paging;
    paging.SetPointCount(16);
    // PageCategories returns only the current page's labels: P1 to P15 first, then P16 alone after
    // one NextPage.
    QCOMPARE(PageCategories(labels, paging), labels.mid(0, 15));
    paging.NextPage();
    QCOMPARE(PageCategories(labels, paging), QStringList{"P16"});
}

void ReportsPagingTest::repeatedAndEmptyLabelsKeepTheirOwnBars()
{
    // A repeated "A", two null strings and one empty string: five labels that, taken as they are,
    // would give only two distinct categories.
    const QStringList labels{QStringLiteral("A"), QString(), QStringLiteral("A"), QLatin1String(""), QString()};
    TReportPaging paging;
    paging.SetPointCount(labels.size());
    const QStringList categories = PageCategories(labels, paging);
    // All five categories must differ, so repeats and blanks each get a bar of their own instead
    // of sharing one.
    QCOMPARE(QSet<QString>(categories.begin(), categories.end()).size(), labels.size());
    // What is shown stays the label's text: only invisible characters set repeats apart.
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(QString(categories.at(i)).remove(QChar(0x200B)), labels.at(i).isNull() ? QString("") : labels.at(i));
}

void ReportsPagingTest::colourNumbers()
{
    QCOMPARE(ColorFromColorRef(ReportDarkRed), QColor(213, 0, 0));
    QCOMPARE(ColorFromColorRef(ReportMidBlue), QColor(0, 128, 192));
    QCOMPARE(ColorFromColorRef(15780518), QColor(166, 202, 240));
}

void ReportsPagingTest::singleSeriesReportEmptiesSecondSeries()
{
    TReportChartState state;
    // Each row holds the policy, two empty dates, the total, the accepted count and the declined
    // count.
    const TReportResult accepted{{"Policy_Number", "Begin_Date", "End_Date", "Total_Reponses", "Accept", "Decline"},
                                 {{"P1", {}, {}, 5, 3, 2}, {"P2", {}, {}, 1, 1, 0}}};
    ApplyReport(state, TReportKind::AcceptedDeclined, accepted);
    // Series2 takes the Accept column: 3 for P1 and 1 for P2.
    QCOMPARE(state.Series2.Values, (QList<qreal>{3, 1}));

    const TReportResult total{{"Policy_Number", "Total_Reponses"}, {{"P1", 5}}};
    // A one-series report must empty Series2, or the previous report's accepted counts would still
    // be drawn beside the totals.
    ApplyReport(state, TReportKind::TotalResponses, total);
    QCOMPARE(state.Series1.Values, QList<qreal>{5});
    QVERIFY(state.Series2.Values.isEmpty());
    QCOMPARE(state.PointCount(), 1);
    // The single series gets the colour that colourNumbers pins for ReportMidBlue.
    QCOMPARE(state.Series1.Color, QColor(0, 128, 192));
}

void ReportsPagingTest::shortResultLeavesChartUnchanged()
{
    TReportChartState state;
    ApplyReport(state, TReportKind::TotalResponses, {{"Policy_Number", "Total_Reponses"}, {{"P1", 5}}});
    const TReportResult tooShort{{"Policy_Number", "Total_Reponses"}, {{"P1", 5}}};
    // This two-column result lacks the columns the accepted/declined kind reads, so ApplyReport
    // throws.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ApplyReport(state, TReportKind::AcceptedDeclined, tooShort));
    // The title and values from the first report survive the throw: a refused result changes
    // nothing in the state.
    QCOMPARE(state.ChartTitle, QStringLiteral("Total Responses by Policy Number"));
    QCOMPARE(state.Series1.Values, QList<qreal>{5});
}

QTEST_GUILESS_MAIN(ReportsPagingTest)
#include "reports_paging_test.moc"
