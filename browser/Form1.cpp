#include "Form1.h"

#include "BuiltInTexts.h"
#include "ClickLabel.h"
#include "DateFormat.h"
#include "ExceptionLog.h"
#include "HandlerGuard.h"
#include "IWebView.h"
#include "ProgramState.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace Browser {

namespace {

// The design's client size; anchored components keep their distance to the right and bottom edges of it.
constexpr int DesignWidth = 733;
constexpr int DesignHeight = 347;
// Designed boxes that a caption may need to widen, and the room kept between neighbours pushed along by one.
constexpr int DesignBevel1Width = 68;
constexpr int DesignBackWidth = 75;
constexpr int DesignAnswerWidth = 110;
constexpr int CaptionGap = 12;
constexpr int StatusBarHeight = 19;

const QString ErrorClickLine = QStringLiteral("CLICK THIS TEXT TO CLOSE THE APPLICATION.");
// A label's whole caption, where the label may show it shortened.
const char* const FullTextProperty = "SevantoFullText";

QString fullText(const QLabel* label)
{
    const QVariant full = label->property(FullTextProperty);
    return full.isValid() ? full.toString() : label->text();
}

// The width a label needs for its whole caption on one line.
int naturalWidth(const QLabel* label)
{
    return label->fontMetrics().size(Qt::TextSingleLine, fullText(label)).width() + 2 * label->margin();
}

// Shows a label's whole caption when it fits in room pixels, else as much of it as fits, ended by an ellipsis; the
// whole caption is then the label's tooltip.
void showWithin(QLabel* label, int room)
{
    const QString full = fullText(label);
    label->setText(full);
    for (int cut = 0; label->sizeHint().width() > room && cut <= room; cut += 2)
        label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, room - cut));
    label->setToolTip(label->text() == full ? QString() : full);
    label->adjustSize();
}

// Gives a label its whole caption; where the window is too narrow, it may show it shortened.
void setCaption(QLabel* label, const QString& text)
{
    label->setProperty(FullTextProperty, text);
    label->setText(text);
    label->setToolTip(QString());
    label->adjustSize();
}

// Divides room between two widths that together need more: the narrower keeps its width while it needs no more
// than half, the other takes the rest.
void shareRoom(int room, int& first, int& second)
{
    if (first <= room / 2)
        second = room - first;
    else if (second <= room / 2)
        first = room - second;
    else {
        first = room / 2;
        second = room - first;
    }
}

QString exceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const ESevantoError*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

void restoreDefaultCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption = QString())
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The width a button's glyph and caption take, with the frame and margin its style puts around them (what the button
// asks of a layout, without the style's least width for a button).
int captionWidth(const QPushButton* button)
{
    const QStyle* style = button->style();
    int contents = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    if (!button->icon().isNull())
        contents += button->iconSize().width() + 4;
    return contents + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                        QStyle::StandardPixmap glyph, const QRect& geometry)
{
    auto* button = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setStatusTip(hint);
    button->setEnabled(false);
    return button;
}

} // namespace

TForm1::TForm1(IDialogs& dialogs, TWebViewFactory webViewFactory, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_dialogs(dialogs),
      m_webViewFactory(std::move(webViewFactory)), m_connection(std::make_unique<TADOConnection>())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sevanto"));
    buildComponents();
    resize(DesignWidth, DesignHeight);
    fitCaptions();
    placeAnchoredComponents();
}

TForm1::~TForm1()
{
    // The general handler calls into this window: it must not outlive it.
    SetGeneralExceptionHandler(nullptr);
}

void TForm1::buildComponents()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, DesignWidth, 38);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(6, 4, 68, 29);
    Bevel2 = new QFrame(Panel1);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::Box);
    Bevel2->setFrameShadow(QFrame::Sunken);
    Bevel2->setGeometry(80, 4, DesignWidth - 80 - 6, 29);

    ProgLabel = new TClickLabel(QStringLiteral("Sevanto"), Panel1);
    ProgLabel->setObjectName(QStringLiteral("ProgLabel"));
    QFont progFont = ProgLabel->font();
    progFont.setBold(true);
    progFont.setPixelSize(16);
    ProgLabel->setFont(progFont);
    ProgLabel->setAutoFillBackground(true);
    QPalette progPalette = ProgLabel->palette();
    progPalette.setColor(QPalette::Window, Qt::black);
    progPalette.setColor(QPalette::WindowText, Qt::blue);
    ProgLabel->setPalette(progPalette);
    ProgLabel->move(11, 8);
    ProgLabel->adjustSize();
    connect(ProgLabel, &TClickLabel::doubleClicked, this, guard([this] { ProgLabelDblClick(); }));

    LabelPolicyTitle = makeLabel(Panel1, "LabelPolicyTitle", 86, 11, QStringLiteral("<Policy information goes here>"));
    LabelPolicyTitle->setTextFormat(Qt::PlainText);

    WebBrowser1 = new QWidget(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(1, 39, DesignWidth - 1, 272 - 39);
    auto* webLayout = new QVBoxLayout(WebBrowser1);
    webLayout->setContentsMargins(0, 0, 0, 0);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Panel2->setGeometry(0, 272, DesignWidth, 73);

    LabelDateTime = makeLabel(Panel2, "LabelDateTime", 8, 4);
    LabelDateTime->setStatusTip(QStringLiteral("The date and time this policy was displayed on this screen."));
    LabelPolicySeqNum = makeLabel(Panel2, "LabelPolicySeqNum", 162, 4);
    CopyrightLabel = makeLabel(Panel2, "CopyrightLabel", 8, 43);
    VersionLabel = makeLabel(Panel2, "VersionLabel", 0, 43);
    VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    URLLink = new TClickLabel(Panel2);
    URLLink->setObjectName(QStringLiteral("URLLink"));
    URLLink->move(291, 42);
    URLLink->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = URLLink->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    URLLink->setPalette(linkPalette);
    URLLink->setStatusTip(QStringLiteral(
        "Opens a new browser window to the website. The window will be seen when this application has ended."));
    connect(URLLink, &TClickLabel::clicked, this, guard([this] { URLLinkClick(); }));

    BackBitBtn = makeButton(Panel2, "BackBitBtn", QStringLiteral("Go Back"),
                            QStringLiteral("Go back to previous page."), QStyle::SP_ArrowBack, QRect(323, 9, 75, 25));
    connect(BackBitBtn, &QPushButton::clicked, this, guard([this] { BackBitBtnClick(); }));

    DeclineBtn = makeButton(this, "DeclineBtn", QStringLiteral("I Do Not Accept"),
                            QStringLiteral("Click if you do not agree to this policy or statement."),
                            QStyle::SP_DialogNoButton, QRect(484, 281, 110, 25));
    DeclineBtn->setFocusPolicy(Qt::ClickFocus); // no tab stop
    connect(DeclineBtn, &QPushButton::clicked, this, guard([this] { DeclineBtnClick(); }));
    AcceptBtn = makeButton(this, "AcceptBtn", QStringLiteral("I Accept"),
                           QStringLiteral("Click if you agree to this policy or statement."),
                           QStyle::SP_DialogYesButton, QRect(604, 280, 110, 25));
    AcceptBtn->setFocusPolicy(Qt::ClickFocus);
    connect(AcceptBtn, &QPushButton::clicked, this, guard([this] { AcceptBtnClick(); }));
    // DeclineBtn is the window's cancel button: Esc presses it while it is enabled.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, guard([this] {
                if (DeclineBtn->isEnabled() && DeclineBtn->isVisible())
                    DeclineBtn->click();
            }));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // It lies over the bottom of Panel2, as designed: opaque, so the panel's edge does not show through its text.
    StatusBar1->setAutoFillBackground(true);

    ErrorLabel = new TClickLabel(QStringLiteral("ErrorLabel"), this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setTextFormat(Qt::PlainText);
    ErrorLabel->setGeometry(312, 44, 59, 13);
    ErrorLabel->setCursor(Qt::PointingHandCursor);
    QFont errorFont(QStringLiteral("MS Sans Serif"));
    errorFont.setPixelSize(11);
    errorFont.setBold(true);
    ErrorLabel->setFont(errorFont);
    ErrorLabel->setAutoFillBackground(true); // not transparent
    QPalette errorPalette = ErrorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    ErrorLabel->setPalette(errorPalette);
    ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ErrorLabel->hide();
    connect(ErrorLabel, &TClickLabel::clicked, this, guard([this] { ErrorLabelClick(); }));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, guard([this] { Timer1Timer(); }));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, this, guard([this] { Timer2Timer(); }));
}

// Where this system's fonts make a caption wider than its designed box, the box grows to fit it, its anchored edge
// staying put; the labels of Panel2 are placed by placeAnchoredComponents, which knows the window's width.
void TForm1::fitCaptions()
{
    ProgLabel->adjustSize();
    const int frameMargin = ProgLabel->x() - Bevel1->x();
    Bevel1->resize(std::max(DesignBevel1Width, 2 * frameMargin + ProgLabel->width()), Bevel1->height());
    LabelPolicyTitle->move(86 + titleShift(), LabelPolicyTitle->y());

    for (QPushButton* button : {DeclineBtn, AcceptBtn})
        button->resize(std::max(DesignAnswerWidth, captionWidth(button)), button->height());
    BackBitBtn->resize(std::max(DesignBackWidth, captionWidth(BackBitBtn)), BackBitBtn->height());
}

int TForm1::titleShift() const
{
    return Bevel1->width() - DesignBevel1Width;
}

int TForm1::captionsWidth() const
{
    // The width at which Panel2's rows show every caption whole at its designed place: the bottom row ends with the
    // version text 19 from the right edge; the answer buttons keep their distance to the right edge and stand clear
    // of Go Back.
    const int link = std::max(291, 8 + naturalWidth(CopyrightLabel) + CaptionGap);
    const int bottomRow = link + naturalWidth(URLLink) + CaptionGap + naturalWidth(VersionLabel) + 19;
    const int seqNum = std::max(162, 8 + naturalWidth(LabelDateTime) + CaptionGap);
    const int back = std::max(323, seqNum + naturalWidth(LabelPolicySeqNum) + CaptionGap);
    const int answers = back + BackBitBtn->width() + CaptionGap + DeclineBtn->width() +
                        (DesignWidth - 484 - DesignAnswerWidth);
    return std::max({DesignWidth, bottomRow, answers});
}

// What the toolkit's anchors do on every resize: Panel1 and Panel2 follow the width, Panel2, the answer buttons, the
// version text and the status bar keep their distance to the bottom and right edges. Where the window is too narrow
// for every caption at its designed place, the rows give way (captions move closer, then shorten) rather than lie on
// one another.
void TForm1::placeAnchoredComponents()
{
    const int w = width();
    const int h = height();
    Panel1->setGeometry(0, 0, w, Panel1->height());
    const int bevel2Left = 80 + titleShift();
    Bevel2->setGeometry(bevel2Left, 4, std::max(0, w - bevel2Left - 6), 29);
    placeTitleLine();
    Panel2->setGeometry(0, h - (DesignHeight - 272), w, Panel2->height());
    // In debug mode no resize handler sizes the page: it fills the window between the two panels, one pixel in from
    // either side as designed, so the maximized or resized window shows the page and not a strip of it.
    if (m_debugMode)
        WebBrowser1->setGeometry(1, 39, std::max(0, w - 2), std::max(0, Panel2->y() - 39));
    // The answer buttons keep their right edges where the design has them.
    DeclineBtn->move(w - (DesignWidth - 484 - DesignAnswerWidth) - DeclineBtn->width(), h - (DesignHeight - 281));
    AcceptBtn->move(w - (DesignWidth - 604 - DesignAnswerWidth) - AcceptBtn->width(), h - (DesignHeight - 280));
    placeTopRow();
    // The status bar covers the bottom of Panel2: the bottom row stands above it, at its designed place when its
    // font is low enough.
    const int visiblePanel = (h - StatusBarHeight) - Panel2->y();
    const int rowHeight = std::max({CopyrightLabel->height(), URLLink->height(), VersionLabel->height()});
    const int rowTop = std::min(43, visiblePanel - rowHeight);
    placeBottomRow(rowTop);
    StatusBar1->setGeometry(0, h - StatusBarHeight, w, StatusBarHeight);
    DeclineBtn->raise();
    AcceptBtn->raise();
    StatusBar1->raise();
    ErrorLabel->raise();
}

// The top line: the policy's title and number. The number is what a user quotes: where the line is too long for its
// frame, the title is shortened and the number stays whole; the whole line is then the label's tooltip.
void TForm1::placeTitleLine()
{
    LabelPolicyTitle->move(86 + titleShift(), LabelPolicyTitle->y());
    if (!m_titleFilled) {
        LabelPolicyTitle->adjustSize();
        return;
    }
    // Inside Bevel2's frame, as far from its right edge as the title stands from its left.
    const int inset = LabelPolicyTitle->x() - Bevel2->x();
    const int room = std::max(0, Bevel2->geometry().right() + 1 - inset - LabelPolicyTitle->x());
    const QString full = PolicyTitleText(m_policyTitle, m_policyNumber);
    const QString number = PolicyTitleText(QString(), m_policyNumber);
    const QFontMetrics metrics = LabelPolicyTitle->fontMetrics();
    LabelPolicyTitle->setText(full);
    for (int cut = 0; LabelPolicyTitle->sizeHint().width() > room && cut <= room; cut += 2) {
        const int titleRoom = room - metrics.horizontalAdvance(number) - cut;
        const QString title =
            titleRoom > 0 ? metrics.elidedText(m_policyTitle, Qt::ElideRight, titleRoom) : QString();
        // Only where not even an ellipsis and the number fit does the number lose its end.
        LabelPolicyTitle->setText(title.isEmpty() ? metrics.elidedText(full, Qt::ElideRight, room - cut)
                                                  : title + number);
    }
    LabelPolicyTitle->setToolTip(LabelPolicyTitle->text() == full ? QString() : full);
    LabelPolicyTitle->adjustSize();
}

// Panel2's top row: the date, the sequence number and Go Back, left of the answer buttons.
void TForm1::placeTopRow()
{
    const int limit = DeclineBtn->x() - CaptionGap;
    const int backWidth = BackBitBtn->width();
    int dateWidth = naturalWidth(LabelDateTime);
    int seqWidth = naturalWidth(LabelPolicySeqNum);
    const int labelsRoom = std::max(0, limit - backWidth - CaptionGap - LabelDateTime->x() - CaptionGap);
    if (dateWidth + seqWidth > labelsRoom)
        shareRoom(labelsRoom, dateWidth, seqWidth);
    showWithin(LabelDateTime, dateWidth);
    showWithin(LabelPolicySeqNum, seqWidth);

    const int afterDate = LabelDateTime->geometry().right() + 1 + CaptionGap;
    int seqLeft = std::max(162, afterDate);
    int backLeft = std::max(323, seqLeft + LabelPolicySeqNum->width() + CaptionGap);
    // Closer together before anything reaches the answer buttons.
    backLeft = std::min(backLeft, limit - backWidth);
    seqLeft = std::max(afterDate, std::min(seqLeft, backLeft - CaptionGap - LabelPolicySeqNum->width()));
    backLeft = std::max(backLeft, seqLeft + LabelPolicySeqNum->width() + CaptionGap);
    LabelPolicySeqNum->move(seqLeft, LabelPolicySeqNum->y());
    BackBitBtn->move(backLeft, BackBitBtn->y());
}

// Panel2's bottom row: the maker's notice and the web link, the version text at the right edge.
void TForm1::placeBottomRow(int rowTop)
{
    const int right = Panel2->width() - 19;
    int versionWidth = naturalWidth(VersionLabel);
    int noticeWidth = naturalWidth(CopyrightLabel);
    int linkWidth = naturalWidth(URLLink);
    const int left = CopyrightLabel->x();
    const int room = std::max(0, right - left - 2 * CaptionGap);
    if (noticeWidth + linkWidth + versionWidth > room) {
        // The version stays whole while the notice and the link can still show a few letters each; the notice
        // gives way before the link.
        const int minimum = 2 * URLLink->fontMetrics().horizontalAdvance(QStringLiteral("www…"));
        versionWidth = std::min(versionWidth, std::max(room - minimum, room / 3));
        const int rest = std::max(0, room - versionWidth);
        linkWidth = std::min(linkWidth, std::max(rest / 2, rest - noticeWidth));
        noticeWidth = std::min(noticeWidth, rest - linkWidth);
    }
    showWithin(CopyrightLabel, noticeWidth);
    showWithin(URLLink, linkWidth);
    showWithin(VersionLabel, versionWidth);
    VersionLabel->move(right - VersionLabel->width(), rowTop);
    CopyrightLabel->move(left, rowTop);
    const int afterNotice = CopyrightLabel->geometry().right() + 1 + CaptionGap;
    const int linkLeft = std::max(afterNotice, std::min(std::max(291, afterNotice),
                                                        VersionLabel->x() - CaptionGap - URLLink->width()));
    URLLink->move(linkLeft, rowTop - 1);
}

void TForm1::fitCaptionsInWindow()
{
    fitCaptions();
    // A window at its design size widens to its captions before it is shown (in debug mode, where no window manager
    // may maximize it); a pinned or maximized window keeps its size.
    const bool pinned = m_policyShown && !m_debugMode;
    const bool maximized = isVisible() && (windowState() & Qt::WindowMaximized);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() : captionsWidth();
    const int widening = std::min(captionsWidth(), most) - width();
    if (!pinned && !maximized && widening > 0) {
        // The page keeps its designed place, one pixel in from either side.
        WebBrowser1->resize(WebBrowser1->width() + widening, WebBrowser1->height());
        resize(width() + widening, height());
    }
    placeAnchoredComponents();
}

QRect TForm1::primaryScreenGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, DesignWidth, DesignHeight);
}

// The size limits of the window in force for the next resize: none, unless FormConstrainedResize pins them.
void TForm1::applySizeLimits()
{
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = QWIDGETSIZE_MAX;
    int maxHeight = QWIDGETSIZE_MAX;
    FormConstrainedResize(minWidth, minHeight, maxWidth, maxHeight);
    setMinimumSize(minWidth, minHeight);
    setMaximumSize(maxWidth, maxHeight);
}

void TForm1::Reveal()
{
    m_revealed = true;
    if (isVisible())
        return;
    if (m_debugMode)
        showMaximizedInDebugMode();
    else
        show();
}

void TForm1::giveSizeableBorder()
{
    const Qt::WindowFlags sizeable = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                     Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                                     Qt::WindowStaysOnTopHint;
    if (windowFlags() == sizeable)
        return;
    // The window is made anew for its border, and hidden.
    const bool wasVisible = isVisible();
    setWindowFlags(sizeable);
    if (wasVisible)
        showMaximizedInDebugMode();
}

// Debug mode keeps the window's designed state, maximized, and only adds a border to size it by. The screen's
// available area is also given as its normal rectangle: where no window manager maximizes windows (bare X), that
// is what maximized looks like.
void TForm1::showMaximizedInDebugMode()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    m_maximizePending = true;
    showMaximized();
}

void TForm1::BringToFront()
{
    if (!isVisible())
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate(const QStringList& arguments, const TStartupChecks* checks)
{
    SetGeneralExceptionHandler([this](const std::exception& e) { GeneralExceptionHandler(e); });

    m_debugMode = false;
    m_closeAllowed = false;
    m_policyShown = false;

    if (HasDebugSwitch(arguments)) {
        m_debugMode = true;
        IDialogs::Options options;
        options.topMost = true;
        m_dialogs.message(this, IDialogs::Kind::Information, QStringLiteral("Debug Status"),
                          QStringLiteral("Debug is ON"), QMessageBox::Ok, options);
    }
    // The fixed texts go in before the window is revealed, so that it shows at the size they need.
    setCaption(URLLink, MakerWebAddress());
    setCaption(CopyrightLabel, MakerNoticeLine1() + QStringLiteral(". ") + MakerNoticeLine2());
    setCaption(VersionLabel, GetVersionText());
    fitCaptionsInWindow();
    if (m_debugMode)
        Reveal();

    // The checks that need no window may have run before the window existed; their outcome is replayed here, in
    // the order they would have had here.
    TStartupChecks localChecks;
    if (!checks) {
        localChecks = RunStartupChecks(CurrentPath());
        checks = &localChecks;
    }
    m_settings = checks->Settings;
    m_stored = checks->Stored;
    switch (checks->Result) {
    case TStartupChecks::Outcome::SettingsFileMissing:
    case TStartupChecks::Outcome::SettingsFileUnreadable:
    case TStartupChecks::Outcome::DatabaseServerEmpty:
        ShowError(checks->ErrorText);
        ExitProg(1);
        return;
    case TStartupChecks::Outcome::Failed:
        std::rethrow_exception(checks->Failure);
    case TStartupChecks::Outcome::AlreadyAccepted:
        ExitProg(0);
        return;
    case TStartupChecks::Outcome::PolicyDue:
        break;
    }

    m_policyShown = true;
    if (!m_debugMode)
        MaximizedAndInForeground();
    if (m_debugMode)
        giveSizeableBorder();
    Reveal();
    m_hintInstalled = true;

    if (!CheckEnvironmentVariable())
        return;

    m_currentUserID = GetEnvironmentText(m_settings.EnvUserID);
    m_currentUserName = GetEnvironmentText(m_settings.EnvUserName);
    setCaption(LabelDateTime, DateTimeToStr(QDateTime::currentDateTime()));
    m_policyTitle = m_settings.Title;
    m_policyNumber = m_settings.PolicyNumber;
    m_titleFilled = true;
    setCaption(LabelPolicySeqNum, PolicySeqNumText(m_settings.SeqNum));
    fitCaptionsInWindow();

    Timer1->start();
    if (!m_debugMode)
        Timer2->start();

    ensureWebView();
    m_webView->navigate(m_settings.URL);
}

bool TForm1::CheckEnvironmentVariable()
{
    if (EnvironmentGateOpen(m_settings.EnvCheckActive, m_settings.EnvCheckVar, m_settings.EnvCheckVal))
        return true;
    ExitProg(0);
    return false;
}

void TForm1::ensureWebView()
{
    if (m_webView)
        return;
    if (!m_webViewFactory)
        throw ESevantoError(QStringLiteral("No web view is available to show the policy."));
    m_webView = m_webViewFactory(WebBrowser1);
    if (!m_webView)
        throw ESevantoError(QStringLiteral("The web view could not be created."));
    WebBrowser1->layout()->addWidget(m_webView->widget());
    m_webView->setLoadFinishedHandler(guard([this](bool ok) { WebBrowser1DocumentComplete(ok); }));
    m_webView->setBackAvailableHandler(
        guard([this](bool available) { WebBrowser1CommandStateChange(CSC_NAVIGATEBACK, available); }));
}

// ---------------------------------------------------------------------------------------------------------------
// Pinning, keeping in front, countdown, web view events

void TForm1::FormConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    if (m_debugMode || !m_policyShown)
        return;
    const QRect screen = primaryScreenGeometry();
    minWidth = maxWidth = screen.width();
    minHeight = maxHeight = screen.height();
    Reveal();
}

void TForm1::FormResize()
{
    if (m_debugMode || !m_policyShown)
        return;
    const QRect screen = primaryScreenGeometry();
    // Maximized: the stay-on-top, frameless window covers the primary screen.
    if (geometry() != screen) {
        applySizeLimits();
        setGeometry(screen);
    }
    placeAnchoredComponents();
    WebBrowser1->setGeometry(WebBrowser1->x(), WebBrowser1->y(), Panel1->width(),
                             screen.height() - Panel1->height() - Panel2->height());
    Reveal();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAnchoredComponents();
    if (m_inResize)
        return;
    m_inResize = true;
    Guarded([this] {
        applySizeLimits();
        FormResize();
    });
    m_inResize = false;
}

void TForm1::MaximizedAndInForeground()
{
    if (m_policyShown && !m_debugMode) {
        // Placed first, then pinned: pinning reveals the window, which must not show at its design size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(primaryScreenGeometry());
        applySizeLimits();
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    if (!m_revealed)
        return;
    if (!m_webView || !m_webView->hasDocument())
        return;
    m_webView->focusPage();
}

void TForm1::Timer1Timer()
{
    --m_settings.FetchWebPageTimeout;
    if (m_settings.FetchWebPageTimeout > 0)
        return;
    Timer2->stop();
    hide();
    ExitProg(0);
}

void TForm1::Timer2Timer()
{
    if (!m_debugMode)
        MaximizedAndInForeground();
    m_closeAllowed = false;
}

void TForm1::WebBrowser1DocumentComplete(bool ok)
{
    // A failed load (unreachable server, missing file, HTTP error) is no document to answer: the buttons stay off
    // and the countdown decides.
    if (!ok)
        return;
    Timer1->stop();
    DeclineBtn->setEnabled(true);
    AcceptBtn->setEnabled(true);
}

void TForm1::WebBrowser1CommandStateChange(int command, bool enable)
{
    if (command == CSC_NAVIGATEBACK)
        BackBitBtn->setEnabled(enable);
}

void TForm1::BackBitBtnClick()
{
    if (!m_webView)
        throw ESevantoError(QStringLiteral("There is no page to go back from."));
    m_webView->goBack();
}

void TForm1::URLLinkClick()
{
    QDesktopServices::openUrl(QUrl::fromUserInput(QStringLiteral("http://") + MakerWebAddress()));
}

void TForm1::ShowHint(const QString& hint)
{
    if (hint.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(hint);
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && m_maximizePending) {
        // A window manager may map the window in the normal state although it was asked for maximized (openbox did
        // so for the window given its border): asked once more, now that it is mapped, it maximizes. From then on
        // the state is the user's to change.
        if (event->spontaneous()) {
            m_maximizePending = false;
            if (!(windowState() & Qt::WindowMaximized))
                QMetaObject::invokeMethod(
                    this, [this] { setWindowState(windowState() | Qt::WindowMaximized); }, Qt::QueuedConnection);
        }
    }

    if (event->type() == QEvent::StatusTip) {
        if (m_hintInstalled)
            ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------------------------
// The answers

void TForm1::AcceptBtnClick()
{
    recordAnswer(QStringLiteral("A"), true);
    ExitProg(0);
}

void TForm1::DeclineBtnClick()
{
    recordAnswer(QStringLiteral("D"), false);
    ExitProg(1);
}

void TForm1::recordAnswer(const QString& status, bool accepted)
{
    Timer2->stop();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    DeclineBtn->setEnabled(false);
    AcceptBtn->setEnabled(false);

    ConnectToSQLServer();
    if (m_connection->Connected()) {
        m_currentUserID = CutText(m_currentUserID, 20);
        m_currentUserName = CutText(m_currentUserName, 50);
        m_settings.PolicyNumber = CutText(m_settings.PolicyNumber, 30);
        if (accepted) {
            m_currentUserID = TrimText(m_currentUserID);
            m_currentUserName = TrimText(m_currentUserName);
            m_settings.PolicyNumber = TrimText(m_settings.PolicyNumber);
        }
        ApplyDatabaseDateFormat();
        // The row holds the moment to the second, as its date-time text would.
        QDateTime moment = QDateTime::currentDateTime();
        const QTime time = moment.time();
        moment.setTime(QTime(time.hour(), time.minute(), time.second()));
        m_connection->InsertResponse(m_settings.DatabaseTable, moment, m_currentUserID, m_currentUserName,
                                     m_settings.PolicyNumber, status);
        // Remembered only once the row is in: an acceptance that could not be recorded is asked for again at the
        // next start instead of being lost.
        if (accepted)
            WriteAcceptedSeqNum(m_settings.SeqNumFlagFile, m_settings.SeqNum);
    }
    DisconnectFromSQLServer();
    restoreDefaultCursor();
}

void TForm1::ConnectToSQLServer()
{
    if (m_connection->Connected())
        m_connection->Close();
    try {
        m_connection->SetConnectionString(
            SettingsConnectionString(m_settings, m_settings.DatabaseUserName, m_settings.DatabaseUserPassword));
        m_connection->SetCommandTimeout(StrToInt(m_settings.ADOQueryTimeout));
        m_connection->Open();
    } catch (...) {
        // Not reachable, refused, or a setting the engine does not take: the answer goes unrecorded, silently.
        QCoreApplication::processEvents();
    }
}

void TForm1::DisconnectFromSQLServer()
{
    if (!m_connection->Connected())
        return;
    QCoreApplication::processEvents();
    m_connection->Close();
}

// ---------------------------------------------------------------------------------------------------------------
// Guarded exit, error display, close rule

void TForm1::ExitProg(int code)
{
    if (!m_exitAllowed)
        return;
    restoreDefaultCursor();
    m_closeAllowed = true;
    m_policyShown = false;
    // The program is ending: no tick may pull the window back or count down any further.
    Timer1->stop();
    Timer2->stop();
    applySizeLimits();
    const QRect screen = primaryScreenGeometry();
    setGeometry(screen.width() + 1, screen.height() + 1, 0, 0);
    m_exitCode = code;
    m_exitRequested = true;
    // exit() does nothing before the loop runs: the request is also carried into the loop.
    QCoreApplication::exit(code);
    QMetaObject::invokeMethod(
        this, [this] { QCoreApplication::exit(m_exitCode); }, Qt::QueuedConnection);
}

void TForm1::ShowError(const QString& text)
{
    if (m_debugMode)
        m_dialogs.message(this, IDialogs::Kind::Information, ApplicationTitle(), QStringLiteral("ShowError called."),
                          QMessageBox::Ok, {});
    m_exitAllowed = false;
    // A countdown left running would end in a refused exit with no window left to click.
    Timer1->stop();
    restoreDefaultCursor();
    WriteLastError(m_settings.SeqNumFlagFile, CurrentPath(), FlattenMessageLines(text));
    WebBrowser1->hide();
    ErrorLabel->setText(text + QStringLiteral("\n\n") + ErrorClickLine);
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setGeometry(5, ErrorLabel->y(), 500, ErrorLabel->heightForWidth(500));
    ErrorLabel->show();
    ErrorLabel->raise();
    DeclineBtn->setEnabled(false);
    AcceptBtn->setEnabled(false);
    if (m_revealed)
        return;
    IDialogs::Options options;
    options.topMost = true;
    m_dialogs.message(this, IDialogs::Kind::Error, QStringLiteral("Sevanto"), text, QMessageBox::Ok, options);
    m_exitAllowed = true;
    ExitProg(1);
}

void TForm1::ErrorLabelClick()
{
    m_exitAllowed = true;
    ExitProg(1);
}

void TForm1::ProgLabelDblClick()
{
    m_closeAllowed = true;
}

bool TForm1::FormCloseQuery()
{
    bool canClose = false;
    if (m_closeAllowed)
        canClose = true;
    if (m_debugMode)
        canClose = true;
    return canClose;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = false;
    Guarded([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // The only window is closing: the program ends with the exit code in force (0 unless an exit set it).
    QMetaObject::invokeMethod(
        this, [this] { QCoreApplication::exit(m_exitCode); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------------------
// General exception handler

void TForm1::GeneralExceptionHandler(const std::exception& e)
{
    // Taken before anything here can throw: the log shows where this exception came from, not a failure the handler
    // met and passed over itself (a flag file it could not write, a log folder that is missing).
    const TExceptionStack stack = ExceptionStackOf(e);
    if (m_debugMode)
        m_dialogs.message(this, IDialogs::Kind::Information, ApplicationTitle(),
                          QStringLiteral("GeneralExceptionHandler called."), QMessageBox::Ok, {});
    Timer2->stop();
    const QString message = exceptionMessage(e);
    WriteLastError(m_settings.SeqNumFlagFile, CurrentPath(), FlattenMessageLines(message));

    QString logFolder;
    if (!m_settings.SeqNumFlagFile.isEmpty())
        logFolder = ExtractFilePath(m_settings.SeqNumFlagFile);
    else
        logFolder = ExpandEnvironmentText(QStringLiteral("%temp%"));
    if (!logFolder.endsWith(QLatin1Char('/')))
        logFolder += QLatin1Char('/');

    const QString prefix = QStringLiteral("SevantoBrowserException ");
    QString logPath;
    try {
        logPath = WriteExceptionLog(e, stack, logFolder, prefix);
    } catch (const std::exception&) {
        // The flag file's folder is gone, refuses the file or is full: the log goes to the temporary folder, so the
        // failure is still shown and the program still ends instead of running on with nothing on screen.
        QString tempFolder = ExpandEnvironmentText(QStringLiteral("%temp%"));
        if (!tempFolder.endsWith(QLatin1Char('/')))
            tempFolder += QLatin1Char('/');
        try {
            logPath = WriteExceptionLog(e, stack, tempFolder, prefix);
        } catch (const std::exception&) {
            logPath.clear();
        }
    }

    QString text = QStringLiteral("GENERAL EXCEPTION ERROR: \n\"") + message + QStringLiteral("\"");
    if (!logPath.isEmpty())
        text += QStringLiteral("\n\nException log file written to ") + logPath;
    ShowError(text);
    ExitProg(1);
}

} // namespace Browser
