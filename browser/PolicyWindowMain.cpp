// The policy window program: the policy browser's whole start-up, its window and its exit. Sevanto hands every start
// it does not end itself over to it (see PolicyWindowHandOver.h); started directly, it decides alone. The flag-file
// test is still made before any application object exists; only a start that shows something (a policy, an error,
// debug mode) builds the GUI, and only one that shows the policy loads the web engine.
#include "BrowserStartup.h"
#include "CheckPrevious.h"
#include "Dialogs.h"
#include "ExceptionLog.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "PolicyWindowHandOver.h"
#include "ProgramState.h"
#include "WebViewModule.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

using namespace Browser;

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

    // Handed over by Sevanto, this process stands for that program file and keeps its single-instance lock.
    const THandOver handOver = TakeHandOver();
    const QString programFile = handOver.ProgramFile.isEmpty() ? ProgramFileFromExe() : handOver.ProgramFile;

    // A guard that cannot be set up ends the program before any window, with exit code 1.
    bool refused = false;
    try {
        refused = ActivatePreviousInstance(1, programFile, handOver.InstanceLock);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sevanto: %s\n", e.what());
        endProgram();
        return 1;
    }
    if (refused) {
        endProgram();
        return 0;
    }

    SetProgramFile(programFile);
    SetCurrentPath(programFile.left(programFile.lastIndexOf(QLatin1Char('/')) + 1));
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

    TGuardedApplication app(argc, argv);
    // The program ends only through its guarded exit or a granted close, never because a message box closed.
    app.setQuitOnLastWindowClosed(false);

    TQtDialogs dialogs;
    int exitCode = 0;
    {
        TForm1 form(dialogs, WebViewModuleFactory(WebViewModuleFolders(CurrentPath())));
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
