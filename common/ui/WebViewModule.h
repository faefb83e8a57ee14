#pragma once
// The web view module (libSevantoWebView.so): Qt WebEngine behind IWebView, shared by both programs and loaded only
// when a web view is first needed, so that neither program links the web engine or pays for it at start-up.
#include <QString>
#include <QStringList>
#include <functional>

class IWebView;
class QWidget;

// Makes a web view inside parent (which owns it). Throws ESevantoError when no view can be made.
using TWebViewFactory = std::function<IWebView*(QWidget* parent)>;

// The folders searched for the module: the program's own folder (currentPath, with its trailing "/"), then the
// install folder compiled into the programs. Never a build folder: one in a shared place such as /tmp may be
// removed and made again by any local user, whose code would then run in every user's program.
QStringList WebViewModuleFolders(const QString& currentPath);

// The module's file in the first of the folders that holds it; "" when none does.
QString FindWebViewModule(const QStringList& folders);

// A factory that loads the module from the folders on its first use (after the application object exists) and
// makes the view. Its use throws ESevantoError when the module is missing or is not a web view module.
TWebViewFactory WebViewModuleFactory(const QStringList& folders);
