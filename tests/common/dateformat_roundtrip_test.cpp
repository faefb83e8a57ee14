// Date texts both ways: what the grid shows reads back as the same moment in every locale Qt knows, and the date
// texts the engines keep (or other programs wrote) read the same for the grid and every export.
#include "DateFormat.h"
#include "SevantoErrors.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

namespace {

class DateRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = QLocale(); }
    void TearDown() override
    {
        QLocale::setDefault(m_previous);
        ResetDateFormatsToLocale();
    }

private:
    QLocale m_previous;
};

// Among them the locales whose texts Qt's own parser refuses (sq_AL "31.12.24 11:59:58 E PASDITES,", as_IN with
// Bengali digits, ccp and ff_Adlm with digits beyond the BMP) or misreads (ee_GH, its AM/PM before the hour).
TEST_F(DateRoundTripTest, WhatTheGridShowsReadsBackInEveryLocale)
{
    const QList<QDateTime> moments{QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)),
                                   QDateTime(QDate(2025, 2, 2), QTime(10, 11, 12)),
                                   QDateTime(QDate(2025, 7, 4), QTime(12, 0, 1)),
                                   QDateTime(QDate(2025, 7, 4), QTime(0, 30, 0)),
                                   QDateTime(QDate(2026, 1, 9), QTime(0, 0, 0))};
    const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    int refused = 0;
    for (const bool applied : {false, true}) {
        for (const QLocale& locale : locales) {
            QLocale::setDefault(locale);
            ResetDateFormatsToLocale();
            if (applied)
                ApplyDatabaseDateFormat();
            for (const QDateTime& moment : moments) {
                const QString shown = DateTimeToStr(moment);
                try {
                    EXPECT_EQ(StrToDateTime(shown), moment)
                        << qPrintable(locale.name()) << (applied ? " applied: " : ": ") << qPrintable(shown);
                } catch (const EConvertError& e) {
                    ++refused;
                    ADD_FAILURE() << qPrintable(locale.name()) << (applied ? " applied: " : ": ")
                                  << qPrintable(e.message());
                }
            }
            if (refused > 20)
                return;
        }
    }
}

// Typed by hand rather than copied: names and AM/PM in any case, the locale's digits or 0 to 9, a year in full
// where the grid shows two digits.
TEST_F(DateRoundTripTest, TypedTextsReadAsTheyAreMeant)
{
    const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59, 58));
    const struct
    {
        const char* locale;
        const char* text;
    } cases[] = {{"sq_AL", "31.12.24 11:59:58 e pasdites,"},
                 {"sq_AL", "31.12.2024 11:59:58 E PASDITES,"},
                 {"en_US", "12/31/24 11:59:58 pm"},
                 {"as_IN", "31-12-2024 \u0985\u09AA\u09F0\u09BE\u09B9\u09CD\u09A8 11.59.58"},
                 {"ar_EG", "31/12/2024 11:59:58 \u0645"},
                 {"de_DE", " 31.12.24 23:59:58 "}};
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        ResetDateFormatsToLocale();
        EXPECT_EQ(StrToDateTime(QString::fromUtf8(c.text)), evening) << c.locale << ": " << c.text;
    }
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    ResetDateFormatsToLocale();
    for (const char* text : {"12/31/24 11:59:58", "12/31/24 13:59:58 PM", "12/32/24", "12/31/24 11:59:58 PM x"}) {
        EXPECT_THROW(StrToDateTime(QString::fromLatin1(text)), EConvertError) << text;
    }
}

// The texts the engines keep, and those other programs write into SQLite: one reading for the grid and every
// export. An offset from UTC gives the moment in local time; the fraction is kept to the nanosecond and cut beyond.
TEST(DatabaseDateTimeTest, StoredTextsReadAsOneMoment)
{
    const auto local = [](int offsetSeconds, int h, int m, int s, int ms = 0) {
        return QDateTime(QDate(2024, 1, 1), QTime(h, m, s, ms), QTimeZone(offsetSeconds)).toLocalTime();
    };
    const struct
    {
        const char* text;
        QDateTime moment;
        int nanoseconds;
    } cases[] = {
        {"2024-01-01 10:00:00", QDateTime(QDate(2024, 1, 1), QTime(10, 0)), 0},
        {"2024-01-01T10:00:00", QDateTime(QDate(2024, 1, 1), QTime(10, 0)), 0},
        {"2024-01-01 10:00", QDateTime(QDate(2024, 1, 1), QTime(10, 0)), 0},
        {"2024-01-01", QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 0},
        {"2024-01-01 10:00:00.9999", QDateTime(QDate(2024, 1, 1), QTime(10, 0, 0, 999)), 999900000},
        {"2024-01-01 12:34:56.123456", QDateTime(QDate(2024, 1, 1), QTime(12, 34, 56, 123)), 123456000},
        {"2024-01-01 12:34:56.1234567891", QDateTime(QDate(2024, 1, 1), QTime(12, 34, 56, 123)), 123456789},
        {"2024-01-01T10:00:00Z", local(0, 10, 0, 0), 0},
        {"2024-01-01 10:00:00+02:00", local(7200, 10, 0, 0), 0},
        {"2024-01-01 10:00:00-0530", local(-19800, 10, 0, 0), 0},
        {"2024-01-01 10:00:00.5+01", local(3600, 10, 0, 0, 500), 500000000},
    };
    for (const auto& c : cases) {
        TDatabaseDateTime read;
        ASSERT_TRUE(ParseDatabaseDateTime(QByteArrayView(c.text), read)) << c.text;
        EXPECT_EQ(QDateTime(read.Date, read.Time), c.moment) << c.text;
        EXPECT_EQ(read.Nanoseconds, c.nanoseconds) << c.text;
    }
    for (const char* text : {"", "yesterday", "2024-13-01", "2024-01-01 25:00:00", "2024-01-01 10:00:00.",
                             "2024-01-01 10:00:00+2", "2024-01-01 10:00:00 +02:00", "2024-01-01 10:00:00Zulu"}) {
        TDatabaseDateTime read;
        EXPECT_FALSE(ParseDatabaseDateTime(QByteArrayView(text), read)) << text;
    }
}

} // namespace
