#include "FlagFile.h"

#include "DateFormat.h"
#include "IniFile.h"
#include "SettingCipher.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString FlagSection = QStringLiteral("Sevanto");
const QString LastSeqNumKey = QStringLiteral("LastSeqNum");
const QString LastErrorDateTimeKey = QStringLiteral("LastErrorDateTime");
const QString LastErrorMessageKey = QStringLiteral("LastErrorMessage");
const QString NothingStored = QStringLiteral("nothing");

QString sixHexDigits(quint32 value)
{
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

bool folderExists(const QString& path)
{
    const QString folder = ExtractFilePath(path);
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// A flag file is one user's: created for that user alone, whatever the umask.
constexpr mode_t FlagFileMode = 0600;

// A flag file in a folder that every user may write (such as /tmp) is not one user's: whoever came first made it,
// and every other user would read that user's stamp or find the file refused. Such a file is not used at all.
bool sharedLocation(const QString& flagFilePath)
{
    return FolderOpenToEveryone(ExtractFilePath(flagFilePath));
}

} // namespace

QString MakeSeqNumStamp(int seqNum)
{
    // The system's random source is seeded afresh by the kernel, so two answers never share a pair by design.
    QRandomGenerator* random = QRandomGenerator::system();
    const quint32 h1 = random->bounded(0x100000u);
    const quint32 h2 = random->bounded(0x100000u);
    return sixHexDigits(h1) + QLatin1Char('|') + QString::number(seqNum) + QLatin1Char('|') + sixHexDigits(h2);
}

QString StampMiddle(const QString& stamp)
{
    const qsizetype first = stamp.indexOf(QLatin1Char('|'));
    if (first < 0)
        return {};
    const qsizetype second = stamp.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0)
        return {};
    return stamp.mid(first + 1, second - first - 1);
}

TStoredSeqNum ReadStoredSeqNum(const QString& flagFilePath)
{
    TStoredSeqNum stored;
    const QFileInfo file(flagFilePath);
    stored.FileExists = !flagFilePath.isEmpty() && file.exists() && !file.isDir();
    if (!stored.FileExists)
        return stored;
    // As a file that cannot be read: nothing stored.
    if (sharedLocation(flagFilePath))
        return stored;

    stored.StoredStampCipher = TIniFile(flagFilePath).ReadString(FlagSection, LastSeqNumKey, NothingStored);
    if (stored.StoredStampCipher == NothingStored) {
        stored.StoredSeqNum = -1;
        return stored;
    }

    TSettingCipher cipher;
    cipher.StartPass();
    stored.StoredStamp = cipher.DecipherText(stored.StoredStampCipher);
    cipher.EndPass();
    // A stamp that does not decipher to "hex|number|hex" leaves no number between the bars: the conversion error.
    stored.StoredSeqNum = StrToInt(StampMiddle(stored.StoredStamp));
    return stored;
}

QString WriteAcceptedSeqNum(const QString& flagFilePath, int seqNum)
{
    const QString stamp = MakeSeqNumStamp(seqNum);
    TSettingCipher cipher;
    cipher.StartPass();
    const QString stampCipher = cipher.EncipherText(stamp);
    cipher.EndPass();
    if (sharedLocation(flagFilePath))
        throw EIniFileException(QStringLiteral("Unable to write to ") + flagFilePath);
    // A new account has no ~/.config, where the default flag file lies: a missing folder is made first (0700, as
    // the XDG rule says). One that cannot be made shows in the write's own error.
    CreatePrivateFolders(ExtractFilePath(flagFilePath));
    TIniFile(flagFilePath, FlagFileMode).WriteString(FlagSection, LastSeqNumKey, stampCipher);
    return stamp;
}

void WriteLastError(QString& flagFilePath, const QString& currentPath, const QString& text)
{
    // Called from the error display and the exception handler: nothing may escape from here, or a failure to record
    // an error would become a new error to record.
    try {
        if (!folderExists(flagFilePath)) {
            const QString configured =
                TIniFile(currentPath + QStringLiteral("Sevanto.ini"))
                    .ReadString(QStringLiteral("SevantoControl"), QStringLiteral("SeqNumFlagFile"), QString());
            flagFilePath = ExpandEnvironmentText(configured);
        }
        if (!folderExists(flagFilePath) || sharedLocation(flagFilePath))
            return;
        TIniFile flagFile(flagFilePath, FlagFileMode);
        flagFile.Update([&] {
            flagFile.WriteString(FlagSection, LastErrorDateTimeKey, DateTimeToStr(QDateTime::currentDateTime()));
            // Flattened here as well: a line break in an INI value would end the value and start a line of its own.
            flagFile.WriteString(FlagSection, LastErrorMessageKey, FlattenMessageLines(text));
        });
    } catch (...) {
        // A refused write (read-only file, full disk) leaves the error unrecorded in this file.
    }
}

QString FlattenMessageLines(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.remove(QLatin1Char('\r'));
    return flat;
}
