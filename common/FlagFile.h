#pragma once
// The per-user flag file: the last accepted sequence number (an enciphered stamp between two random numbers) and the
// last error the policy browser met.
#include <QString>

// "0A3F9C|12|07B21E": two random numbers 0..FFFFF as six upper-case hex digits around the decimal sequence number.
QString MakeSeqNumStamp(int seqNum);
// The text between the first two "|" ("" when there are fewer than two).
QString StampMiddle(const QString& stamp);

struct TStoredSeqNum
{
    bool FileExists = false;
    QString StoredStampCipher; // LastSeqNum as read
    QString StoredStamp;       // deciphered
    int StoredSeqNum = -1;
};

// A flag file is one user's own: a new one is made 0600 and its missing folders 0700, whatever the umask. One in a
// folder that every user may write (such as /tmp) belongs to whoever came first: it is treated as a file that can be
// neither read nor written.

// Reads LastSeqNum of flagFilePath. A missing file gives FileExists false; a missing key or "nothing", an unreadable
// file or one in a folder open to everyone gives -1. A stamp whose middle is not a whole number throws EConvertError.
TStoredSeqNum ReadStoredSeqNum(const QString& flagFilePath);

// Writes LastSeqNum := enciphered fresh stamp of seqNum (creates the file, and its missing folders).
// Throws EIniFileException, also for a file in a folder open to everyone. Returns the stamp.
QString WriteAcceptedSeqNum(const QString& flagFilePath, int seqNum);

// Writes LastErrorDateTime and LastErrorMessage where the flag file's folder exists and is not open to everyone. When it does not, re-reads
// SeqNumFlagFile from the settings file (currentPath + "Sevanto.ini"), expands it and replaces flagFilePath with it.
// Never throws: a refused write is swallowed.
void WriteLastError(QString& flagFilePath, const QString& currentPath, const QString& text);

// Each line feed becomes one blank, each carriage return is removed.
QString FlattenMessageLines(const QString& text);
