#include "ReportsPage.h"

TReportsPage::TReportsPage(IConsoleFrame& frame, IConnectionControl& connection, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_connection(connection)
{
    setObjectName(QStringLiteral("TabSheet4"));
}

TReportsPage::~TReportsPage() = default;
