/*
 * Tests for the flag file that holds the last accepted sequence number as an enciphered stamp,
 * plus the last error's time and message. WriteAcceptedSeqNum writes the stamp and
 * ReadStoredSeqNum deciphers it and parses the number between its bars. WriteLastError records a
 * failure without raising, and may replace the path it is given. StampMiddle and
 * FlattenMessageLines are checked on their own. Each fixture test gets a fresh temporary folder,
 * and m_flag names a file inside it that does not exist yet.
 */
#include "FlagFile.h"

#include "DateFormat.h"
#include "IniFile.h"
#include "SettingCipher.h"
#include "SevantoErrors.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <sys/stat.h>

namespace {

class FlagFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lies inside m_dir, so a folder that could not be made would make every
        // test meaningless.
        ASSERT_TRUE(m_dir.isValid());
        m_flag = m_dir.filePath(QStringLiteral("SevantoSeqNum.ini"));
    }

    QString storedCipher() const
    {
        // Reads the raw stored text of LastSeqNum, with an empty default when the key is absent,
        // so tests can compare it without deciphering.
        return TIniFile(m_flag).ReadString(QStringLiteral("Sevanto"), QStringLiteral("LastSeqNum"), QString());
    }

    // Enciphers one value as the only value of a fresh pass. A stored stamp must match this,
    // because it is written as the first and only value of its own pass.
    static QString encipheredAlone(const QString& plain, const QByteArray& passPhrase = CipherPassPhrase())
    {
        TSettingCipher cipher(passPhrase);
        cipher.StartPass();
        const QString stored = cipher.EncipherText(plain);
        cipher.EndPass();
        return stored;
    }

    QTemporaryDir m_dir;
    QString m_flag;
};

// Runs the round trip once for each value given to INSTANTIATE_TEST_SUITE_P.
class FlagFileRoundTrip : public FlagFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(FlagFileRoundTrip, AcceptedNumberReadsBack)
{
    const int seqNum = GetParam();
    writeAll(m_flag, "[Sevanto]\r\nLastErrorMessage=kept\r\n");

    const QString stamp = WriteAcceptedSeqNum(m_flag, seqNum);
    // For 12 the stamp looks like "0A3F9C|12|07B21E": six hex digits starting with 0, the number,
    // and six more hex digits. %1 puts the number in as decimal, so -1 and INT_MIN keep their
    // minus sign.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^0[0-9A-F]{5}\\|%1\\|0[0-9A-F]{5}$").arg(seqNum)).match(stamp).hasMatch())
        << stamp.toStdString();
    // Stored enciphered: the plain stamp appears nowhere in the file.
    EXPECT_FALSE(QString::fromUtf8(readAll(m_flag)).contains(stamp));
    EXPECT_EQ(storedCipher(), encipheredAlone(stamp));
    EXPECT_EQ(TIniFile(m_flag).ReadString(QStringLiteral("Sevanto"), QStringLiteral("LastErrorMessage"), QString()),
              QStringLiteral("kept"));

    const TStoredSeqNum stored = ReadStoredSeqNum(m_flag);
    EXPECT_TRUE(stored.FileExists);
    EXPECT_EQ(stored.StoredStampCipher, storedCipher());
    EXPECT_EQ(stored.StoredStamp, stamp);
    EXPECT_EQ(stored.StoredSeqNum, seqNum);
}

// The extremes and -1 show that every int survives the trip, including the -1 that the read path
// also uses for "nothing stored".
INSTANTIATE_TEST_SUITE_P(SeqNums, FlagFileRoundTrip, ::testing::Values(12, -1, 0, INT_MAX, INT_MIN));

TEST_F(FlagFileTest, WriteCreatesTheFileAndTwoAnswersDiffer)
{
    ASSERT_FALSE(QFileInfo::exists(m_flag));
    WriteAcceptedSeqNum(m_flag, 12);
    const QString first = storedCipher();
    WriteAcceptedSeqNum(m_flag, 12);
    const QString second = storedCipher();

    EXPECT_FALSE(first.isEmpty());
    // The hex parts of the stamp differ between writes, so the same number gives different stored
    // text each time.
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadStoredSeqNum(m_flag).StoredSeqNum, 12);
    // Puts the first answer back by hand. It still reads as 12, because each answer deciphers
    // alone as the first value of its pass.
    writeAll(m_flag, "[Sevanto]\r\nLastSeqNum=" + first.toUtf8() + "\r\n");
    EXPECT_EQ(ReadStoredSeqNum(m_flag).StoredSeqNum, 12);
}

// A new account has no ~/.config: the accepting write makes it, for the owner only; a folder that cannot be made
// fails as the write would.
TEST_F(FlagFileTest, AcceptMakesTheMissingFolderPrivate)
{
    const QString config = m_dir.filePath(QStringLiteral("home/.config"));
    const QString flag = config + QStringLiteral("/SevantoSeqNum.ini");
    WriteAcceptedSeqNum(flag, 3);
    EXPECT_EQ(ReadStoredSeqNum(flag).StoredSeqNum, 3);
    struct stat info
    {
    };
    // The folder was created by the write itself, so its mode shows what the write chose.
    ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &info), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A plain file named "plain" means "plain/.config" can never be made.
    writeAll(m_dir.filePath(QStringLiteral("plain")), "x");
    const QString impossible = m_dir.filePath(QStringLiteral("plain/.config/SevantoSeqNum.ini"));
    try {
        WriteAcceptedSeqNum(impossible, 3);
        ADD_FAILURE() << "no error for a folder that cannot be made";
    } catch (const EIniFileException& e) {
        // The message names the full path of the file, not the folder that failed.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + impossible);
    }
}

// A flag file is its user's alone: under any umask the accepting write and the error record make it 0600 and every
// folder they make 0700 (under umask 000 another user could otherwise rewrite it; under 0277 the owner could not).
TEST_F(FlagFileTest, TheFileAndItsFoldersAreTheUsersAloneWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        // arg(mask, 0, 8) gives octal names such as home0, home22 and home277, so each umask gets
        // its own fresh tree.
        const QString home = m_dir.filePath(QStringLiteral("home%1").arg(mask, 0, 8));
        const QString accepted = home + QStringLiteral("/.config/sevanto/SevantoSeqNum.ini");
        const QString errorOnly = home + QStringLiteral("/error.ini");
        ASSERT_TRUE(QDir().mkpath(home));
        {
            // Only the two writes run under the test umask. The stat checks come after the block
            // closes.
            const TUmaskScope umask(mask);
            WriteAcceptedSeqNum(accepted, 4);
            // WriteLastError takes the path by non-const reference and may change it, so it gets a
            // copy.
            QString path = errorOnly;
            WriteLastError(path, m_dir.path() + QLatin1Char('/'), QStringLiteral("failure"));
        }
        // Under umask 0277 a plain create would give 0400 and under 000 it would give 0666, so
        // seeing 0600 and 0700 in every case shows the write sets these modes itself.
        for (const auto& [name, expected] : {std::pair{accepted, 0600u}, std::pair{errorOnly, 0600u},
                                             std::pair{home + QStringLiteral("/.config"), 0700u},
                                             std::pair{home + QStringLiteral("/.config/sevanto"), 0700u}}) {
            struct stat info
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &info), 0) << name.toStdString();
            EXPECT_EQ(info.st_mode & 07777, expected) << name.toStdString();
        }
        EXPECT_EQ(ReadStoredSeqNum(accepted).StoredSeqNum, 4);
    }
}

// A flag file in a folder that every user may write (/tmp, through %TEMP%) belongs to whoever made it first: its stamp
// is not taken for this user's, and nothing is written there or below it.
TEST_F(FlagFileTest, AFileInAFolderOpenToEveryoneIsNotUsed)
{
    const QString open = m_dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    // 01777 makes the folder writable by everyone, with the sticky bit set.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    const QString made = open + QStringLiteral("/SevantoSeqNum.ini");
    const QString below = open + QStringLiteral("/user/SevantoSeqNum.ini");
    // A well-formed stamp for 5 under this user's phrase, so reading -1 comes from the folder
    // check and not from bad content.
    const QByteArray someoneElses =
        "[Sevanto]\r\nLastSeqNum=" + encipheredAlone(QStringLiteral("0A0A0A|5|0B0B0B")).toUtf8() + "\r\n";
    writeAll(made, someoneElses);

    const TStoredSeqNum stored = ReadStoredSeqNum(made);
    EXPECT_TRUE(stored.FileExists);
    EXPECT_EQ(stored.StoredSeqNum, -1);
    // Both the file in the open folder and a path below it must be refused. WriteLastError must
    // stay silent for each.
    for (const QString& path : {made, below}) {
        try {
            WriteAcceptedSeqNum(path, 5);
            ADD_FAILURE() << "accepted into " << path.toStdString();
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path);
        }
        QString written = path;
        EXPECT_NO_THROW(WriteLastError(written, m_dir.path() + QLatin1Char('/'), QStringLiteral("failure")));
    }
    // The bytes are unchanged even after both WriteLastError calls.
    EXPECT_EQ(readAll(made), someoneElses);
    EXPECT_FALSE(QFileInfo::exists(open + QStringLiteral("/user")));
}

TEST_F(FlagFileTest, NoFileMeansNothingRead)
{
    // A missing file, a folder, and an empty path all count as no file.
    for (const QString& path : {m_flag, m_dir.path(), QString()}) {
        const TStoredSeqNum stored = ReadStoredSeqNum(path);
        EXPECT_FALSE(stored.FileExists) << path.toStdString();
        EXPECT_TRUE(stored.StoredStampCipher.isEmpty());
    }
}

TEST_F(FlagFileTest, NothingStoredReadsAsMinusOne)
{
    // A literal "nothing", a missing key, a wrong section, and an empty file.
    const QByteArray files[] = {
        "[Sevanto]\r\nLastSeqNum=nothing\r\n",
        "[Sevanto]\r\nLastErrorDateTime=1/2/2024 10:00:00\r\nLastErrorMessage=Some error\r\n",
        "[Other]\r\nLastSeqNum=AAAA\r\n",
        "",
    };
    for (const QByteArray& content : files) {
        writeAll(m_flag, content);
        const TStoredSeqNum stored = ReadStoredSeqNum(m_flag);
        EXPECT_TRUE(stored.FileExists);
        // A missing key reads with the default "nothing", so all four cases hold that text and
        // give -1.
        EXPECT_EQ(stored.StoredStampCipher, QStringLiteral("nothing")) << content.toStdString();
        EXPECT_EQ(stored.StoredSeqNum, -1) << content.toStdString();
    }
}

TEST_F(FlagFileTest, DamagedStoredNumberIsAConversionError)
{
    struct Case
    {
        QString stored;
        QString message; // empty: any conversion error
    };
    // Empty stored text deciphers to empty, whose middle is "". A stamp with one bar also has an
    // empty middle. 99999999999 does not fit an int.
    const Case cases[] = {
        {QString(), QStringLiteral("'' is not a valid integer value")},
        {encipheredAlone(QStringLiteral("0A3F9C|x1|07B21E")), QStringLiteral("'x1' is not a valid integer value")},
        {encipheredAlone(QStringLiteral("0A3F9C|12")), QStringLiteral("'' is not a valid integer value")},
        {encipheredAlone(QStringLiteral("0A3F9C|99999999999|07B21E")),
         QStringLiteral("'99999999999' is not a valid integer value")},
        // "nothing" is compared with regard to case: anything else is deciphered.
        {QStringLiteral("Nothing"), QString()},
        // Written under another pass phrase.
        {encipheredAlone(QStringLiteral("0A3F9C|12|07B21E"), QByteArray(255, 'x')), QString()},
    };
    for (const Case& c : cases) {
        writeAll(m_flag, "[Sevanto]\r\nLastSeqNum=" + c.stored.toUtf8() + "\r\n");
        try {
            const TStoredSeqNum stored = ReadStoredSeqNum(m_flag);
            ADD_FAILURE() << "no error for " << c.stored.toStdString() << ", read " << stored.StoredSeqNum;
        } catch (const EConvertError& e) {
            // Text deciphered from garbage cannot be predicted, so an empty message accepts any
            // EConvertError.
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
    }
}

TEST(FlagFileStamp, MiddleIsTheTextBetweenTheFirstTwoBars)
{
    // Fewer than two bars give an empty middle, and extra bars are ignored. For example "a|b|c|d"
    // gives "b" and "||x" gives "".
    const std::pair<const char*, const char*> cases[] = {
        {"0A3F9C|12|07B21E", "12"}, {"|-1|", "-1"},  {"a|b|c|d", "b"}, {"||x", ""},
        {"0A3F9C|12", ""},          {"no bars", ""}, {"", ""},
    };
    for (const auto& [stamp, middle] : cases)
        EXPECT_EQ(StampMiddle(QString::fromLatin1(stamp)), QString::fromLatin1(middle)) << stamp;
}

TEST(FlagFileStamp, FlattenKeepsEveryTextOnOneLine)
{
    // A CR before an LF is dropped and the LF becomes a space, while a lone CR is simply removed.
    const std::pair<const char*, const char*> cases[] = {
        {"Unable to connect\r\nServer not found", "Unable to connect Server not found"},
        {"one\ntwo\n", "one two "},
        {"a\rb", "ab"},
        {"plain", "plain"},
    };
    for (const auto& [text, flat] : cases)
        EXPECT_EQ(FlattenMessageLines(QString::fromLatin1(text)), QString::fromLatin1(flat)) << text;
}

class FlagFileLastError : public FlagFileTest
{
protected:
    void SetUp() override
    {
        FlagFileTest::SetUp();
        // The trailing '/' matters because the settings file name is joined straight onto this
        // folder.
        m_program = m_dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(m_program));
    }

    QString errorKey(const QString& path, const char* key) const
    {
        // The "-" default tells an absent key apart from an empty value.
        return TIniFile(path).ReadString(QStringLiteral("Sevanto"), QString::fromLatin1(key), QStringLiteral("-"));
    }

    QString m_program;
};

TEST_F(FlagFileLastError, WritesTimeAndMessageOnOneLine)
{
    writeAll(m_flag, "[Sevanto]\r\nLastSeqNum=nothing\r\n");
    QString path = m_flag;
    const QDateTime before = QDateTime::currentDateTime();
    WriteLastError(path, m_program, QStringLiteral("Sevanto Application Error\r\nFirst\nSecond"));
    const QDateTime after = QDateTime::currentDateTime();

    // The folder exists, so the path given is kept.
    EXPECT_EQ(path, m_flag);
    EXPECT_EQ(errorKey(m_flag, "LastErrorMessage"), QStringLiteral("Sevanto Application Error First Second"));
    const QString moment = errorKey(m_flag, "LastErrorDateTime");
    // The clock may cross a second between the two readings, so either text is accepted.
    EXPECT_TRUE(moment == DateTimeToStr(before) || moment == DateTimeToStr(after)) << moment.toStdString();
    EXPECT_EQ(errorKey(m_flag, "LastSeqNum"), QStringLiteral("nothing"));
    // Nothing of the message spills onto a line of its own.
    const QStringList lines =
        QString::fromUtf8(readAll(m_flag)).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // Each nonempty line must be a section header or a key=value pair.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1Char('[')) || line.contains(QLatin1Char('='))) << line.toStdString();
}

TEST_F(FlagFileLastError, MissingFolderRereadsThePathFromTheSettings)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The SeqNumFlagFile setting below refers to this variable as %NAME%, and the write expands
    // it.
    qputenv("SEVANTO_FLAGFILE_TEST_DIR", elsewhere.toUtf8());
    writeAll(m_program + QStringLiteral("Sevanto.ini"),
             "[SevantoControl]\r\nSeqNumFlagFile=%SEVANTO_FLAGFILE_TEST_DIR%/flag.ini\r\n");

    const QString gone = m_dir.filePath(QStringLiteral("gone/flag.ini"));
    QString path = gone;
    WriteLastError(path, m_program, QStringLiteral("failure"));

    // The rewritten path is handed back to the caller through the reference.
    EXPECT_EQ(path, elsewhere + QStringLiteral("/flag.ini"));
    EXPECT_EQ(errorKey(path, "LastErrorMessage"), QStringLiteral("failure"));
    // The missing folder is not created.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("gone"))));
    qunsetenv("SEVANTO_FLAGFILE_TEST_DIR");
}

TEST_F(FlagFileLastError, NoUsableFolderWritesNothingAndRaisesNothing)
{
    const QString gone = m_dir.filePath(QStringLiteral("gone/flag.ini"));
    const QByteArray settings[] = {
        "",                                                          // no settings file at all
        "[SevantoControl]\r\nDatabaseServer=db\r\n",                 // no key: the path becomes empty
        "[SevantoControl]\r\nSeqNumFlagFile=/no/such/dir/f.ini\r\n", // a key naming a missing folder too
    };
    for (const QByteArray& content : settings) {
        // Removing the settings file first makes the empty entry mean no settings file at all.
        QFile::remove(m_program + QStringLiteral("Sevanto.ini"));
        if (!content.isEmpty())
            writeAll(m_program + QStringLiteral("Sevanto.ini"), content);
        QString path = gone;
        EXPECT_NO_THROW(WriteLastError(path, m_program, QStringLiteral("failure")));
        // In every case the path is replaced, even though nothing is written.
        EXPECT_NE(path, gone) << content.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("gone"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/no/such/dir")));
    }
}

TEST_F(FlagFileLastError, RefusedWriteIsSwallowed)
{
    // The flag file's name taken by a folder: the folder part exists, but no file can be written there.
    ASSERT_TRUE(QDir().mkpath(m_flag));
    QString path = m_flag;
    // The write fails because a folder sits where the file should be, yet no exception reaches the
    // caller and the path stays.
    EXPECT_NO_THROW(WriteLastError(path, m_program, QStringLiteral("failure")));
    EXPECT_EQ(path, m_flag);
    EXPECT_TRUE(QFileInfo(m_flag).isDir());
}

} // namespace
