#pragma once
// The administration password prompt shown before the console's main window.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Admin {

class TPasswordDlg : public QDialog
{
    Q_OBJECT
public:
    // Modal results of the two buttons.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    QString PasswordText() const;
    // The typed password is not kept once it was checked.
    void ClearPassword();

    void OKBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace Admin
