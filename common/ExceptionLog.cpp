#include "ExceptionLog.h"

#include "DateFormat.h"
#include "ProgramState.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTime>

#include <backtrace.h>

#include <arpa/inet.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

// Symbolising: what the debug information and the symbol tables say about a recorded address.

namespace {

backtrace_state* symbolState()
{
    // libbacktrace reads the program's own file (and, through dl_iterate_phdr, its shared libraries) once; the state
    // lives for the rest of the process.
    static backtrace_state* const state = backtrace_create_state(
        nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
    return state;
}

QString demangled(const char* name)
{
    if (!name || !*name)
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    QString text = QString::fromUtf8(status == 0 && plain ? plain.get() : name);
    // Copies the optimiser made of a function ("f(int) [clone .constprop.0]") are still that function.
    const qsizetype clone = text.indexOf(QLatin1String(" [clone "));
    if (clone > 0)
        text.truncate(clone);
    return text;
}

struct TPcInfo
{
    int Reports = 0; // more than one: the address lies in code inlined into the function of the last report
    QString File;
    int Line = 0;
    QString Function;
};

struct TSymInfo
{
    QString Name;
    quint64 Start = 0;
};

TStackFrameInfo describeAddress(quint64 address)
{
    TStackFrameInfo frame;
    frame.Address = address;

    // Recorded addresses are return addresses: the call itself lies one byte before. Looking up the return address
    // would name the next line, or after a call that never returns (a throw) even the next function.
    const uintptr_t lookup = address ? address - 1 : 0;

    if (backtrace_state* state = symbolState()) {
        TPcInfo pc;
        backtrace_pcinfo(
            state, lookup,
            [](void* data, uintptr_t, const char* file, int line, const char* function) -> int {
                auto* info = static_cast<TPcInfo*>(data);
                if (!file && !function)
                    return 0;
                // The first report is the innermost (possibly inlined) function: the code that was running.
                if (info->Reports++ == 0) {
                    info->File = QString::fromUtf8(file ? file : "");
                    info->Line = line;
                    info->Function = demangled(function);
                }
                return 0;
            },
            [](void*, const char*, int) {}, &pc);

        TSymInfo sym;
        backtrace_syminfo(
            state, lookup,
            [](void* data, uintptr_t, const char* name, uintptr_t start, uintptr_t) {
                auto* info = static_cast<TSymInfo*>(data);
                if (name) {
                    info->Name = demangled(name);
                    info->Start = start;
                }
            },
            [](void*, const char*, int) {}, &sym);

        if (pc.Reports > 0) {
            frame.SourceFile = pc.File;
            frame.SourceLine = pc.Line;
        }
        // The debug information often names a function without its scope and parameters; the symbol table has the
        // full name. Inlined code has no symbol of its own, so there the debug information's name is the right one.
        const bool inlined = pc.Reports > 1;
        frame.Procedure = !sym.Name.isEmpty() && !inlined ? sym.Name : pc.Function;
        if (frame.Procedure.isEmpty())
            frame.Procedure = sym.Name;
        if (!sym.Name.isEmpty())
            frame.ProcedureStart = sym.Start;
    }

    Dl_info dl{};
    if (dladdr(reinterpret_cast<void*>(address), &dl) && dl.dli_fbase) {
        frame.ModuleBase = reinterpret_cast<quint64>(dl.dli_fbase);
        if (frame.Procedure.isEmpty() && dl.dli_sname) {
            frame.Procedure = demangled(dl.dli_sname);
            frame.ProcedureStart = reinterpret_cast<quint64>(dl.dli_saddr);
        }
    }
    return frame;
}

QString hex16(quint64 value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString FormatStackLine(const TStackFrameInfo& frame)
{
    const QString address = QLatin1Char('[') + hex16(frame.Address) + QLatin1Char(']');
    const QFileInfo source(frame.SourceFile);
    const QString unit = source.completeBaseName();

    if (frame.SourceLine > 0 && !frame.SourceFile.isEmpty()) {
        return address + QLatin1Char(' ') + unit + QLatin1Char('.') + frame.Procedure + QStringLiteral(" (Line ") +
               QString::number(frame.SourceLine) + QStringLiteral(", \"") + source.fileName() + QStringLiteral("\")");
    }
    if (!frame.Procedure.isEmpty()) {
        QString line = address + QLatin1Char(' ');
        if (!unit.isEmpty())
            line += unit + QLatin1Char('.');
        line += frame.Procedure;
        if (frame.ProcedureStart != 0) {
            if (frame.Address >= frame.ProcedureStart)
                line += QStringLiteral(" + $") + QString::number(frame.Address - frame.ProcedureStart, 16).toUpper();
            else
                line += QStringLiteral(" - $") + QString::number(frame.ProcedureStart - frame.Address, 16).toUpper();
        }
        return line;
    }
    // No debug information: the address relative to the start of the module's code (its load address + 4096).
    return QLatin1Char('(') + hex16(frame.Address - frame.ModuleBase - 0x1000) + QStringLiteral(") ") + address;
}

QStringList StackLines(const TExceptionStack& stack)
{
    QStringList lines;
    for (const quint64 address : stack)
        lines << FormatStackLine(describeAddress(address));
    return lines;
}

// ---------------------------------------------------------------------------------------------------------------------
// System information

namespace {

QByteArray readSystemFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// "key : value" lines (as in /proc/cpuinfo, /proc/meminfo, /proc/self/status): the value of the first line with that
// key, or "".
QString fieldOf(const QByteArray& text, const QByteArray& key, qsizetype from = 0)
{
    const QList<QByteArray> lines = text.mid(from).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

// A "/proc/meminfo"-style "NNN kB" value in bytes; -1 when missing.
qint64 kiloBytesField(const QByteArray& text, const QByteArray& key)
{
    const QString value = fieldOf(text, key);
    if (value.isEmpty())
        return -1;
    bool ok = false;
    const qint64 kb = value.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? kb * 1024 : -1;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString hostName()
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

struct THostAddress
{
    QString FirstIPv4;
    QString CanonicalName;
};

THostAddress resolveHost(const QString& host)
{
    THostAddress result;
    if (host.isEmpty())
        return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &list) != 0 || !list)
        return result;
    if (list->ai_canonname)
        result.CanonicalName = QString::fromLocal8Bit(list->ai_canonname);
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) {
            result.FirstIPv4 = QString::fromLatin1(text);
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

// The account's domain: the NIS domain where one is set, else the DNS domain of the host, else the host name itself
// (what the account lookup gives for a local account).
QString domainName(const QString& host, const THostAddress& resolved)
{
    char buffer[256] = {};
    if (getdomainname(buffer, sizeof(buffer) - 1) == 0) {
        const QString nis = QString::fromLocal8Bit(buffer).trimmed();
        if (!nis.isEmpty() && nis != QLatin1String("(none)"))
            return nis;
    }
    const qsizetype dot = resolved.CanonicalName.indexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < resolved.CanonicalName.size())
        return resolved.CanonicalName.mid(dot + 1);
    return host;
}

QString loginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
}

QString timeRunning()
{
    const QByteArray uptime = readSystemFile(QStringLiteral("/proc/uptime"));
    bool ok = false;
    const double seconds = QString::fromLatin1(uptime.split(' ').value(0)).toDouble(&ok);
    const qint64 whole = ok && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 days = whole / 86400;
    const QTime rest = QTime(0, 0).addSecs(int(whole % 86400));
    return QString::number(days) + QLatin1Char(' ') + TimeToStr(rest);
}

QString appDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) {
        folder = qEnvironmentVariable("XDG_DATA_HOME");
        if (folder.isEmpty())
            folder = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return withoutTrailingSlash(folder);
}

struct TCpuFacts
{
    QString Name;
    QString Type;
    int NormFreq = 0;
    int ProcessorCount = 0;
    int PhysicalCore = 0;
    int LogicalCore = 0;
};

int nominalMegaHertz(const QString& cpuMHz)
{
    // The nominal (base) frequency where the kernel gives it, else the current clock rounded to whole MHz.
    bool ok = false;
    const qint64 baseKHz =
        QString::fromLatin1(readSystemFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency")))
            .trimmed()
            .toLongLong(&ok);
    if (ok && baseKHz > 0)
        return int((baseKHz + 500) / 1000);
    const double mhz = cpuMHz.toDouble(&ok);
    if (ok && mhz > 0)
        return int(std::lround(mhz));
    const qint64 maxKHz =
        QString::fromLatin1(readSystemFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")))
            .trimmed()
            .toLongLong(&ok);
    return ok && maxKHz > 0 ? int((maxKHz + 500) / 1000) : 0;
}

TCpuFacts cpuFacts()
{
    TCpuFacts cpu;
    const QByteArray info = readSystemFile(QStringLiteral("/proc/cpuinfo"));
    // The first processor's block describes the processor; the number of blocks is the number of processors.
    const qsizetype firstBlockEnd = info.indexOf("\n\n");
    const QByteArray first = firstBlockEnd >= 0 ? info.left(firstBlockEnd) : info;

    for (const QByteArray& line : info.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == "processor")
            ++cpu.ProcessorCount;
    }
    if (cpu.ProcessorCount == 0)
        cpu.ProcessorCount = int(qMax(1L, sysconf(_SC_NPROCESSORS_ONLN)));

    cpu.Name = fieldOf(first, "model name");
    cpu.Type = CpuTypeName(fieldOf(first, "vendor_id"));
    cpu.NormFreq = nominalMegaHertz(fieldOf(first, "cpu MHz"));

    bool ok = false;
    cpu.PhysicalCore = fieldOf(first, "cpu cores").toInt(&ok);
    if (!ok || cpu.PhysicalCore <= 0)
        cpu.PhysicalCore = cpu.ProcessorCount;
    cpu.LogicalCore = fieldOf(first, "siblings").toInt(&ok);
    if (!ok || cpu.LogicalCore <= 0)
        cpu.LogicalCore = cpu.ProcessorCount;
    return cpu;
}

struct TMemoryFacts
{
    qint64 TotalPhysical = 0, FreePhysical = 0;
    qint64 TotalPageFile = 0, FreePageFile = 0;
    qint64 TotalVirtual = 0, FreeVirtual = 0;
};

TMemoryFacts memoryFacts()
{
    TMemoryFacts memory;
    struct sysinfo si = {};
    if (sysinfo(&si) == 0) {
        const qint64 unit = si.mem_unit ? si.mem_unit : 1;
        memory.TotalPhysical = qint64(si.totalram) * unit;
        memory.FreePhysical = qint64(si.freeram + si.bufferram) * unit;
        memory.TotalPageFile = qint64(si.totalswap) * unit;
        memory.FreePageFile = qint64(si.freeswap) * unit;
    }
    // "Available" memory counts the caches the kernel gives back on demand, as the Windows figure does.
    const qint64 available = kiloBytesField(readSystemFile(QStringLiteral("/proc/meminfo")), "MemAvailable");
    if (available >= 0)
        memory.FreePhysical = available;

    // The process's address space: its limit, or the 128 TiB user half of x86-64 when unlimited.
    constexpr qint64 UserAddressSpace = qint64(1) << 47;
    rlimit limit{};
    memory.TotalVirtual = UserAddressSpace;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < rlim_t(UserAddressSpace))
        memory.TotalVirtual = qint64(limit.rlim_cur);
    const qint64 used = kiloBytesField(readSystemFile(QStringLiteral("/proc/self/status")), "VmSize");
    memory.FreeVirtual = qMax<qint64>(0, memory.TotalVirtual - qMax<qint64>(0, used));
    return memory;
}

QString productName()
{
    for (const QString& path : {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}) {
        const QByteArray text = readSystemFile(path);
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            QByteArray value = line.mid(int(qstrlen("PRETTY_NAME=")));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            return QString::fromUtf8(value);
        }
    }
    utsname names{};
    return uname(&names) == 0 ? QString::fromLocal8Bit(names.sysname) : QString();
}

} // namespace

QString CpuTypeName(const QString& vendorId)
{
    const QString vendor = vendorId.trimmed();
    if (vendor == QLatin1String("GenuineIntel"))
        return QStringLiteral("cpuIntel");
    if (vendor == QLatin1String("AuthenticAMD"))
        return QStringLiteral("cpuAMD");
    if (vendor == QLatin1String("CyrixInstead"))
        return QStringLiteral("cpuCyrix");
    if (vendor == QLatin1String("GenuineTMx86") || vendor == QLatin1String("TransmetaCPU"))
        return QStringLiteral("cpuCrusoe");
    return QStringLiteral("cpuUnknown");
}

TKernelVersion ParseKernelRelease(const QString& release)
{
    // Only the dotted numbers at the start count: "6.1.0-13-amd64" -> 6, 1, 0.
    int numbers[3] = {0, 0, 0};
    int index = 0;
    qsizetype pos = 0;
    while (index < 3 && pos < release.size() && release.at(pos).isDigit()) {
        qsizetype end = pos;
        while (end < release.size() && release.at(end).isDigit())
            ++end;
        bool ok = false;
        const int value = release.mid(pos, end - pos).toInt(&ok);
        numbers[index++] = ok ? value : 0;
        if (end >= release.size() || release.at(end) != QLatin1Char('.'))
            break;
        pos = end + 1;
    }
    TKernelVersion version;
    version.Major = numbers[0];
    version.Minor = numbers[1];
    version.Build = numbers[2];
    return version;
}

QStringList SystemInfoLines()
{
    const QString host = hostName();
    const THostAddress resolved = resolveHost(host);
    const TCpuFacts cpu = cpuFacts();
    const TMemoryFacts memory = memoryFacts();
    utsname names{};
    const QString release = uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
    const TKernelVersion kernel = ParseKernelRelease(release);

    QStringList lines;
    lines << QStringLiteral("App.ExeName: ") + ProgramFile();
    lines << QStringLiteral("App.Version: ") + GetVersionText();
    lines << QStringLiteral("WorkingPath: ") + QDir::currentPath();
    lines << QStringLiteral("CurrPath: ") + CurrentPath();
    lines << QStringLiteral("Identification.DomainName: ") + domainName(host, resolved);
    // A computer's network (NetBIOS) name has at most 15 characters.
    lines << QStringLiteral("Identification.LocalComputerName: ") + host.left(15);
    lines << QStringLiteral("Identification.IPAddress: ") + resolved.FirstIPv4;
    lines << QStringLiteral("Identification.LocalUserName: ") + loginName();
    lines << QStringLiteral("Misc.TimeRunning: ") + timeRunning();
    lines << QStringLiteral("Folders.AppData: ") + appDataFolder();
    // The system-wide home of add-on application packages, one folder per program.
    lines << QStringLiteral("Folders.ProgramFiles: ") + QStringLiteral("/opt");
    lines << QStringLiteral("Folders.Profile: ") + withoutTrailingSlash(QDir::homePath());
    lines << QStringLiteral("CPU.Name: ") + cpu.Name;
    lines << QStringLiteral("CPU.CPUType: ") + cpu.Type;
    lines << QStringLiteral("CPU.NormFreq: ") + QString::number(cpu.NormFreq);
    lines << QStringLiteral("CPU.ProcessorCount: ") + QString::number(cpu.ProcessorCount);
    lines << QStringLiteral("CPU.PhysicalCore: ") + QString::number(cpu.PhysicalCore);
    lines << QStringLiteral("CPU.LogicalCore: ") + QString::number(cpu.LogicalCore);
    lines << QStringLiteral("Memory.TotalPhysicalMemory: ") + FormatKiloBytes(memory.TotalPhysical);
    lines << QStringLiteral("Memory.FreePhysicalMemory: ") + FormatKiloBytes(memory.FreePhysical);
    lines << QStringLiteral("Memory.TotalPageFileMemory: ") + FormatKiloBytes(memory.TotalPageFile);
    lines << QStringLiteral("Memory.FreePageFileMemory: ") + FormatKiloBytes(memory.FreePageFile);
    lines << QStringLiteral("Memory.TotalVirtualMemory: ") + FormatKiloBytes(memory.TotalVirtual);
    lines << QStringLiteral("Memory.FreeVirtualMemory: ") + FormatKiloBytes(memory.FreeVirtual);
    lines << QStringLiteral("OS.ProductName: ") + productName();
    // Windows-only classifications: Linux is none of the listed versions and product types.
    lines << QStringLiteral("OS.OSVersion: wvUnknown");
    lines << QStringLiteral("OS.ProductType: ptUnknown");
    lines << QStringLiteral("OS.VersionBuild: ") + QString::number(kernel.Build);
    lines << QStringLiteral("OS.VersionMajor: ") + QString::number(kernel.Major);
    lines << QStringLiteral("OS.VersionMinor: ") + QString::number(kernel.Minor);
    lines << QStringLiteral("OS.ServicePackVersion: 0");
    lines << QStringLiteral("OS.VersionCSDString: ");
    return lines;
}

// ---------------------------------------------------------------------------------------------------------------------
// The log file

namespace {

// A log is its user's alone, whatever the umask: it names the user, the machine and where the program failed.
constexpr mode_t LogFileMode = 0600;

// Creates a new file for the log, never opening one that exists: the folder may be a shared one such as the
// temporary folder, where another user could have made the name first (or a symbolic link by that name). The name is
// folder + stem + ".log"; when that is taken, the stem gets a random part that no one can foresee. Returns the open
// descriptor and sets path; throws EOSError when no file can be made.
int createLogFile(const QString& folder, const QString& stem, QString& path)
{
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + stem;
        if (attempt > 0)
            path += QLatin1Char(' ') +
                    QString::number(QRandomGenerator::system()->generate() & 0xFFFFFF, 16).rightJustified(6, u'0');
        path += QStringLiteral(".log");
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, LogFileMode);
        if (fd >= 0) {
            // The umask may have left the owner without a right; the file is one the owner reads.
            (void)::fchmod(fd, LogFileMode);
            return fd;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw EOSError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, qt_error_string(error)));
}

// Writes bytes to the new file fd at path. Throws EOSError unless every byte was written and the file closed without
// error; a file left partly written is removed, so no one takes it for a log.
void writeWholeFile(int fd, const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const auto fail = [&](int error) {
        ::unlink(native.constData());
        throw EOSError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, qt_error_string(error)));
    };

    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write followed by a refusal: the disk is full (or the file may grow no further).
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            fail(error);
        }
        done += n;
    }
    // Some file systems report a full disk only when the data reach it: at the sync or at the close.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

} // namespace

QString WriteExceptionLog(const std::exception& exception, const QString& logFolder, const QString& prefix)
{
    return WriteExceptionLog(exception, ExceptionStackOf(exception), logFolder, prefix);
}

QString WriteExceptionLog(const std::exception& exception, const TExceptionStack& stack, const QString& logFolder,
                          const QString& prefix)
{
    QStringList lines;
    lines << QStringLiteral("Application: ") + ApplicationTitle();
    lines << GetVersionText();
    lines << QStringLiteral("Log Created = ") + DateTimeToStr(QDateTime::currentDateTime());
    lines << QStringLiteral("CurrentPath = ") + CurrentPath();
    lines << QString();
    lines << QStringLiteral("Exception Message = ") + QString::fromUtf8(exception.what());
    lines << QStringLiteral("Exception Class Name = ") + ExceptionClassName(exception);
    lines << QString();
    lines << QStringLiteral("STACK DUMP:");
    lines << StackLines(stack);
    lines << QString();
    lines << QStringLiteral("SYSTEM INFO:");
    lines << SystemInfoLines();
    lines << QString();
    lines << QStringLiteral("EOF");

    // A message that holds line breaks goes on over the following lines; every line of the file ends in CR LF, so a
    // bare LF or CR inside a value becomes CR LF too.
    QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));

    // The clock is read again for the name, which may thus show a later second than "Log Created".
    const QString stem = prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    QString path;
    const int fd = createLogFile(logFolder, stem, path);
    writeWholeFile(fd, path, text.toUtf8());
    return path;
}
