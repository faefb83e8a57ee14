#pragma once
// Finding and loading the web view module (libSevantoWebView.so) once a policy is to be shown.
#include "Form1.h"

#include <QStringList>

// The module's file in the first of the folders that holds it; "" when none does.
QString FindWebViewModule(const QStringList& folders);

// A factory that loads the module on its first use (after the application object exists) and makes the view.
// Its use throws ESevantoError when the module is missing or not a web view module.
TForm1::TWebViewFactory WebViewModuleFactory(const QStringList& folders);
