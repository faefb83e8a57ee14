#pragma once
// A small stand-in for the console's connection, for the Reports page tests (the main window's is
// FakeConsoleFrame.h).
#include "ConsoleFrame.h"
#include "FakeConsoleFrame.h"
#include "HandlerRecorder.h"

#include <QStringList>
#include <QWidget>

using namespace Admin;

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

