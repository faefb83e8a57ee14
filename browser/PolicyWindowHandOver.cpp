/*
 * Hands Sevanto's start over to the policy window program, and lets that program read back what
 * was passed to it. FindPolicyWindowProgram and PolicyWindowMissingText walk the same folders, in
 * the same order and under the same file name. HandOverToPolicyWindow puts the program file and
 * the lock descriptor into two environment variables, then replaces the process with exec. In the
 * started program, TakeHandOver reads both variables and removes them.
 */
#include "PolicyWindowHandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Browser {

namespace {
// These are the names of the environment variables that HandOverToPolicyWindow sets and that
// TakeHandOver reads and then removes.
const char ProgramFileVariable[] = "SEVANTO_HANDOVER_PROGRAM";
const char LockVariable[] = "SEVANTO_HANDOVER_LOCK";
} // namespace

QString PolicyWindowProgramName()
{
    return QStringLiteral("SevantoPolicyWindow");
}

QStringList PolicyWindowFolders(const QString& currentPath)
{
    return {currentPath, QStringLiteral(SEVANTO_POLICY_WINDOW_INSTALL_DIR)};
}

QString FindPolicyWindowProgram(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder).filePath(PolicyWindowProgramName()));
        // A file found without execute rights is passed over here; PolicyWindowMissingText reports
        // that case.
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return QString();
}

QString PolicyWindowMissingText(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder).filePath(PolicyWindowProgramName()));
        if (candidate.isFile() && !candidate.isExecutable())
            return QStringLiteral("the program %1 is not executable").arg(candidate.filePath());
    }
    return QStringLiteral("the program %1 was not found in %2")
        .arg(PolicyWindowProgramName(), folders.join(QStringLiteral(", ")));
}

QString HandOverToPolicyWindow(const QString& program, char** argv, const QString& programFile, int lockFd)
{
    ::setenv(ProgramFileVariable, QFile::encodeName(programFile).constData(), 1);
    if (lockFd >= 0) {
        // The lock is opened close-on-exec; this one descriptor is to live on in the window program.
        ::fcntl(lockFd, F_SETFD, 0);
        ::setenv(LockVariable, QByteArray::number(lockFd).constData(), 1);
    } else {
        ::unsetenv(LockVariable);
    }
    ::execv(QFile::encodeName(program).constData(), argv);
    // errno is read at once, before building the message can change it.
    const int error = errno;
    return QStringLiteral("%1 could not be started: %2").arg(program, QString::fromLocal8Bit(std::strerror(error)));
}

THandOver TakeHandOver()
{
    THandOver handOver;
    const QString programFile = QFile::decodeName(qgetenv(ProgramFileVariable));
    // Only an absolute path is taken. An empty or relative value leaves ProgramFile empty, and the
    // window program then falls back to its own program file.
    if (programFile.startsWith(QLatin1Char('/')))
        handOver.ProgramFile = programFile;
    bool ok = false;
    const int lock = qEnvironmentVariableIntValue(LockVariable, &ok);
    // Descriptors 0 to 2 are never taken as the lock: "2" is refused and "5" is kept. An unset or
    // non-numeric value leaves -1.
    if (ok && lock > STDERR_FILENO)
        handOver.InstanceLock = lock;
    ::unsetenv(ProgramFileVariable);
    ::unsetenv(LockVariable);
    return handOver;
}

} // namespace Browser
