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
#include <sys/stat.h>

namespace {

class FlagFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_flag = m_dir.filePath(QStringLiteral("SevantoSeqNum.ini"));
    }

    QString storedCipher() const
    {
        return TIniFile(m_flag).ReadString(QStringLiteral("Sevanto"), QStringLiteral("LastSeqNum"), QString());
    }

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

class FlagFileRoundTrip : public FlagFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(FlagFileRoundTrip, AcceptedNumberReadsBack)
{
    const int seqNum = GetParam();
    writeAll(m_flag, "[Sevanto]\r\nLastErrorMessage=kept\r\n");

    const QString stamp = WriteAcceptedSeqNum(m_flag, seqNum);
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

INSTANTIATE_TEST_SUITE_P(SeqNums, FlagFileRoundTrip, ::testing::Values(12, -1, 0, INT_MAX, INT_MIN));

TEST_F(FlagFileTest, WriteCreatesTheFileAndTwoAnswersDiffer)
{
    ASSERT_FALSE(QFileInfo::exists(m_flag));
    WriteAcceptedSeqNum(m_flag, 12);
    const QString first = storedCipher();
    WriteAcceptedSeqNum(m_flag, 12);
    const QString second = storedCipher();

    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadStoredSeqNum(m_flag).StoredSeqNum, 12);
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
    ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    writeAll(m_dir.filePath(QStringLiteral("plain")), "x");
    const QString impossible = m_dir.filePath(QStringLiteral("plain/.config/SevantoSeqNum.ini"));
    try {
        WriteAcceptedSeqNum(impossible, 3);
        ADD_FAILURE() << "no error for a folder that cannot be made";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + impossible);
    }
}

TEST_F(FlagFileTest, NoFileMeansNothingRead)
{
    for (const QString& path : {m_flag, m_dir.path(), QString()}) {
        const TStoredSeqNum stored = ReadStoredSeqNum(path);
        EXPECT_FALSE(stored.FileExists) << path.toStdString();
        EXPECT_TRUE(stored.StoredStampCipher.isEmpty());
    }
}

TEST_F(FlagFileTest, NothingStoredReadsAsMinusOne)
{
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
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
    }
}

TEST(FlagFileStamp, MiddleIsTheTextBetweenTheFirstTwoBars)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0A3F9C|12|07B21E", "12"}, {"|-1|", "-1"},  {"a|b|c|d", "b"}, {"||x", ""},
        {"0A3F9C|12", ""},          {"no bars", ""}, {"", ""},
    };
    for (const auto& [stamp, middle] : cases)
        EXPECT_EQ(StampMiddle(QString::fromLatin1(stamp)), QString::fromLatin1(middle)) << stamp;
}

TEST(FlagFileStamp, FlattenKeepsEveryTextOnOneLine)
{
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
        m_program = m_dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(m_program));
    }

    QString errorKey(const QString& path, const char* key) const
    {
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

    EXPECT_EQ(path, m_flag);
    EXPECT_EQ(errorKey(m_flag, "LastErrorMessage"), QStringLiteral("Sevanto Application Error First Second"));
    const QString moment = errorKey(m_flag, "LastErrorDateTime");
    EXPECT_TRUE(moment == DateTimeToStr(before) || moment == DateTimeToStr(after)) << moment.toStdString();
    EXPECT_EQ(errorKey(m_flag, "LastSeqNum"), QStringLiteral("nothing"));
    // Nothing of the message spills onto a line of its own.
    const QStringList lines =
        QString::fromUtf8(readAll(m_flag)).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1Char('[')) || line.contains(QLatin1Char('='))) << line.toStdString();
}

TEST_F(FlagFileLastError, MissingFolderRereadsThePathFromTheSettings)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    qputenv("SEVANTO_FLAGFILE_TEST_DIR", elsewhere.toUtf8());
    writeAll(m_program + QStringLiteral("Sevanto.ini"),
             "[SevantoControl]\r\nSeqNumFlagFile=%SEVANTO_FLAGFILE_TEST_DIR%/flag.ini\r\n");

    const QString gone = m_dir.filePath(QStringLiteral("gone/flag.ini"));
    QString path = gone;
    WriteLastError(path, m_program, QStringLiteral("failure"));

    EXPECT_EQ(path, elsewhere + QStringLiteral("/flag.ini"));
    EXPECT_EQ(errorKey(path, "LastErrorMessage"), QStringLiteral("failure"));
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
        QFile::remove(m_program + QStringLiteral("Sevanto.ini"));
        if (!content.isEmpty())
            writeAll(m_program + QStringLiteral("Sevanto.ini"), content);
        QString path = gone;
        EXPECT_NO_THROW(WriteLastError(path, m_program, QStringLiteral("failure")));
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
    EXPECT_NO_THROW(WriteLastError(path, m_program, QStringLiteral("failure")));
    EXPECT_EQ(path, m_flag);
    EXPECT_TRUE(QFileInfo(m_flag).isDir());
}

} // namespace
