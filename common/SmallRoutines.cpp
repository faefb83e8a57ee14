#include "SmallRoutines.h"

#include "SevantoErrors.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" __attribute__((weak)) const char* SevantoEmbeddedFileVersion();
extern char** environ;

QString GetVersionText()
{
    const QString none = QStringLiteral("No Version Information");
    if (SevantoEmbeddedFileVersion == nullptr)
        return none;
    const char* embedded = SevantoEmbeddedFileVersion();
    if (embedded == nullptr)
        return none;
    const QStringList parts = QString::fromLatin1(embedded).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return none;
    unsigned words[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        words[i] = parts.at(i).toUInt(&ok);
        // Each part is one 16-bit word of the file version.
        if (!ok || words[i] > 0xFFFF)
            return none;
    }
    return QStringLiteral("Version %1.%2 Release %3 Build %4").arg(words[0]).arg(words[1]).arg(words[2]).arg(words[3]);
}

QString FormatKiloBytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("0 KB");
    if (bytes < 1024)
        return QStringLiteral("1 KB");
    // Whole kilobytes, a half or more rounding up; integer arithmetic keeps every count exact.
    const qint64 kiloBytes = bytes / 1024 + ((bytes % 1024) >= 512 ? 1 : 0);
    QLocale locale;
    // The size text always groups its digits, also under a locale whose default is not to (the C locale).
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(kiloBytes) + QStringLiteral(" KB");
}

namespace {

// The environment entry for name: exact match first, else the first entry whose name matches without regard to case.
const char* findEnvironmentValue(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('=')))
        return nullptr;
    const QByteArray exact = name.toLocal8Bit();
    if (const char* value = std::getenv(exact.constData()))
        return value;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (!eq)
            continue;
        const QString entryName = QString::fromLocal8Bit(*entry, eq - *entry);
        if (QString::compare(entryName, name, Qt::CaseInsensitive) == 0)
            return eq + 1;
    }
    return nullptr;
}

} // namespace

QString GetEnvironmentText(const QString& name)
{
    const char* value = findEnvironmentValue(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

QString ExpandEnvironmentText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), pos);
        if (open < 0) {
            result += text.mid(pos);
            break;
        }
        result += text.mid(pos, open - pos);
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            result += text.mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        if (const char* value = findEnvironmentValue(name)) {
            result += QString::fromLocal8Bit(value);
            pos = close + 1;
        } else if (QString::compare(name, QStringLiteral("temp"), Qt::CaseInsensitive) == 0) {
            result += QDir::tempPath();
            pos = close + 1;
        } else {
            // Not a variable: the "%" and the name stay, and the closing "%" may open the next reference.
            result += text.mid(open, close - open);
            pos = close;
        }
    }
    return result;
}

QString TrimText(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= ' ')
        ++first;
    while (last >= first && text.at(last).unicode() <= ' ')
        --last;
    return text.mid(first, last - first + 1);
}

namespace {

bool parseInteger(const QString& text, int& result)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        hex = true;
        ++i;
    }
    if (i >= text.size())
        return false;
    // Decimal must lie in the signed 32-bit range; hexadecimal may use all 32 bits (as "$FFFFFFFF" = -1).
    const quint64 limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<quint64>(digit);
        if (value > limit)
            return false;
    }
    const auto bits = static_cast<quint32>(value);
    const auto magnitude = static_cast<qint32>(bits);
    result = negative ? static_cast<int>(0u - bits) : magnitude;
    return true;
}

} // namespace

int StrToInt(const QString& text)
{
    int value = 0;
    if (!parseInteger(text, value))
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    return value;
}

int StrToIntDef(const QString& text, int defaultValue)
{
    int value = 0;
    return parseInteger(text, value) ? value : defaultValue;
}

QString ExtractFilePath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}
