#pragma once
// The "Publish Policy" page.
#include "ConsoleFrame.h"

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace Admin {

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

    void PublishPolicyBitBtnClick();
    void CopyCurrentPolicyBitBtnClick();
    void EnablePublishBtn();
    // Proposes the current sequence number plus one.
    void TabSheet3Enter();
    void TestOldURL();
    void TestNewURL();
    void TestOldURLviaOwnBrowser();
    void TestNewURLviaOwnBrowser();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);

    IConsoleFrame& m_frame;
    IConnectionControl& m_connection;
    TForm3& m_testWindow;

    QGroupBox* m_groupBox1 = nullptr;
    QLineEdit* m_curPolicyNumberEdit = nullptr;
    QLineEdit* m_curPolicyTitleEdit = nullptr;
    QLineEdit* m_curURLEdit = nullptr;
    QLineEdit* m_curSeqNumEdit = nullptr;
    QGroupBox* m_groupBox2 = nullptr;
    QLineEdit* m_newPolicyNumberEdit = nullptr;
    QLineEdit* m_newPolicyTitleEdit = nullptr;
    QLineEdit* m_newURLEdit = nullptr;
    QLineEdit* m_newSeqNumEdit = nullptr;
    QPushButton* m_publishPolicyBitBtn = nullptr;
};

} // namespace Admin
