/*
 * Formats and reads dates and times, either in the locale's own formats or, once
 * ApplyDatabaseDateFormat has run, in fixed "M/d/yyyy" and "hh:mm:ss" formats under the C locale;
 * the choice is held in one process-wide state. DateTimeToStr and TimeToStr format through
 * QLocale. TDateTimeTextWriter compiles the formats in force when it is constructed into parts and
 * writes UTF-8 from them, handing whole values to QLocale only where it cannot. StrToDateTime
 * reads text back by the inverse of those same compiled formats, then as engine text through
 * ParseDatabaseDateTime. ParseDatabaseDateTime reads ISO-style text and turns any UTC offset into
 * local time.
 */
#include "DateFormat.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QLocale>
#include <QTimeZone>

#include <vector>

namespace {

// applied false means the locale's formats are used; shortDate and longTime are only read while
// applied is true.
struct DateFormatState
{
    bool applied = false;
    QString shortDate;
    QString longTime;
};

// One instance for the whole process, created on first use and shared by every function below;
// ResetDateFormatsToLocale overwrites it with the defaults.
DateFormatState& state()
{
    static DateFormatState value;
    return value;
}

// The locale's long time format without its time-zone part, which the default date-time text never shows.
QString localeLongTimeFormat()
{
    // Drops each unquoted 't' and keeps quoted text with its quotes, e.g. "h:mm:ss t" gives
    // "h:mm:ss " and then "h:mm:ss" after trimming.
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
    // Skips to the first run of h or H and takes the character after it, unless that is a letter
    // or a quote: "HH.mm.ss" gives '.', while a format with no hours gives ':'.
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
    // With the database formats applied, the C locale keeps names and digits independent of the
    // user's locale.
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
    // With a '.' separator, for example, this gives "hh.mm.ss".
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
    // A date-time of 00:00:00.500 is written as its date alone, because only hours, minutes and
    // seconds are tested.
    const QTime time = moment.time();
    const QString date = formatDate(moment.date());
    // Milliseconds do not count: a moment within the first second of the day shows its date alone.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + QLatin1Char(' ') + TimeToStr(time);
}

// ---------------------------------------------------------------------------------------------------------------
// The writer compiles a format once into its parts; a part it cannot write itself (digits other than 0 to 9, a
// fraction of a second, a time zone, a year outside 1 to 9999) leaves the whole value to QLocale.

struct TDateTimeTextWriter::TFormat
{
    // Each part ending in 2 is written with at least two digits; the others use as few digits as
    // the value needs.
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
        // text is what append writes, while literal is what read compares. Hour items reuse text
        // as the "12" marker.
        QByteArray text; // literal
        QString literal; // the same as read
    };
    QLocale locale;
    QString format;
    bool time = false;
    bool twelveHour = false;
    bool byLocale = false; // every value through QLocale (a fraction of a second or a time zone in the format)
    // A zero digit that is more than one code point falls back to '0'; toUcs4 joins a surrogate
    // pair into one code point.
    char32_t zero = U'0';  // the locale's digits are zero to zero + 9
    QByteArray digits[10]; // as UTF-8
    std::vector<Item> items;
    QByteArray dayNames[7];
    QByteArray monthNames[12];
    QByteArray amPm[2];

    TFormat(const QLocale& l, const QString& f, bool isTime) : locale(l), format(f), time(isTime)
    {
        const QList<uint> zeroDigit = locale.zeroDigit().toUcs4();
        zero = zeroDigit.size() == 1 ? char32_t(zeroDigit.first()) : U'0';
        // All ten digits are encoded once here, so number() can swap digits byte by byte.
        for (int i = 0; i < 10; ++i) {
            const char32_t digit = zero + char32_t(i);
            digits[i] = QString::fromUcs4(&digit, 1).toUtf8();
        }
        compile();
    }

    // Adjacent literals are merged, so reading compares each run of text in one step.
    void literal(const QString& text)
    {
        if (!items.empty() && items.back().part == Part::Literal) {
            items.back().text += text.toUtf8();
            items.back().literal += text;
        } else {
            items.push_back({Part::Literal, text.toUtf8(), text});
        }
    }

    // Writes value in the locale's digits, at least width of them.
    void number(QByteArray& out, int value, int width) const
    {
        // AppendZeroPadded writes ASCII digits; each one is then replaced by the locale's digit,
        // e.g. 7 with width 2 becomes that locale's "07". Any other byte is copied unchanged.
        if (zero == U'0') {
            AppendZeroPadded(out, value, width);
            return;
        }
        QByteArray ascii;
        AppendZeroPadded(ascii, value, width);
        for (const char c : ascii)
            out += c >= '0' && c <= '9' ? digits[c - '0'] : QByteArray(1, c);
    }

    void compile()
    {
        const qsizetype n = format.size();
        // As QLocale reads a format: "''" is a quote, '...' is text, runs of a letter are one part.
        for (qsizetype i = 0; i < n && !byLocale;) {
            const QChar c = format.at(i);
            // A "''" outside quoted text stands for one quote. Inside quoted text a doubled quote
            // is also one quote, and an unclosed quote takes the rest of the format as text.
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
            // Four or more y give Year4 and two or three give Year2, but only the clamped count is
            // consumed: "yyy" gives Year2 followed by a literal "y", and a lone y is a literal.
            if (!time && u == u'y') {
                repeat = repeat >= 4 ? 4 : repeat >= 2 ? 2 : 1;
                if (repeat == 1)
                    literal(QStringLiteral("y"));
                else
                    items.push_back({repeat == 4 ? Part::Year4 : Part::Year2, {}, {}});
            } else if (!time && (u == u'M' || u == u'd')) {
                // Runs of three or four become short or long names; "MMMMM" gives long month names
                // followed by a one-digit month.
                repeat = qMin<qsizetype>(repeat, 4);
                const bool month = u == u'M';
                if (repeat == 1)
                    items.push_back({month ? Part::Month : Part::Day, {}, {}});
                else if (repeat == 2)
                    items.push_back({month ? Part::Month2 : Part::Day2, {}, {}});
                else
                    names(month, repeat);
            } else if (time && (u == u'h' || u == u'H' || u == u'm' || u == u's')) {
                repeat = qMin<qsizetype>(repeat, 2);
                if (u == u'h' || u == u'H') {
                    items.push_back({repeat == 1 ? Part::Hour : Part::Hour2, {}, {}});
                    // Only a lowercase h is converted to a 12-hour clock, and only when the format
                    // also has AM/PM; H stays on 24 hours.
                    if (u == u'h')
                        items.back().text = "12"; // marks a 12-hour clock where the format has AM/PM
                } else if (u == u'm') {
                    items.push_back({repeat == 1 ? Part::Minute : Part::Minute2, {}, {}});
                } else {
                    items.push_back({repeat == 1 ? Part::Second : Part::Second2, {}, {}});
                }
            } else if (time && (u == u'a' || u == u'A')) {
                // "ap" or "AP" is taken as one token, and a lone a or A as another. The two texts
                // come from formatting 01:00 and 13:00 with that token.
                repeat =
                    i + 1 < n && (format.at(i + 1) == QLatin1Char('p') || format.at(i + 1) == QLatin1Char('P')) ? 2 : 1;
                const QString token = format.mid(i, repeat);
                amPm[0] = locale.toString(QTime(1, 0), token).toUtf8();
                amPm[1] = locale.toString(QTime(13, 0), token).toUtf8();
                items.push_back({Part::AmPm, {}, {}});
                twelveHour = true;
            } else if (time && (u == u'z' || u == u't')) {
                // A fraction (z) or a zone (t) sends every value through QLocale. In a date format
                // these letters, like h, m and s, fall through to literals.
                byLocale = true;
            } else {
                literal(QString(repeat, c));
            }
            i += repeat;
        }
    }

    void names(bool month, qsizetype repeat)
    {
        // Year 2001 is used so that dayNames[dayOfWeek() - 1] lines up with QDate's Monday-first
        // week.
        const QString token(repeat, month ? QLatin1Char('M') : QLatin1Char('d'));
        if (month) {
            for (int m = 1; m <= 12; ++m)
                monthNames[m - 1] = locale.toString(QDate(2001, m, 1), token).toUtf8();
            items.push_back({Part::MonthName, {}, {}});
        } else {
            for (int d = 1; d <= 7; ++d) // 1 January 2001 was a Monday
                dayNames[d - 1] = locale.toString(QDate(2001, 1, d), token).toUtf8();
            items.push_back({Part::DayName, {}, {}});
        }
    }

    // --- reading: the inverse of append, so that a text this format wrote reads back as the same date and time.
    // Blanks and invisible marks (a right-to-left mark) are passed over, letters compared without regard to case,
    // and the locale's digits or 0 to 9 accepted.

    struct TFields
    {
        // A year of -1 marks a format that holds no year, and is rejected later. An unread day or
        // month of -1 makes the QDate invalid, and the time fields default to midnight for text
        // that holds a date alone.
        int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
        int amPm = -1; // 0 before noon, 1 after
        bool twelveHour = false;
    };

    // Blanks and Unicode format characters such as direction marks.
    static bool passable(QChar c) { return c.isSpace() || c.category() == QChar::Other_Format; }
    static void skipPassable(QStringView text, qsizetype& at)
    {
        while (at < text.size() && passable(text.at(at)))
            ++at;
    }

    // The value of the digit at at (its length in UTF-16 units in size), or -1.
    int digitAt(QStringView text, qsizetype at, qsizetype& size) const
    {
        // ASCII digits are always accepted. Any other character counts only if it lies within the
        // locale's ten digits, and a surrogate pair counts as one digit of size 2.
        if (at >= text.size())
            return -1;
        const QChar c = text.at(at);
        size = 1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return c.unicode() - u'0';
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(at + 1));
            size = 2;
        }
        return code >= zero && code <= zero + 9 ? int(code - zero) : -1;
    }

    // Reads one to maxDigits digits with no minimum width, so a Day2 part accepts "7", and a day
    // stops at the "/" in "3/12".
    bool readNumber(QStringView text, qsizetype& at, int maxDigits, int& value, int* count = nullptr) const
    {
        skipPassable(text, at);
        value = 0;
        int read = 0;
        qsizetype size = 0;
        for (int digit; read < maxDigits && (digit = digitAt(text, at, size)) >= 0; ++read) {
            value = value * 10 + digit;
            at += size;
        }
        if (count)
            *count = read;
        return read > 0;
    }

    // Blanks in the literal are ignored, and the text's blanks are skipped only before a character
    // that must match, so a literal made only of blanks always succeeds.
    static bool readLiteral(QStringView text, qsizetype& at, QStringView literal)
    {
        for (const QChar c : literal) {
            if (passable(c))
                continue;
            skipPassable(text, at);
            if (at >= text.size() || text.at(at).toCaseFolded() != c.toCaseFolded())
                return false;
            ++at;
        }
        return true;
    }

    // The longest of the names that the text holds at at; -1 for none.
    static int readName(QStringView text, qsizetype& at, const QByteArray* names, int count)
    {
        skipPassable(text, at);
        int found = -1;
        qsizetype longest = 0;
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(names[i]);
            if (!name.isEmpty() && name.size() > longest && text.mid(at).startsWith(name, Qt::CaseInsensitive)) {
                found = i;
                longest = name.size();
            }
        }
        at += longest;
        return found;
    }

    // The date format and then the time format both call this on the same fields and position.
    bool read(QStringView text, qsizetype& at, TFields& f) const
    {
        if (byLocale)
            return false;
        for (const Item& item : items) {
            int value = 0;
            switch (item.part) {
            case Part::Literal:
                if (!readLiteral(text, at, item.literal))
                    return false;
                break;
            case Part::Day:
            case Part::Day2:
                if (!readNumber(text, at, 2, f.day))
                    return false;
                break;
            case Part::DayName:
                if (readName(text, at, dayNames, 7) < 0)
                    return false;
                break;
            case Part::Month:
            case Part::Month2:
                if (!readNumber(text, at, 2, f.month))
                    return false;
                break;
            case Part::MonthName:
                if ((value = readName(text, at, monthNames, 12)) < 0)
                    return false;
                f.month = value + 1;
                break;
            case Part::Year2:
            case Part::Year4: {
                int digitsRead = 0;
                if (!readNumber(text, at, 4, f.year, &digitsRead))
                    return false;
                // For example, "24" gives 1924, which becomes 2024 when 1924 is more than fifty
                // years before the current year. Three or four digits read here are kept as
                // written.
                if (item.part == Part::Year2 && digitsRead <= 2) {
                    // Two digits name the year within fifty years of today; a year typed in full is taken as it is.
                    f.year += 1900;
                    if (f.year < QDate::currentDate().year() - 50)
                        f.year += 100;
                }
                break;
            }
            case Part::Hour:
            case Part::Hour2:
                if (!readNumber(text, at, 2, f.hour))
                    return false;
                // The hour is marked 12-hour only when the format has AM/PM and this hour part
                // came from h.
                f.twelveHour = twelveHour && !item.text.isEmpty();
                break;
            case Part::Minute:
            case Part::Minute2:
                if (!readNumber(text, at, 2, f.minute))
                    return false;
                break;
            case Part::Second:
            case Part::Second2:
                if (!readNumber(text, at, 2, f.second))
                    return false;
                break;
            case Part::AmPm:
                if ((f.amPm = readName(text, at, amPm, 2)) < 0)
                    return false;
                break;
            }
        }
        return true;
    }

    void append(QByteArray& out, const QDate& date, const QTime& t) const
    {
        // Years outside 1 to 9999, such as negative or five-digit years, go to QLocale just as
        // byLocale formats do.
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
                number(out, date.day(), item.part == Part::Day2 ? 2 : 1);
                break;
            case Part::DayName:
                out += dayNames[date.dayOfWeek() - 1];
                break;
            case Part::Month:
            case Part::Month2:
                number(out, date.month(), item.part == Part::Month2 ? 2 : 1);
                break;
            case Part::MonthName:
                out += monthNames[date.month() - 1];
                break;
            case Part::Year2:
                // 2005 is written "05"; Year4 writes year 33 as "0033".
                number(out, date.year() % 100, 2);
                break;
            case Part::Year4:
                number(out, date.year(), 4);
                break;
            case Part::Hour:
            case Part::Hour2: {
                int hour = t.hour();
                // 0 becomes 12 and 13 becomes 1, while 12 stays 12.
                if (twelveHour && !item.text.isEmpty()) {
                    if (hour > 12)
                        hour -= 12;
                    else if (hour == 0)
                        hour = 12;
                }
                number(out, hour, item.part == Part::Hour2 ? 2 : 1);
                break;
            }
            case Part::Minute:
            case Part::Minute2:
                number(out, t.minute(), item.part == Part::Minute2 ? 2 : 1);
                break;
            case Part::Second:
            case Part::Second2:
                number(out, t.second(), item.part == Part::Second2 ? 2 : 1);
                break;
            case Part::AmPm:
                // Hours 0 to 11 take the first text, which was built from 01:00.
                out += amPm[t.hour() < 12 ? 0 : 1];
                break;
            }
        }
    }
};

// The formats in force now are compiled once; a later ApplyDatabaseDateFormat or
// ResetDateFormatsToLocale does not change an existing writer.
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
    // applied becomes false, so every function falls back to the locale's current formats.
    state() = DateFormatState{};
}

QDateTime StrToDateTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Read by the inverse of the writer of the formats in force, never by the locale's own parser: that one refuses
    // what some locales write, and in some reads past its buffer.
    const TDateTimeTextWriter::TFormat date(formatLocale(), shortDateFormat(), false);
    const TDateTimeTextWriter::TFormat time(formatLocale(), longTimeFormat(), true);
    // Succeeds only when the date part, and the time part when withTime is set, use up the whole
    // text apart from trailing blanks.
    auto tryRead = [&](bool withTime) -> QDateTime {
        TDateTimeTextWriter::TFormat::TFields fields;
        qsizetype at = 0;
        if (!date.read(trimmed, at, fields) || (withTime && !time.read(trimmed, at, fields)))
            return {};
        TDateTimeTextWriter::TFormat::skipPassable(trimmed, at);
        if (at != trimmed.size())
            return {};
        int hour = fields.hour;
        // Needs an hour from 1 to 12 and an AM/PM text: 12 AM becomes 0, 12 PM stays 12, and 1 PM
        // becomes 13.
        if (fields.twelveHour) {
            if (hour < 1 || hour > 12 || fields.amPm < 0)
                return {};
            hour = hour % 12 + (fields.amPm == 1 ? 12 : 0);
        }
        const QDate day(fields.year, fields.month, fields.day);
        const QTime clock(hour, fields.minute, fields.second);
        if (fields.year < 0 || !day.isValid() || !clock.isValid())
            return {};
        return QDateTime(day, clock);
    };
    // Tries date and time first, then the date alone at midnight, then the engine's ISO text.
    QDateTime moment = tryRead(true);
    if (!moment.isValid())
        moment = tryRead(false);
    if (!moment.isValid()) {
        TDatabaseDateTime stored;
        if (ParseDatabaseDateTime(trimmed.toUtf8(), stored))
            moment = QDateTime(stored.Date, stored.Time);
    }
    if (!moment.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return moment;
}

namespace {

// Exactly count ASCII digits with no sign; false when the text ends first.
bool digitsAt(QByteArrayView text, qsizetype at, qsizetype count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool ParseDatabaseDateTime(QByteArrayView text, TDatabaseDateTime& result)
{
    int y, mo, d, h = 0, mi = 0, s = 0, nanoseconds = 0;
    // The date must be written as "YYYY-MM-DD" with no sign and exactly four year digits.
    if (!digitsAt(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digitsAt(text, 5, 2, mo) ||
        text[7] != '-' || !digitsAt(text, 8, 2, d))
        return false;
    qsizetype at = 10;
    // After ' ' or 'T', "hh:mm" is required, while seconds and a fraction are optional.
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
        if (!digitsAt(text, at + 1, 2, h) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digitsAt(text, at + 4, 2, mi))
            return false;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!digitsAt(text, at + 1, 2, s))
                return false;
            at += 3;
            // At least one digit is required. ".5" holds one digit, which is scaled up to
            // 500000000 ns (500 ms), and ".1234567891" keeps 123456789.
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                ++at;
                int digits = 0;
                // Beyond the nanosecond the digits are cut off, as every other digit of the fraction is.
                for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
                    if (digits < 9)
                        nanoseconds = nanoseconds * 10 + (text[at] - '0');
                if (digits == 0)
                    return false;
                for (; digits < 9; ++digits)
                    nanoseconds *= 10;
            }
        }
    }
    QDate date(y, mo, d);
    // QTime keeps milliseconds only; the full nanoseconds go back in result.Nanoseconds.
    QTime time(h, mi, s, nanoseconds / 1000000);
    // QDate and QTime reject out-of-range fields such as a 13th month or a 25th hour.
    if (!date.isValid() || !time.isValid())
        return false;
    // Any other trailing text makes the parse fail, because it must be an offset.
    if (at < text.size()) {
        // A moment with its offset from UTC ("Z", "+02", "+02:00", "-0530"; PostgreSQL's timestamptz, a text another
        // program wrote): the same moment in local time.
        int offset = 0;
        if (text[at] == 'Z' && at + 1 == text.size()) {
            offset = 0;
        } else if (text[at] == '+' || text[at] == '-') {
            int oh = 0, om = 0;
            // rest is the number of characters after the sign: 2 for "+02", 4 for "+0530", 5 for
            // "+05:30".
            const qsizetype rest = text.size() - at - 1;
            if (!digitsAt(text, at + 1, 2, oh))
                return false;
            if (rest == 5 && text[at + 3] == ':') {
                if (!digitsAt(text, at + 4, 2, om))
                    return false;
            } else if (rest == 4) {
                if (!digitsAt(text, at + 3, 2, om))
                    return false;
            } else if (rest != 2) {
                return false;
            }
            if (oh > 23 || om > 59)
                return false;
            // "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800 seconds.
            offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
        } else {
            return false;
        }
        // Converting to local time can move the date to the day before or after.
        const QDateTime local = QDateTime(date, time, QTimeZone(offset)).toLocalTime();
        date = local.date();
        time = local.time();
    }
    result.Date = date;
    result.Time = time;
    // These nanoseconds come from the text as written, and the conversion to local time leaves
    // them unchanged.
    result.Nanoseconds = nanoseconds;
    return true;
}
