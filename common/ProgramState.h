#pragma once
// The few process-wide facts both programs set at start-up.
#include <QString>

// The folder of the running program file with a trailing "/".
const QString& CurrentPath();
void SetCurrentPath(const QString& folderWithTrailingSlash);
// The running program file's full path (/proc/self/exe), before any application object exists; "" when unknown.
QString ProgramFileFromExe();
// Computes CurrentPath from /proc/self/exe before any application object exists.
QString ProgramFolderFromExe();
// The program file this process stands for, as the exception log names it: the one set at start-up (a program that
// another handed itself over to stands for the program the user started), else the running program file.
QString ProgramFile();
void SetProgramFile(const QString& path);

// The application's title ("Sevanto Admin" or "Sevanto Browser"); the exception log's first line shows it.
const QString& ApplicationTitle();
void SetApplicationTitle(const QString& title);
