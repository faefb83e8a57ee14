#pragma once
// The policy browser's one window: the published policy's page over the whole screen, in front of every other
// window, with "I Accept" and "I Do Not Accept" below it. The window also owns the program's guarded exit, its error
// display and its general exception handler.
#include "BrowserStartup.h"
#include "Database.h"
#include "Dialogs.h"
#include "FlagFile.h"
#include "SharedSettings.h"
#include "WebViewModule.h"

#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class IWebView;
class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

namespace Browser {

class TClickLabel;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // Makes the web view once the policy is to be shown (the module's factory; a stand-in in tests).
    using TWebViewFactory = ::TWebViewFactory;

    // The command states the web view reports (only going back is looked at).
    static constexpr int CSC_UPDATECOMMANDS = -1;
    static constexpr int CSC_NAVIGATEFORWARD = 1;
    static constexpr int CSC_NAVIGATEBACK = 2;

    TForm1(IDialogs& dialogs, TWebViewFactory webViewFactory, QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up, run once before the message loop. CurrentPath() must already be set. checks: the outcome of
    // RunStartupChecks when it was decided before the window existed (never in debug mode); null to run them here.
    void FormCreate(const QStringList& arguments, const TStartupChecks* checks);
    // False (after ExitProg(0)) when the gate is closed.
    bool CheckEnvironmentVariable();

    // Pinning, keeping in front, the countdown and the web view's events.
    void FormConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
    void FormResize();
    void MaximizedAndInForeground();
    void Timer1Timer();
    void Timer2Timer();
    void WebBrowser1DocumentComplete(bool ok);
    void WebBrowser1CommandStateChange(int command, bool enable);
    void BackBitBtnClick();
    void URLLinkClick();
    void ShowHint(const QString& hint);

    // The answers.
    void AcceptBtnClick();
    void DeclineBtnClick();
    void ConnectToSQLServer();
    void DisconnectFromSQLServer();

    // Guarded exit, error display and close rule.
    void ExitProg(int code);
    void ShowError(const QString& text);
    void ErrorLabelClick();
    void ProgLabelDblClick();
    bool FormCloseQuery();

    // The program's general exception handler.
    void GeneralExceptionHandler(const std::exception& e);

    // State that the program's entry and tests read.
    bool DebugMode() const { return m_debugMode; }
    bool PolicyShown() const { return m_policyShown; }
    bool CloseAllowed() const { return m_closeAllowed; }
    bool ExitAllowed() const { return m_exitAllowed; }
    bool Revealed() const { return m_revealed; }
    bool ExitRequested() const { return m_exitRequested; }
    int ExitCode() const { return m_exitCode; }
    const TSharedSettings& Settings() const { return m_settings; }
    const QString& CurrentUserID() const { return m_currentUserID; }
    const QString& CurrentUserName() const { return m_currentUserName; }
    TADOConnection& ADOConnection1() { return *m_connection; }
    // The running instance was asked to come to the front by a refused second start.
    void BringToFront();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildComponents();
    void fitCaptions();
    void fitCaptionsInWindow();
    int titleShift() const;
    int captionsWidth() const;
    void placeAnchoredComponents();
    void placeTitleLine();
    void placeTopRow();
    void placeBottomRow(int rowTop);
    void applySizeLimits();
    void Reveal();
    void showMaximizedInDebugMode();
    void giveSizeableBorder();
    QRect primaryScreenGeometry() const;
    void ensureWebView();
    void recordAnswer(const QString& status, bool trimValues);

    IDialogs& m_dialogs;
    TWebViewFactory m_webViewFactory;
    IWebView* m_webView = nullptr;
    std::unique_ptr<TADOConnection> m_connection;

    // Components (objectName = the component's name).
    QFrame* Panel1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    TClickLabel* ProgLabel = nullptr;
    QLabel* LabelPolicyTitle = nullptr;
    QWidget* WebBrowser1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* LabelDateTime = nullptr;
    QLabel* LabelPolicySeqNum = nullptr;
    QLabel* CopyrightLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    TClickLabel* URLLink = nullptr;
    QPushButton* BackBitBtn = nullptr;
    QPushButton* DeclineBtn = nullptr;
    QPushButton* AcceptBtn = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TClickLabel* ErrorLabel = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    // The window unit's state.
    bool m_debugMode = false;
    bool m_closeAllowed = false;
    bool m_policyShown = false;
    bool m_exitAllowed = true;
    bool m_revealed = false;
    bool m_hintInstalled = false;
    bool m_exitRequested = false;
    bool m_inResize = false;
    // Debug mode's window was asked to show maximized and the window system has not yet said it is.
    bool m_maximizePending = false;
    int m_exitCode = 0;
    TSharedSettings m_settings;
    TStoredSeqNum m_stored;
    QString m_currentUserID;
    QString m_currentUserName;
    // The policy's title and number as read; the title line shows them shortened to the room it has.
    QString m_policyTitle;
    QString m_policyNumber;
    bool m_titleFilled = false;
};

} // namespace Browser
