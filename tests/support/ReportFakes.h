#pragma once
// Small stand-ins for the console's main window and its connection, for the Reports page tests.
#include "ConsoleFrame.h"
#include "HandlerRecorder.h"

#include <QStringList>
#include <QWidget>

class TReportFakeDialogs : public IDialogs
{
public:
    QMessageBox::StandardButton message(QWidget*, Kind, const QString&, const QString& text,
                                        QMessageBox::StandardButtons, Options) override
    {
        Messages << text;
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int&) override { return {}; }

    QStringList Messages;
};

class TReportFakeFrame : public IConsoleFrame
{
public:
    TSharedSettings& Settings() override { return SettingsRecord; }
    IDialogs& Dialogs() override { return DialogsRecord; }
    void StartBusy() override {}
    void StopBusy() override {}
    void ReadSettings() override {}
    void SetStatusPanelText(int, const QString&) override {}
    QWidget* Window() override { return nullptr; }

    TSharedSettings SettingsRecord;
    TReportFakeDialogs DialogsRecord;
};

// Connects like the table page: opens the connection, tells a failure in a message, returns whether it is open.
class TReportFakeConnection : public IConnectionControl
{
public:
    explicit TReportFakeConnection(const QString& connectionString) { Database.SetConnectionString(connectionString); }
    TADOConnection& Connection() override { return Database; }
    bool ConnectToSQLServer() override
    {
        ++ConnectCalls;
        try {
            Database.Open();
        } catch (const EDatabaseError& e) {
            ConnectFailures << e.message();
        }
        return Database.Connected();
    }
    void DisconnectFromSQLServer() override { Database.Close(); }

    TADOConnection Database;
    int ConnectCalls = 0;
    QStringList ConnectFailures;
};

