// The INI layer: Windows private-profile reading rules, line-by-line writes that keep every other byte, groups of
// writes stored as one, atomic replacement, the in-place rewrite where only the file is writable, refused writes.
#include "IniFile.h"
#include "SevantoErrors.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder, and path() names files inside it, so no test sees
// another's files; several tests check that the folder holds nothing but the settings file
// afterwards.
class FoundationIniTest : public ::testing::Test
{
protected:
    QString path(const QString& name = QStringLiteral("Sevanto.ini")) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// One file covering each read rule: a UTF-8 byte order mark, CR LF line ends, a key before any
// section, the same key in another section, a header with blanks and a different case, a repeated
// key in another case, quoted values, a comment, a line without "=", an empty value, a value
// holding "=", non-ASCII text and a second section of the same name.
const char kFixture[] = "\xEF\xBB\xBF"
                        "; a comment line\r\n"
                        "Loose=before any section\r\n"
                        "[Other]\r\n"
                        "Title=not this one\r\n"
                        "  [ sevanto ]  \r\n"
                        "  Title  =   Staff Policy   \r\n"
                        "TITLE=second occurrence\r\n"
                        "Quoted=\"  kept blanks  \"\r\n"
                        "Single='x'\r\n"
                        "Mixed=\"x'\r\n"
                        "Lone=\"\r\n"
                        ";Commented=1\r\n"
                        "NoEquals\r\n"
                        "Empty=\r\n"
                        "Equals=a=b\r\n"
                        "Umlaut=Gr\u00FC\u00DFe\r\n"
                        "[Sevanto]\r\n"
                        "Late=from the second section of the same name\r\n";

// One lookup in kFixture; expected is what ReadString must return, and "<default>" means the key
// counts as absent.
struct ReadCase
{
    const char* section;
    const char* key;
    const char* expected;
};

// Names the case in test listings, which would otherwise show the bytes of its pointers.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << '[' << c.section << "] " << c.key;
}

class FoundationIniReadTest : public FoundationIniTest, public ::testing::WithParamInterface<ReadCase>
{
};

// Each case writes the fixture again and opens its own TIniFile, so no case depends on what
// another read.
TEST_P(FoundationIniReadTest, ReadsByTheWindowsRules)
{
    writeAll(path(), kFixture);
    const ReadCase c = GetParam();
    // The default "<default>" can never be a stored value, so it shows a key that was not found,
    // unlike the empty string Empty must give.
    EXPECT_EQ(TIniFile(path()).ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                          QStringLiteral("<default>")),
              QString::fromUtf8(c.expected));
}

// "Late" lies in the second [Sevanto] section, so it gives the default; the last case asks for
// "Loose" under an empty section name, and a key above every header belongs to no section.
INSTANTIATE_TEST_SUITE_P(
    FoundationFixture, FoundationIniReadTest,
    ::testing::Values(ReadCase{"Sevanto", "Title", "Staff Policy"}, // names without case, blanks dropped
                      ReadCase{"SEVANTO", "title", "Staff Policy"}, // first match of a repeated key wins
                      ReadCase{"Other", "Title", "not this one"},
                      ReadCase{"Sevanto", "Quoted", "  kept blanks  "}, // matching quotes removed, inside kept
                      ReadCase{"Sevanto", "Single", "x"},
                      ReadCase{"Sevanto", "Mixed", "\"x'"}, // quotes that do not match stay
                      ReadCase{"Sevanto", "Lone", "\""},
                      ReadCase{"Sevanto", "Commented", "<default>"}, // comment lines hold no key
                      ReadCase{"Sevanto", "NoEquals", "<default>"},
                      ReadCase{"Sevanto", "Empty", ""},                 // an empty value is not the default
                      ReadCase{"Sevanto", "Equals", "a=b"},             // the first "=" splits
                      ReadCase{"Sevanto", "Umlaut", "Gr\u00FC\u00DFe"}, // UTF-8 after a BOM
                      ReadCase{"Sevanto", "Late", "<default>"},         // only the first section of a name counts
                      ReadCase{"Sevanto", "Missing", "<default>"}, ReadCase{"Nowhere", "Title", "<default>"},
                      ReadCase{"", "Loose", "<default>"}));

// Reading a file that does not exist returns each default as passed, including a true bool
// default, and creates nothing.
TEST_F(FoundationIniTest, MissingFileGivesDefaultsAndStaysMissing)
{
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Sevanto"), QStringLiteral("URL"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), -1), -1);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("SevantoControl"), QStringLiteral("TableReadonly"), true));
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// 3000 characters inside quotes: the quotes are removed first, then only the first 2047 characters
// are returned.
TEST_F(FoundationIniTest, LongValuesAreCutTo2047Characters)
{
    const QString longValue = QString(3000, QLatin1Char('u'));
    writeAll(path(), "[Sevanto]\nURL=\"" + longValue.toUtf8() + "\"\n");
    const QString read = TIniFile(path()).ReadString(QStringLiteral("Sevanto"), QStringLiteral("URL"), QString());
    EXPECT_EQ(read, longValue.left(2047));
}

struct IntegerCase
{
    const char* stored; // nullptr: the key is missing
    int defaultValue;
    int expected;
};

void PrintTo(const IntegerCase& c, std::ostream* out)
{
    if (c.stored)
        *out << "K=" << c.stored;
    else
        *out << "no K";
    *out << ", default " << c.defaultValue;
}

class FoundationIniIntegerTest : public FoundationIniTest, public ::testing::WithParamInterface<IntegerCase>
{
};

// The key line is written only when stored is not null, so nullptr tests a missing key while ""
// tests "K=" with nothing after it; both must give the default.
TEST_P(FoundationIniIntegerTest, DecodesIntegers)
{
    const IntegerCase c = GetParam();
    writeAll(path(), c.stored ? QByteArray("[S]\nK=") + c.stored + "\n" : QByteArray("[S]\n"));
    EXPECT_EQ(TIniFile(path()).ReadInteger(QStringLiteral("S"), QStringLiteral("K"), c.defaultValue), c.expected)
        << (c.stored ? c.stored : "(missing)");
}

// Worked values: "0x1F" and "0X1f" give 31 and "$A" gives 10; "2147483648" is one past the int
// range and "0x100000000" needs 33 bits, so both give the default; "0xFFFFFFFF" fills 32 bits and
// reads as -1; single quotes are stripped to give 42, while blanks inside double quotes make the
// text no integer. INT_MIN is written as -2147483647 - 1 because 2147483648 alone does not fit an
// int.
INSTANTIATE_TEST_SUITE_P(FoundationValues, FoundationIniIntegerTest,
                         ::testing::Values(IntegerCase{"0x1F", -1, 31}, IntegerCase{"0X1f", -1, 31},
                                           IntegerCase{"abc", -1, -1}, IntegerCase{"$A", 0, 10},
                                           IntegerCase{"-12", 0, -12}, IntegerCase{"+7", 0, 7}, IntegerCase{"0x", 5, 5},
                                           IntegerCase{"0x-1", 5, 5}, IntegerCase{"0xG", 5, 5}, IntegerCase{"", 5, 5},
                                           IntegerCase{nullptr, 5, 5}, IntegerCase{"12abc", 5, 5},
                                           IntegerCase{"2147483647", 0, 2147483647}, IntegerCase{"2147483648", 5, 5},
                                           IntegerCase{"-2147483648", 0, -2147483647 - 1},
                                           IntegerCase{"0xFFFFFFFF", 0, -1}, IntegerCase{"0x100000000", 5, 5},
                                           IntegerCase{"\" 42 \"", 5, 5}, IntegerCase{"'42'", 5, 42}));

// ReadBool reads an integer: zero is false, any other number is true, and text such as "no" is no
// integer, so whatever default was passed comes back.
TEST_F(FoundationIniTest, BooleansReadAsIntegersNotZero)
{
    writeAll(path(), "[S]\nZero=0\nTwo=2\nNo=no\nOne=1\n");
    const TIniFile ini(path());
    const QString s = QStringLiteral("S");
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Zero"), true));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("Two"), false));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("No"), true));
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("No"), false));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("One"), false));
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Missing"), false));
}

// A new file gets its sections in the order they are first written, CR LF line ends, -3 as signed
// text and false as 0.
TEST_F(FoundationIniTest, WriteCreatesTheFileWithItsSection)
{
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("Title"), QStringLiteral("Policy"));
    ini.WriteInteger(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), -3);
    ini.WriteBool(QStringLiteral("SevantoControl"), QStringLiteral("TableReadonly"), false);
    EXPECT_EQ(readAll(path()), QByteArray("[Sevanto]\r\nTitle=Policy\r\nSeqNum=-3\r\n"
                                          "[SevantoControl]\r\nTableReadonly=0\r\n"));
}

// The settings file a console makes must be readable by every user, a flag file only by its user, whatever the
// umask of whoever writes first; a file that exists keeps its mode.
TEST_F(FoundationIniTest, ANewFileGetsTheModeAskedForWhateverTheUmask)
{
    // asked is the mode passed to TIniFile, with nullopt for none. With a mode asked, the result
    // ignores the umask (umask 077 still gives 0644); without one, it matches 0666 less the
    // umask's bits: 077 gives 0600, 022 gives 0644.
    const struct
    {
        mode_t umask;
        std::optional<mode_t> asked;
        mode_t expected;
    } cases[] = {
        {077, 0644, 0644}, {000, 0644, 0644}, {000, 0600, 0600}, {022, 0600, 0600},
        {077, std::nullopt, 0600}, {022, std::nullopt, 0644},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // Each case writes a file of its own name, so the first write always creates it.
        const QString name = path(QStringLiteral("new%1.ini").arg(n++));
        {
            const TUmaskScope umask(c.umask);
            TIniFile(name, c.asked).WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1"));
        }
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        // 0640 is a mode no case asks for or gets: the second write must leave it, because a file
        // that exists keeps its mode.
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
        TIniFile(name, c.asked).WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2"));
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

// A found key's line becomes plain "Key=Value" ("  title = Old  " turns into "Title=New"); a new
// key goes after the last key of its section, before the blank line (SeqNum after URL,
// DatabaseName after DatabaseServer); a section found without regard to case keeps its header, and
// a missing one is added at the end with the file's LF line ends.
TEST_F(FoundationIniTest, WriteChangesOnlyTheKeysLine)
{
    writeAll(path(), "; settings\n"
                     "[Sevanto]\n"
                     "  title = Old  \n"
                     "URL=http://x\n"
                     "\n"
                     "[sevantocontrol]\n"
                     "DatabaseServer=db\n"
                     "\n");
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("Title"), QStringLiteral("New"));
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), QStringLiteral("4"));
    ini.WriteString(QStringLiteral("SevantoControl"), QStringLiteral("DatabaseName"), QStringLiteral("Sev"));
    ini.WriteString(QStringLiteral("SevantoAdminClient"), QStringLiteral("Width"), QStringLiteral("800"));
    EXPECT_EQ(readAll(path()), QByteArray("; settings\n"
                                          "[Sevanto]\n"
                                          "Title=New\n"
                                          "URL=http://x\n"
                                          "SeqNum=4\n"
                                          "\n"
                                          "[sevantocontrol]\n"
                                          "DatabaseServer=db\n"
                                          "DatabaseName=Sev\n"
                                          "\n"
                                          "[SevantoAdminClient]\n"
                                          "Width=800\n"));
}

// The old last line has no line end; it gets the file's CR LF before URL is added, and the byte
// order mark stays in front.
TEST_F(FoundationIniTest, WriteKeepsByteOrderMarkLineEndsAndMode)
{
    writeAll(path(), "\xEF\xBB\xBF[Sevanto]\r\nTitle=a"); // the last line has no line end
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("Title"), QStringLiteral("b"));
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("URL"), QStringLiteral("u"));
    EXPECT_EQ(readAll(path()), QByteArray("\xEF\xBB\xBF[Sevanto]\r\nTitle=b\r\nURL=u\r\n"));
    // The file was replaced, yet its 0640 mode carries over to the new one.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The file was replaced through a temporary file that is gone again.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Sevanto.ini")});
}

// Values holding "=", ";", non-ASCII text, blanks and nothing at all must read back exactly; the
// empty one must come back empty, not as the default "x".
TEST_F(FoundationIniTest, WrittenValuesReadBackUnchanged)
{
    TIniFile ini(path());
    const QString values[] = {QStringLiteral("plain"), QStringLiteral("with = sign ; and semicolon"),
                              QStringLiteral("Gr\u00FC\u00DFe \u20AC"), QString(), QStringLiteral("/a/b c/d.ini")};
    int n = 0;
    for (const QString& v : values)
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K%1").arg(n++), v);
    n = 0;
    for (const QString& v : values)
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K%1").arg(n++), QStringLiteral("x")), v);
}

// CR LF, LF and CR inside a value each turn into one blank, so everything stays on the Title line
// and neither SeqNum nor [SevantoControl] appears as a key or section of its own.
TEST_F(FoundationIniTest, ALineBreakInAValueCannotAddKeysOrSections)
{
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("Title"),
                    QStringLiteral("first\r\nSeqNum=99\n[SevantoControl]\rDatabaseServer=evil"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), -1), -1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SevantoControl"), QStringLiteral("DatabaseServer"), QString()), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Sevanto"), QStringLiteral("Title"), QString()),
              QStringLiteral("first SeqNum=99 [SevantoControl] DatabaseServer=evil"));
}

// Four targets that cannot be written: a file in a folder that does not exist, a path below a
// plain file, a file set 0444, and the folder itself. Each must throw EIniFileException whose
// message names the path as given.
TEST_F(FoundationIniTest, RefusedWritesRaiseUnableToWrite)
{
    writeAll(path(QStringLiteral("plainfile")), "x");
    writeAll(path(QStringLiteral("readonly.ini")), "[S]\nA=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("readonly.ini"))).constData(), 0444), 0);
    const QString refused[] = {path(QStringLiteral("missing/Sevanto.ini")),
                               path(QStringLiteral("plainfile/Sevanto.ini")), path(QStringLiteral("readonly.ini")),
                               m_dir.path()};
    for (const QString& name : refused) {
        TIniFile ini(name);
        try {
            ini.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2"));
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + name);
        }
    }
    // A refused write changes nothing: the read-only file keeps its bytes and no missing folder is
    // created.
    EXPECT_EQ(readAll(path(QStringLiteral("readonly.ini"))), QByteArray("[S]\nA=1\n"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

// 0xE9 is Latin-1 and not valid UTF-8; lines the write does not touch must keep such bytes as they
// are, while a value written now is stored as UTF-8 (C3 A9). The second write must first end the
// old last line with "\n".
TEST_F(FoundationIniTest, LinesThatAreNotWrittenKeepTheirBytes)
{
    // Latin-1 text from an older installation, LF line ends and a last line without a line end.
    const QByteArray before = "; Caf\xE9 notes\n"
                              "[Sevanto]\n"
                              "Title=Caf\xE9\n"
                              "URL=old\n"
                              "[SevantoControl]\n"
                              "DatabaseServer=db";
    writeAll(path(), before);
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("URL"), QStringLiteral("new"));
    QByteArray expected = before;
    expected.replace("URL=old", "URL=new");
    EXPECT_EQ(readAll(path()), expected);
    ini.WriteString(QStringLiteral("SevantoControl"), QStringLiteral("DatabaseName"), QStringLiteral("Caf\u00E9"));
    EXPECT_EQ(readAll(path()), expected + "\nDatabaseName=Caf\xC3\xA9\n");
}

// Inside Update, writes are held back: the file keeps its old bytes until the group ends, while a
// read through the same TIniFile already sees the new value.
TEST_F(FoundationIniTest, AnUpdateStoresItsWritesTogether)
{
    const QByteArray before = "[S]\r\nA=old\r\nB=old\r\n";
    writeAll(path(), before);
    TIniFile ini(path());
    ini.Update([&] {
        ini.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("new"));
        ini.WriteInteger(QStringLiteral("T"), QStringLiteral("C"), 7);
        EXPECT_EQ(readAll(path()), before) << "stored before the group ended";
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("A"), QString()), QStringLiteral("new"));
    });
    EXPECT_EQ(readAll(path()), QByteArray("[S]\r\nA=new\r\nB=old\r\n[T]\r\nC=7\r\n"));

    // A failure part-way: what came before it is stored, what comes after it is not, and the failure goes on.
    EXPECT_THROW(ini.Update([&] {
        // The throw comes after one write: that write is still stored, the exception leaves Update
        // unchanged, and no temporary file is left.
        ini.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("first"));
        throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
    }),
                 EConvertError);
    EXPECT_EQ(readAll(path()), QByteArray("[S]\r\nA=first\r\nB=old\r\n[T]\r\nC=7\r\n"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Sevanto.ini")});
}

// A temporary name is the file's name, ".sevanto-tmp.", host name, process id and a suffix. Only
// names with this host and a process id that has ended are removed: another host's processes
// cannot be checked, the parent process is still running, and ".bak" names or an extra part after
// the suffix do not fit the pattern.
TEST_F(FoundationIniTest, AWriteRemovesTemporaryFilesThatEndedWritersLeftAndNothingElse)
{
    // A writer killed between naming its temporary file and renaming it leaves the file behind.
    const pid_t ended = ::fork();
    // The child ends at once and is reaped, which gives a process id that no longer runs.
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString host = QSysInfo::machineHostName();
    const QString left = path(QStringLiteral("Sevanto.ini.sevanto-tmp.%1.%2.a1b2c3").arg(host).arg(ended));
    writeAll(left, "[S]\r\nA=1\r\n");
    // What stays: a running writer's file, one of a writer on another machine sharing the folder, and files of the
    // administrator's whose names merely look numbered.
    const QStringList kept{
        path(QStringLiteral("Sevanto.ini.sevanto-tmp.%1.%2.d4e5f6").arg(host).arg(::getppid())),
        path(QStringLiteral("Sevanto.ini.sevanto-tmp.other-host.%1.d4e5f6").arg(ended)),
        path(QStringLiteral("Sevanto.ini.%1.bak").arg(ended)),
        path(QStringLiteral("Sevanto.ini.20240501.bak")),
        path(QStringLiteral("Sevanto.ini.sevanto-tmp.%1.%2.old.bak").arg(host).arg(ended)),
    };
    for (const QString& file : kept)
        writeAll(file, "[S]\r\nA=2\r\n");
    // An ordinary write clears away left temporary files as well; this one is all that is needed.
    TIniFile(path()).WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_FALSE(QFileInfo::exists(left));
    for (const QString& file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
}

// A Unix account made for one test and removed with its home afterwards.
class TTestUser
{
public:
    // The name joins the process id and a random number so parallel runs do not collide; if
    // useradd fails the name stays empty, valid() is false and the destructor removes nothing.
    TTestUser()
    {
        // Other test runs may make users at the same moment.
        m_name = QStringLiteral("sevini%1x%2")
                     .arg(::getpid())
                     .arg(QRandomGenerator::global()->bounded(1000000))
                     .toStdString();
        if (std::system(("useradd -m " + m_name + " 2>/dev/null").c_str()) != 0) {
            m_name.clear();
            return;
        }
        // uid and gid come from the output of id, joined by a blank and parsed together; if
        // parsing fails they stay 0.
        const QByteArray ids = runText("id -u " + m_name) + " " + runText("id -g " + m_name);
        std::sscanf(ids.constData(), "%u %u", &m_uid, &m_gid);
    }
    ~TTestUser()
    {
        if (!m_name.empty())
            (void)std::system(("userdel -r " + m_name + " 2>/dev/null").c_str());
    }
    // A uid of 0 is root, so an account whose ids could not be read, or came out as root, is of no
    // use to these tests.
    bool valid() const { return !m_name.empty() && m_uid != 0; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs body in a child process under this account; its result is the child's exit code.
    int run(const std::function<int()>& body) const
    {
        // The group is changed first: once setuid drops root, setgid is no longer allowed. 90
        // means changing identity failed, 91 that the child did not exit normally; only the low 8
        // bits of body's result reach the parent.
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
                ::_exit(90);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
    }

private:
    // Reads the whole output in 64-byte pieces and trims the line end; an empty result if the
    // command cannot be started.
    static QByteArray runText(const std::string& command)
    {
        QByteArray out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, p))
                out += buffer;
            ::pclose(p);
        }
        return out.trimmed();
    }
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Three cases for a writer who cannot create files beside the target: the user's own 0600 file in
// root's 0755 folder; root's 0666 file in a sticky 01777 folder, where the user may create a file
// but not rename it over root's; and root's 0644 file, which the user cannot write at all. The
// first two must be rewritten in the same file, the third refused.
TEST_F(FoundationIniTest, WhereOnlyTheFileIsWritableItIsRewrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a user";
    const TTestUser user;
    ASSERT_TRUE(user.valid());
    // The temporary folder is opened to others so the user can reach the case folders inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    struct Case
    {
        const char* folder;
        mode_t folderMode;
        bool usersFile;
        mode_t fileMode;
        bool written;
    };
    const Case cases[] = {
        {"own-file-in-roots-folder", 0755, true, 0600, true},
        {"shared-sticky-folder", 01777, false, 0666, true}, // others may not replace root's file there
        {"roots-file-in-roots-folder", 0755, false, 0644, false},
    };
    const QByteArray before = "[Sevanto]\nLastSeqNum=x\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = path(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString name = folder + QStringLiteral("/flag.ini");
        const QByteArray file = QFile::encodeName(name);
        writeAll(name, before);
        if (c.usersFile) {
            ASSERT_EQ(::chown(file.constData(), user.uid(), user.gid()), 0);
        }
        ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
        struct stat was = {};
        ASSERT_EQ(::stat(file.constData(), &was), 0);

        // The child's exit code: 0 stored, 1 refused with the expected message, 2 another message,
        // 90 identity change failed.
        const int result = user.run([&] {
            try {
                TIniFile ini(name);
                ini.Update([&] {
                    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("LastErrorDateTime"),
                                    QStringLiteral("1/2/2024"));
                    ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("LastErrorMessage"), QStringLiteral("m"));
                });
                return 0;
            } catch (const EIniFileException& e) {
                return e.message() == QStringLiteral("Unable to write to ") + name ? 1 : 2;
            }
        });
        struct stat is = {};
        ASSERT_EQ(::stat(file.constData(), &is), 0);
        if (c.written) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(readAll(name), before + "LastErrorDateTime=1/2/2024\nLastErrorMessage=m\n");
            // The inode is unchanged, so the same file was rewritten rather than replaced by a new
            // one.
            EXPECT_EQ(is.st_ino, was.st_ino);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(readAll(name), before);
        }
        // In every case the owner and mode stay, and only flag.ini is in the folder: no temporary
        // file left.
        EXPECT_EQ(is.st_uid, was.st_uid);
        EXPECT_EQ(is.st_mode & 07777, c.fileMode);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("flag.ini")});
    }
}

// What a writer killed during an in-place rewrite can leave: NUL bytes after the old content (room taken for a
// longer one), as a line of their own or on the old last line, or after the new content (the padding over a longer
// old one). A reader takes the values as if they were not there, and the next write stores a file without them.
TEST_F(FoundationIniTest, NulBytesThatAKilledRewriteLeftAreNoPartOfTheFile)
{
    // 37 NUL bytes; each case puts them in another place. The read must give the value as if they
    // were absent, and the write must store the file without them, using the file's own line ends
    // for the new URL line.
    const QByteArray nuls(37, '\0');
    struct Case
    {
        const char* what;
        QByteArray content;
        const char* seqNum;
        QByteArray afterWrite;
    };
    const Case cases[] = {
        {"room after a final line end", "[Sevanto]\r\nSeqNum=5\r\n" + nuls, "5",
         "[Sevanto]\r\nSeqNum=5\r\nURL=u\r\n"},
        {"room on the last line", "[Sevanto]\r\nSeqNum=5" + nuls, "5", "[Sevanto]\r\nSeqNum=5\r\nURL=u\r\n"},
        {"room after a CR LF line of its own", "[Sevanto]\r\nSeqNum=5\r\n" + nuls + "\r\n" + nuls, "5",
         "[Sevanto]\r\nSeqNum=5\r\nURL=u\r\n"},
        {"padding after LF lines", "[Sevanto]\nSeqNum=6\n" + nuls, "6", "[Sevanto]\nSeqNum=6\nURL=u\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path(), c.content);
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), QStringLiteral("-")),
                  QString::fromLatin1(c.seqNum));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), -1), QByteArray(c.seqNum).toInt());
        ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("URL"), QStringLiteral("u"));
        EXPECT_EQ(readAll(path()), c.afterWrite);
    }
}

// Has the kernel kill this process the moment it makes the system call `number`: a kill between two precise steps.
bool killAtSystemCall(long number)
{
    // Loads the system call number; if it equals number, go on to the next instruction, which
    // kills the whole process, otherwise skip it and allow. The filter binds this process and any
    // children it later starts.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // Installing a filter without privileges requires no_new_privs first; false if either step
    // fails, in which case the caller stores nothing and the child exits normally.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// A writer with only the file writable (its own file in root's folder) stores, by turns, a short and a long content,
// and is killed: at each step of the in-place rewrite, and at random moments. Whenever it is killed the file holds
// one of the two whole, followed at most by NUL bytes, and the next store leaves exactly its own content.
class FoundationIniKillTest : public FoundationIniTest
{
protected:
    // Root is needed to make the user. The folder stays root's at 0755 and the file becomes the
    // user's, so only the file is writable and every store is an in-place rewrite; it starts with
    // the short content.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a user";
        ASSERT_TRUE(m_user.valid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        writeAll(m_name, m_contents[0]);
        ASSERT_EQ(::chown(QFile::encodeName(m_name).constData(), m_user.uid(), m_user.gid()), 0);
    }

    // One Update with two writes; the long content is longer than the short one by 300 + 200
    // characters less "short" and "s".
    void store(int which) const
    {
        TIniFile ini(m_name);
        ini.Update([&] {
            // Different lengths: the long one needs room, the short one leaves a tail to cover.
            ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("LastSeqNum"),
                            which == 0 ? QStringLiteral("short") : QString(300, QLatin1Char('L')));
            ini.WriteString(QStringLiteral("Sevanto"), QStringLiteral("LastErrorMessage"),
                            which == 0 ? QStringLiteral("s") : QString(200, QLatin1Char('M')));
        });
    }

    // A writer as the user, killed by the kernel or by kill(): the child's wait status.
    pid_t startWriter(const std::function<void()>& body) const
    {
        // The child runs body under the user's identity and exits 0 once body returns, or 90 if
        // the identity change fails; the caller waits for the returned pid.
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(m_user.gid()) != 0 || ::setuid(m_user.uid()) != 0)
                ::_exit(90);
            body();
            ::_exit(0);
        }
        return pid;
    }

    // The file holds one whole content (NUL bytes aside), it was rewritten in place, and a reader sees that content.
    void expectOneWholeContent() const
    {
        // All NUL bytes are dropped before comparing; the rest must be exactly one of the two
        // contents, the folder must hold only the file, and a new reader must see that content's
        // LastSeqNum.
        QByteArray bytes = readAll(m_name);
        bytes.replace(QByteArray(1, '\0'), QByteArray());
        EXPECT_TRUE(bytes == m_contents[0] || bytes == m_contents[1]) << bytes.constData();
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("SevantoSeqNum.ini")});
        const QString read = TIniFile(m_name).ReadString(QStringLiteral("Sevanto"), QStringLiteral("LastSeqNum"), {});
        EXPECT_EQ(read, bytes == m_contents[0] ? QStringLiteral("short") : QString(300, QLatin1Char('L')));
    }

    // A writer that is not killed must leave exactly the stored content, with no NUL bytes from
    // earlier kills.
    void expectTheNextStoreClean(int which) const
    {
        const pid_t pid = startWriter([&] { store(which); });
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(readAll(m_name), m_contents[which]);
    }

    const TTestUser m_user;
    const QString m_name = path(QStringLiteral("SevantoSeqNum.ini"));
    // Exactly what store writes, with CR LF because the first content put in the file uses CR LF.
    const QByteArray m_contents[2] = {
        "[Sevanto]\r\nLastSeqNum=short\r\nLastErrorMessage=s\r\n",
        "[Sevanto]\r\nLastSeqNum=" + QByteArray(300, 'L') + "\r\nLastErrorMessage=" + QByteArray(200, 'M') + "\r\n",
    };
};

// For each system call of the rewrite and each direction, the file starts with one content and the
// writer storing the other is killed at the first use of that call.
TEST_F(FoundationIniKillTest, KilledAtEachStepOfTheRewrite)
{
    const struct
    {
        const char* step;
        long call;
    } steps[] = {
        {"taking room", SYS_fallocate},
        {"writing", SYS_pwrite64},
        {"cutting to length", SYS_ftruncate},
        {"syncing", SYS_fsync},
    };
    for (const auto& step : steps) {
        for (const int from : {0, 1}) {
            SCOPED_TRACE(std::string(step.step) + (from == 0 ? ", short to long" : ", long to short"));
            writeAll(m_name, m_contents[from]);
            const pid_t pid = startWriter([&] {
                // The filter is installed after the identity change; if it cannot be installed,
                // store is not run.
                if (killAtSystemCall(step.call))
                    store(1 - from);
            });
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A shorter content takes no room: that writer is not killed.
            if (!(step.call == SYS_fallocate && from == 1)) {
                EXPECT_TRUE(WIFSIGNALED(status)) << "not killed: " << status;
            }
            expectOneWholeContent();
            expectTheNextStoreClean(from);
        }
    }
}

// A fixed seed gives the same kill moments on every run: 300 rounds, each waiting up to 3 ms
// before killing the writer.
TEST_F(FoundationIniKillTest, KilledAtRandomMoments)
{
    QRandomGenerator random(12345);
    for (int kill = 0; kill < 300; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t writer = startWriter([&] {
            // Starting at kill makes the first content stored alternate from round to round; the
            // loop never ends on its own.
            for (int i = kill;; ++i)
                store(i % 2);
        });
        ::usleep(useconds_t(random.bounded(3000)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        expectOneWholeContent();
        // Stop at the first failing round, so one problem does not give up to 300 reports.
        if (HasFailure())
            return;
    }
    expectTheNextStoreClean(0);
}

// A write through a link must change the target's bytes and leave the link itself a link.
TEST_F(FoundationIniTest, WriteThroughASymbolicLinkChangesItsTarget)
{
    writeAll(path(QStringLiteral("real.ini")), "[S]\nA=1\n");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real.ini")), path(QStringLiteral("link.ini"))));
    TIniFile(path(QStringLiteral("link.ini")))
        .WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.ini"))).isSymLink());
    EXPECT_EQ(readAll(path(QStringLiteral("real.ini"))), QByteArray("[S]\nA=2\n"));
}

} // namespace
