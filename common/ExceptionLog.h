#pragma once
// The exception log both programs write when an exception reaches their general handler: program, moment, message,
// class, the stack recorded at the throw, and 32 lines of system information. CR LF line ends, UTF-8.
#include <QString>
#include <QStringList>
#include <exception>

// Switches stack recording at every C++ throw on (per thread) / off.
void InitExceptionTracking();
void DoneConsoleExceptionTracking();
void DoneBrowserExceptionTracking();

// The return addresses recorded at one throw, from the throwing function outwards; empty where none was recorded.
using TExceptionStack = QList<quint64>;

// The stack recorded when `exception` was thrown. The record is found by the thrown object itself, so the throws and
// catches that came after it (in destructors while unwinding, in a handler before it writes its log) don't replace
// it; a rethrow keeps it. Empty where tracking was off at the throw, where the object was never thrown, or where so
// many later throws on this thread came after it that its record is gone. A handler takes it first thing.
TExceptionStack ExceptionStackOf(const std::exception& exception);

// Has `standIn` (made in place of a caught exception that is no std::exception) report the stack of the calling
// thread's last throw, which is the one it stands for.
void AdoptLastThrowStack(const std::exception& standIn);

// Writes logFolder + prefix + "yyyy-mm-dd hh.mm.ss" + ".log" with `stack` as its stack dump, and returns that path.
// The file is a new one, mode 0600 whatever the umask: where that name is taken (a log of the same second, or a name
// another user made first in a shared folder), the name gets a random part before ".log" and the file there is left
// alone. Throws EOSError unless the whole file was written and closed; a partly written file is removed first.
QString WriteExceptionLog(const std::exception& exception, const TExceptionStack& stack, const QString& logFolder,
                          const QString& prefix);
// The same, with the stack recorded at the throw of `exception` (ExceptionStackOf).
QString WriteExceptionLog(const std::exception& exception, const QString& logFolder, const QString& prefix);

// The stack lines of the log, one per recorded address.
QStringList StackLines(const TExceptionStack& stack);

// The 32 "Label: value" lines of the log's system information, gathered afresh at each call. Never throws; a value
// the system does not give is left empty (or 0 for a number).
QStringList SystemInfoLines();

// What the debug information and the symbol tables say about one recorded address.
struct TStackFrameInfo
{
    quint64 Address = 0;
    QString SourceFile; // as the debug information names it (any folder part is dropped for the line)
    int SourceLine = 0; // 0: no source line known
    QString Procedure;  // demangled; empty: no symbol covers the address
    quint64 ProcedureStart = 0;
    quint64 ModuleBase = 0; // load address of the module holding the address (0 when unknown)
};

// One stack line: "[addr] unit.procedure (Line n, "file")" where a source line is known; "[addr] unit.procedure +
// $offset" (no "unit." when no source file is known) where only a symbol is; "(module-relative) [addr]" otherwise.
// Addresses are 16 upper-case hexadecimal digits.
QString FormatStackLine(const TStackFrameInfo& frame);

// The processor maker's name for a /proc/cpuinfo vendor_id ("cpuIntel", "cpuAMD", ... or "cpuUnknown").
QString CpuTypeName(const QString& vendorId);

// The leading numbers of a kernel release text such as "6.1.0-13-amd64": major 6, minor 1, build 0. Missing or
// unreadable numbers are 0.
struct TKernelVersion
{
    int Major = 0;
    int Minor = 0;
    int Build = 0;
};
TKernelVersion ParseKernelRelease(const QString& release);
