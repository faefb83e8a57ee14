// The policy browser's entry. Most starts end at the flag-file test, so that test is made before any application
// object exists; only a start that shows something (a policy, an error, debug mode) builds the GUI, and only one that
// may show the policy sets up OpenGL sharing and, later, loads the web engine.
#include "BrowserStartup.h"
#include "CheckPrevious.h"
#include "Dialogs.h"
#include "ExceptionLog.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "ProgramState.h"
#include "WebViewModule.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {
void endProgram()
{
    ReleaseInstanceSlot();
    DoneBrowserExceptionTracking();
}
} // namespace

int main(int argc, char** argv)
{
    InitExceptionTracking();
    SetApplicationTitle(QStringLiteral("Sevanto Browser"));

    // A guard that cannot be set up ends the program before any window, with exit code 1.
    bool refused = false;
    try {
        refused = ActivatePreviousInstance(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sevanto: %s\n", e.what());
        endProgram();
        return 1;
    }
    if (refused) {
        endProgram();
        return 0;
    }

    SetCurrentPath(ProgramFolderFromExe());
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool debugMode = HasDebugSwitch(arguments);

    // In debug mode the "Debug is ON" box comes first, so the checks run in the window's start-up instead.
    std::optional<TStartupChecks> checks;
    if (!debugMode) {
        checks = RunStartupChecks(CurrentPath());
        if (checks->Result == TStartupChecks::Outcome::AlreadyAccepted) {
            endProgram();
            return 0;
        }
    }

    const bool mayShowPolicy =
        !checks || (checks->Result == TStartupChecks::Outcome::PolicyDue &&
                    EnvironmentGateOpen(checks->Settings.EnvCheckActive, checks->Settings.EnvCheckVar,
                                        checks->Settings.EnvCheckVal));
    if (mayShowPolicy)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    TGuardedApplication app(argc, argv);
    // The program ends only through its guarded exit or a granted close, never because a message box closed.
    app.setQuitOnLastWindowClosed(false);

    TQtDialogs dialogs;
    // Only the program's own folder and the install folder: never a build folder, which may lie in a shared place
    // such as /tmp where, once removed, any local user could put code of their own under the same name.
    const QStringList moduleFolders{CurrentPath(), QStringLiteral(SEVANTO_WEBVIEW_INSTALL_DIR)};
    int exitCode = 0;
    {
        TForm1 form(dialogs, WebViewModuleFactory(moduleFolders));
        ListenForActivation([&form] { form.BringToFront(); });
        Guarded([&] { form.FormCreate(arguments, checks ? &*checks : nullptr); });
        // An exit asked for during start-up needs no loop to take effect.
        if (!form.ExitRequested())
            app.exec();
        exitCode = form.ExitCode();
    }
    endProgram();
    return exitCode;
}
