#include "Form1.h"

#include "AboutBox.h"
#include "BuiltInTexts.h"
#include "ExceptionLog.h"
#include "Form3.h"
#include "HandlerGuard.h"
#include "HelpEvents.h"
#include "HelpViewer.h"
#include "IniFile.h"
#include "PasswordDlg.h"
#include "ProgramState.h"
#include "PublishPage.h"
#include "ReportsPage.h"
#include "SettingCipher.h"
#include "SettingsPage.h"
#include "SevantoErrors.h"
#include "TablesPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace Admin {

namespace {

const char* const HelpContextProperty = "HelpContext";

void setHint(QWidget* widget, const QString& hint)
{
    widget->setStatusTip(hint);
    widget->setToolTip(hint);
}

// A page of PageControl1: the page widget inside a tab sheet of the system's name.
QWidget* makeTabSheet(const char* name, int helpContext)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    if (helpContext != 0)
        sheet->setProperty(HelpContextProperty, helpContext);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    return sheet;
}

// A page in its tab sheet, in a scroll area: on a screen smaller than the design (or under display scaling) the
// window may be smaller than a page, and every control of the page can still be scrolled to.
void addPage(QWidget* sheet, QWidget* page)
{
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(sheet->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Narrower than it would like to be, a page squeezes its captions: it scrolls before that, but never at the
    // designed size, which every page fits.
    constexpr int DesignPageWidth = TForm1::DesignClientWidth - 40;
    page->setMinimumWidth(
        std::max(page->minimumSizeHint().width(), std::min(page->sizeHint().width(), DesignPageWidth)));
    scroll->setWidget(page);
    sheet->layout()->addWidget(scroll);
}

QString exceptionMessage(const std::exception& e)
{
    if (auto* own = dynamic_cast<const ESevantoError*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

} // namespace

TForm1::TForm1(IDialogs& dialogs, IHtmlHelp& help, TWebViewFactory webViewFactory, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_help(help), m_webViewFactory(std::move(webViewFactory))
{
    // The general handler comes first, so that every later failure, also in the rest of the creation, is logged.
    SetGeneralExceptionHandler([this](const std::exception& e) { GeneralExceptionHandler(e); });
    buildDesign();
    m_created = Guarded([this] { FormCreate(); });
    m_passwordDlg = std::make_unique<TPasswordDlg>();
    m_aboutBox = std::make_unique<TAboutBox>();
}

TForm1::~TForm1()
{
    if (m_applicationEvents1)
        m_applicationEvents1->Uninstall();
    m_busyTimer->stop();
    // The pages hold references to this window and to the test window: they go first.
    delete m_pageControl1;
    m_pageControl1 = nullptr;
    delete m_form3;
    m_form3 = nullptr;
    SetGeneralExceptionHandler(nullptr);
}

void TForm1::buildDesign()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sevanto Admin"));
    setWindowIcon(QIcon(QStringLiteral(":/admin/icons/sevanto.svg")));
    setGeometry(DesignLeft, DesignTop, DesignClientWidth, DesignClientHeight);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);

    m_exitBitBtn = new QPushButton(QStringLiteral("E&xit"), central);
    m_exitBitBtn->setObjectName(QStringLiteral("ExitBitBtn"));
    m_exitBitBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    setHint(m_exitBitBtn, QStringLiteral("Exit the application."));
    m_helpBitBtn = new QPushButton(QStringLiteral("&Help"), central);
    m_helpBitBtn->setObjectName(QStringLiteral("HelpBitBtn"));
    m_helpBitBtn->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    setHint(m_helpBitBtn, QStringLiteral("Display application help."));
    m_aboutBitBtn = new QPushButton(QStringLiteral("&About"), central);
    m_aboutBitBtn->setObjectName(QStringLiteral("AboutBitBtn"));
    m_aboutBitBtn->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    setHint(m_aboutBitBtn, QStringLiteral("About the application."));
    m_copyrightLabel1 = new QLabel(central);
    m_copyrightLabel1->setObjectName(QStringLiteral("CopyrightLabel1"));
    m_copyrightLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_copyrightLabel2 = new QLabel(central);
    m_copyrightLabel2->setObjectName(QStringLiteral("CopyrightLabel2"));
    m_copyrightLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* notice = new QVBoxLayout;
    notice->setSpacing(0);
    notice->addWidget(m_copyrightLabel1);
    notice->addWidget(m_copyrightLabel2);
    auto* top = new QHBoxLayout;
    top->addWidget(m_exitBitBtn);
    top->addStretch(1);
    top->addLayout(notice);
    top->addWidget(m_helpBitBtn);
    top->addWidget(m_aboutBitBtn);

    m_pageControl1 = new QTabWidget(central);
    m_pageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_pageControl1->setProperty(HelpContextProperty, 190);

    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addWidget(m_pageControl1, 1);

    // The status bar: panel 0 the hint line, panel 1 the busy indicator, panels 2 and 3 the record counters.
    // The panels are placed by hand so that panel 0 alone takes up a change of width.
    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setSizeGripEnabled(false);
    // Two lines high: the longer hints do not fit panel 0 on one line at the designed width.
    m_statusBar1->setFixedHeight(2 * fontMetrics().lineSpacing() + 8);
    setStatusBar(m_statusBar1);
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(m_statusBar1);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setFrameShape(QFrame::Panel);
        m_statusPanels[i]->setFrameShadow(QFrame::Sunken);
        m_statusPanels[i]->setIndent(3);
    }
    m_statusPanels[0]->setWordWrap(true);
    m_statusBar1->installEventFilter(this);

    m_progressBar1 = new QProgressBar(central);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);

    m_frameFitTimer = new QTimer(this);
    m_frameFitTimer->setInterval(50);
    connect(m_frameFitTimer, &QTimer::timeout, this, [this] { fitIntoFrame(); });
    m_busyTimer = new QTimer(this);
    m_busyTimer->setObjectName(QStringLiteral("BusyTimer"));
    m_busyTimer->setInterval(500);
    connect(m_busyTimer, &QTimer::timeout, this, guard([this] { BusyTimerTimer(); }));

    connect(m_exitBitBtn, &QPushButton::clicked, this, guard([this] { ExitBitBtnClick(); }));
    connect(m_helpBitBtn, &QPushButton::clicked, this, guard([this] { Help(); }));
    connect(m_aboutBitBtn, &QPushButton::clicked, this, guard([this] { AboutBitBtnClick(); }));

    m_applicationEvents1 = new TApplicationEvents(this);
    m_applicationEvents1->OnHint = [this](const QString& hint) { ApplicationEvents1Hint(hint); };
    m_applicationEvents1->OnHelpKey = [this](QWidget* target) { HelpKeyPressed(target); };
    m_applicationEvents1->Install();

    // The pages, in their order. The test window comes first: the Publish page keeps it.
    m_form3 = new TForm3(m_webViewFactory, this);
    QWidget* sheet1 = makeTabSheet("TabSheet1", 160);
    m_tablesPage = new TTablesPage(*this, sheet1);
    addPage(sheet1, m_tablesPage);
    QWidget* sheet3 = makeTabSheet("TabSheet3", 170);
    m_publishPage = new TPublishPage(*this, *m_tablesPage, *m_form3, sheet3);
    addPage(sheet3, m_publishPage);
    QWidget* sheet4 = makeTabSheet("TabSheet4", 180);
    m_reportsPage = new TReportsPage(*this, *m_tablesPage, sheet4);
    addPage(sheet4, m_reportsPage);
    QWidget* sheet2 = makeTabSheet("TabSheet2", 0);
    m_settingsPage = new TSettingsPage(*this, sheet2);
    addPage(sheet2, m_settingsPage);
    m_pageControl1->addTab(sheet1, QStringLiteral("Policy Tables"));
    m_pageControl1->addTab(sheet3, QStringLiteral("Publish Policy"));
    m_pageControl1->addTab(sheet4, QStringLiteral("Reports"));
    m_pageControl1->addTab(sheet2, QStringLiteral("Settings"));
}

void TForm1::FormCreate()
{
    // The designed size is the least the window may have, whatever the stored placement says, unless the screen
    // is smaller: then the whole screen (the pages scroll).
    fitMinimumSize(QMargins());
    ReadFormSettings();
    ReadSettings();
    m_copyrightLabel1->setText(MakerNoticeLine1());
    m_copyrightLabel2->setText(MakerNoticeLine2());
    // Filling the edits enabled these buttons through their change handlers.
    m_settingsPage->DisableSaveButton();
    m_publishPage->DisablePublishButton();
    m_settingsPage->SetEnvironmentEditsEnabled(m_settings.EnvCheckActive);
    // ProgressBar1 goes into status panel 1.
    m_progressBar1->setParent(m_statusBar1);
    m_progressBar1->show();
    FormResize();
}

void TForm1::fitMinimumSize(const QMargins& frame)
{
    QSize least(DesignClientWidth, DesignClientHeight);
    const QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (onScreen)
        least = least.boundedTo(onScreen->availableGeometry().marginsRemoved(frame).size());
    setMinimumSize(least.expandedTo(QSize(1, 1)));
}

void TForm1::ReadSettings()
{
    const QString fileName = CurrentPath() + SettingsKeys::FileName;
    if (!QFileInfo::exists(fileName)) {
        m_dialogs.message(this, IDialogs::Kind::Warning, QStringLiteral("Sevanto Admin"),
                          QStringLiteral("Sevanto Admin:\n\nCould not find the file Sevanto.ini in the path ") +
                              CurrentPath() +
                              QStringLiteral("\nIf you are running Sevanto Admin for the first time, please ensure "
                                             "that you update the Settings with the correct data."),
                          QMessageBox::Ok, IDialogs::Options{});
    }
    m_settings = ReadConsoleSettings(fileName);
    m_publishPage->FillCurrentPolicy(m_settings);
    m_settingsPage->FillFromSettings(m_settings);
}

bool TForm1::FormShow()
{
    const int result = m_passwordDlg->exec();
    if (result != TPasswordDlg::mrOk) {
        ExitProg(0);
        return false;
    }
    // Exact: the whole text, case-sensitive, nothing trimmed.
    const bool accepted = m_passwordDlg->PasswordText() == m_settings.DatabaseAdminPassword;
    m_passwordDlg->ClearPassword();
    if (!accepted) {
        m_dialogs.message(this, IDialogs::Kind::Error, QStringLiteral("Error"),
                          QStringLiteral("Sevanto Admin:\n\nPassword incorrect."), QMessageBox::Ok,
                          IDialogs::Options{});
        ExitProg(0);
        return false;
    }
    // The window manager frames the console as it framed the password dialog just now: fitting the client into
    // that frame before the window is shown spares it a jump once its own frame is known.
    if (m_frameToFit && windowState() == Qt::WindowNoState) {
        // The dialog is hidden now: its widget keeps the frame it last had, its native window may have lost it.
        const QRect outer = m_passwordDlg->frameGeometry();
        const QRect inner = m_passwordDlg->geometry();
        const QMargins guess(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        if (!guess.isNull() && guess.left() >= 0 && guess.top() >= 0 && guess.right() >= 0 && guess.bottom() >= 0) {
            fitMinimumSize(guess);
            setGeometry(ClientRectForFrame(*m_frameToFit, guess, minimumSize()));
        }
    }
    show();
    m_pageControl1->setCurrentIndex(0);
    return true;
}

void TForm1::FormResize()
{
    m_panel0Width = std::max(0, width() - 300);
    layoutStatusPanels();
}

void TForm1::layoutStatusPanels()
{
    const int height = m_statusBar1->height();
    const int widths[4] = {m_panel0Width, 100, 100, 100};
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i]->setGeometry(x, 0, widths[i], height);
        x += widths[i];
    }
    fitStatusHint();
    // StatusBar1DrawPanel: the progress bar lies on panel 1's rectangle.
    if (m_progressBar1->parentWidget() == m_statusBar1) {
        m_progressBar1->setGeometry(m_statusPanels[1]->geometry());
        m_progressBar1->raise();
    }
}

// A hint is read whole: wrapped onto panel 0's two lines, and in a smaller face where two lines of the usual one
// are not enough.
void TForm1::fitStatusHint()
{
    QLabel* panel = m_statusPanels[0];
    QFont font = this->font();
    panel->setFont(font);
    constexpr qreal SmallestPointSize = 6.5;
    while (panel->heightForWidth(panel->width()) > panel->height() && font.pointSizeF() > SmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        panel->setFont(font);
    }
}

void TForm1::SetStatusPanelText(int panel, const QString& text)
{
    if (panel >= 0 && panel < 4 && panel != 1)
        m_statusPanels[panel]->setText(text);
}

void TForm1::StartBusy()
{
    m_busyTimer->start();
}

void TForm1::StopBusy()
{
    m_busyTimer->stop();
    m_progressBar1->setValue(0);
}

void TForm1::BusyTimerTimer()
{
    if (m_progressBar1->value() == 100)
        m_progressBar1->setValue(0);
    m_progressBar1->setValue(m_progressBar1->value() + 10);
    m_progressBar1->repaint();
    QCoreApplication::processEvents();
}

void TForm1::ApplicationEvents1Hint(const QString& hint)
{
    m_statusPanels[0]->setText(hint);
    fitStatusHint();
}

void TForm1::ExitBitBtnClick()
{
    // A step that fails is shown by the general handler and the console still ends: a settings file that cannot be
    // written loses the placement, not the way out.
    Guarded([this] { m_tablesPage->DisconnectFromSQLServer(); });
    Guarded([this] { WriteFormSettings(); });
    ExitProg(0);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // FormClose: the same three steps as Exit.
    ExitBitBtnClick();
    event->accept();
}

void TForm1::ExitProg(int /*code*/)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_terminated = true;
    // Ends the running message loop after the present message. Outside any loop there is nothing to end (and
    // QCoreApplication::exit would leave every later loop unable to start).
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TForm1::GeneralExceptionHandler(const std::exception& e)
{
    // The silent abort only abandons the operation.
    if (dynamic_cast<const EAbort*>(&e))
        return;
    // Taken before anything here can throw: the log shows where this exception came from.
    const TExceptionStack stack = ExceptionStackOf(e);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    StopBusy();
    QString text = QStringLiteral("GENERAL EXCEPTION ERROR: ") + exceptionMessage(e);
    try {
        const QString logFile = WriteExceptionLog(e, stack, CurrentPath(), QStringLiteral("SevantoAdminException "));
        text += QStringLiteral("\n\nException log file written to ") + logFile;
    } catch (const std::exception& logError) {
        // The failure is still shown when its log cannot be written (a read-only program folder, say).
        text += QStringLiteral("\n\nException log file could not be written: ") + exceptionMessage(logError);
    }
    m_dialogs.message(this, IDialogs::Kind::Error, QStringLiteral("Error"), text, QMessageBox::Ok, IDialogs::Options{});
}

TFormPlacement TForm1::currentPlacement() const
{
    // Before the window is shown: its designed placement, whose left and top are the frame's corner (the client
    // size stands for the outer size, which grows by the frame once it is known).
    const QRect r = geometry();
    return TFormPlacement{r.width(), r.height(), r.x(), r.y(), wsNormal};
}

void TForm1::ReadFormSettings()
{
    const TIniFile ini(CurrentPath() + SettingsKeys::FileName);
    const TFormPlacement stored = ReadFormPlacement(ini, currentPlacement());
    QList<QRect> screens;
    QRect primary;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        primary = screen->availableGeometry();
    // The stored rectangle is the outer one, title bar and borders included. Their sizes are known only once the
    // window manager has framed the shown window: until then the client takes the whole rectangle, and it is fitted
    // inside once the frame is known (FormShow guesses it from the password dialog's, fitIntoFrame sees the real
    // one). Without a window manager there is no frame and nothing to fit.
    const QRect frame = BringOntoScreen(QRect(stored.Left, stored.Top, std::max(stored.Width, minimumWidth()),
                                              std::max(stored.Height, minimumHeight())),
                                        screens, primary);
    setGeometry(frame);
    m_restoredFrame = frame;
    m_frameToFit = frame;
    setWindowState(StartWindowState(stored.WindowState) == wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TForm1::trackRestoredFrame()
{
    // Until the stored rectangle is fitted into the frame, the window's own rectangle is not yet the one to keep.
    if (inNormalState() && !m_frameToFit)
        m_restoredFrame = outerRect();
}

QRect TForm1::outerRect() const
{
    // The frame as the window system tells it now: the widget's own frame rectangle lags behind while the window
    // manager frames, moves or restores the window.
    const QWindow* window = windowHandle();
    return geometry().marginsAdded(window ? window->frameMargins() : QMargins());
}

bool TForm1::inNormalState() const
{
    return isVisible() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void TForm1::startFrameFit()
{
    if (m_frameToFit && inNormalState()) {
        m_frameFitLooks = 0;
        m_frameFitTimer->start();
    }
}

void TForm1::fitIntoFrame()
{
    if (!m_frameToFit || !inNormalState()) {
        m_frameFitTimer->stop();
        return;
    }
    const QWindow* window = windowHandle();
    const QMargins margins = window ? window->frameMargins() : QMargins();
    if (margins.isNull() || margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0) {
        // No window manager frames the window (bare X, or one that draws no frame): the client is the whole
        // rectangle, as it was placed.
        if (++m_frameFitLooks >= 100) {
            m_frameFitTimer->stop();
            m_frameToFit.reset();
            trackRestoredFrame();
        }
        return;
    }
    m_frameFitTimer->stop();
    // On a screen smaller than the design, the framed window still fits wholly.
    fitMinimumSize(margins);
    const QRect fitted = ClientRectForFrame(*m_frameToFit, margins, minimumSize());
    m_frameToFit.reset();
    m_restoredFrame = fitted.marginsAdded(margins);
    if (fitted != geometry())
        setGeometry(fitted);
}

void TForm1::WriteFormSettings()
{
    // The restored rectangle whatever the state: beneath a maximised window, and a minimised one's. A frame that
    // has come since the last look is fitted first, so that saving right after restoring gives the same numbers.
    if (m_frameToFit)
        fitIntoFrame();
    trackRestoredFrame();
    const QRect r = m_restoredFrame;
    const int state = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
    TIniFile ini(CurrentPath() + SettingsKeys::FileName, SettingsKeys::NewFileMode);
    WriteFormPlacement(ini, TFormPlacement{r.width(), r.height(), r.x(), r.y(), state});
}

QString TForm1::HelpFile() const
{
    return CurrentPath() + QStringLiteral("SevantoHelp.qhc");
}

void TForm1::Help()
{
    m_help.HtmlHelp(HelpFile(), HH_DISPLAY_TOC, 0);
}

bool TForm1::HH(int command, int helpData, bool& callHelp)
{
    if (command == HELP_CONTEXT)
        m_help.HtmlHelp(HelpFile(), HH_HELP_CONTEXT, helpData);
    callHelp = false;
    return true;
}

int TForm1::HelpContextOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const int context = w->property(HelpContextProperty).toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

void TForm1::HelpKeyPressed(QWidget* target)
{
    Help();
    const int context = HelpContextOf(target);
    if (context != 0) {
        bool callHelp = true;
        HH(HELP_CONTEXT, context, callHelp);
    }
}

void TForm1::AboutBitBtnClick()
{
    m_aboutBox->exec();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Guarded([this] { FormResize(); });
    trackRestoredFrame();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    trackRestoredFrame();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    startFrameFit();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A console that opened maximised is fitted into its frame when it is first restored.
    if (event->type() == QEvent::WindowStateChange)
        startFrameFit();
}

bool TForm1::event(QEvent* event)
{
    // Hints go to status panel 0 through ApplicationEvents1; the main window's own status-tip display would
    // paint over the panels.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_statusBar1 && event->type() == QEvent::Resize)
        layoutStatusPanels();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace Admin
