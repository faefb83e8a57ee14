// The built help collection and the help window that shows it.
#include "ConsoleTestSupport.h"
#include "HelpViewer.h"
#include "HelpWindow.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHelpEngineCore>
#include <QHelpLink>

using namespace Admin;

// All tests share one temporary copy of the built help files, made once in initTestCase.
class HelpViewerTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_collection;

private slots:
    void initTestCase()
    {
        // Copied as the tests copy the program: the two files together, away from the build folder.
        const QString built = QStringLiteral(SEVANTO_BINARY_DIR "/admin/");
        // The collection and its pages are copied into the same folder. The second row of
        // missingHelpFileShowsNothing shows that the collection alone shows nothing. A failed copy
        // reports the file's name.
        for (const char* name : {"SevantoHelp.qhc", "SevantoHelp.qch"})
            QVERIFY2(QFile::copy(built + name, m_dir.filePath(name)), name);
        m_collection = m_dir.filePath("SevantoHelp.qhc");
    }

    void collectionHoldsTheFourContextNumbers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("page");
        // The identifier is the context number as text, the same numbers F1 asks for. The page is
        // the one file that number must lead to.
        QTest::newRow("Policy Tables") << "160"
                                       << "tables.html";
        QTest::newRow("Publish Policy") << "170"
                                        << "publish.html";
        QTest::newRow("Reports") << "180"
                                 << "reports.html";
        QTest::newRow("console and Settings") << "190"
                                              << "console.html";
    }
    void collectionHoldsTheFourContextNumbers()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, page);
        QHelpEngineCore engine(m_collection);
        // Read-only keeps the engine from writing to the copied collection while it sets up its
        // data.
        engine.setReadOnly(true);
        QVERIFY(engine.setupData());
        const QList<QHelpLink> links = engine.documentsForIdentifier(identifier);
        // Exactly one document per identifier; a second link would leave the topic for that number
        // undecided.
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().url.fileName(), page);
        // The page must also hold content, not just be listed in the collection.
        QVERIFY(!engine.fileData(links.first().url).isEmpty());
    }

    void contentsAndTopicsAreShown()
    {
        TQtHtmlHelp help;
        // Window() stays null until a call succeeds (see missingHelpFileShowsNothing). Showing the
        // contents creates the window and shows the title page.
        help.HtmlHelp(m_collection, HH_DISPLAY_TOC, 0);
        QVERIFY(help.Window());
        QVERIFY(help.Window()->isVisible());
        QCOMPARE(help.Window()->Browser()->documentTitle(), QStringLiteral("Sevanto Admin Help"));

        auto* contents = help.Window()->findChild<QAbstractItemView*>(QStringLiteral("HelpContents"));
        QVERIFY(contents);
        // Reads the entry selected in the contents tree, looked up anew at each call.
        const auto marked = [contents] { return contents->currentIndex().data().toString(); };
        QCOMPARE(marked(), QStringLiteral("Sevanto Admin Help"));

        // Context 170 leads to publish.html; both its title and a phrase from its text are
        // checked.
        help.HtmlHelp(m_collection, HH_HELP_CONTEXT, 170);
        QCOMPARE(help.Window()->Browser()->documentTitle(), QStringLiteral("Publish Policy"));
        QVERIFY(help.Window()->Browser()->toPlainText().contains(QStringLiteral("Sequence Num")));
        // The contents mark the topic shown, not the one shown before.
        QCOMPARE(marked(), QStringLiteral("Publish Policy"));
        help.HtmlHelp(m_collection, HH_HELP_CONTEXT, 180);
        QCOMPARE(marked(), QStringLiteral("Reports"));
        // An unknown number shows nothing new.
        help.HtmlHelp(m_collection, HH_HELP_CONTEXT, 999);
        // The unknown number 999 leaves both the browser and the contents marking on the previous
        // topic, Reports.
        QCOMPARE(help.Window()->Browser()->documentTitle(), QStringLiteral("Reports"));
        QCOMPARE(marked(), QStringLiteral("Reports"));
        help.Window()->close();
    }

    void missingHelpFileShowsNothing_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::newRow("neither file") << QStringList();
        // The collection is present but its pages are not, which must still show nothing.
        QTest::newRow("the collection without its pages") << QStringList{"SevantoHelp.qhc"};
    }
    void missingHelpFileShowsNothing()
    {
        QFETCH(QStringList, present);
        QTemporaryDir folder;
        for (const QString& name : present)
            QVERIFY(QFile::copy(m_dir.filePath(name), folder.filePath(name)));
        TQtHtmlHelp help;
        help.HtmlHelp(folder.filePath("SevantoHelp.qhc"), HH_DISPLAY_TOC, 0);
        help.HtmlHelp(folder.filePath("SevantoHelp.qhc"), HH_HELP_CONTEXT, 160);
        QVERIFY(!help.Window());
        // Afterwards the folder holds exactly what was copied, so the viewer created no file
        // beside it, such as a new collection when none was there.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), present);
        // No top-level window of any kind may be visible, a message box included.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }
};

CONSOLE_TEST_MAIN(HelpViewerTest)
#include "help_viewer_test.moc"
