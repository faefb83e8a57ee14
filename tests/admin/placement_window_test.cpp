// The main window's placement across runs: first run, the stored outer rectangle coming back exactly, maximised,
// minimised, too small, off every screen. The test platform gives windows a frame of its own, so the outer
// rectangle (frameGeometry) differs from the client rectangle here as under a window manager.
#include "ConsoleTestSupport.h"
#include "Form1.h"
#include "IniFile.h"
#include "SharedSettings.h"

#include <QScreen>
#include <QWindow>

using namespace Admin;

class PlacementWindowTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    TScriptedDialogs m_dialogs;
    TRecordingHtmlHelp m_help;

    QString iniPath() const { return m_dir->path() + QStringLiteral("/Sevanto.ini"); }
    void store(int width, int height, int left, int top, int state)
    {
        TIniFile ini(iniPath());
        WriteFormPlacement(ini, TFormPlacement{width, height, left, top, state});
    }
    TFormPlacement storedPlacement() const
    {
        return ReadFormPlacement(TIniFile(iniPath()), TFormPlacement{-1, -1, -1, -1, -1});
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        SetCurrentPath(m_dir->path() + QLatin1Char('/'));
        m_dialogs = TScriptedDialogs();
    }
    void cleanup() { m_dir.reset(); }

    void firstRunOpensAsDesignedAndStoresTheFiveKeys()
    {
        {
            TForm1 form(m_dialogs, m_help);
            QCOMPARE(form.minimumSize(), QSize(787, 519));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // The frame's corner at the designed left and top, the designed client area inside it.
            const QMargins margins = form.windowHandle()->frameMargins();
            QVERIFY(!margins.isNull());
            const QRect frame(QPoint(195, 160), QSize(787, 519).grownBy(margins));
            QTRY_COMPARE(form.frameGeometry(), frame);
            QCOMPARE(form.size(), QSize(787, 519));
            form.WriteFormSettings();
            QCOMPARE(storedPlacement(), (TFormPlacement{frame.width(), frame.height(), 195, 160, wsNormal}));
            form.hide();
        }
    }

    void storedOuterRectangleComesBackExactly()
    {
        store(900, 600, 40, 50, wsNormal);
        TForm1 form(m_dialogs, m_help);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.frameGeometry(), QRect(40, 50, 900, 600));
        form.WriteFormSettings();
        QCOMPARE(storedPlacement(), (TFormPlacement{900, 600, 40, 50, wsNormal}));
        // Moved by the user: the outer rectangle follows.
        form.move(70, 90);
        QTRY_COMPARE(form.frameGeometry(), QRect(70, 90, 900, 600));
        form.WriteFormSettings();
        QCOMPARE(storedPlacement(), (TFormPlacement{900, 600, 70, 90, wsNormal}));
        form.hide();
    }

    void storedSizeBelowTheDesignOpensAtTheDesign()
    {
        store(300, 200, 40, 50, wsNormal);
        TForm1 form(m_dialogs, m_help);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(40, 50));
        QCOMPARE(form.size(), QSize(787, 519));
        form.hide();
    }

    void maximisedAtExitOpensMaximisedOverTheRestoredRectangle()
    {
        store(900, 560, 30, 20, wsMaximized);
        {
            TForm1 form(m_dialogs, m_help);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QVERIFY(form.isMaximized());
            form.WriteFormSettings();
            QCOMPARE(storedPlacement(), (TFormPlacement{900, 560, 30, 20, wsMaximized}));
            // Restoring the window gives back the outer rectangle it had before.
            form.showNormal();
            QTRY_COMPARE(form.frameGeometry(), QRect(30, 20, 900, 560));
            form.WriteFormSettings();
            QCOMPARE(storedPlacement(), (TFormPlacement{900, 560, 30, 20, wsNormal}));
            form.hide();
        }
    }

    void minimisedAtExitStoresOneAndOpensNormal()
    {
        store(800, 540, 60, 70, wsNormal);
        {
            TForm1 form(m_dialogs, m_help);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_COMPARE(form.frameGeometry(), QRect(60, 70, 800, 540));
            form.showMinimized();
            QTRY_VERIFY(form.isMinimized());
            form.WriteFormSettings();
            form.hide();
        }
        QCOMPARE(storedPlacement(), (TFormPlacement{800, 540, 60, 70, wsMinimized}));
        TForm1 next(m_dialogs, m_help);
        QCOMPARE(next.windowState(), Qt::WindowNoState);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QTRY_COMPARE(next.frameGeometry(), QRect(60, 70, 800, 540));
        next.hide();
    }

    void placementOutsideEveryScreenComesBackOntoThePrimary()
    {
        store(800, 540, 20000, -9000, wsNormal);
        TForm1 form(m_dialogs, m_help);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The whole window, title bar included.
        QTRY_COMPARE(form.frameGeometry().size(), QSize(800, 540));
        QVERIFY2(screen.contains(form.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(form.frameGeometry().x()).arg(form.frameGeometry().y())));
        form.hide();
    }
};

// The placements here are a desktop's: on a screen of 1280 x 1024 (the test platform's own is smaller than the
// designed window, which would then be brought wholly onto it).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SEVANTO_SOURCE_DIR "/tests/admin/desktop-screen.json");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TGuardedApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QLocale::setDefault(QLocale::c());
    PlacementWindowTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "placement_window_test.moc"
