#pragma once
// The embedded web browser of the policy window and of the console's URL test window, seen through a small interface.
// The real view (Qt WebEngine) lives in a module of its own, loaded only once a page is to be shown, so that a start
// that shows none never pays for the web engine. The interface carries no Qt signals: the module must not need
// symbols of the program that loads it.
#include <QString>
#include <QtPlugin>
#include <functional>

class QWidget;

class IWebView
{
public:
    virtual ~IWebView() = default;

    // The widget to place in the window; it is owned by the parent given to the factory.
    virtual QWidget* widget() = 0;
    // Opens the text as the browser's address bar would (a URL, a host name or a file path).
    virtual void navigate(const QString& address) = 0;
    virtual void goBack() = 0;
    // True once a document has arrived (successfully or not).
    virtual bool hasDocument() const = 0;
    // Gives the page the keyboard focus.
    virtual void focusPage() = 0;

    // Called for every finished load: true when the document arrived, false for a failed load.
    virtual void setLoadFinishedHandler(std::function<void(bool ok)> handler) = 0;
    // Called whenever going back becomes possible or impossible.
    virtual void setBackAvailableHandler(std::function<void(bool available)> handler) = 0;
};

// What the module exports (through QPluginLoader).
class IWebViewFactory
{
public:
    virtual ~IWebViewFactory() = default;
    virtual IWebView* createWebView(QWidget* parent) = 0;
};

#define SevantoWebViewFactory_iid "org.sevanto.WebViewFactory/1"
Q_DECLARE_INTERFACE(IWebViewFactory, SevantoWebViewFactory_iid)
