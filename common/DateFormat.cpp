#include "DateFormat.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QLocale>

#include <vector>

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

// The locale and the formats that DateTimeToStr uses now.
QLocale formatLocale()
{
    return state().applied ? QLocale::c() : QLocale();
}
QString shortDateFormat()
{
    const DateFormatState& s = state();
    return s.applied ? s.shortDate : QLocale().dateFormat(QLocale::ShortFormat);
}
QString longTimeFormat()
{
    const DateFormatState& s = state();
    return s.applied ? s.longTime : localeLongTimeFormat();
}

QString formatDate(const QDate& date)
{
    return formatLocale().toString(date, shortDateFormat());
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
    return formatLocale().toString(time, longTimeFormat());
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

QDateTime StrToDateTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QLocale locale = formatLocale();
    const QString date = shortDateFormat();
    const QString time = longTimeFormat();
    QDateTime moment;
    auto tryFormat = [&](const QString& dateFormat) {
        if (moment.isValid())
            return;
        moment = locale.toDateTime(trimmed, dateFormat + QLatin1Char(' ') + time);
        if (!moment.isValid()) {
            const QDate day = locale.toDate(trimmed, dateFormat);
            if (day.isValid())
                moment = day.startOfDay();
        }
    };
    tryFormat(date);
    if (date.contains(QLatin1String("yy")) && !date.contains(QLatin1String("yyyy"))) {
        // Two digits name the year within fifty years of today; a year typed in full is taken as it is.
        if (moment.isValid() && moment.date().year() < QDate::currentDate().year() - 50)
            moment = moment.addYears(100);
        QString fullYear = date;
        tryFormat(fullYear.replace(QLatin1String("yy"), QLatin1String("yyyy")));
    }
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!moment.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return moment;
}

// ---------------------------------------------------------------------------------------------------------------
// The writer compiles a format once into its parts; a part it cannot write itself (digits other than 0 to 9, a
// fraction of a second, a time zone, a year outside 1 to 9999) leaves the whole value to QLocale.

struct TDateTimeTextWriter::TFormat
{
    enum class Part
    {
        Literal,
        Day,
        Day2,
        DayName,
        Month,
        Month2,
        MonthName,
        Year2,
        Year4,
        Hour,
        Hour2,
        Minute,
        Minute2,
        Second,
        Second2,
        AmPm
    };
    struct Item
    {
        Part part;
        QByteArray text; // literal
    };
    QLocale locale;
    QString format;
    bool time = false;
    bool twelveHour = false;
    bool byLocale = false; // every value through QLocale
    std::vector<Item> items;
    QByteArray dayNames[7];
    QByteArray monthNames[12];
    QByteArray amPm[2];

    TFormat(const QLocale& l, const QString& f, bool isTime) : locale(l), format(f), time(isTime)
    {
        byLocale = locale.zeroDigit() != QLatin1String("0");
        compile();
    }

    void literal(const QString& text)
    {
        if (!items.empty() && items.back().part == Part::Literal)
            items.back().text += text.toUtf8();
        else
            items.push_back({Part::Literal, text.toUtf8()});
    }

    void compile()
    {
        const qsizetype n = format.size();
        // As QLocale reads a format: "''" is a quote, '...' is text, runs of a letter are one part.
        for (qsizetype i = 0; i < n && !byLocale;) {
            const QChar c = format.at(i);
            if (c == QLatin1Char('\'')) {
                ++i;
                if (i < n && format.at(i) == QLatin1Char('\'')) {
                    literal(QStringLiteral("'"));
                    ++i;
                    continue;
                }
                QString text;
                while (i < n) {
                    if (format.at(i) == QLatin1Char('\'')) {
                        if (i + 1 < n && format.at(i + 1) == QLatin1Char('\'')) {
                            text += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        break;
                    }
                    text += format.at(i++);
                }
                if (i < n)
                    ++i;
                literal(text);
                continue;
            }
            qsizetype repeat = 1;
            while (i + repeat < n && format.at(i + repeat) == c)
                ++repeat;
            const char16_t u = c.unicode();
            if (!time && u == u'y') {
                repeat = repeat >= 4 ? 4 : repeat >= 2 ? 2 : 1;
                if (repeat == 1)
                    literal(QStringLiteral("y"));
                else
                    items.push_back({repeat == 4 ? Part::Year4 : Part::Year2, {}});
            } else if (!time && (u == u'M' || u == u'd')) {
                repeat = qMin<qsizetype>(repeat, 4);
                const bool month = u == u'M';
                if (repeat == 1)
                    items.push_back({month ? Part::Month : Part::Day, {}});
                else if (repeat == 2)
                    items.push_back({month ? Part::Month2 : Part::Day2, {}});
                else
                    names(month, repeat);
            } else if (time && (u == u'h' || u == u'H' || u == u'm' || u == u's')) {
                repeat = qMin<qsizetype>(repeat, 2);
                if (u == u'h' || u == u'H') {
                    items.push_back({repeat == 1 ? Part::Hour : Part::Hour2, {}});
                    if (u == u'h')
                        items.back().text = "12"; // marks a 12-hour clock where the format has AM/PM
                } else if (u == u'm') {
                    items.push_back({repeat == 1 ? Part::Minute : Part::Minute2, {}});
                } else {
                    items.push_back({repeat == 1 ? Part::Second : Part::Second2, {}});
                }
            } else if (time && (u == u'a' || u == u'A')) {
                repeat =
                    i + 1 < n && (format.at(i + 1) == QLatin1Char('p') || format.at(i + 1) == QLatin1Char('P')) ? 2 : 1;
                const QString token = format.mid(i, repeat);
                amPm[0] = locale.toString(QTime(1, 0), token).toUtf8();
                amPm[1] = locale.toString(QTime(13, 0), token).toUtf8();
                items.push_back({Part::AmPm, {}});
                twelveHour = true;
            } else if (time && (u == u'z' || u == u't')) {
                byLocale = true;
            } else {
                literal(QString(repeat, c));
            }
            i += repeat;
        }
    }

    void names(bool month, qsizetype repeat)
    {
        const QString token(repeat, month ? QLatin1Char('M') : QLatin1Char('d'));
        if (month) {
            for (int m = 1; m <= 12; ++m)
                monthNames[m - 1] = locale.toString(QDate(2001, m, 1), token).toUtf8();
            items.push_back({Part::MonthName, {}});
        } else {
            for (int d = 1; d <= 7; ++d) // 1 January 2001 was a Monday
                dayNames[d - 1] = locale.toString(QDate(2001, 1, d), token).toUtf8();
            items.push_back({Part::DayName, {}});
        }
    }

    void append(QByteArray& out, const QDate& date, const QTime& t) const
    {
        if (byLocale || (!time && (date.year() < 1 || date.year() > 9999))) {
            out += (time ? locale.toString(t, format) : locale.toString(date, format)).toUtf8();
            return;
        }
        for (const Item& item : items) {
            switch (item.part) {
            case Part::Literal:
                out += item.text;
                break;
            case Part::Day:
            case Part::Day2:
                AppendZeroPadded(out, date.day(), item.part == Part::Day2 ? 2 : 1);
                break;
            case Part::DayName:
                out += dayNames[date.dayOfWeek() - 1];
                break;
            case Part::Month:
            case Part::Month2:
                AppendZeroPadded(out, date.month(), item.part == Part::Month2 ? 2 : 1);
                break;
            case Part::MonthName:
                out += monthNames[date.month() - 1];
                break;
            case Part::Year2:
                AppendZeroPadded(out, date.year() % 100, 2);
                break;
            case Part::Year4:
                AppendZeroPadded(out, date.year(), 4);
                break;
            case Part::Hour:
            case Part::Hour2: {
                int hour = t.hour();
                if (twelveHour && !item.text.isEmpty()) {
                    if (hour > 12)
                        hour -= 12;
                    else if (hour == 0)
                        hour = 12;
                }
                AppendZeroPadded(out, hour, item.part == Part::Hour2 ? 2 : 1);
                break;
            }
            case Part::Minute:
            case Part::Minute2:
                AppendZeroPadded(out, t.minute(), item.part == Part::Minute2 ? 2 : 1);
                break;
            case Part::Second:
            case Part::Second2:
                AppendZeroPadded(out, t.second(), item.part == Part::Second2 ? 2 : 1);
                break;
            case Part::AmPm:
                out += amPm[t.hour() < 12 ? 0 : 1];
                break;
            }
        }
    }
};

TDateTimeTextWriter::TDateTimeTextWriter()
    : m_date(std::make_unique<TFormat>(formatLocale(), shortDateFormat(), false)),
      m_time(std::make_unique<TFormat>(formatLocale(), longTimeFormat(), true))
{
}

TDateTimeTextWriter::~TDateTimeTextWriter() = default;

void TDateTimeTextWriter::Append(QByteArray& out, const QDate& date, const QTime& time) const
{
    m_date->append(out, date, time);
    // As DateTimeToStr: milliseconds do not count, and the first second of a day shows its date alone.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return;
    out.append(' ');
    m_time->append(out, date, time);
}

void ResetDateFormatsToLocale()
{
    state() = DateFormatState{};
}
