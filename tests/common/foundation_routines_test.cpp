// The shared small routines: size text, environment look-up and expansion, whole-number conversion, version text,
// the process-wide date formats and program folder.
#include "DateFormat.h"
#include "ProgramState.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Pins the default locale for one test and puts the previous one back.
class LocaleScope
{
public:
    // The default in force is captured before it is replaced, so the destructor puts back whatever
    // was default when this scope began. Nested scopes therefore unwind in reverse order, as the
    // German block inside the C-locale test relies on.
    explicit LocaleScope(const QLocale& locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // The default locale at construction, restored by the destructor.
    QLocale m_previous;
};

// English (US) is pinned so that groups are separated by commas. Bytes are divided by 1024 and
// rounded half up: 1535/1024 ≈ 1.499 gives 1, 1536/1024 = 1.5 gives 2, and 2560/1024 = 2.5 gives
// 3. Zero gives "0 KB", while 1, 1023 and every negative case give "1 KB". The largest qint64 is
// 2^63−1, and 2^63−1 divided by 1024 is just under 2^53, which rounds up to 9,007,199,254,740,992.
TEST(FoundationKiloBytesTest, WholeKilobytesRoundedHalfUpAndGrouped)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct
    {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0 KB"},
                 {1, "1 KB"},
                 {1023, "1 KB"},
                 {-1, "1 KB"},
                 {-5000000, "1 KB"},
                 {1024, "1 KB"},
                 {1535, "1 KB"},
                 {1536, "2 KB"},
                 {2560, "3 KB"},
                 {1048576, "1,024 KB"},
                 {1024LL * 1234567 + 511, "1,234,567 KB"},
                 {1024LL * 1234567 + 512, "1,234,568 KB"},
                 {std::numeric_limits<qint64>::max(), "9,007,199,254,740,992 KB"}};
    // The byte count is streamed so that a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(FormatKiloBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Grouping follows the default locale at the time of the call: German groups 1024 with a dot, and
// the C locale is expected to group with a comma.
TEST(FoundationKiloBytesTest, UsesTheThousandsSeparatorOfTheLocaleInForce)
{
    {
        // The inner block ends the German scope before the C scope opens, so each expectation runs
        // under exactly one default locale.
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FormatKiloBytes(1048576), QStringLiteral("1.024 KB"));
    }
    LocaleScope c(QLocale::c()); // groups although the C locale does not by default
    EXPECT_EQ(FormatKiloBytes(1048576), QStringLiteral("1,024 KB"));
}

// Sets environment variables for one test and removes them again.
class FoundationEnvironmentTest : public ::testing::Test
{
protected:
    // Every variable that SetUp set is removed, and TEMP and TMP are removed too. TEMP and TMP are
    // then set again only if they had a value before, using isNull to tell an unset variable from
    // a set one, so the process environment is left as it was found.
    void TearDown() override
    {
        // Both the lower-case and the upper-case "exact" names are listed because POSIX treats
        // them as two different variables.
        for (const char* name : {"SEVANTO_T_VALUE", "Sevanto_T_Mixed", "SEVANTO_T_EMPTY", "sevanto_t_exact",
                                 "SEVANTO_T_EXACT", "TEMP", "TMP"})
            ::unsetenv(name);
        if (!m_savedTemp.isNull())
            ::setenv("TEMP", m_savedTemp.constData(), 1);
        if (!m_savedTmp.isNull())
            ::setenv("TMP", m_savedTmp.constData(), 1);
    }
    // TEMP and TMP are cleared so that the %temp% test sees neither of them. Two variables that
    // differ only in case get different values, so the look-up test can check which one wins.
    void SetUp() override
    {
        m_savedTemp = qgetenv("TEMP");
        m_savedTmp = qgetenv("TMP");
        ::unsetenv("TEMP");
        ::unsetenv("TMP");
        ::setenv("SEVANTO_T_VALUE", "val", 1);
        ::setenv("Sevanto_T_Mixed", "mixed", 1);
        ::setenv("SEVANTO_T_EMPTY", "", 1);
        ::setenv("sevanto_t_exact", "lower", 1);
        ::setenv("SEVANTO_T_EXACT", "upper", 1);
    }
    // The TEMP and TMP values found before the test; a null array means the variable was unset.
    QByteArray m_savedTemp, m_savedTmp;
};

// Look-up ignores case, but when two variables differ only in case, an exact match wins:
// "sevanto_t_exact" gives "lower" and "SEVANTO_T_EXACT" gives "upper". An empty name, a name with
// "=" and a name with a leading space all give empty text, the same as an unset variable.
TEST_F(FoundationEnvironmentTest, LooksUpNamesWithoutRegardToCase)
{
    const struct
    {
        const char* name;
        const char* value;
    } cases[] = {{"SEVANTO_T_VALUE", "val"},   {"sevanto_t_value", "val"},   {"SEVANTO_T_MIXED", "mixed"},
                 {"SEVANTO_T_EMPTY", ""},      {"SEVANTO_T_UNSET", ""},      {"", ""},
                 {"SEVANTO_T_EXACT", "upper"}, {"sevanto_t_exact", "lower"}, {"SEVANTO_T_VALUE=", ""},
                 {" SEVANTO_T_VALUE", ""}};
    // The name is streamed so that a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(GetEnvironmentText(QString::fromLatin1(c.name)), QString::fromLatin1(c.value)) << c.name;
}

// A reference is %NAME%. An unknown name is left as written, and its closing "%" becomes the
// opening of the next candidate. For example, "%SEVANTO_T_UNSET%SEVANTO_T_VALUE%" keeps
// "%SEVANTO_T_UNSET" and then expands "%SEVANTO_T_VALUE%" to "val". A variable that is set but
// empty expands to nothing, and "%%" stays as it is.
TEST_F(FoundationEnvironmentTest, ExpandsReferencesByTheWindowsRule)
{
    const struct
    {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"", ""},
        {"no references here", "no references here"},
        {"%SEVANTO_T_VALUE%", "val"},
        {"a%sevanto_t_mixed%b", "amixedb"},
        {"%SEVANTO_T_UNSET%", "%SEVANTO_T_UNSET%"},
        {"%SEVANTO_T_UNSET%SEVANTO_T_VALUE%", "%SEVANTO_T_UNSETval"}, // the closing "%" opens the next reference
        {"%SEVANTO_T_VALUE%%SEVANTO_T_VALUE%", "valval"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"50% of %SEVANTO_T_VALUE%", "50% of val"}, // " of " is no variable: its closing "%" opens the next
        {"%SEVANTO_T_EMPTY%x", "x"},
        {"/h/%SEVANTO_T_VALUE%/SevantoSeqNum.ini", "/h/val/SevantoSeqNum.ini"},
    };
    // Each case reports its input text on failure.
    for (const auto& c : cases)
        EXPECT_EQ(ExpandEnvironmentText(QString::fromLatin1(c.text)), QString::fromLatin1(c.expanded)) << c.text;
}

// With TEMP and TMP both unset by SetUp, %temp% is expected to fall back to QDir::tempPath().
TEST_F(FoundationEnvironmentTest, TempWithoutAVariableIsTheTemporaryFolder)
{
    const QString temp = ExpandEnvironmentText(QStringLiteral("%temp%"));
    EXPECT_EQ(temp, QDir::tempPath());
    // There is no trailing slash, so appending "/x.log" gives a single separator.
    EXPECT_FALSE(temp.endsWith(QLatin1Char('/')));
    // The parent of a file under the expanded folder must exist, so log paths built this way can
    // be written.
    EXPECT_TRUE(QFileInfo(temp + QStringLiteral("/x.log")).dir().exists());
    EXPECT_EQ(ExpandEnvironmentText(QStringLiteral("%TEMP%/SevantoBrowserException")),
              QDir::tempPath() + QStringLiteral("/SevantoBrowserException"));
    ::setenv("TMP", "/elsewhere", 1);
    // Setting TMP does not change %temp%, because the look-up matches only the name TEMP.
    EXPECT_EQ(ExpandEnvironmentText(QStringLiteral("%temp%")), QDir::tempPath()); // TMP is another name
    ::setenv("TEMP", "/var/tmp", 1);
    // Once TEMP is set, its value wins over the fallback folder.
    EXPECT_EQ(ExpandEnvironmentText(QStringLiteral("%temp%")), QStringLiteral("/var/tmp"));
}

// Sets or removes environment variables for one scope and puts the previous values back.
class EnvironmentScope
{
public:
    // The prior value is recorded before each change, even for a name already set in this scope. A
    // null value removes the variable.
    void set(const char* name, const char* value)
    {
        remember(name);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Values are restored in reverse order, so a name changed twice ends with its first-recorded,
    // original value. For example, XDG_CONFIG_HOME is recorded as [original, unset]; the reverse
    // walk applies unset first and the original last.
    ~EnvironmentScope()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->second.isNull() ? ::unsetenv(it->first.c_str())
                                : ::setenv(it->first.c_str(), it->second.constData(), 1);
    }

private:
    // qgetenv's result is kept as is, so the destructor can use isNull to tell unset from set.
    void remember(const char* name) { m_saved.emplace_back(name, qgetenv(name)); }
    // Pairs of name and previous value, in the order the changes were made.
    std::vector<std::pair<std::string, QByteArray>> m_saved;
};

// A Linux login lacks the variables Windows defines for every user; settings written for them still work.
TEST(FoundationEnvironmentEquivalentsTest, WindowsUserVariablesComeFromTheAccountWhereTheEnvironmentLacksThem)
{
    // Every Windows user variable and both XDG variables are removed, and HOME is fixed, so each
    // derived folder below is predictable.
    EnvironmentScope env;
    for (const char* name : {"USERNAME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "COMPUTERNAME",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOMEDRIVE"})
        env.set(name, nullptr);
    env.set("HOME", "/home/jsmith");
    // The account's login name is what %UserName% is expected to give when USERNAME is missing.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const QString login = QString::fromLocal8Bit(account->pw_name);

    // USERPROFILE maps to HOME, APPDATA to HOME/.config, LOCALAPPDATA to HOME/.local/share, TMP to
    // the temporary folder and COMPUTERNAME to the host name. HOMEDRIVE has no mapping, so its
    // reference is kept literally.
    const struct
    {
        const char* text;
        QString expanded;
    } cases[] = {
        {"%UserName%", login},
        {"%USERPROFILE%/x.ini", QStringLiteral("/home/jsmith/x.ini")},
        {"%APPDATA%/SevantoSeqNum.ini", QStringLiteral("/home/jsmith/.config/SevantoSeqNum.ini")},
        {"%LocalAppData%", QStringLiteral("/home/jsmith/.local/share")},
        {"%TMP%", QDir::tempPath()},
        {"%COMPUTERNAME%", QSysInfo::machineHostName()},
        {"%HOMEDRIVE%/x", QStringLiteral("%HOMEDRIVE%/x")}, // no equivalent: a drive letter means nothing here
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandEnvironmentText(QString::fromLatin1(c.text)), c.expanded) << c.text;
    EXPECT_EQ(GetEnvironmentText(QStringLiteral("UserName")), login);
    // A non-empty login makes the UserName expectation meaningful.
    EXPECT_FALSE(login.isEmpty());

    // The XDG variables move the folders; a relative value is ignored, as the XDG rule says.
    env.set("XDG_CONFIG_HOME", "/srv/conf");
    // A relative XDG_DATA_HOME is ignored, so LOCALAPPDATA still comes from HOME, while an
    // absolute XDG_CONFIG_HOME replaces APPDATA.
    env.set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(GetEnvironmentText(QStringLiteral("APPDATA")), QStringLiteral("/srv/conf"));
    EXPECT_EQ(GetEnvironmentText(QStringLiteral("LOCALAPPDATA")), QStringLiteral("/home/jsmith/.local/share"));

    // A variable the environment has always wins, also when it is empty.
    env.set("USERNAME", "John Smith");
    // The lower-case "appdata" is found by the case-blind look-up, and its empty value beats the
    // derived folder, so "%APPDATA%x" becomes "x".
    env.set("appdata", "");
    EXPECT_EQ(GetEnvironmentText(QStringLiteral("UserName")), QStringLiteral("John Smith"));
    EXPECT_EQ(ExpandEnvironmentText(QStringLiteral("%APPDATA%x")), QStringLiteral("x"));
}

// The check must already succeed before anything exists. Creation then makes every missing level
// with mode 0700, and a second call on an existing path still returns true.
TEST(FoundationPrivateFoldersTest, MissingLevelsAreMadeForTheOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.path() + QStringLiteral("/home/.config/sevanto");
    EXPECT_TRUE(FolderExistsOrCanBeMade(deep));
    EXPECT_TRUE(CreatePrivateFolders(deep));
    for (const QString& level :
         {dir.path() + QStringLiteral("/home"), dir.path() + QStringLiteral("/home/.config"), deep}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(level).constData(), &info), 0) << level.toStdString();
        // The mask keeps the permission, setuid, setgid and sticky bits, so each level must be
        // exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << level.toStdString();
    }
    EXPECT_TRUE(CreatePrivateFolders(deep)); // already there

    // Below a plain file no folder can be made.
    QFile plain(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A plain file in the path makes both the check and the creation fail. An empty path also
    // fails the check.
    EXPECT_FALSE(FolderExistsOrCanBeMade(plain.fileName() + QStringLiteral("/sub")));
    EXPECT_FALSE(CreatePrivateFolders(plain.fileName() + QStringLiteral("/sub")));
    EXPECT_FALSE(FolderExistsOrCanBeMade(QString()));
}

// Accepted forms are an optional sign, then decimal digits or "$" with hex digits, and leading
// zeros are allowed. Blanks, "0x", a bare sign or "$", fractions and values outside 32 bits are
// rejected. "-2147483647 - 1" is used because the literal 2147483648 does not fit in an int.
TEST(FoundationStrToIntTest, ConvertsOrRaisesWithTheTextQuotedOnce)
{
    const struct
    {
        const char* text;
        int value;
    } valid[] = {{"0", 0},
                 {"42", 42},
                 {"-42", -42},
                 {"+42", 42},
                 {"$A", 10},
                 {"$ff", 255},
                 {"-$10", -16},
                 {"007", 7},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1},
                 {"$7FFFFFFF", 2147483647}};
    // Both functions are checked on the same inputs, so they agree on what is valid.
    for (const auto& c : valid) {
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.text), 99), c.value) << c.text;
    }
    for (const char* text : {"", "abc", "12a", " 1", "1 ", "-", "$", "0x1F", "2147483648", "-2147483649", "1.5",
                             "$100000000", "\xD9\xA3"}) {
        const QString t = QString::fromUtf8(text);
        // On invalid text the default 99 is returned instead of an error.
        EXPECT_EQ(StrToIntDef(t, 99), 99) << text;
        try {
            StrToInt(t);
            ADD_FAILURE() << "no error for " << text;
        } catch (const EConvertError& e) {
            // The message quotes the input once, between single quotes, followed by a fixed
            // phrase.
            EXPECT_EQ(e.message(), QLatin1Char('\'') + t + QStringLiteral("' is not a valid integer value"));
        }
    }
}

TEST(FoundationTextTest, TrimAndFolderPart)
{
    // Control characters and blanks are stripped from both ends, while inner blanks are kept. Text
    // made only of blanks becomes empty.
    EXPECT_EQ(TrimText(QStringLiteral(" \t\r\n a b \x01")), QStringLiteral("a b"));
    EXPECT_EQ(TrimText(QStringLiteral("   ")), QString());
    // U+00A0 lies above the space character, so it is not trimmed.
    EXPECT_EQ(TrimText(QStringLiteral("\u00A0x\u00A0")), QStringLiteral("\u00A0x\u00A0")); // only up to the blank
    // The folder part keeps everything up to and including the last "/"; a name without a slash
    // gives empty text.
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/home/u/.config/SevantoSeqNum.ini")), QStringLiteral("/home/u/.config/"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("SevantoSeqNum.ini")), QString());
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/")), QStringLiteral("/"));
}

// The limit counts UTF-16 units, and the cut backs off so that no surrogate pair, combining
// sequence or flag pair is split. For example, "Café!" written with e plus U+0301 and cut to 4
// would end between the e and its accent, so "Caf" is returned.
TEST(FoundationTextTest, CutKeepsWholeCharacters)
{
    const QString grin = QStringLiteral("\U0001F600");           // one character, two UTF-16 units
    const QString eAcute = QStringLiteral("e\u0301");            // e and a combining acute accent
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one flag, four units
    struct Case
    {
        QString text;
        qsizetype length;
        QString expected;
    } cases[] = {
        {QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab") + grin, 3, QStringLiteral("ab")}, // the pair would be split
        {QStringLiteral("ab") + grin, 4, QStringLiteral("ab") + grin},
        {QStringLiteral("ab") + grin + QStringLiteral("c"), 4, QStringLiteral("ab") + grin},
        {QStringLiteral("Caf") + eAcute + QStringLiteral("!"), 4, QStringLiteral("Caf")},
        {QStringLiteral("x") + flag, 3, QStringLiteral("x")},
        {QStringLiteral("Zo\u00EB \u00DCn\u00EFc\u00F8d\u00E9"), 3, QStringLiteral("Zo\u00EB")},
        {grin, 1, QString()},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const Case& c : cases) {
        const QString cut = CutText(c.text, c.length);
        EXPECT_EQ(cut, c.expected) << qPrintable(c.text) << " to " << c.length;
        // The result never exceeds the limit in UTF-16 units.
        EXPECT_LE(cut.size(), c.length);
        // A lone surrogate would not survive the trip through UTF-8, so equality shows that no
        // half character is left.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut); // no half character left over
    }
}

TEST(FoundationVersionTest, AProgramBuiltWithoutAVersionSaysSo)
{
    // The test program itself carries no version, so the fallback text is expected.
    EXPECT_EQ(GetVersionText(), QStringLiteral("No Version Information"));
}

class FoundationDateFormatTest : public ::testing::Test
{
protected:
    // The database formats are process-wide, so they are reset after each test to keep the next
    // one on locale formats.
    void TearDown() override { ResetDateFormatsToLocale(); }
};

// After ApplyDatabaseDateFormat, even under German the date is month/day/year without leading
// zeros, and the time is 24-hour with two digits per part.
TEST_F(FoundationDateFormatTest, DatabaseFormatsAfterApplying)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    ApplyDatabaseDateFormat();
    EXPECT_TRUE(DatabaseDateFormatApplied());
    const QDate d(2026, 3, 5);
    EXPECT_EQ(DateTimeToStr(QDateTime(d, QTime(7, 8, 9))), QStringLiteral("3/5/2026 07:08:09"));
    // 23:59:59.999 prints as 23:59:59: milliseconds are dropped, not rounded.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999))),
              QStringLiteral("12/31/2026 23:59:59"));
    // An exact midnight prints the date alone. 00:00:00.500 also counts as midnight, but 00:00:01
    // shows the time.
    EXPECT_EQ(DateTimeToStr(QDateTime(d, QTime(0, 0, 0))), QStringLiteral("3/5/2026"));
    EXPECT_EQ(DateTimeToStr(QDateTime(d, QTime(0, 0, 0, 500))), QStringLiteral("3/5/2026")); // milliseconds ignored
    EXPECT_EQ(DateTimeToStr(QDateTime(d, QTime(0, 0, 1))), QStringLiteral("3/5/2026 00:00:01"));
    EXPECT_EQ(TimeToStr(QTime(13, 4, 5)), QStringLiteral("13:04:05"));
    // The formats stay when the locale changes later in the process.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateTimeToStr(QDateTime(d, QTime(17, 8, 9))), QStringLiteral("3/5/2026 17:08:09"));
}

TEST_F(FoundationDateFormatTest, KeepsTheLocalesTimeSeparator)
{
    // Finnish uses "." between the hour, minute and second, and that separator survives the
    // applied format.
    LocaleScope finnish(QLocale(QLocale::Finnish, QLocale::Finland));
    ApplyDatabaseDateFormat();
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))), QStringLiteral("3/5/2026 07.08.09"));
}

TEST_F(FoundationDateFormatTest, LocaleFormatsUntilApplied)
{
    // Before applying, German uses its short format "05.03.26". Midnight still omits the time.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_FALSE(DatabaseDateFormatApplied());
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))), QStringLiteral("05.03.26 07:08:09"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 3, 5), QTime(0, 0))), QStringLiteral("05.03.26"));
}

// The writer for many values must give DateTimeToStr's text in every locale Qt knows, before and after the
// database formats are applied.
TEST_F(FoundationDateFormatTest, WriterGivesTheTextOfDateTimeToStrInEveryLocale)
{
    // The moments include milliseconds, a leap day and 00:00:00.250, which tests the midnight rule
    // together with milliseconds.
    const QList<QDateTime> moments{
        QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(2024, 2, 29), QTime(12, 0, 1)), QDateTime(QDate(2025, 11, 16), QTime(0, 30, 0)),
        QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 250))};
    // The locale count is asserted above 100, so an empty or near-empty list cannot pass
    // unnoticed.
    const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    for (const bool applied : {false, true}) {
        for (const QLocale& locale : locales) {
            LocaleScope scope(locale);
            // Formats are reset after each locale switch so that they are read from that locale,
            // and applied again when required.
            ResetDateFormatsToLocale();
            if (applied)
                ApplyDatabaseDateFormat();
            // The writer is built inside the loop, after the formats for this locale are settled.
            const TDateTimeTextWriter writer;
            for (const QDateTime& moment : moments) {
                QByteArray written;
                writer.Append(written, moment.date(), moment.time());
                // ASSERT ends the test at the first mismatch, so thousands of locale failures are
                // not reported.
                ASSERT_EQ(QString::fromUtf8(written), DateTimeToStr(moment))
                    << qPrintable(locale.name()) << (applied ? " applied" : "");
            }
        }
    }
}

// A date-time is typed as the grid shows it: what DateTimeToStr writes reads back as the same moment.
TEST_F(FoundationDateFormatTest, StrToDateTimeReadsWhatTheGridShows)
{
    const QDateTime moment(QDate(2025, 2, 2), QTime(10, 11, 12));
    const QDateTime midnight(QDate(2025, 2, 2), QTime(0, 0));
    // The round trip is checked under C, US English, German and Finnish, with and without the
    // applied formats.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Finnish)}) {
        for (const bool applied : {false, true}) {
            LocaleScope scope(locale);
            ResetDateFormatsToLocale();
            if (applied)
                ApplyDatabaseDateFormat();
            EXPECT_EQ(StrToDateTime(DateTimeToStr(moment)), moment) << qPrintable(DateTimeToStr(moment));
            EXPECT_EQ(StrToDateTime(DateTimeToStr(midnight)), midnight) << qPrintable(DateTimeToStr(midnight));
            // Surrounding blanks and the ISO form are read in every one of these settings.
            EXPECT_EQ(StrToDateTime(QStringLiteral(" 2025-02-02 10:11:12 ")), moment);
        }
    }
    LocaleScope c(QLocale::c());
    ResetDateFormatsToLocale();
    // Under C, a day, a month name and a year are read too.
    EXPECT_EQ(StrToDateTime(QStringLiteral("2 Feb 2025 10:11:12")), moment);
    // An unknown word, an impossible date such as 31 February and empty text each raise
    // EConvertError with the text quoted once.
    for (const QString& text : {QStringLiteral("soon"), QStringLiteral("31 Feb 2025"), QStringLiteral("")}) {
        try {
            StrToDateTime(text);
            ADD_FAILURE() << "no error for " << qPrintable(text);
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time"));
        }
    }
}

} // namespace

namespace {

TEST(FoundationProgramStateTest, ProgramFolderIsTheRunningFilesFolderWithASlash)
{
    // The folder is absolute and ends in "/". The test executable, common_tests, lies in it.
    const QString folder = ProgramFolderFromExe();
    ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(folder).isAbsolute());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("common_tests")));

    const QString before = CurrentPath();
    // A path without a slash gets one appended. The previous path is restored at the end.
    SetCurrentPath(QStringLiteral("/opt/sevanto/bin"));
    EXPECT_EQ(CurrentPath(), QStringLiteral("/opt/sevanto/bin/"));
    SetCurrentPath(folder);
    EXPECT_EQ(CurrentPath(), folder);
    SetCurrentPath(before);
}

} // namespace

namespace {

TEST(FoundationErrorsTest, ClassNamesForTheLog)
{
    // Each exception's class name is given for the log, and std::runtime_error keeps its namespace
    // prefix.
    EXPECT_EQ(ExceptionClassName(EConvertError(QStringLiteral("x"))), QStringLiteral("EConvertError"));
    EXPECT_EQ(ExceptionClassName(EIniFileException(QStringLiteral("x"))), QStringLiteral("EIniFileException"));
    EXPECT_EQ(ExceptionClassName(EAbort()), QStringLiteral("EAbort"));
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
    // Messages keep their characters through the standard exception's byte string.
    EXPECT_EQ(EOSError(QStringLiteral("Gr\u00FC\u00DFe \u20AC")).message(), QStringLiteral("Gr\u00FC\u00DFe \u20AC"));
}

} // namespace
