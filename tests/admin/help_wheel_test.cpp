// The mouse wheel as arrow keys, for every window of the console.
#include "AboutBox.h"
#include "ConsoleTestSupport.h"
#include "HelpEvents.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

using namespace Admin;

namespace {

// Sends a wheel event at the widget's centre. The angle is in eighths of a degree, so 120 is one
// notch. The pixel delta is left empty, and the event is marked not inverted.
void turnWheel(QWidget* widget, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(widget, &wheel);
}

// Records the key presses a widget receives.
class KeyRecorder : public QObject
{
public:
    QList<int> keys;
    // Records the key and returns false, so the key still reaches the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
};

} // namespace

class HelpWheelTest : public QObject
{
    Q_OBJECT
private slots:
    void wheelMovesTheGridOneRecordPerEvent()
    {
        TApplicationEvents events;
        // Installs the application-wide rewriting of wheel events into keys; Uninstall at the end
        // must stop it.
        events.Install();
        QStandardItemModel model(20, 3);
        QTableView grid;
        grid.setModel(&model);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setCurrentIndex(model.index(0, 0));

        // A negative vertical angle becomes a Down key, so the current row goes from 0 to 1.
        turnWheel(grid.viewport(), QPoint(0, -120)); // one notch towards the user
        QCOMPARE(grid.currentIndex().row(), 1);
        for (int i = 0; i < 3; ++i)
            turnWheel(grid.viewport(), QPoint(0, -40)); // a fine-grained wheel: one key per event
        QCOMPARE(grid.currentIndex().row(), 4);
        // 360 is three notches up, yet it gives a single Up: row 4 becomes row 3.
        turnWheel(grid.viewport(), QPoint(0, 360)); // any size away from the user is one step up
        QCOMPARE(grid.currentIndex().row(), 3);
        // A sideways wheel is not rewritten.
        turnWheel(grid.viewport(), QPoint(-120, 0));
        QCOMPARE(grid.currentIndex().row(), 3);
        // The vertical scroll bar is still at 0, so the wheel did not scroll the grid either.
        QCOMPARE(grid.verticalScrollBar()->value(), 0);

        events.Uninstall();
        turnWheel(grid.viewport(), QPoint(0, -120));
        // After Uninstall the wheel is no longer rewritten, and the row stays at 3.
        QCOMPARE(grid.currentIndex().row(), 3);
    }

    void wheelInTheAboutBoxBecomesKeysToo()
    {
        TApplicationEvents events;
        events.Install();
        TAboutBox about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto* button = findRequired<QPushButton>(&about, "BitBtn1");
        KeyRecorder recorder;
        button->installEventFilter(&recorder);
        // On a push button as well, a positive angle gives Up and a negative angle gives Down.
        turnWheel(button, QPoint(0, 120));
        turnWheel(button, QPoint(0, -120));
        QCOMPARE(recorder.keys, (QList<int>{Qt::Key_Up, Qt::Key_Down}));
        about.close();
    }
};

CONSOLE_TEST_MAIN(HelpWheelTest)
#include "help_wheel_test.moc"
