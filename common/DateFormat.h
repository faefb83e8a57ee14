#pragma once
// The process-wide date and time formats behind every "default date-time text" of the system. Until
// ApplyDatabaseDateFormat runs they are the locale's; afterwards "m/d/yyyy" and "hh:mm:ss" for the rest of the process.
#include <QDateTime>
#include <QString>

// Sets date separator "/", short date "m/d/yyyy", long time "hh:mm:ss" (the locale's time separator stays).
void ApplyDatabaseDateFormat();
bool DatabaseDateFormatApplied();

// The short date, a blank and the long time, in the formats in force; the time is left off at exactly midnight.
QString DateTimeToStr(const QDateTime& moment);
// The long time of a time of day, in the formats in force.
QString TimeToStr(const QTime& time);

// Resets to the locale's formats (tests only need this; the programs never go back).
void ResetDateFormatsToLocale();
