#pragma once
// The "Publish Policy" page.
#include "ConsoleFrame.h"

#include <QWidget>

class TForm3;

class TPublishPage : public QWidget
{
    Q_OBJECT
public:
    TPublishPage(IConsoleFrame& frame, IConnectionControl& connection, TForm3& testWindow, QWidget* parent = nullptr);
    ~TPublishPage() override;

    // ReadSettings: the current-policy edits from SharedSettings.
    void FillCurrentPolicy(const TSharedSettings& settings);
    // Start-up disables the publish button after the edits were filled.
    void DisablePublishButton();

private:
    IConsoleFrame& m_frame;
    IConnectionControl& m_connection;
    TForm3& m_testWindow;
};
