// The URL test window: the Publish page's "Test URL" shows the address in it modally, "Go Back" follows the web
// view's history (the real web view module), and an address the browser refuses, or a missing module, never opens
// the window.
#include "FakeConsoleFrame.h"
#include "Form3.h"
#include "IWebView.h"
#include "ProgramState.h"
#include "PublishPage.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Admin;

namespace {
// A web view that only records where it was sent. Its parent owns it, as the factory's contract says.
class TRecordingWebView : public QWidget, public IWebView
{
public:
    explicit TRecordingWebView(QWidget* parent) : QWidget(parent) {}
    QWidget* widget() override { return this; }
    void navigate(const QString& address) override { Addresses << address; }
    void goBack() override {}
    bool hasDocument() const override { return false; }
    void focusPage() override {}
    void setLoadFinishedHandler(std::function<void(bool)>) override {}
    void setBackAvailableHandler(std::function<void(bool)>) override {}
    QStringList Addresses;
};

// The module as the build tree holds it beside the console.
TWebViewFactory moduleFactory()
{
    return WebViewModuleFactory({QStringLiteral(SEVANTO_BINARY_DIR "/admin/")});
}
} // namespace

class PublishForm3Test : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString writePage(const QString& name, const QString& body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QStringLiteral("<html><body>%1</body></html>").arg(body).toUtf8());
        return path;
    }
    // Waits for the next finished load; true when it succeeded at url.
    static bool loaded(TForm3& form, const QUrl& url)
    {
        bool finished = false;
        bool ok = false;
        form.WebBrowser1()->setLoadFinishedHandler([&](bool result) {
            finished = true;
            ok = result;
        });
        const bool arrived = QTest::qWaitFor([&] { return finished; }, 20000);
        form.WebBrowser1()->setLoadFinishedHandler({});
        return arrived && ok && form.WebBrowser1()->widget()->property("url").toUrl() == url;
    }

private slots:
    void testUrlShowsTheAddressModally()
    {
        const QString page = writePage(QStringLiteral("policy.html"), QStringLiteral("policy"));
        TFakeConsoleFrame frame;
        TTablesPage tables(frame);
        TRecordingWebView* view = nullptr;
        TForm3 form3([&view](QWidget* parent) { return view = new TRecordingWebView(parent); });
        TPublishPage publish(frame, tables, form3);
        publish.findChild<QLineEdit*>(QStringLiteral("NewURLEdit"))->setText(page);

        bool shown = false;
        QStringList addressesWhileShown;
        bool maximized = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &form3, [&] {
            if (!form3.isVisible())
                return;
            shown = true;
            maximized = form3.windowState() & Qt::WindowMaximized;
            addressesWhileShown = view->Addresses;
            form3.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        });
        poll.start(50);
        publish.findChild<QPushButton*>(QStringLiteral("Button2"))->click(); // returns when the window closes
        poll.stop();
        QVERIFY(shown);
        QVERIFY(maximized);
        // Sent there before the window showed, as typed.
        QCOMPARE(addressesWhileShown, QStringList{page});
        QVERIFY(!form3.isVisible());
        QCOMPARE(form3.windowTitle(), QStringLiteral("Test URL"));
        QVERIFY(form3.minimumWidth() >= 500 && form3.minimumHeight() >= 400);
    }

    void goBackFollowsTheHistory()
    {
        const QString first = writePage(QStringLiteral("first.html"), QStringLiteral("first"));
        const QString second = writePage(QStringLiteral("second.html"), QStringLiteral("second"));
        TForm3 form3(moduleFactory());
        auto* back = form3.findChild<QPushButton*>(QStringLiteral("BackBitBtn"));
        QCOMPARE(back->text(), QStringLiteral("Go Back"));
        QCOMPARE(back->toolTip(), QStringLiteral("Go back to previous page."));
        QVERIFY(!back->isEnabled());
        form3.Navigate(first);
        QVERIFY(loaded(form3, QUrl::fromLocalFile(first)));
        QVERIFY(!back->isEnabled());
        form3.Navigate(second);
        QVERIFY(loaded(form3, QUrl::fromLocalFile(second)));
        QTRY_VERIFY(back->isEnabled());
        back->click();
        QVERIFY(loaded(form3, QUrl::fromLocalFile(first)));
        QTRY_VERIFY(!back->isEnabled());

        // Only the back command moves the button.
        form3.WebBrowser1CommandStateChange(1, true);
        QVERIFY(!back->isEnabled());
        form3.WebBrowser1CommandStateChange(TForm3::CSC_NAVIGATEBACK, true);
        QVERIFY(back->isEnabled());
    }

    void refusedAddressNeverShowsTheWindow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("moduleMissing");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing to go to") << QString() << false << QStringLiteral("cannot be opened");
        QTest::newRow("no web view module") << QStringLiteral("https://example.org/") << true
                                            << QStringLiteral("libSevantoWebView.so was not found in ");
    }

    void refusedAddressNeverShowsTheWindow()
    {
        QFETCH(QString, address);
        QFETCH(bool, moduleMissing);
        QFETCH(QString, message);
        SetCurrentPath(m_dir.path() + QLatin1Char('/'));
        TFakeConsoleFrame frame;
        TTablesPage tables(frame);
        // A folder without the module stands for a program folder that lost it.
        TForm3 form3(moduleMissing ? WebViewModuleFactory({m_dir.path()}) : moduleFactory());
        TPublishPage publish(frame, tables, form3);
        publish.findChild<QLineEdit*>(QStringLiteral("NewURLEdit"))->setText(address);
        THandlerRecorder handler;
        bool shown = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &form3, [&] {
            if (form3.isVisible()) {
                shown = true;
                form3.close();
            }
        });
        poll.start(20);
        // The click is synchronous: a window shown modally would have been seen by the poll before it returned, and
        // one shown otherwise would still be up now.
        publish.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        QVERIFY(!shown);
        QVERIFY(!form3.isVisible());
        QCOMPARE(handler.Messages.size(), 1);
        QVERIFY2(handler.Messages[0].contains(message), qPrintable(handler.Messages[0]));
    }
};

int main(int argc, char** argv)
{
    // No OpenGL sharing asked for here: the web view module sets up what the web engine needs, as in the console.
    QApplication app(argc, argv);
    PublishForm3Test test;
    return QTest::qExec(&test, argc, argv);
}
#include "publish_form3_test.moc"
