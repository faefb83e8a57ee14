// The single-instance guard between real processes: forked children take or are refused a slot and report through
// their exit code.
#include "CheckPrevious.h"
#include "SevantoErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRefused = 3;
constexpr int kAdmitted = 4;

class FoundationGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        ReleaseInstanceSlot();
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (m_savedRuntime.isNull())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", m_savedRuntime.constData(), 1);
    }

    // Another process starting the program at path: kAdmitted or kRefused.
    static int startElsewhere(const QString& path, int limit = 1)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(ActivatePreviousInstance(limit, path) ? kRefused : kAdmitted);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Another process that takes a slot at path and keeps running until it is killed.
    pid_t holdElsewhere(const QString& path, int limit = 1)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char admitted = ActivatePreviousInstance(limit, path) ? 'r' : 'a';
            (void)::write(ready[1], &admitted, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        const bool told = ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        m_children.push_back(pid);
        return told && answer == 'a' ? pid : -1;
    }

    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    std::vector<pid_t> m_children;
};

const QString kProgram = QStringLiteral("/opt/sevanto/bin/SevantoAdmin");
const QString kCopy = QStringLiteral("/home/u/copy/SevantoAdmin");
const QString kBrowser = QStringLiteral("/opt/sevanto/bin/Sevanto");

TEST(FoundationGuardNameTest, PathWithoutItsSlashes)
{
    EXPECT_EQ(InstanceMappingName(QStringLiteral("/opt/sevanto/bin/Sevanto")), QStringLiteral("optsevantobinSevanto"));
    EXPECT_EQ(InstanceMappingName(QStringLiteral("Tool")), QStringLiteral("Tool"));
}

TEST_F(FoundationGuardTest, SecondStartOfTheSameFileIsRefusedOthersRun)
{
    EXPECT_FALSE(ActivatePreviousInstance(1, kProgram));
    EXPECT_EQ(startElsewhere(kProgram), kRefused);
    EXPECT_EQ(startElsewhere(kCopy), kAdmitted);    // a copy in another folder
    EXPECT_EQ(startElsewhere(kBrowser), kAdmitted); // the other program
    ReleaseInstanceSlot();
    EXPECT_EQ(startElsewhere(kProgram), kAdmitted); // after the first instance has ended
}

TEST_F(FoundationGuardTest, LongProgramPathsGetALockOfTheirOwn)
{
    // A lock file's name holds at most 255 bytes: a long path, of characters that take three bytes each as well,
    // still gets one, and a path that differs only at its end another one.
    for (const QString& folder : {QStringLiteral("/opt/") + QString(240, QLatin1Char('a')),
                                  QStringLiteral("/opt/") + QString(90, QChar(0x65E5))}) {
        SCOPED_TRACE(folder.left(8).toStdString());
        EXPECT_FALSE(ActivatePreviousInstance(1, folder + QStringLiteral("/Sevanto")));
        EXPECT_EQ(startElsewhere(folder + QStringLiteral("/Sevanto")), kRefused);
        EXPECT_EQ(startElsewhere(folder + QStringLiteral("/SevantoAdmin")), kAdmitted);
        ReleaseInstanceSlot();
    }
}

TEST_F(FoundationGuardTest, AKilledInstanceNeverBlocksTheNextStart)
{
    const pid_t holder = holdElsewhere(kProgram);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(startElsewhere(kProgram), kRefused);
    EXPECT_TRUE(ActivatePreviousInstance(1, kProgram));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(startElsewhere(kProgram), kAdmitted);
    EXPECT_FALSE(ActivatePreviousInstance(1, kProgram));
}

TEST_F(FoundationGuardTest, ALimitAboveOneAdmitsThatManyInstances)
{
    ASSERT_GT(holdElsewhere(kProgram, 2), 0);
    EXPECT_EQ(startElsewhere(kProgram, 2), kAdmitted);
    ASSERT_GT(holdElsewhere(kProgram, 2), 0);
    EXPECT_EQ(startElsewhere(kProgram, 2), kRefused);
    EXPECT_EQ(startElsewhere(kProgram, 1), kRefused);
}

TEST_F(FoundationGuardTest, AHandedOverLockKeepsItsSlotAndNoOtherDescriptorTakesOne)
{
    // This process holds the slot, as Sevanto does when it hands the process over with exec.
    ASSERT_FALSE(ActivatePreviousInstance(1, kProgram));
    const int lock = InstanceLockDescriptor();
    ASSERT_GE(lock, 0);
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QByteArray unrelatedFile = QFile::encodeName(other.filePath(QStringLiteral("unrelated")));

    struct
    {
        const char* what;
        bool ownLock;
        int expected;
    } cases[] = {
        {"the slot's own lock, inherited", true, kAdmitted},
        {"a descriptor of another file", false, kRefused},
    };
    for (const auto& c : cases) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // What an exec'd program has: a descriptor of the same lock (the number itself may differ).
            const int handedOver =
                c.ownLock ? ::dup(lock) : ::open(unrelatedFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const bool refused = ActivatePreviousInstance(1, kProgram, handedOver);
            const bool kept = !refused && InstanceLockDescriptor() == handedOver &&
                              (::fcntl(handedOver, F_GETFD) & FD_CLOEXEC) != 0; // no later child inherits it
            ::_exit(refused ? kRefused : kept ? kAdmitted : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.expected) << c.what;
    }
    // The slot is still held here: another start is refused.
    EXPECT_EQ(startElsewhere(kProgram), kRefused);
}

TEST_F(FoundationGuardTest, ARefusedStartAsksTheRunningInstanceToComeForward)
{
    int argc = 1;
    char name[] = "foundation_guard";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_FALSE(ActivatePreviousInstance(1, kProgram));
    int activations = 0;
    ListenForActivation([&activations] { ++activations; });

    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(ActivatePreviousInstance(1, kProgram) ? kRefused : kAdmitted);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRefused);
    // The request is already in the socket; let the event loop deliver it.
    const QDeadlineTimer deadline(10000);
    while (activations == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activations, 1);
    // A start of another program file asks nobody.
    EXPECT_EQ(startElsewhere(kCopy), kAdmitted);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(activations, 1);
    ReleaseInstanceSlot();
}

// Without a private runtime folder (no XDG_RUNTIME_DIR, one open to others, or another user's inherited through su),
// the locks go to a folder that only the user owns, never to a shared folder where another user could take the
// name first.
TEST_F(FoundationGuardTest, WithoutAPrivateRuntimeFolderTheLocksGoToTheUsersOwnFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME"), savedCache = qgetenv("XDG_CACHE_HOME");
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    const QString folder = home.path() + QStringLiteral("/.cache/sevanto");

    QTemporaryDir open, foreign;
    ASSERT_TRUE(open.isValid() && foreign.isValid());
    ::chmod(QFile::encodeName(open.path()).constData(), 0755);
    // Another user's private folder (a variable inherited through su); only root can make one here.
    const bool haveForeign =
        ::geteuid() == 0 && ::chown(QFile::encodeName(foreign.path()).constData(), 65534, 65534) == 0;
    for (const QString& runtime : {QString(), QString(""), QStringLiteral("relative"), open.path(), foreign.path()}) {
        if (runtime == foreign.path() && !haveForeign)
            continue;
        SCOPED_TRACE(runtime.isNull() ? std::string("unset") : runtime.toStdString());
        if (runtime.isNull())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
        EXPECT_FALSE(ActivatePreviousInstance(1, kProgram));
        EXPECT_EQ(startElsewhere(kProgram), kRefused);
        for (const QTemporaryDir* shared : {&open, &foreign})
            EXPECT_EQ(
                QDir(shared->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList());
        ReleaseInstanceSlot();
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A lock folder that others may enter is not used: the guard cannot be set up.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_THROW(ActivatePreviousInstance(1, kProgram), EOSError);

    savedHome.isNull() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.constData(), 1);
    savedCache.isNull() ? ::unsetenv("XDG_CACHE_HOME") : ::setenv("XDG_CACHE_HOME", savedCache.constData(), 1);
}

} // namespace
