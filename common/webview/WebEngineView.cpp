/*
 * Adapts QWebEngineView to IWebView. The constructor forwards the view's load results and the
 * page's Back action state to the stored handlers. The other methods call the view's own load,
 * back and focus.
 */
#include "WebEngineView.h"

#include <QAction>
#include <QUrl>
#include <QWebEnginePage>

TWebEngineView::TWebEngineView(QWidget* parent) : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("WebEngineView"));
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // Set before the handler runs, so the handler already sees true, for failed loads too.
        m_hasDocument = true;
        if (m_loadFinished)
            m_loadFinished(ok);
    });
    // The back-navigation state is the enabled state of the page's Back action.
    QAction* back = pageAction(QWebEnginePage::Back);
    connect(back, &QAction::changed, this, [this, back] {
        if (m_backAvailable)
            m_backAvailable(back->isEnabled());
    });
}

void TWebEngineView::navigate(const QString& address)
{
    load(QUrl::fromUserInput(address));
}

void TWebEngineView::goBack()
{
    back();
}

void TWebEngineView::focusPage()
{
    setFocus(Qt::OtherFocusReason);
}
