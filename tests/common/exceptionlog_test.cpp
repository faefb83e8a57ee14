/*
 * Checks the crash log written for a caught exception: a new CR LF text file named from a prefix
 * and the current second, holding a header, the message and class name, a stack dump taken from
 * the stack recorded at the throw, a system info section and a closing "EOF". The fixture sets the
 * application title and current path to a fresh temporary folder and starts exception tracking
 * before each test, then stops it after. The tests also cover how a recorded stack stays with its
 * exception across later throws, rethrows and threads, and how the log chooses names others took
 * first. They cover an unwritable or full folder, the system info values, stack line forms, and
 * the parsing of processor vendor and kernel release texts.
 */
#include "ExceptionLog.h"

#include "DateFormat.h"
#include "ProgramState.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace {

// Set by throwConversionErrorHere to the source line of its throw, so the expected "Line N" of the
// first stack line can be built from it; stays zero until that function has run.
int g_throwLine = 0;

// Kept out of line so that the recorded stack has a frame of its own for it.
[[gnu::noinline]] void throwConversionErrorHere(const QString& message)
{
    // __LINE__ + 1 is the line of the throw below, so these two lines must stay next to each other
    // for the first stack line to match.
    g_throwLine = __LINE__ + 1;
    throw EConvertError(message);
}

// Called only on the thread started in EachThreadKeepsItsOwnRecord; out of line so its own frame
// is the top of that thread's stack.
[[gnu::noinline]] void throwOnOtherThread()
{
    throw std::runtime_error("other thread");
}

// What a handler may meet and pass over before it writes its log (a flag file it cannot write, say).
[[gnu::noinline]] void failAndPassOver()
{
    // Caught at once: the tests check that such a throw neither replaces the stack of the
    // exception being reported nor puts this function's name into the log.
    try {
        throw EIniFileException(QStringLiteral("Unable to write to flags"));
    } catch (const EIniFileException&) {
    }
}

bool anyLineContains(const QStringList& lines, const char* text)
{
    for (const QString& line : lines)
        if (line.contains(QLatin1String(text)))
            return true;
    return false;
}

// Dropping the final CR LF before splitting keeps split from adding an empty last element, so
// last() is the file's real last line, "EOF" for a finished log.
QStringList crlfLines(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// The 32 labels of the system info section, in the order the lines must appear; tests match them
// by position, and mid(18, 6) picks the six memory labels whose values end in " KB".
const QStringList SystemLabels = {
    "App.ExeName: ",
    "App.Version: ",
    "WorkingPath: ",
    "CurrPath: ",
    "Identification.DomainName: ",
    "Identification.LocalComputerName: ",
    "Identification.IPAddress: ",
    "Identification.LocalUserName: ",
    "Misc.TimeRunning: ",
    "Folders.AppData: ",
    "Folders.ProgramFiles: ",
    "Folders.Profile: ",
    "CPU.Name: ",
    "CPU.CPUType: ",
    "CPU.NormFreq: ",
    "CPU.ProcessorCount: ",
    "CPU.PhysicalCore: ",
    "CPU.LogicalCore: ",
    "Memory.TotalPhysicalMemory: ",
    "Memory.FreePhysicalMemory: ",
    "Memory.TotalPageFileMemory: ",
    "Memory.FreePageFileMemory: ",
    "Memory.TotalVirtualMemory: ",
    "Memory.FreeVirtualMemory: ",
    "OS.ProductName: ",
    "OS.OSVersion: ",
    "OS.ProductType: ",
    "OS.VersionBuild: ",
    "OS.VersionMajor: ",
    "OS.VersionMinor: ",
    "OS.ServicePackVersion: ",
    "OS.VersionCSDString: ",
};

class ExceptionLogTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder, used both as log folder and as current path; the
    // trailing slash lets names be joined by plain concatenation.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + QLatin1Char('/');
        SetApplicationTitle(QStringLiteral("Sevanto Admin"));
        SetCurrentPath(m_folder);
        InitExceptionTracking();
    }
    // NoStackRecordedLeavesTheDumpEmpty stops tracking early itself, so this second stop runs with
    // tracking already stopped.
    void TearDown() override { DoneConsoleExceptionTracking(); }

    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(ExceptionLogTest, LogOfAThrownExceptionHasTheLinesInOrder)
{
    // The clock is read before and after the write so the second in the file name and in the "Log
    // Created" line can be checked to fall between the two readings.
    const QDateTime before = QDateTime::currentDateTime();
    QString path;
    try {
        throwConversionErrorHere(QStringLiteral("first line\nsecond line"));
    } catch (const std::exception& e) {
        path = WriteExceptionLog(e, m_folder, QStringLiteral("SevantoAdminException "));
    }
    const QDateTime after = QDateTime::currentDateTime();

    // The name: prefix, the moment in its fixed form, ".log", in the given folder.
    const QString name = QFileInfo(path).fileName();
    EXPECT_EQ(path, m_folder + name);
    const QRegularExpressionMatch nameMatch =
        QRegularExpression(
            QStringLiteral("^SevantoAdminException (\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d)\\.log$"))
            .match(name);
    ASSERT_TRUE(nameMatch.hasMatch()) << name.toStdString();
    // Read as local time, like currentDateTime, so the seconds since the epoch of all three are
    // comparable.
    const QDateTime named = QDateTime::fromString(nameMatch.captured(1), QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    EXPECT_GE(named.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(named.toSecsSinceEpoch(), after.toSecsSinceEpoch());

    const QByteArray bytes = readAll(path);
    ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(QString::fromUtf8(bytes).contains(QRegularExpression(QStringLiteral("[^\\r]\\n|\\r[^\\n]"))))
        << "every line ends in CR LF";
    const QStringList lines = crlfLines(bytes);
    // Ten header lines, a first stack line at index 10 and at least one more line before "SYSTEM
    // INFO:".
    ASSERT_GT(lines.size(), 12);

    EXPECT_EQ(lines[0], QStringLiteral("Application: Sevanto Admin"));
    EXPECT_EQ(lines[1], GetVersionText());
    // Writing the log (symbolising the stack) may take more than a second on a busy machine: any second between
    // the two readings of the clock will do.
    QStringList created;
    // One candidate line per whole second: before at 10:00:00.900 and after at 10:00:01.200 give
    // the texts for 10:00:00 and 10:00:01, formatted by DateTimeToStr in the current locale.
    for (QDateTime t = before; t.toSecsSinceEpoch() <= after.toSecsSinceEpoch(); t = t.addSecs(1))
        created << QStringLiteral("Log Created = ") + DateTimeToStr(t);
    EXPECT_TRUE(created.contains(lines[2])) << lines[2].toStdString();
    // m_folder ends with '/', and the line keeps that slash exactly as SetCurrentPath was given
    // it.
    EXPECT_EQ(lines[3], QStringLiteral("CurrentPath = ") + m_folder);
    EXPECT_EQ(lines[4], QString());
    // The message's line break carries on over the next line of the file.
    EXPECT_EQ(lines[5], QStringLiteral("Exception Message = first line"));
    EXPECT_EQ(lines[6], QStringLiteral("second line"));
    EXPECT_EQ(lines[7], QStringLiteral("Exception Class Name = EConvertError"));
    EXPECT_EQ(lines[8], QString());
    EXPECT_EQ(lines[9], QStringLiteral("STACK DUMP:"));

    // The first stack line is the throwing function, at the line of the throw.
    const QString expectedFirst =
        QStringLiteral("^\\[[0-9A-F]{16}\\] exceptionlog_test\\..*throwConversionErrorHere\\(QString const&\\) "
                       "\\(Line %1, \"exceptionlog_test\\.cpp\"\\)$")
            .arg(g_throwLine);
    // A 16-digit uppercase hex address in brackets, the unit "exceptionlog_test", the demangled
    // function, then the line from g_throwLine and the file's base name.
    EXPECT_TRUE(QRegularExpression(expectedFirst).match(lines[10]).hasMatch()) << lines[10].toStdString();
    // ... and the test that called it lies further out.
    const qsizetype infoAt = lines.indexOf(QStringLiteral("SYSTEM INFO:"));
    ASSERT_GT(infoAt, 11);
    bool callerFound = false;
    // Stops before infoAt - 1 because that line must be the blank separator checked next.
    for (qsizetype i = 11; i < infoAt - 1; ++i)
        callerFound = callerFound || lines[i].contains(QLatin1String("LogOfAThrownExceptionHasTheLinesInOrder"));
    EXPECT_TRUE(callerFound);

    EXPECT_EQ(lines[infoAt - 1], QString());
    // After the dump: "SYSTEM INFO:", 32 labelled lines, a blank line and "EOF"; with infoAt 20
    // the file has 20 + 1 + 32 + 2 = 55 lines.
    ASSERT_EQ(lines.size(), infoAt + 1 + 32 + 2);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(lines[infoAt + 1 + i].startsWith(SystemLabels[i])) << lines[infoAt + 1 + i].toStdString();
    EXPECT_EQ(lines[lines.size() - 2], QString());
    EXPECT_EQ(lines.last(), QStringLiteral("EOF"));
}

TEST_F(ExceptionLogTest, NoStackRecordedLeavesTheDumpEmpty)
{
    // Tracking is stopped before the throw, so nothing is recorded for it.
    DoneConsoleExceptionTracking();
    QString path;
    try {
        throwConversionErrorHere(QStringLiteral("untracked"));
    } catch (const std::exception& e) {
        EXPECT_TRUE(ExceptionStackOf(e).isEmpty());
        path = WriteExceptionLog(e, m_folder, QStringLiteral("SevantoBrowserException "));
    }
    const QStringList lines = crlfLines(readAll(path));
    const qsizetype dumpAt = lines.indexOf(QStringLiteral("STACK DUMP:"));
    // The one-line message puts "STACK DUMP:" at index 8: header 0 to 4, message 5, class name 6,
    // blank 7; the two-line message of the first test moves it to 9.
    ASSERT_EQ(dumpAt, 8);
    EXPECT_EQ(lines[dumpAt + 1], QString());
    EXPECT_EQ(lines[dumpAt + 2], QStringLiteral("SYSTEM INFO:"));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("SevantoBrowserException ")));
}

TEST_F(ExceptionLogTest, TheStackIsTheReportedExceptionsWhateverCameAfterIt)
{
    // An empty stack yields a marker text, so HasSubstr fails with a readable value rather than
    // the lambda indexing an empty list.
    const auto firstLine = [](const TExceptionStack& stack) {
        const QStringList lines = StackLines(stack);
        return lines.isEmpty() ? std::string("(no stack)") : lines.first().toStdString();
    };

    // Failures the handler passes over before it writes the log.
    try {
        throwConversionErrorHere(QStringLiteral("reported"));
    } catch (const std::exception& e) {
        // Three later throws on the same thread: the log must still show the reported exception's
        // stack, so the record follows the exception object, not just the thread's last throw.
        for (int i = 0; i < 3; ++i)
            failAndPassOver();
        const QString path = WriteExceptionLog(e, m_folder, QStringLiteral("SevantoBrowserException "));
        const QStringList lines = crlfLines(readAll(path));
        const qsizetype first = lines.indexOf(QStringLiteral("STACK DUMP:")) + 1;
        ASSERT_GT(first, 0);
        EXPECT_TRUE(lines[first].contains(QLatin1String("throwConversionErrorHere"))) << lines[first].toStdString();
        EXPECT_FALSE(anyLineContains(lines, "failAndPassOver"));
    }

    // Kept through a rethrow from elsewhere, as a failure met at start-up and reported later is.
    std::exception_ptr kept;
    try {
        throwConversionErrorHere(QStringLiteral("kept"));
    } catch (...) {
        // current_exception keeps the thrown object alive past this catch; the throw in
        // failAndPassOver between here and the rethrow must not change the stack found for it.
        kept = std::current_exception();
    }
    failAndPassOver();
    try {
        std::rethrow_exception(kept);
    } catch (const std::exception& e) {
        EXPECT_THAT(firstLine(ExceptionStackOf(e)), ::testing::HasSubstr("throwConversionErrorHere"));
    }

    // A stand-in for an exception of no standard class reports the stack of the throw it stands for.
    try {
        // An int is no std::exception, so a runtime_error is built in the handler; never thrown,
        // it has no stack until AdoptLastThrowStack gives it that of the last throw on this
        // thread, whose top frame lies in this test body.
        throw 42;
    } catch (...) {
        const std::runtime_error standIn("Unknown exception");
        EXPECT_TRUE(ExceptionStackOf(standIn).isEmpty()) << "never thrown itself";
        AdoptLastThrowStack(standIn);
        EXPECT_THAT(firstLine(ExceptionStackOf(standIn)),
                    ::testing::HasSubstr("TheStackIsTheReportedExceptionsWhateverCameAfterIt"));
    }
}

TEST_F(ExceptionLogTest, EachThreadKeepsItsOwnRecord)
{
    try {
        throwConversionErrorHere(QStringLiteral("main thread"));
    } catch (const std::exception& e) {
        // Started while the main thread's exception is still being handled; the other thread's
        // throw must get a record of its own and must not show in the main exception's stack.
        std::thread other([] {
            try {
                throwOnOtherThread();
            } catch (const std::exception& inner) {
                const QStringList lines = StackLines(ExceptionStackOf(inner));
                ASSERT_FALSE(lines.isEmpty());
                EXPECT_TRUE(lines.first().contains(QLatin1String("throwOnOtherThread"))) << lines.first().toStdString();
            }
        });
        // Joining first ensures the other thread's throw has happened before the main exception's
        // stack is read.
        other.join();

        const QStringList lines = StackLines(ExceptionStackOf(e));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().contains(QLatin1String("throwConversionErrorHere"))) << lines.first().toStdString();
        EXPECT_FALSE(anyLineContains(lines, "throwOnOtherThread"));
    }
}

// The log folder may be a shared one (the temporary folder), where another user can make the coming seconds' names
// first, as files or as links to the victim's files. The log never opens a name that exists: it takes another one,
// leaves the other user's files as they were, and is the writer's alone even under umask 000. Two logs of one second
// are both kept.
TEST_F(ExceptionLogTest, ALogIsANewPrivateFileUnderANameNoOneTookFirst)
{
    const QString prefix = QStringLiteral("SevantoBrowserException ");
    const QString victim = m_folder + QStringLiteral("victim.ini");
    // Its contents are compared at the end: the log must never write through a link to it.
    writeAll(victim, "[Sevanto]\r\nLastSeqNum=x\r\n");
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // The names of four seconds from now are taken ahead: even seconds as symbolic links to the
    // victim, odd seconds as ordinary files holding other text.
    for (int second = 0; second < 4; ++second) {
        const QString stem = m_folder + prefix + now.addSecs(second).toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
        if (second % 2 == 0)
            ASSERT_TRUE(QFile::link(victim, stem + QStringLiteral(".log")));
        else
            writeAll(stem + QStringLiteral(".log"), "someone else's");
        taken << stem + QStringLiteral(".log");
    }

    QString first, second;
    {
        // Both logs are written with umask 0; the permission check below still expects read and
        // write for the owner alone.
        const TUmaskScope umask(0);
        first = WriteExceptionLog(std::runtime_error("first"), m_folder, prefix);
        second = WriteExceptionLog(std::runtime_error("second"), m_folder, prefix);
    }

    // Two logs written within the same second must still get different names.
    EXPECT_NE(first, second);
    for (const QString& log : {first, second}) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_FALSE(taken.contains(log));
        EXPECT_TRUE(log.startsWith(m_folder + prefix) && log.endsWith(QStringLiteral(".log")));
        EXPECT_EQ(crlfLines(readAll(log)).last(), QStringLiteral("EOF"));
        EXPECT_EQ(QFileInfo(log).permissions() & 0x7777,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    // Index 5 is the message line, showing the second log holds its own exception and not the
    // first one's.
    EXPECT_EQ(crlfLines(readAll(second))[5], QStringLiteral("Exception Message = second"));
    EXPECT_EQ(readAll(victim), QByteArray("[Sevanto]\r\nLastSeqNum=x\r\n"));
    // Links are skipped since reading them reads the victim, already checked above.
    for (const QString& name : taken) {
        if (!QFileInfo(name).isSymLink()) {
            EXPECT_EQ(readAll(name), QByteArray("someone else's"));
        }
    }
}

TEST_F(ExceptionLogTest, UnwritableFolderThrowsNamingThePath)
{
    const QString missing = m_folder + QStringLiteral("no such folder/");
    try {
        WriteExceptionLog(std::runtime_error("boom"), missing, QStringLiteral("SevantoAdminException "));
        FAIL() << "no error for a missing folder";
    } catch (const EOSError& e) {
        // Folder and prefix must appear in the message, since the timestamp part of the name
        // cannot be predicted.
        EXPECT_TRUE(e.message().contains(missing + QStringLiteral("SevantoAdminException "))) << e.what();
    }
    // A failed write must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A small file system of its own, filled up to `freeBytes` below its end: a full (or nearly full) disk. Mounting needs
// root's rights; without them the test is skipped.
class TFullDisk
{
public:
    // Mounts a 256 KiB tmpfs, writes 4 KiB blocks to "fill" until a write comes up short, then
    // shrinks that file by freeBytes so as much space is free again; freeBytes 4096 leaves one
    // block. On a failed mount it keeps errno's text and leaves m_mounted false.
    explicit TFullDisk(const QString& mountPoint, qint64 freeBytes) : m_mountPoint(mountPoint)
    {
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0755") != 0) {
            m_error = qt_error_string(errno);
            return;
        }
        m_mounted = true;
        QFile fill(mountPoint + QStringLiteral("/fill"));
        if (fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(4096, 'x');
            while (fill.write(block) == block.size()) {
            }
            fill.resize(fill.size() - freeBytes);
        }
    }
    ~TFullDisk()
    {
        // Unmounts only what this object mounted; MNT_DETACH lets the unmount go ahead even if
        // something in it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_error;
};

TEST_F(ExceptionLogTest, ALogThatDoesNotFitIsRemovedAndReportedAsAFailure)
{
    // Full: nothing fits. Nearly full: the start of the log fits, the rest does not.
    for (const qint64 freeBytes : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(freeBytes);
        const QString disk = m_folder + QStringLiteral("disk") + QString::number(freeBytes);
        TFullDisk full(disk, freeBytes);
        if (!full.mounted())
            GTEST_SKIP() << "cannot mount a file system here: " << full.error().toStdString();
        // A 20000-byte message cannot fit in 4096 free bytes, so in the nearly full case the file
        // is made and its start written before space runs out.
        const std::runtime_error failure(std::string(20000, 'm'));
        try {
            const QString path =
                WriteExceptionLog(failure, disk + QLatin1Char('/'), QStringLiteral("SevantoAdminException "));
            FAIL() << "announced as written: " << path.toStdString() << ", " << QFileInfo(path).size() << " bytes";
        } catch (const EOSError& e) {
            EXPECT_THAT(e.what(),
                        ::testing::HasSubstr((disk + QStringLiteral("/SevantoAdminException ")).toStdString()));
        }
        // In both cases no partial log may be left in the folder.
        EXPECT_EQ(QDir(disk).entryList({QStringLiteral("*.log")}, QDir::Files), QStringList());
    }
}

TEST(ExceptionLogSystemInfo, ThirtyTwoLabelledLinesWithLinuxValues)
{
    // The CurrPath value must be exactly this text, trailing slash included.
    SetCurrentPath(QStringLiteral("/some/program/"));
    const QStringList lines = SystemInfoLines();
    ASSERT_EQ(lines.size(), SystemLabels.size());
    QMap<QString, QString> value;
    for (int i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].startsWith(SystemLabels[i])) << lines[i].toStdString();
        value[SystemLabels[i]] = lines[i].mid(SystemLabels[i].size());
    }

    EXPECT_EQ(value["App.ExeName: "], QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_EQ(value["App.Version: "], GetVersionText());
    EXPECT_EQ(value["WorkingPath: "], QDir::currentPath());
    EXPECT_EQ(value["CurrPath: "], QStringLiteral("/some/program/"));
    EXPECT_LE(value["Identification.LocalComputerName: "].size(), 15);
    const QString ip = value["Identification.IPAddress: "];
    // Empty when no address is reported, otherwise a dotted four-part IPv4 address.
    EXPECT_TRUE(ip.isEmpty() || QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(ip).hasMatch())
        << ip.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ .+$")).match(value["Misc.TimeRunning: "]).hasMatch());
    for (const char* folder : {"Folders.AppData: ", "Folders.ProgramFiles: ", "Folders.Profile: "}) {
        EXPECT_FALSE(value[folder].isEmpty()) << folder;
        EXPECT_FALSE(value[folder].endsWith(QLatin1Char('/'))) << folder;
    }
    EXPECT_EQ(value["Folders.Profile: "], QDir::homePath());
    EXPECT_TRUE(
        QStringList({"cpuUnknown", "cpuIntel", "cpuCyrix", "cpuAMD", "cpuCrusoe"}).contains(value["CPU.CPUType: "]));
    EXPECT_GE(value["CPU.ProcessorCount: "].toInt(), 1);
    EXPECT_GE(value["CPU.LogicalCore: "].toInt(), value["CPU.PhysicalCore: "].toInt());
    for (const QString& label : SystemLabels.mid(18, 6))
        EXPECT_TRUE(value[label].endsWith(QLatin1String(" KB"))) << label.toStdString();
    // The four OS fields below have fixed values in these Linux results.
    EXPECT_EQ(value["OS.OSVersion: "], QStringLiteral("wvUnknown"));
    EXPECT_EQ(value["OS.ProductType: "], QStringLiteral("ptUnknown"));
    EXPECT_EQ(value["OS.ServicePackVersion: "], QStringLiteral("0"));
    EXPECT_EQ(value["OS.VersionCSDString: "], QString());
}

// One input frame, its expected line, and a name used both for the generated test name and by
// PrintTo.
struct StackLineCase
{
    const char* name;
    TStackFrameInfo frame;
    const char* expected;
};

// Names the case in test listings, which would otherwise show the bytes of its pointers.
void PrintTo(const StackLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExceptionLogStackLine : public ::testing::TestWithParam<StackLineCase>
{
};

TEST_P(ExceptionLogStackLine, Formats)
{
    EXPECT_EQ(FormatStackLine(GetParam().frame).toStdString(), GetParam().expected);
}

// Worked numbers: 0x7f00000010ab - 0x7f0000001000 gives "+ $AB"; with no name or file,
// 0x7f0000003456 - 0x7f0000000000 = 0x2456, padded to 16 digits in parentheses before the
// bracketed address; a file name adds its base name without extension before the function.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExceptionLogStackLine,
    ::testing::Values(
        StackLineCase{"SourceLine",
                      {0x55d4c0a01234, "/work/main/admin/MainWindow.cpp", 87, "TForm1::BtnSaveSettingsClick()",
                       0x55d4c0a01200, 0x55d4c0800000},
                      "[000055D4C0A01234] MainWindow.TForm1::BtnSaveSettingsClick() (Line 87, \"MainWindow.cpp\")"},
        StackLineCase{"ProcedureWithUnit",
                      {0x7f00000010ab, "/src/qobject.cpp", 0, "QObject::event(QEvent*)", 0x7f0000001000, 0},
                      "[00007F00000010AB] qobject.QObject::event(QEvent*) + $AB"},
        StackLineCase{"ProcedureOnly",
                      {0x7f1234567890, "", 0, "QApplication::notify(QObject*, QEvent*)", 0x7f1234567800, 0},
                      "[00007F1234567890] QApplication::notify(QObject*, QEvent*) + $90"},
        StackLineCase{"NoDebugInformation",
                      {0x7f0000003456, "", 0, "", 0, 0x7f0000000000},
                      "(0000000000002456) [00007F0000003456]"}),
    [](const ::testing::TestParamInfo<StackLineCase>& test) { return std::string(test.param.name); });

TEST(ExceptionLogNames, ProcessorMakerAndKernelNumbers)
{
    // Any vendor text not listed, the empty one included, maps to cpuUnknown.
    const std::pair<const char*, const char*> makers[] = {
        {"GenuineIntel", "cpuIntel"},  {"AuthenticAMD", "cpuAMD"},     {"CyrixInstead", "cpuCyrix"},
        {"GenuineTMx86", "cpuCrusoe"}, {"HygonGenuine", "cpuUnknown"}, {"", "cpuUnknown"},
    };
    for (const auto& [vendor, name] : makers)
        EXPECT_EQ(CpuTypeName(QString::fromLatin1(vendor)), QString::fromLatin1(name)) << vendor;

    struct KernelCase
    {
        const char* release;
        int major, minor, build;
    };
    const KernelCase kernels[] = {
        {"6.1.0-13-amd64", 6, 1, 0},
        {"6.18.44-fc-v1478", 6, 18, 44},
        {"5.15.90.1-microsoft-standard-WSL2", 5, 15, 90},
        {"4.19", 4, 19, 0},
        {"", 0, 0, 0},
    };
    for (const KernelCase& k : kernels) {
        const TKernelVersion v = ParseKernelRelease(QString::fromLatin1(k.release));
        EXPECT_EQ(v.Major, k.major) << k.release;
        EXPECT_EQ(v.Minor, k.minor) << k.release;
        EXPECT_EQ(v.Build, k.build) << k.release;
    }
}

} // namespace
