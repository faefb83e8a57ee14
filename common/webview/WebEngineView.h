/*
 * Declares the view that the module makes and the plugin factory that QPluginLoader finds by its
 * interface id. The view is both the Qt widget and the IWebView, so widget() returns the view
 * itself. Each handler setter keeps one callback and a new call replaces the old one; a callback
 * left unset is skipped when its signal fires.
 */
#pragma once
// The web view module: Qt WebEngine behind the policy window's IWebView.
#include "IWebView.h"

#include <QObject>
#include <QWebEngineView>

class TWebEngineView : public QWebEngineView, public IWebView
{
    Q_OBJECT
public:
    explicit TWebEngineView(QWidget* parent);

    QWidget* widget() override { return this; }
    void navigate(const QString& address) override;
    void goBack() override;
    bool hasDocument() const override { return m_hasDocument; }
    void focusPage() override;
    void setLoadFinishedHandler(std::function<void(bool)> handler) override { m_loadFinished = std::move(handler); }
    void setBackAvailableHandler(std::function<void(bool)> handler) override { m_backAvailable = std::move(handler); }

private:
    bool m_hasDocument = false;
    std::function<void(bool)> m_loadFinished;
    std::function<void(bool)> m_backAvailable;
};

class TWebEngineViewFactory : public QObject, public IWebViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SevantoWebViewFactory_iid)
    Q_INTERFACES(IWebViewFactory)
public:
    IWebView* createWebView(QWidget* parent) override { return new TWebEngineView(parent); }
};
