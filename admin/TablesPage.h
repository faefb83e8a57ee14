#pragma once
// The "Policy Tables" page: connection, table grid and navigator, search and export.
#include "ConsoleFrame.h"

#include <QWidget>

class TTablesPage : public QWidget, public IConnectionControl
{
    Q_OBJECT
public:
    TTablesPage(IConsoleFrame& frame, QWidget* parent = nullptr);
    ~TTablesPage() override;

    TADOConnection& Connection() override { return m_connection; }
    bool ConnectToSQLServer() override;
    void DisconnectFromSQLServer() override;

private:
    IConsoleFrame& m_frame;
    TADOConnection m_connection;
};
