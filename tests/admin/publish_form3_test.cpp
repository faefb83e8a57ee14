// The URL test window: the Publish page's "Test URL" shows the address in it modally, "Go Back" follows the web
// view's history, and an address the browser refuses never opens the window.
#include "FakeConsoleFrame.h"
#include "Form3.h"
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
#include <QWebEngineView>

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
    static bool loaded(TForm3& form, const QUrl& url)
    {
        QSignalSpy spy(form.WebBrowser1(), &QWebEngineView::loadFinished);
        return spy.wait(20000) && spy.last().value(0).toBool() && form.WebBrowser1()->url() == url;
    }

private slots:
    void testUrlShowsTheAddressModally()
    {
        const QString page = writePage(QStringLiteral("policy.html"), QStringLiteral("policy"));
        TFakeConsoleFrame frame;
        TTablesPage tables(frame);
        TForm3 form3;
        TPublishPage publish(frame, tables, form3);
        publish.findChild<QLineEdit*>(QStringLiteral("NewURLEdit"))->setText(page);

        bool shown = false;
        QUrl urlWhileShown;
        bool maximized = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &form3, [&] {
            if (!form3.isVisible())
                return;
            shown = true;
            maximized = form3.windowState() & Qt::WindowMaximized;
            urlWhileShown = form3.WebBrowser1()->url();
            form3.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        });
        poll.start(50);
        publish.findChild<QPushButton*>(QStringLiteral("Button2"))->click(); // returns when the window closes
        poll.stop();
        QVERIFY(shown);
        QVERIFY(maximized);
        QCOMPARE(urlWhileShown, QUrl::fromLocalFile(page));
        QVERIFY(!form3.isVisible());
        QCOMPARE(form3.windowTitle(), QStringLiteral("Test URL"));
        QVERIFY(form3.minimumWidth() >= 500 && form3.minimumHeight() >= 400);
    }

    void goBackFollowsTheHistory()
    {
        const QString first = writePage(QStringLiteral("first.html"), QStringLiteral("first"));
        const QString second = writePage(QStringLiteral("second.html"), QStringLiteral("second"));
        TForm3 form3;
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

    void refusedAddressNeverShowsTheWindow()
    {
        SetCurrentPath(m_dir.path() + QLatin1Char('/'));
        TFakeConsoleFrame frame;
        TTablesPage tables(frame);
        TForm3 form3;
        TPublishPage publish(frame, tables, form3);
        publish.findChild<QLineEdit*>(QStringLiteral("NewURLEdit"))
            ->setText(QString()); // nothing the browser can go to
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
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PublishForm3Test test;
    return QTest::qExec(&test, argc, argv);
}
#include "publish_form3_test.moc"
