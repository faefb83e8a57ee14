#pragma once
// The start-up checks of the policy browser that need no window: the settings file, the database server, the
// depositor's credentials and the flag file. They run before any application object exists, so that the common
// outcome (the policy was accepted before) ends the process at once; the window replays any other outcome in order.
#include "FlagFile.h"
#include "SharedSettings.h"

#include <QString>
#include <QStringList>
#include <exception>

namespace Browser {

// True for "-d" and "/d" in any case, as a whole argument.
bool IsDebugSwitch(const QString& argument);
// Whether any of the arguments (the program name excluded) is the debug switch.
bool HasDebugSwitch(const QStringList& arguments);

struct TStartupChecks
{
    enum class Outcome
    {
        SettingsFileMissing,    // ErrorText holds the text to show
        SettingsFileUnreadable, // ErrorText holds the text to show
        DatabaseServerEmpty, // ErrorText holds the text to show
        Failed,              // Failure holds the exception raised on the way
        AlreadyAccepted,     // the flag file holds the published sequence number
        PolicyDue,
    };
    Outcome Result = Outcome::Failed;
    QString ErrorText;
    std::exception_ptr Failure;
    // As read so far: URL and SeqNumFlagFile expanded, credentials deciphered once those steps were reached.
    TSharedSettings Settings;
    TStoredSeqNum Stored;
};

// Runs the checks in their fixed order for the program folder currentPath (with its trailing "/"). Never throws:
// an exception on the way is kept in Failure with the settings read until then.
TStartupChecks RunStartupChecks(const QString& currentPath);

// Lower-cases the letters A to Z only; every other character stays as it is.
QString LowerAsciiLetters(const QString& text);
// The environment gate: open when inactive, else when the lowered value of the variable named envCheckVar is not
// empty and occurs in the lowered envCheckVal.
bool EnvironmentGateOpen(bool envCheckActive, const QString& envCheckVar, const QString& envCheckVal);

// The two label texts that start-up fills in.
QString PolicyTitleText(const QString& title, const QString& policyNumber);
QString PolicySeqNumText(int seqNum);

} // namespace Browser
