/*
 * Shows a web address in a maximised modal dialog, with Close and Go Back buttons above a framed
 * panel. The browser view is made inside that panel from the factory only on the first
 * WebBrowser1() call. Navigate checks the typed address and hands it to that view, so callers call
 * Navigate before exec, which blocks until the window closes. The view's back-available callback
 * reaches WebBrowser1CommandStateChange, the only place that enables or disables Go Back.
 */
#include "Form3.h"

#include "HandlerGuard.h"
#include "IWebView.h"
#include "SevantoErrors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace Admin {

TForm3::TForm3(TWebViewFactory webViewFactory, QWidget* parent)
    : QDialog(parent), m_webViewFactory(std::move(webViewFactory))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Test URL"));
    setSizeGripEnabled(true);
    setMinimumSize(500, 400);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Asked for here and again in exec, since the state can change while the dialog is open.
    setWindowState(windowState() | Qt::WindowMaximized);

    m_bitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), this);
    m_bitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Not auto-default, so pressing Enter in the dialog does not close it through this button.
    m_bitBtn1->setAutoDefault(false);
    connect(m_bitBtn1, &QPushButton::clicked, this, guard([this] { BitBtn1Click(); }));

    m_backBitBtn = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Go Back"), this);
    m_backBitBtn->setObjectName(QStringLiteral("BackBitBtn"));
    m_backBitBtn->setToolTip(QStringLiteral("Go back to previous page."));
    m_backBitBtn->setStatusTip(QStringLiteral("Go back to previous page."));
    m_backBitBtn->setAutoDefault(false);
    // Stays disabled until the view reports, through its back-available handler, that there is a
    // page to return to.
    m_backBitBtn->setEnabled(false);
    connect(m_backBitBtn, &QPushButton::clicked, this, guard([this] { BackBitBtnClick(); }));

    m_panel1 = new QFrame(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QVBoxLayout(m_panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_bitBtn1);
    buttons->addWidget(m_backBitBtn);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_panel1, 1);
}

TForm3::~TForm3() = default;

IWebView* TForm3::WebBrowser1()
{
    // Made once and then kept. A failed attempt leaves the pointer null, so the next call tries
    // again.
    if (!m_webBrowser1) {
        if (!m_webViewFactory)
            throw ESevantoError(QStringLiteral("No web view is available to test the address."));
        // The panel is the parent, and its layout, made in the constructor, takes the view's
        // widget below.
        m_webBrowser1 = m_webViewFactory(m_panel1);
        if (!m_webBrowser1)
            throw ESevantoError(QStringLiteral("The web view could not be created."));
        m_webBrowser1->widget()->setObjectName(QStringLiteral("WebBrowser1"));
        m_panel1->layout()->addWidget(m_webBrowser1->widget());
        m_webBrowser1->setBackAvailableHandler(
            guard([this](bool available) { WebBrowser1CommandStateChange(CSC_NAVIGATEBACK, available); }));
    }
    return m_webBrowser1;
}

void TForm3::Navigate(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    // fromUserInput also accepts bare host names and local paths. An empty or blank address gives
    // an empty URL and is refused here, before any view is made.
    if (!url.isValid() || url.isEmpty())
        throw ESevantoError(QStringLiteral("The address \"%1\" cannot be opened.").arg(address));
    // The view gets the text as typed; the converted URL only decides whether to go on.
    WebBrowser1()->navigate(address);
}

int TForm3::exec()
{
    // Some window managers keep dialogs at their own size whatever state they ask for: the window takes the
    // screen's working area itself as well.
    if (QScreen* target = parentWidget() ? parentWidget()->screen() : screen())
        setGeometry(target->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    return QDialog::exec();
}

void TForm3::BitBtn1Click()
{
    close();
}

void TForm3::BackBitBtnClick()
{
    WebBrowser1()->goBack();
}

void TForm3::WebBrowser1CommandStateChange(int command, bool enable)
{
    if (command == CSC_NAVIGATEBACK)
        m_backBitBtn->setEnabled(enable);
}

} // namespace Admin
