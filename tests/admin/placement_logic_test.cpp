// The placement arithmetic and the placement keys, without a window.
#include "FormPlacement.h"
#include "IniFile.h"
#include "SharedSettings.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Admin;

class PlacementLogicTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a stored window rectangle and the rectangle BringOntoScreen should return for
    // the two screens set in bringOntoScreen.
    void bringOntoScreen_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        // Two screens side by side; the primary is the left one, its task bar takes 40 pixels at the bottom.
        QTest::newRow("on the primary") << QRect(195, 160, 787, 519) << QRect(195, 160, 787, 519);
        QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << QRect(2000, 100, 800, 600);
        // The right edge 3700+800=4500 is past the second screen's 3840, so x moves to
        // 3840-800=3040.
        QTest::newRow("partly off the right edge") << QRect(3700, 100, 800, 600) << QRect(3040, 100, 800, 600);
        // The bottom 600+600=1200 is past the primary's work area at 1040, so top becomes
        // 1040-600=440.
        QTest::newRow("over the task bar") << QRect(100, 600, 800, 600) << QRect(100, 440, 800, 600);
        // Spanning x 1800 to 2600, the window lies 120 pixels on the primary and 680 on the
        // second. It goes onto the second, at that screen's left edge 1920.
        QTest::newRow("across both, mostly on the second")
            << QRect(1800, 100, 800, 600) << QRect(1920, 100, 800, 600);
        // The window touches no screen, so it is brought into the primary work area against the
        // right edge: 1920-800=1120.
        QTest::newRow("far right") << QRect(9000, 100, 800, 600) << QRect(1120, 100, 800, 600);
        QTest::newRow("far below") << QRect(100, 5000, 800, 600) << QRect(100, 440, 800, 600);
        QTest::newRow("above and left") << QRect(-3000, -2000, 800, 600) << QRect(0, 0, 800, 600);
        // At 2500 x 1300 the window fits in neither direction, so it becomes the whole primary
        // work area, 0,0,1920,1040.
        QTest::newRow("larger than the screen") << QRect(-5000, 100, 2500, 1300) << QRect(0, 0, 1920, 1040);
    }
    void bringOntoScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1080)};
        // The third argument is the primary's work area, used for rectangles that lie on no
        // screen.
        QCOMPARE(BringOntoScreen(stored, screens, QRect(0, 0, 1920, 1040)), expected);
    }

    void designOnASmallScreen()
    {
        // A 1280 x 1024 screen scaled by 2 is smaller than the designed window: it takes the whole screen.
        const QRect screen(0, 0, 640, 512);
        // 787 x 519 does not fit into 640 x 512, so the whole screen is returned. The window at
        // 100,50 of 500 x 400 ends at 600,450, fits, and is kept.
        QCOMPARE(BringOntoScreen(QRect(195, 160, 787, 519), {screen}, screen), screen);
        QCOMPARE(BringOntoScreen(QRect(100, 50, 500, 400), {screen}, screen), QRect(100, 50, 500, 400));
    }

    void startState_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        // The stored number maps to a starting state: only 2 gives maximised, while 1 (minimised),
        // unknown and negative values give normal.
        QTest::newRow("normal") << 0 << int(wsNormal);
        QTest::newRow("minimised opens normal") << 1 << int(wsNormal);
        QTest::newRow("maximised") << 2 << int(wsMaximized);
        QTest::newRow("unknown") << 7 << int(wsNormal);
        QTest::newRow("negative") << -1 << int(wsNormal);
    }
    void startState()
    {
        QFETCH(int, stored);
        QFETCH(int, expected);
        QCOMPARE(StartWindowState(stored), expected);
    }

    void keysAreWrittenInOrderAndReadBack()
    {
        QTemporaryDir dir;
        TIniFile ini(dir.path() + "/Sevanto.ini");
        const TFormPlacement placement{900, 600, -20, 35, wsMaximized};
        // Writes the five keys under [SevantoAdminClient] in the order Width, Height, Left, Top,
        // WindowState, as the pattern checks. A negative Left is kept as -20.
        WriteFormPlacement(ini, placement);
        QFile file(ini.FileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(QRegularExpression("\\[SevantoAdminClient\\]\\s+Width=900\\s+Height=600\\s+Left=-20\\s+Top=35\\s+"
                                    "WindowState=2\\s*$")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // The fallback differs in every field, so the equal result shows that each field was read
        // from the file.
        QCOMPARE(ReadFormPlacement(ini, TFormPlacement{1, 2, 3, 4, 0}), placement);
    }

    void missingOrBrokenKeysKeepTheCurrentPlacement()
    {
        QTemporaryDir dir;
        TIniFile ini(dir.path() + "/Sevanto.ini");
        const TFormPlacement current{787, 519, 195, 160, wsNormal};
        // Reading a file that does not exist returns the current placement and does not create the
        // file.
        QCOMPARE(ReadFormPlacement(ini, current), current);
        QVERIFY(!QFile::exists(ini.FileName()));
        ini.WriteString(SettingsKeys::PlacementSection, "Width", "wide");
        ini.WriteString(SettingsKeys::PlacementSection, "Top", "0x20");
        ini.WriteString(SettingsKeys::PlacementSection, "WindowState", "max");
        // The non-numeric Width "wide" and WindowState "max" keep the current values. Top "0x20"
        // is read as hexadecimal, giving 32.
        QCOMPARE(ReadFormPlacement(ini, current), (TFormPlacement{787, 519, 195, 32, wsNormal}));
    }
};

QTEST_GUILESS_MAIN(PlacementLogicTest)
#include "placement_logic_test.moc"
