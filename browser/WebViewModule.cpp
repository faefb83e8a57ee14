/*
 * Finds the web view plugin library in a list of folders, and wraps its loading in a factory that
 * TForm1 calls to make its view.
 */
#include "WebViewModule.h"

#include "IWebView.h"
#include "SevantoErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {
const QString ModuleFileName = QStringLiteral("libSevantoWebView.so");
}

QString FindWebViewModule(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath(ModuleFileName);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

TForm1::TWebViewFactory WebViewModuleFactory(const QStringList& folders)
{
    // The folders are copied into the closure and searched again at each call, so the module is
    // looked for only when a view is made.
    return [folders](QWidget* parent) -> IWebView* {
        const QString path = FindWebViewModule(folders);
        if (path.isEmpty())
            throw ESevantoError(QStringLiteral("The web view module ") + ModuleFileName +
                                QStringLiteral(" was not found in ") + folders.join(QStringLiteral(", ")));
        // The loader is never unloaded: the web engine stays in the process until it ends.
        QPluginLoader loader(path);
        // instance() loads the library and makes its root object; the cast is null when either
        // step fails or the object is not an IWebViewFactory.
        auto* factory = qobject_cast<IWebViewFactory*>(loader.instance());
        if (!factory)
            throw ESevantoError(QStringLiteral("The web view module ") + path +
                                QStringLiteral(" could not be loaded: ") + loader.errorString());
        return factory->createWebView(parent);
    };
}
