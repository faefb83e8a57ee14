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
// match exists.
QString GetEnvironmentText(const QString& name);

// Expands %NAME% references by the Windows rule: an unset variable's reference stays as written and its closing
// "%" may open the next reference. "%temp%" with no such variable set expands to the temporary folder.
QString ExpandEnvironmentText(const QString& text);

// Removes leading and trailing characters up to and including the blank (blanks and control characters).
QString TrimText(const QString& text);

// Signed decimal 32-bit whole number ("$" prefix: hexadecimal; blanks around it are not allowed, a leading "+" or
// "-" is). Throws EConvertError("'<text>' is not a valid integer value").
int StrToInt(const QString& text);
// As StrToInt, but the default instead of the error.
int StrToIntDef(const QString& text, int defaultValue);

// The folder part of a path up to and including its last "/" ("" when there is none).
QString ExtractFilePath(const QString& path);
