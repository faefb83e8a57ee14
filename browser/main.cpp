// Sevanto, the policy browser started at each logon. Most logons end here: the policy was accepted before. This
// program makes only that decision, with no more than it needs (Qt Core and the cipher), so that such a logon costs
// little: the single-instance guard, the settings file, the depositor's credentials and the flag file, in the order
// of the whole start-up. Every other start (a policy due, an error to show, debug mode, a guard that cannot be set
// up) is handed over with exec to the policy window program, which makes the whole start-up itself and reports
// whatever it meets.
#include "BrowserStartup.h"
#include "CheckPrevious.h"
#include "PolicyWindowHandOver.h"
#include "ProgramState.h"

#include <QStringList>

#include <cstdio>

using namespace Browser;

int main(int argc, char** argv)
{
    bool guarded = false;
    try {
        if (ActivatePreviousInstance(1)) {
            ReleaseInstanceSlot();
            return 0;
        }
        guarded = true;

        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        // In debug mode the "Debug is ON" box comes before the checks.
        if (!HasDebugSwitch(arguments) &&
            RunStartupChecks(ProgramFolderFromExe()).Result == TStartupChecks::Outcome::AlreadyAccepted) {
            ReleaseInstanceSlot();
            return 0;
        }
    } catch (...) {
        // Whatever failed here, the window program meets it again and reports it as the whole start-up does.
    }

    const QStringList folders = PolicyWindowFolders(ProgramFolderFromExe());
    const QString program = FindPolicyWindowProgram(folders);
    const QString failure =
        program.isEmpty()
            ? PolicyWindowMissingText(folders)
            : HandOverToPolicyWindow(program, argv, ProgramFileFromExe(), guarded ? InstanceLockDescriptor() : -1);
    std::fprintf(stderr, "Sevanto: %s\n", failure.toLocal8Bit().constData());
    ReleaseInstanceSlot();
    return 1;
}
