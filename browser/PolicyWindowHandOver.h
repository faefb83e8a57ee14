#pragma once
// Sevanto decides the common logon (the policy was accepted before) alone, linked with no more than that decision
// needs. Every other start is handed over, with exec, to the policy window program beside it: the same process, so
// the same exit code, and the single-instance lock stays held. The window program learns from its environment which
// program file it stands for (its folder is the one with Sevanto.ini) and which lock descriptor it inherits.
#include <QString>
#include <QStringList>

namespace Browser {

// The policy window program's file name.
QString PolicyWindowProgramName();

// The folders searched for the window program: Sevanto's own folder (currentPath, with its trailing "/"), then the
// install folder compiled in. Never a build folder: one in a shared place such as /tmp may be removed and made again
// by any local user, whose program would then run at every logon.
QStringList PolicyWindowFolders(const QString& currentPath);

// The window program in the first of the folders that holds it as an executable file; "" when none does.
QString FindPolicyWindowProgram(const QStringList& folders);
// Why FindPolicyWindowProgram found none: "the program <path> is not executable" for the first folder that holds a
// file of that name without the right to run it, else "the program <name> was not found in <folders>".
QString PolicyWindowMissingText(const QStringList& folders);

// Replaces this process with program, given the same arguments (argv as main received it), telling it the program
// file it stands for and the single-instance lock descriptor it inherits (-1: none). Returns only when that fails,
// with the reason.
QString HandOverToPolicyWindow(const QString& program, char** argv, const QString& programFile, int lockFd);

struct THandOver
{
    QString ProgramFile;   // the program file the window program stands for; "" when it was started directly
    int InstanceLock = -1; // the inherited single-instance lock descriptor; -1 when none
};

// What a hand-over passed on. Clears it from the environment, so that no process started later inherits it.
THandOver TakeHandOver();

} // namespace Browser
