#pragma once
// The exception log both programs write when an exception reaches their general handler: program, moment, message,
// class, the stack recorded at the throw, and 32 lines of system information. CR LF line ends, UTF-8.
#include <QString>
#include <exception>

// Switches stack recording at every C++ throw on (per thread) / off.
void InitExceptionTracking();
void DoneConsoleExceptionTracking();
void DoneBrowserExceptionTracking();

// Writes logFolder + prefix + "yyyy-mm-dd hh.mm.ss" + ".log" (replacing a file of that name) and returns that path.
// Throws EOSError when the file cannot be written.
QString WriteExceptionLog(const std::exception& exception, const QString& logFolder, const QString& prefix);

// The stack lines recorded for the calling thread's last throw (empty when none was recorded).
QStringList LastExceptionStackLines();
