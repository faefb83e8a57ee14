/*
 * A fixed-size modal prompt with a masked password line and OK and Cancel buttons, which end the
 * dialog with mrOk or mrCancel. The caller reads PasswordText after exec and can wipe it with
 * ClearPassword. Each time it is shown, it centres itself on the primary screen and puts the focus
 * in the password line.
 */
#include "PasswordDlg.h"

#include "HandlerGuard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace Admin {

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Sevanto Admin"));
    // Only a title bar and a close button, with no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The prompt comes before the main window exists on screen: closing it must not count as the last window.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_label = new QLabel(QStringLiteral("Enter the administration password:"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_label->setBuddy(m_password);

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("BitBtn1"));
    // Enter in the password line presses OK; Cancel never becomes the default.
    m_okButton->setDefault(true);
    m_okButton->setAutoDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    m_cancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_password);
    layout->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, guard([this] { OKBtnClick(); }));
    connect(m_cancelButton, &QPushButton::clicked, this, guard([this] { CancelBtnClick(); }));

    // Designed client area 233 x 89; the fonts may need a little more.
    resize(QSize(233, 89).expandedTo(sizeHint()));
    // The size reached above is then frozen, so the prompt cannot be resized.
    setFixedSize(size());
}

TPasswordDlg::~TPasswordDlg() = default;

QString TPasswordDlg::PasswordText() const
{
    return m_password->text();
}

void TPasswordDlg::ClearPassword()
{
    m_password->clear();
}

void TPasswordDlg::OKBtnClick()
{
    // exec returns this value, 1. Closing with the window's close button goes through reject
    // instead and returns 0.
    done(mrOk);
}

void TPasswordDlg::CancelBtnClick()
{
    done(mrCancel);
}

void TPasswordDlg::showEvent(QShowEvent* event)
{
    // Centred on the screen, not on a (still hidden) owner.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The outer frame, title bar included, is centred, then placed by its top-left corner,
        // which is what move takes.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Focus is set on every show, so a repeated prompt starts in the password line again.
    m_password->setFocus();
    QDialog::showEvent(event);
}

} // namespace Admin
