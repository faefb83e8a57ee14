// SevantoAdmin: the administration console.
#include "CheckPrevious.h"
#include "Dialogs.h"
#include "ExceptionLog.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "HelpViewer.h"
#include "ProgramState.h"
#include "SettingCipher.h"
#include "WebViewModule.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace Admin;

int main(int argc, char** argv)
{
    // A second start only brings the running console to the front. A guard that cannot be set up ends the console
    // before any window, with exit code 1.
    bool refused = false;
    try {
        refused = ActivatePreviousInstance(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SevantoAdmin: %s\n", e.what());
        ReleaseInstanceSlot();
        return 1;
    }
    if (refused) {
        ReleaseInstanceSlot();
        return 0;
    }
    InitExceptionTracking();

    int exitCode = 0;
    {
        TGuardedApplication app(argc, argv);
        SetApplicationTitle(QStringLiteral("Sevanto Admin"));
        SetCurrentPath(ProgramFolderFromExe());

        TQtDialogs dialogs;
        TQtHtmlHelp help;
        bool keyLoaded = true;
        // The key file is read before anything is deciphered; a damaged one is a start-up failure.
        SetGeneralExceptionHandler([&dialogs](const std::exception& e) {
            dialogs.message(nullptr, IDialogs::Kind::Error, QStringLiteral("Error"), QString::fromUtf8(e.what()),
                            QMessageBox::Ok, IDialogs::Options{});
        });
        keyLoaded = Guarded([] { SetCipherPassPhrase(LoadCipherPassPhrase(CurrentPath())); });
        if (!keyLoaded) {
            exitCode = 1;
        } else {
            // The URL test window's web engine is loaded only when it first shows a page.
            TForm1 form1(dialogs, help, WebViewModuleFactory(WebViewModuleFolders(CurrentPath())));
            if (!form1.Created()) {
                // The creation of the main window was left unfinished: the console cannot go on.
                exitCode = 1;
            } else {
                ListenForActivation([&form1] {
                    if (QWidget* modal = QApplication::activeModalWidget(); modal && !form1.isVisible()) {
                        modal->raise();
                        modal->activateWindow();
                        return;
                    }
                    if (form1.isMinimized())
                        form1.showNormal();
                    form1.raise();
                    form1.activateWindow();
                });
                // The window is shown as the loop starts; an end asked for before that would be lost.
                QTimer::singleShot(0, &form1, guard([&form1] { form1.FormShow(); }));
                exitCode = app.exec();
            }
        }
        SetGeneralExceptionHandler(nullptr);
    }
    DoneConsoleExceptionTracking();
    ReleaseInstanceSlot();
    return exitCode;
}
