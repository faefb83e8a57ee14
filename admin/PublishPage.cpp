#include "PublishPage.h"

TPublishPage::TPublishPage(IConsoleFrame& frame, IConnectionControl& connection, TForm3& testWindow, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_connection(connection), m_testWindow(testWindow)
{
    setObjectName(QStringLiteral("TabSheet3"));
}

TPublishPage::~TPublishPage() = default;

void TPublishPage::FillCurrentPolicy(const TSharedSettings&) {}

void TPublishPage::DisablePublishButton() {}
