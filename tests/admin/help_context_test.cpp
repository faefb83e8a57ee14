// Help on the Help button and on F1: the contents, then the context topic of the widget that has the focus.
#include "ConsoleTestSupport.h"
#include "Form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Admin;

// Each test function gets a fresh temporary folder as its current path and a fresh form. The form
// is built on the scripted dialogs and on the recording help, whose calls the tests compare.
class HelpContextTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    TScriptedDialogs m_dialogs;
    TRecordingHtmlHelp m_help;
    std::unique_ptr<TForm1> m_form;

    // The help file the form is expected to name is the collection in the current path, which init
    // points at the temporary folder.
    QString helpFile() const { return CurrentPath() + QStringLiteral("SevantoHelp.qhc"); }
    // A widget that can take keys inside a named container (or the container itself).
    QWidget* target(const QString& name)
    {
        auto* widget = findRequired<QWidget>(m_form.get(), name);
        // A container such as a tab page may hold an edit. The first QLineEdit child found takes
        // the key, so the focus lies on a control inside that container.
        if (auto* edit = widget->findChild<QLineEdit*>())
            return edit;
        return widget;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        SetCurrentPath(m_dir->path() + QLatin1Char('/'));
        // Cleared before the form is built so that calls recorded by an earlier test do not show
        // up in this one.
        m_help = TRecordingHtmlHelp();
        m_form = std::make_unique<TForm1>(m_dialogs, m_help);
    }
    void cleanup()
    {
        // The form is destroyed before the folder it uses as its current path is removed.
        m_form.reset();
        m_dir.reset();
    }

    void f1ShowsContentsThenTheContextTopic_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("context");
        // Each row gives the widget that gets F1, the modifier held and the expected context
        // number. A context of 0 means only the contents are shown.
        QTest::newRow("Policy Tables page") << "TabSheet1" << int(Qt::NoModifier) << 160;
        QTest::newRow("Publish Policy page") << "TabSheet3" << int(Qt::NoModifier) << 170;
        QTest::newRow("Reports page") << "TabSheet4" << int(Qt::NoModifier) << 180;
        QTest::newRow("Settings control inherits the page control's") << "Edit9" << int(Qt::NoModifier) << 190;
        QTest::newRow("the page control") << "PageControl1" << int(Qt::NoModifier) << 190;
        QTest::newRow("Shift+F1") << "TabSheet3" << int(Qt::ShiftModifier) << 170;
        // The modifier does not change the outcome: Ctrl+F1 on Edit13 still gives the page
        // control's 190.
        QTest::newRow("Ctrl+F1") << "Edit13" << int(Qt::ControlModifier) << 190;
        // Alt+F1 on a button outside the page control opens the contents and asks for no context
        // topic.
        QTest::newRow("outside the page control: contents only") << "ExitBitBtn" << int(Qt::AltModifier) << 0;
    }
    void f1ShowsContentsThenTheContextTopic()
    {
        QFETCH(QString, widget);
        QFETCH(int, modifiers);
        QFETCH(int, context);
        QTest::keyClick(target(widget), Qt::Key_F1, Qt::KeyboardModifiers(modifiers));
        // Each F1 first records the contents call (HH_DISPLAY_TOC with 0) and then the context
        // call, if any. The list comparison therefore also checks the order of the two calls.
        QList<TRecordingHtmlHelp::Call> expected = {{helpFile(), HH_DISPLAY_TOC, 0}};
        if (context != 0)
            expected.append({helpFile(), HH_HELP_CONTEXT, context});
        QCOMPARE(m_help.calls, expected);
    }

    void helpButtonShowsTheContents()
    {
        findRequired<QPushButton>(m_form.get(), "HelpBitBtn")->click();
        QCOMPARE(m_help.calls, (QList<TRecordingHtmlHelp::Call>{{helpFile(), HH_DISPLAY_TOC, 0}}));
    }

    void otherHelpCommandsShowNothingAndStopTheToolkitsViewer()
    {
        bool callHelp = true;
        // The last argument is an in/out flag that the form clears so the toolkit's own help does
        // not run. Keyword help for 42 records no call at all.
        m_form->HH(0x0101 /* keyword help */, 42, callHelp);
        QVERIFY(m_help.calls.isEmpty());
        QVERIFY(!callHelp);
        callHelp = true;
        // HELP_CONTEXT is passed on as HH_HELP_CONTEXT with the same number, 180. No contents call
        // comes before it, unlike with F1.
        m_form->HH(HELP_CONTEXT, 180, callHelp);
        QCOMPARE(m_help.calls, (QList<TRecordingHtmlHelp::Call>{{helpFile(), HH_HELP_CONTEXT, 180}}));
        QVERIFY(!callHelp);
    }

    void otherKeysAreLeftAlone()
    {
        // Neither F2 nor a letter reaches the help. The letter still reaches the edit, which shows
        // that the F1 handling lets other keys through.
        QTest::keyClick(target("Edit9"), Qt::Key_F2);
        QTest::keyClick(target("Edit9"), Qt::Key_A);
        QVERIFY(m_help.calls.isEmpty());
        QCOMPARE(findRequired<QLineEdit>(m_form.get(), "Edit9")->text(), QStringLiteral("a"));
    }
};

CONSOLE_TEST_MAIN(HelpContextTest)
#include "help_context_test.moc"
