#pragma once
// The "Settings" page: the control section of Sevanto.ini in editable controls, written back by Save Settings.
#include "ConsoleFrame.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Admin {

class TSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TSettingsPage(IConsoleFrame& frame, QWidget* parent = nullptr);
    ~TSettingsPage() override;

    // Fills the controls from the loaded settings, in the page's fixed order (each change enables Save Settings).
    void FillFromSettings(const TSharedSettings& settings);
    void DisableSaveButton();
    // EnvironmentSettingEdit and EnvironmentValueEdit follow the environment gate.
    void SetEnvironmentEditsEnabled(bool enabled);

    // Handlers.
    void EnableSaveSettingsBtn();
    void EnvCondToggle();
    void SelectFileBtnClick();
    void BtnSaveSettingsClick();

private:
    QLineEdit* addEdit(QWidget* box, const char* name, const QString& label, const QString& hint);
    // Shows a refusal of Save Settings.
    void refuse(const QString& text);

    IConsoleFrame& m_frame;
    QGroupBox* m_groupBox3 = nullptr;
    QGroupBox* m_groupBox4 = nullptr;
    QLineEdit* m_edit9 = nullptr;
    QLineEdit* m_edit10 = nullptr;
    QLineEdit* m_edit11 = nullptr;
    QLineEdit* m_edit12 = nullptr;
    QLineEdit* m_edit13 = nullptr;
    QLineEdit* m_edit14 = nullptr;
    QLineEdit* m_edit15 = nullptr;
    QLineEdit* m_edit16 = nullptr;
    QLineEdit* m_edit17 = nullptr;
    QLineEdit* m_edit18 = nullptr;
    QLineEdit* m_flagFileLocationEdit = nullptr;
    QLineEdit* m_edit20 = nullptr;
    QLineEdit* m_environmentSettingEdit = nullptr;
    QLineEdit* m_environmentValueEdit = nullptr;
    QLineEdit* m_userIDEnvVarEdit = nullptr;
    QLineEdit* m_userNameEnvVarEdit = nullptr;
    QCheckBox* m_checkBox1 = nullptr;
    QCheckBox* m_stopGoCheckBox = nullptr;
    QPushButton* m_selectFileBtn = nullptr;
    QPushButton* m_btnSaveSettings = nullptr;
};

} // namespace Admin
