#pragma once
// What the console's pages need of the main window (TForm1) and of the table page's connection. Pages get these
// through their constructors, so each page can be built and tested without the whole window.
#include "Database.h"
#include "Dialogs.h"
#include "SharedSettings.h"

#include <QString>
class QWidget;

namespace Admin {

class IConsoleFrame
{
public:
    virtual ~IConsoleFrame() = default;
    // SharedSettings: filled by ReadSettings, read by every page.
    virtual TSharedSettings& Settings() = 0;
    virtual IDialogs& Dialogs() = 0;
    // The busy indicator: BusyTimer on / BusyTimer off and ProgressBar1 to 0.
    virtual void StartBusy() = 0;
    virtual void StopBusy() = 0;
    // TForm1.ReadSettings: loads the whole file again and refills the Publish and Settings pages.
    virtual void ReadSettings() = 0;
    // Status panels 2 and 3 ("Current: ", "Total: ").
    virtual void SetStatusPanelText(int panel, const QString& text) = 0;
    // The main window (owner of message boxes).
    virtual QWidget* Window() = 0;
};

// The console's one database connection and its two routines; implemented by the "Policy Tables" page.
class IConnectionControl
{
public:
    virtual ~IConnectionControl() = default;
    virtual TADOConnection& Connection() = 0; // ADOConnection1
    // Connects with the administrator's credentials and opens the chosen table; false when not connected.
    virtual bool ConnectToSQLServer() = 0;
    virtual void DisconnectFromSQLServer() = 0;
};

} // namespace Admin
