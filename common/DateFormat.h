#pragma once
// The process-wide date and time formats behind every "default date-time text" of the system. Until
// ApplyDatabaseDateFormat runs they are the locale's; afterwards "m/d/yyyy" and "hh:mm:ss" for the rest of the process.
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>

// Sets date separator "/", short date "m/d/yyyy", long time "hh:mm:ss" (the locale's time separator stays).
void ApplyDatabaseDateFormat();
bool DatabaseDateFormatApplied();

// The short date, a blank and the long time, in the formats in force; the time is left off at exactly midnight.
QString DateTimeToStr(const QDateTime& moment);
// The long time of a time of day, in the formats in force.
QString TimeToStr(const QTime& time);

// The date and time a text gives, read in the formats in force as DateTimeToStr writes them (the date alone means
// midnight; a two-digit year falls within fifty years of today; names and AM/PM without regard to case), or as the
// database keeps it (ParseDatabaseDateTime). Every text DateTimeToStr writes reads back, in every locale. Blanks
// around the text are ignored. Throws EConvertError("'<text>' is not a valid date and time").
QDateTime StrToDateTime(const QString& text);

// A date-time as the engines keep it in text: "yyyy-MM-dd", then maybe " hh:mm[:ss[.fraction]]" (or "T" for the
// blank), then maybe an offset from UTC ("Z", "+02", "+02:00", "-0530"). A moment with an offset is given in local
// time; the fraction is kept to the nanosecond and cut beyond (Time holds its whole milliseconds). The grid and every
// export read stored date texts through this one routine, so they agree on each. False when the text is none.
struct TDatabaseDateTime
{
    QDate Date;
    QTime Time;
    int Nanoseconds = 0; // the fraction of the second
};
bool ParseDatabaseDateTime(QByteArrayView text, TDatabaseDateTime& result);

// Writes the default date-time text of many values, in the formats in force when it was made: the text
// DateTimeToStr gives, as UTF-8, without building a QDateTime (and asking the system for its time zone) per value.
class TDateTimeTextWriter
{
public:
    TDateTimeTextWriter();
    ~TDateTimeTextWriter();
    TDateTimeTextWriter(const TDateTimeTextWriter&) = delete;
    TDateTimeTextWriter& operator=(const TDateTimeTextWriter&) = delete;
    // Appends the text of a valid wall-clock date and time.
    void Append(QByteArray& out, const QDate& date, const QTime& time) const;

    // One compiled format (also read by StrToDateTime).
    struct TFormat;

private:
    std::unique_ptr<TFormat> m_date;
    std::unique_ptr<TFormat> m_time;
};

// Resets to the locale's formats (tests only need this; the programs never go back).
void ResetDateFormatsToLocale();
