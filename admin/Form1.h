#pragma once
// The console's main window: the page control with its four pages, the status bar with the hint line and the busy
// indicator, the Exit, Help and About buttons, start-up with the password, placement, help and the console's
// general exception handler.
#include "ConsoleFrame.h"
#include "FormPlacement.h"
#include "WebViewModule.h"

#include <QMainWindow>
#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace Admin {

class IHtmlHelp;
class TAboutBox;
class TApplicationEvents;
class TForm3;
class TPasswordDlg;
class TPublishPage;
class TReportsPage;
class TSettingsPage;
class TTablesPage;

class TForm1 : public QMainWindow, public IConsoleFrame
{
    Q_OBJECT
public:
    // Designed placement: client area 787 x 519 at 195, 160.
    static constexpr int DesignLeft = 195;
    static constexpr int DesignTop = 160;
    static constexpr int DesignClientWidth = 787;
    static constexpr int DesignClientHeight = 519;

    // Builds the window and runs FormCreate (uses CurrentPath(), which the program sets first). A failure during
    // FormCreate goes to the general exception handler and leaves Created() false. webViewFactory makes the URL test
    // window's web view when it first shows a page (none: testing an address in it reports an error).
    TForm1(IDialogs& dialogs, IHtmlHelp& help, TWebViewFactory webViewFactory = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    bool Created() const { return m_created; }
    // True once ExitProg has asked the application to end.
    bool Terminated() const { return m_terminated; }

    // IConsoleFrame
    TSharedSettings& Settings() override { return m_settings; }
    IDialogs& Dialogs() override { return m_dialogs; }
    void StartBusy() override;
    void StopBusy() override;
    void ReadSettings() override;
    void SetStatusPanelText(int panel, const QString& text) override;
    QWidget* Window() override { return this; }

    // Asks for the administration password; true when the window was revealed, false when the console ends.
    bool FormShow();
    void FormResize();
    void ExitBitBtnClick();
    void ExitProg(int code);
    void BusyTimerTimer();
    void ApplicationEvents1Hint(const QString& hint);
    void GeneralExceptionHandler(const std::exception& e);
    void ReadFormSettings();
    void WriteFormSettings();

    // Help: the contents, and the context topic of the toolkit's help request.
    QString HelpFile() const;
    void Help();
    bool HH(int command, int helpData, bool& callHelp);
    // F1 on a widget: the contents, then context help with the widget's nearest help context number.
    void HelpKeyPressed(QWidget* target);
    // The help context number of a widget or of its nearest parent that has one; 0 when none.
    static int HelpContextOf(const QWidget* widget);
    void AboutBitBtnClick();

    TPasswordDlg& PasswordDlg() { return *m_passwordDlg; }
    TAboutBox& AboutBox() { return *m_aboutBox; }
    TForm3& Form3() { return *m_form3; }
    TSettingsPage& SettingsPage() { return *m_settingsPage; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDesign();
    void FormCreate();
    void layoutStatusPanels();
    // The designed client size, or less where the screen's available area less this frame is smaller.
    void fitMinimumSize(const QMargins& frame);
    void fitStatusHint();
    TFormPlacement currentPlacement() const;
    QRect outerRect() const;
    bool inNormalState() const;
    void trackRestoredFrame();
    void startFrameFit();
    void fitIntoFrame();

    IDialogs& m_dialogs;
    IHtmlHelp& m_help;
    TWebViewFactory m_webViewFactory;
    TSharedSettings m_settings;
    bool m_created = false;
    bool m_terminated = false;
    int m_panel0Width = 480;
    // The outer rectangle of the window in its normal state, frame included: what the placement stores, also while
    // the window is maximised or minimised.
    QRect m_restoredFrame;
    // The stored outer rectangle while the window manager has not yet framed the window in its normal state: the
    // client is fitted into it once the frame is known. The toolkit tells of no frame's arrival, so m_frameFitTimer
    // looks for it while the window is shown in its normal state.
    std::optional<QRect> m_frameToFit;
    QTimer* m_frameFitTimer = nullptr;
    int m_frameFitLooks = 0;

    QPushButton* m_exitBitBtn = nullptr;
    QPushButton* m_helpBitBtn = nullptr;
    QPushButton* m_aboutBitBtn = nullptr;
    QLabel* m_copyrightLabel1 = nullptr;
    QLabel* m_copyrightLabel2 = nullptr;
    QTabWidget* m_pageControl1 = nullptr;
    QStatusBar* m_statusBar1 = nullptr;
    QLabel* m_statusPanels[4] = {};
    QProgressBar* m_progressBar1 = nullptr;
    QTimer* m_busyTimer = nullptr;
    TApplicationEvents* m_applicationEvents1 = nullptr;

    TForm3* m_form3 = nullptr;
    TTablesPage* m_tablesPage = nullptr;
    TPublishPage* m_publishPage = nullptr;
    TReportsPage* m_reportsPage = nullptr;
    TSettingsPage* m_settingsPage = nullptr;
    std::unique_ptr<TPasswordDlg> m_passwordDlg;
    std::unique_ptr<TAboutBox> m_aboutBox;
};

} // namespace Admin
