/*
 * Builds the About dialog: a sunken panel with the icon, the bold product name, the version, two
 * notice lines and a clickable link label, above a centred Close button. The version, notice and
 * link texts are set only when the dialog is shown, so each showing refreshes them; until then the
 * version label reads its placeholder. When shown, the dialog fixes its size and centres itself on
 * the primary screen. The link label has no click signal of its own, so the dialog's event filter
 * turns a left-button release on it into a call to URLLabelClick.
 */
#include "AboutBox.h"

#include "BuiltInTexts.h"
#include "HandlerGuard.h"
#include "SmallRoutines.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares the resource's initializer where it is used, which must be outside any
// namespace.
static void initAdminResources()
{
    Q_INIT_RESOURCE(admin);
}

namespace Admin {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    // The resources must be registered before the ":/admin" icon below is loaded, or the pixmap
    // comes out empty.
    initAdminResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing this dialog must not end the application, even when it is the last window left.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameShape(QFrame::Panel);
    m_panel->setFrameShadow(QFrame::Sunken);
    m_panel->setLineWidth(2);

    auto* bevel = new QFrame(m_panel);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    m_programIcon = new QLabel(bevel);
    m_programIcon->setObjectName(QStringLiteral("ProgramIcon"));
    m_programIcon->setPixmap(QIcon(QStringLiteral(":/admin/icons/sevanto.svg")).pixmap(48, 48));
    auto* bevelLayout = new QVBoxLayout(bevel);
    bevelLayout->setContentsMargins(4, 4, 4, 4);
    bevelLayout->addWidget(m_programIcon);

    m_productName = new QLabel(QStringLiteral("Sevanto Admin"), m_panel);
    m_productName->setObjectName(QStringLiteral("ProductName"));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setBold(true);
    productFont.setPixelSize(21);
    m_productName->setFont(productFont);
    m_productName->setStyleSheet(QStringLiteral("color: navy;"));

    m_version = new QLabel(QStringLiteral("Version ???"), m_panel);
    m_version->setObjectName(QStringLiteral("Version"));
    m_aboutLabel1 = new QLabel(m_panel);
    m_aboutLabel1->setObjectName(QStringLiteral("AboutLabel1"));
    m_aboutLabel2 = new QLabel(m_panel);
    m_aboutLabel2->setObjectName(QStringLiteral("AboutLabel2"));
    m_urlLabel = new QLabel(m_panel);
    m_urlLabel->setObjectName(QStringLiteral("URLLabel"));
    m_urlLabel->setStyleSheet(QStringLiteral("color: blue;"));
    m_urlLabel->setCursor(Qt::PointingHandCursor);
    m_urlLabel->installEventFilter(this);

    auto* panelLayout = new QGridLayout(m_panel);
    // The icon spans rows 0 and 1 beside the name and version. The text rows below span both
    // columns. Stretching only column 1 keeps the icon column at its natural width.
    panelLayout->addWidget(bevel, 0, 0, 2, 1, Qt::AlignTop);
    panelLayout->addWidget(m_productName, 0, 1);
    panelLayout->addWidget(m_version, 1, 1);
    panelLayout->addWidget(m_aboutLabel1, 2, 0, 1, 2);
    panelLayout->addWidget(m_aboutLabel2, 3, 0, 1, 2);
    panelLayout->addWidget(m_urlLabel, 4, 0, 1, 2);
    panelLayout->setColumnStretch(1, 1);

    m_closeButton = new QPushButton(QStringLiteral("&Close"), this);
    m_closeButton->setObjectName(QStringLiteral("BitBtn1"));
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, guard([this] { BitBtn1Click(); }));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::Init()
{
    m_version->setText(GetVersionText());
    m_aboutLabel1->setText(MakerNoticeLine1());
    m_aboutLabel2->setText(MakerNoticeLine2());
    m_urlLabel->setText(MakerWebAddress());
}

void TAboutBox::URLLabelClick()
{
    // Deciphered again rather than taken from the label; whether the desktop could open it is not reported.
    QDesktopServices::openUrl(QUrl::fromUserInput(MakerWebAddress()));
}

void TAboutBox::BitBtn1Click()
{
    close();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // The texts are filled before adjustSize, so the size hint counts their real lengths.
    Guarded([this] { Init(); });
    adjustSize();
    // The width is at least 300 and the height is free. A 260 x 180 hint becomes 300 x 180, while
    // a 340 x 180 hint stays as it is.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
    // Centring the frame rectangle takes the title bar into account. With no primary screen, the
    // position is left unchanged.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlLabel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The click counts only if the left button is released inside the label, so dragging off
        // the link before releasing opens nothing. Returning true consumes the release.
        if (mouse->button() == Qt::LeftButton && m_urlLabel->rect().contains(mouse->position().toPoint())) {
            Guarded([this] { URLLabelClick(); });
            return true;
        }
    }
    // Every other event, and every other watched object, goes to the base filter unchanged.
    return QDialog::eventFilter(watched, event);
}

} // namespace Admin
