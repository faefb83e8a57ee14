// The main window's placement across runs: first run, maximised, minimised, too small, off every screen.
#include "ConsoleTestSupport.h"
#include "Form1.h"
#include "IniFile.h"
#include "SharedSettings.h"

#include <QScreen>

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
            QCOMPARE(form.geometry(), QRect(195, 160, 787, 519));
            QCOMPARE(form.minimumSize(), QSize(787, 519));
            form.WriteFormSettings();
        }
        QCOMPARE(storedPlacement(), (TFormPlacement{787, 519, 195, 160, wsNormal}));
    }

    void storedSizeBelowTheDesignOpensAtTheDesign()
    {
        store(300, 200, 40, 50, wsNormal);
        TForm1 form(m_dialogs, m_help);
        QCOMPARE(form.geometry(), QRect(40, 50, 787, 519));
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
            // The rectangle that restoring the window gives back.
            QCOMPARE(form.normalGeometry(), QRect(30, 20, 900, 560));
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
            form.showMinimized();
            QTRY_VERIFY(form.isMinimized());
            form.WriteFormSettings();
            form.hide();
        }
        QCOMPARE(storedPlacement(), (TFormPlacement{800, 540, 60, 70, wsMinimized}));
        TForm1 next(m_dialogs, m_help);
        QCOMPARE(next.windowState(), Qt::WindowNoState);
        QCOMPARE(next.geometry(), QRect(60, 70, 800, 540));
    }

    void placementOutsideEveryScreenComesBackOntoThePrimary()
    {
        store(800, 540, 20000, -9000, wsNormal);
        TForm1 form(m_dialogs, m_help);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.contains(form.geometry().topLeft()));
        QCOMPARE(form.size(), QSize(800, 540));
    }
};

CONSOLE_TEST_MAIN(PlacementWindowTest)
#include "placement_window_test.moc"
