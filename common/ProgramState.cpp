/*
 * Keeps three process-wide strings in function-local statics that are built on first use, read
 * through the getters and replaced by the setters. ProgramFile falls back to the executable's path
 * from /proc/self/exe when none was set.
 */
#include "ProgramState.h"

#include <QFile>

#include <climits>
#include <unistd.h>

namespace {
QString& currentPathValue()
{
    static QString value;
    return value;
}
QString& programFileValue()
{
    static QString value;
    return value;
}
QString& applicationTitleValue()
{
    static QString value;
    return value;
}
} // namespace

const QString& CurrentPath()
{
    return currentPathValue();
}

void SetCurrentPath(const QString& folderWithTrailingSlash)
{
    QString folder = folderWithTrailingSlash;
    // Adds the slash only when it is missing: "/opt/app" becomes "/opt/app/", and "" stays "".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    currentPathValue() = folder;
}

QString ProgramFileFromExe()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n))) : QString();
}

QString ProgramFolderFromExe()
{
    const QString path = ProgramFileFromExe();
    // With no slash, lastIndexOf gives -1, so left(0) returns ""; "/usr/bin/app" gives
    // "/usr/bin/".
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ProgramFile()
{
    return programFileValue().isEmpty() ? ProgramFileFromExe() : programFileValue();
}

void SetProgramFile(const QString& path)
{
    programFileValue() = path;
}

const QString& ApplicationTitle()
{
    return applicationTitleValue();
}

void SetApplicationTitle(const QString& title)
{
    applicationTitleValue() = title;
}
