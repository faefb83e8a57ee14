#include "TablesPage.h"

TTablesPage::TTablesPage(IConsoleFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("TabSheet1"));
}

TTablesPage::~TTablesPage() = default;

bool TTablesPage::ConnectToSQLServer()
{
    return false;
}

void TTablesPage::DisconnectFromSQLServer() {}
