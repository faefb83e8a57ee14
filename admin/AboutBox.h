#pragma once
// The About box: program name, version, the maker's notice and web link.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace Admin {

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // OnShow: the version, notice and link labels are filled anew at every showing.
    void Init();
    void URLLabelClick();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* m_panel = nullptr;
    QLabel* m_programIcon = nullptr;
    QLabel* m_productName = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_aboutLabel1 = nullptr;
    QLabel* m_aboutLabel2 = nullptr;
    QLabel* m_urlLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace Admin
