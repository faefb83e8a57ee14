#include "DateFormat.h"

#include <QLocale>

namespace {

struct DateFormatState
{
    bool applied = false;
    QString shortDate;
    QString longTime;
};

DateFormatState& state()
{
    static DateFormatState value;
    return value;
}

// The locale's long time format without its time-zone part, which the default date-time text never shows.
QString localeLongTimeFormat()
{
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

// The character between hours and minutes in the locale's time format; ":" when it shows none.
QChar localeTimeSeparator()
{
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    qsizetype i = 0;
    while (i < format.size() && format.at(i) != QLatin1Char('h') && format.at(i) != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
        ++i;
    if (i < format.size() && !format.at(i).isLetter() && format.at(i) != QLatin1Char('\''))
        return format.at(i);
    return QLatin1Char(':');
}

QString formatDate(const QDate& date)
{
    const DateFormatState& s = state();
    if (s.applied)
        return QLocale::c().toString(date, s.shortDate);
    return QLocale().toString(date, QLocale().dateFormat(QLocale::ShortFormat));
}

} // namespace

void ApplyDatabaseDateFormat()
{
    DateFormatState& s = state();
    const QString separator = localeTimeSeparator();
    s.shortDate = QStringLiteral("M/d/yyyy");
    s.longTime = QStringLiteral("hh") + separator + QStringLiteral("mm") + separator + QStringLiteral("ss");
    s.applied = true;
}

bool DatabaseDateFormatApplied()
{
    return state().applied;
}

QString TimeToStr(const QTime& time)
{
    const DateFormatState& s = state();
    if (s.applied)
        return QLocale::c().toString(time, s.longTime);
    return QLocale().toString(time, localeLongTimeFormat());
}

QString DateTimeToStr(const QDateTime& moment)
{
    const QTime time = moment.time();
    const QString date = formatDate(moment.date());
    // Milliseconds do not count: a moment within the first second of the day shows its date alone.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + QLatin1Char(' ') + TimeToStr(time);
}

void ResetDateFormatsToLocale()
{
    state() = DateFormatState{};
}
