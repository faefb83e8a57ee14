// The About box: name, the version read anew at each showing, the maker's notice and link, Close.
#include "AboutBox.h"
#include "BuiltInTexts.h"
#include "ConsoleTestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace Admin;

// The version the build embeds into the program (as sevanto_embed_version does), changeable by the test.
static const char* embeddedVersion = "2.0.1.67";
// Gives C linkage to the function the program reads its version from. The About box therefore gets
// whatever string embeddedVersion holds at the moment of each call, not a string fixed by the
// build.
extern "C" const char* SevantoEmbeddedFileVersion()
{
    return embeddedVersion;
}

// Receives the URL that the About box opens. QDesktopServices calls the slot by its name "open",
// so the slot must keep that name and stay a slot.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class HelpAboutTest : public QObject
{
    Q_OBJECT
private slots:
    void showsNameVersionAndNoticeAnewAtEachShowing()
    {
        TAboutBox about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(findRequired<QLabel>(&about, "ProductName")->text(), QStringLiteral("Sevanto Admin"));
        about.show();
        QCOMPARE(findRequired<QLabel>(&about, "Version")->text(), QStringLiteral("Version 2.0 Release 1 Build 67"));
        QCOMPARE(findRequired<QLabel>(&about, "AboutLabel1")->text(), MakerNoticeLine1());
        QCOMPARE(findRequired<QLabel>(&about, "AboutLabel2")->text(), MakerNoticeLine2());
        QCOMPARE(findRequired<QLabel>(&about, "URLLabel")->text(), MakerWebAddress());
        QVERIFY(!MakerNoticeLine1().isEmpty());

        findRequired<QPushButton>(&about, "BitBtn1")->click();
        QVERIFY(!about.isVisible());
        // Changing the embedded string between two showings of the same box checks that the label
        // is refreshed on each show, not set once at construction.
        embeddedVersion = "2.0.1.68";
        about.show();
        QCOMPARE(findRequired<QLabel>(&about, "Version")->text(), QStringLiteral("Version 2.0 Release 1 Build 68"));
        about.close();
        embeddedVersion = "2.0.1.67";
    }

    void clickOnTheLinkOpensTheWebAddress()
    {
        UrlRecorder recorder;
        // Both schemes are redirected because the address from MakerWebAddress() may become either
        // one through QUrl::fromUserInput. The handlers are global, so they are unset at the end.
        QDesktopServices::setUrlHandler("http", &recorder, "open");
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        TAboutBox about;
        about.show();
        // The label can take a mouse click only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(findRequired<QLabel>(&about, "URLLabel"), Qt::LeftButton);
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromUserInput(MakerWebAddress())});
        about.close();
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
};

CONSOLE_TEST_MAIN(HelpAboutTest)
#include "help_about_test.moc"
