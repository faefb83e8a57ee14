#include "WebViewModule.h"

#include "IWebView.h"
#include "SevantoErrors.h"
#include "WebEngineQuiet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPluginLoader>

// Qt's own setter of the context that OpenGL users share (exported by Qt GUI, not declared in a public header).
// QGuiApplication sets it at start-up when Qt::AA_ShareOpenGLContexts is set beforehand.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
const QString ModuleFileName = QStringLiteral("libSevantoWebView.so");

// The web engine needs a shared OpenGL context, and without one it crashes when it starts. Asking for it with
// Qt::AA_ShareOpenGLContexts before the application exists would set up OpenGL on every start, also on the many
// that never show a page; so it is made here, as the application would have made it, just before the engine loads.
void ensureSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Shared even when it cannot be created: the engine then draws without OpenGL, as it would with the attribute.
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}
} // namespace

QStringList WebViewModuleFolders(const QString& currentPath)
{
    return {currentPath, QStringLiteral(SEVANTO_WEBVIEW_INSTALL_DIR)};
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

TWebViewFactory WebViewModuleFactory(const QStringList& folders)
{
    return [folders](QWidget* parent) -> IWebView* {
        const QString path = FindWebViewModule(folders);
        if (path.isEmpty())
            throw ESevantoError(QStringLiteral("The web view module ") + ModuleFileName +
                                QStringLiteral(" was not found in ") + folders.join(QStringLiteral(", ")));
        ensureSharedOpenGLContext();
        QuietWebEngineLogging();
        // The loader is never unloaded: the web engine stays in the process until it ends.
        QPluginLoader loader(path);
        auto* factory = qobject_cast<IWebViewFactory*>(loader.instance());
        if (!factory)
            throw ESevantoError(QStringLiteral("The web view module ") + path +
                                QStringLiteral(" could not be loaded: ") + loader.errorString());
        return factory->createWebView(parent);
    };
}
