#pragma once
// The "Reports" page: three bar-chart reports on the responses table.
#include "ConsoleFrame.h"

#include <QWidget>

class TReportsPage : public QWidget
{
    Q_OBJECT
public:
    TReportsPage(IConsoleFrame& frame, IConnectionControl& connection, QWidget* parent = nullptr);
    ~TReportsPage() override;

private:
    IConsoleFrame& m_frame;
    IConnectionControl& m_connection;
};
