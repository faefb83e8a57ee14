// The arithmetic that fits the grid's columns to its width, apart from any widget.
#include "TableGridFit.h"

#include <QTest>

using namespace Admin;

class TablesFitTest : public QObject
{
    Q_OBJECT

private slots:
    void fitColumnWidths_data()
    {
        QTest::addColumn<QVector<int>>("widths");
        QTest::addColumn<QVector<bool>>("visible");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<QVector<int>>("columns");
        QTest::addColumn<QVector<int>>("minWidths");
        QTest::addColumn<QVector<int>>("expected");
        QTest::addColumn<int>("changes");
        const QVector<int> five{0, 1, 2, 3, 4};
        const QVector<bool> allShown(5, true);
        // used = 5 * 101 + 11 = 516; share = (300 - 516) / 5 = -43.2, truncated to -43
        QTest::newRow("narrower grid") << QVector<int>(5, 100) << allShown << 300 << five
                                       << QVector<int>{8, 10, 20, 40, 10} << QVector<int>(5, 57) << 5;
        // share -83: the minimums hold
        QTest::newRow("minimums") << QVector<int>(5, 100) << allShown << 100 << five << QVector<int>{8, 10, 20, 40, 10}
                                  << QVector<int>{17, 17, 20, 40, 17} << 5;
        // used = 5 * 51 + 11 = 266; share = 334 / 5 = 66
        QTest::newRow("wider grid") << QVector<int>(5, 50) << allShown << 600 << five
                                    << QVector<int>{20, 20, 20, 30, 20} << QVector<int>(5, 116) << 5;
        // share = -2 / 5 truncates toward zero, not down to -1
        QTest::newRow("truncated toward zero")
            << QVector<int>(5, 100) << allShown << 514 << five << QVector<int>(5, 0) << QVector<int>(5, 100) << 5;
        QTest::newRow("hidden column not counted")
            << QVector<int>(6, 100) << QVector<bool>{true, true, true, true, true, false} << 516 << five
            << QVector<int>(5, 0) << QVector<int>(6, 100) << 5;
        // used = 2 * 101 + 11 = 213; share = 100 / 3 = 33; column 7 does not exist: the fitting ends there
        QTest::newRow("missing column ends the fitting")
            << QVector<int>{100, 100} << QVector<bool>{true, true} << 313 << QVector<int>{0, 7, 1}
            << QVector<int>{0, 0, 0} << QVector<int>{133, 100} << 1;
    }
    void fitColumnWidths()
    {
        QFETCH(QVector<int>, widths);
        QFETCH(QVector<bool>, visible);
        QFETCH(int, clientWidth);
        QFETCH(QVector<int>, columns);
        QFETCH(QVector<int>, minWidths);
        QFETCH(QVector<int>, expected);
        QFETCH(int, changes);
        TGridColumnWidths grid{widths, visible};
        int afterChanges = 0;
        FitColumnWidths(grid, clientWidth, 11, columns, minWidths, [&] { ++afterChanges; });
        QCOMPARE(grid.Widths, expected);
        QCOMPARE(afterChanges, changes);
    }

    void listsOfDifferentLengthsAreAProgrammingError()
    {
        TGridColumnWidths grid{{100, 100}, {true, true}};
        try {
            FitColumnWidths(grid, 300, 11, {0, 1}, {10}, [] {});
            QFAIL("no exception");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Length(Columns) <> Length(MinWidths)"));
        }
        QCOMPARE(grid.Widths, (QVector<int>{100, 100}));
    }

    void scaleFillsTheWidthInProportion()
    {
        TGridColumnWidths grid{{10, 20, 30, 99}, {true, true, true, false}};
        ScaleColumnWidths(grid, 123); // three lines, 120 pixels of columns
        QCOMPARE(grid.Widths, (QVector<int>{20, 40, 60, 99}));
        ScaleColumnWidths(grid, 104); // 101 pixels: the rounding remainder goes to the last visible column
        QCOMPARE(grid.Widths[0] + grid.Widths[1] + grid.Widths[2], 101);
    }
};

QTEST_MAIN(TablesFitTest)
#include "tables_fit_test.moc"
