#pragma once
// The URL test window "Test URL".
#include "WebViewModule.h"

#include <QDialog>

class IWebView;
class QPushButton;
class QFrame;

namespace Admin {

class TForm3 : public QDialog
{
    Q_OBJECT
public:
    // webViewFactory makes the embedded browser (the web view module's factory in the console).
    explicit TForm3(TWebViewFactory webViewFactory, QWidget* parent = nullptr);
    ~TForm3() override;

    // Lets the web view navigate to the address as typed (QUrl::fromUserInput). Throws ESevantoError for an address
    // the browser refuses, or when the web view cannot be made.
    void Navigate(const QString& address);
    // The embedded browser, made on first use so that a console that never tests an address never loads the web
    // engine. Throws ESevantoError when it cannot be made (the module missing).
    IWebView* WebBrowser1();

    // Shows the window modally, maximised on its screen; returns when it is closed.
    int exec() override;

    void BitBtn1Click();
    void BackBitBtnClick();
    // CSC_NAVIGATEBACK (2) sets BackBitBtn to the state of the browser's back command; other commands are ignored.
    void WebBrowser1CommandStateChange(int command, bool enable);

    static constexpr int CSC_NAVIGATEBACK = 2;

private:
    QPushButton* m_bitBtn1 = nullptr;
    QPushButton* m_backBitBtn = nullptr;
    QFrame* m_panel1 = nullptr;
    TWebViewFactory m_webViewFactory;
    IWebView* m_webBrowser1 = nullptr;
};

} // namespace Admin
