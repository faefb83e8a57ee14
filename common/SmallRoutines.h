#pragma once
// Small stateless routines both programs share.
#include <QString>

// "Version 2.0 Release 1 Build 67" from the version embedded in the program at build time,
// or "No Version Information" when the program carries none (or one that is not four 16-bit numbers "a.b.c.d").
QString GetVersionText();

// A byte count as whole kilobytes with the locale's thousands separator and " KB": 0 -> "0 KB", 1..1023 and
// negative -> "1 KB", otherwise n/1024 rounded half up ("1,024 KB").
QString FormatKiloBytes(qint64 bytes);

// The value of an environment variable; "" when unset or empty. Looked up without regard to case when no exact
// match exists. Where the environment lacks a variable that Windows defines for every logged-on user, its Linux
// equivalent: USERNAME the login name, USERPROFILE the home folder, APPDATA the XDG config folder, LOCALAPPDATA the
// XDG data folder, TEMP and TMP the temporary folder, COMPUTERNAME the host name.
QString GetEnvironmentText(const QString& name);

// Expands %NAME% references (values as GetEnvironmentText gives them) by the Windows rule: an unset variable's
// reference stays as written and its closing "%" may open the next reference.
QString ExpandEnvironmentText(const QString& text);

// The login name of the running account (from the account database, else $LOGNAME or $USER).
QString AccountLoginName();
// The home folder: $HOME, else the account's; "" when neither is known.
QString AccountHomeFolder();
// The home folder the account database holds for the running user, whatever the environment says; "" when it holds
// none.
QString AccountHomeOnRecord();

// Makes folder and every missing folder above it, each with mode 0700 whatever the umask (the XDG rule for a missing
// destination folder). True when folder then exists as a folder.
bool CreatePrivateFolders(const QString& folder);
// True when folder exists as a folder, or when this account could make it with CreatePrivateFolders: the nearest
// existing folder above it is a folder it may write.
bool FolderExistsOrCanBeMade(const QString& folder);

// True when folder, or where it is missing the nearest folder above it that exists, may be written by every user
// (as /tmp): any other user can make a file of a given name there first, or a folder on the way to it. False for
// an empty folder name.
bool FolderOpenToEveryone(const QString& folder);

// Removes leading and trailing characters up to and including the blank (blanks and control characters).
QString TrimText(const QString& text);

// The longest beginning of text that takes at most maxLength UTF-16 code units (what a column of that many
// characters holds on every engine) and ends between two whole characters: a surrogate pair, or a letter with its
// combining marks, is kept whole or left out whole. A text that fits is returned unchanged.
QString CutText(const QString& text, qsizetype maxLength);

// Appends a non-negative number in decimal, with leading zeros up to width digits; for the fast text writers of
// dates and times.
void AppendZeroPadded(QByteArray& out, int value, int width);

// Signed decimal 32-bit whole number ("$" prefix: hexadecimal; blanks around it are not allowed, a leading "+" or
// "-" is). Throws EConvertError("'<text>' is not a valid integer value").
int StrToInt(const QString& text);
// As StrToInt, but the default instead of the error.
int StrToIntDef(const QString& text, int defaultValue);

// The folder part of a path up to and including its last "/" ("" when there is none).
QString ExtractFilePath(const QString& path);
