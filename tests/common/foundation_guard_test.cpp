// The single-instance guard between real processes: forked children take or are refused a slot and report through
// their exit code.
#include "CheckPrevious.h"
#include "SevantoErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRefused = 3;
constexpr int kAdmitted = 4;

// The locks lie in the account's own folder, which every test run of this account shares: each test process names
// its programs under a folder of its own, and removes the lock files it made.
const QString kRun = QStringLiteral("/opt/sevanto-test-%1-%2")
                         .arg(::getpid())
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
const QString kProgram = kRun + QStringLiteral("/bin/SevantoAdmin");
const QString kCopy = kRun + QStringLiteral("/home/u/copy/SevantoAdmin");
const QString kBrowser = kRun + QStringLiteral("/bin/Sevanto");

class FoundationGuardTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ReleaseInstanceSlot();
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        const QString token = InstanceMappingName(kRun);
        QDir folder(InstanceLockFolder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
            if (name.startsWith(token))
                folder.remove(name);
    }

    // Another process starting the program at path: kAdmitted or kRefused. environment: set (or, where a value is
    // null, unset) in that process first.
    static int startElsewhere(const QString& path, int limit = 1,
                              const std::vector<std::pair<const char*, QByteArray>>& environment = {})
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            setEnvironment(environment);
            ::_exit(ActivatePreviousInstance(limit, path) ? kRefused : kAdmitted);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Another process that takes a slot at path and keeps running until it is killed.
    pid_t holdElsewhere(const QString& path, int limit = 1,
                        const std::vector<std::pair<const char*, QByteArray>>& environment = {})
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            setEnvironment(environment);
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

    static void setEnvironment(const std::vector<std::pair<const char*, QByteArray>>& environment)
    {
        for (const auto& [name, value] : environment) {
            if (value.isNull())
                ::unsetenv(name);
            else
                ::setenv(name, value.constData(), 1);
        }
    }

    std::vector<pid_t> m_children;
};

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
    for (const QString& folder : {kRun + QLatin1Char('/') + QString(240, QLatin1Char('a')),
                                  kRun + QLatin1Char('/') + QString(90, QChar(0x65E5))}) {
        SCOPED_TRACE(folder.right(8).toStdString());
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

// One user's logons differ in their environment: one has a private XDG_RUNTIME_DIR, another none, another a HOME or
// XDG_CACHE_HOME of its own, another a runtime folder open to others. They all meet the same lock, in the account's
// own folder (created 0700), never in one the environment names.
TEST_F(FoundationGuardTest, EveryLogonOfAUserMeetsTheSameLockWhateverItsEnvironment)
{
    QTemporaryDir runtime, home, open;
    ASSERT_TRUE(runtime.isValid() && home.isValid() && open.isValid());
    ::chmod(QFile::encodeName(open.path()).constData(), 0755);
    const QByteArray unset;
    using Environment = std::vector<std::pair<const char*, QByteArray>>;
    const Environment environments[] = {
        {{"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())}},
        {{"XDG_RUNTIME_DIR", unset}, {"XDG_CACHE_HOME", unset}},
        {{"XDG_RUNTIME_DIR", unset}, {"HOME", QFile::encodeName(home.path())}},
        {{"XDG_RUNTIME_DIR", QFile::encodeName(open.path())}, {"XDG_CACHE_HOME", QFile::encodeName(home.path())}},
    };
    for (const Environment& holder : environments) {
        ASSERT_GT(holdElsewhere(kProgram, 1, holder), 0);
        for (const Environment& other : environments)
            EXPECT_EQ(startElsewhere(kProgram, 1, other), kRefused);
        ::kill(m_children.back(), SIGKILL);
        ::waitpid(m_children.back(), nullptr, 0);
        m_children.pop_back();
    }
    for (const QTemporaryDir* named : {&runtime, &home, &open})
        EXPECT_EQ(QDir(named->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());

    const QString folder = InstanceLockFolder();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

} // namespace
