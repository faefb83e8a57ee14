#pragma once
// The "Policy Tables" page: connection, table grid and navigator, search and export.
#include "ConsoleFrame.h"

#include <QElapsedTimer>
#include <QVector>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;
class QToolButton;

namespace Admin {

class TTableModel;

class TTablesPage : public QWidget, public IConnectionControl
{
    Q_OBJECT
public:
    TTablesPage(IConsoleFrame& frame, QWidget* parent = nullptr);
    ~TTablesPage() override;

    TADOConnection& Connection() override { return m_connection; }
    bool ConnectToSQLServer() override;
    void DisconnectFromSQLServer() override;

    // The navigator's ten captions, in button order.
    static const QStringList NavigatorCaptions;
    static const QStringList NavigatorHints;

    void ConnectToSQLServerBtn();
    // The connection's completion notification: ok, or the provider's error text.
    void ADOConnection1ConnectComplete(bool ok, const QString& errorText);
    void ADOConnection1Disconnect();
    // Fits the listed grid columns to the grid's width; nothing while the grid is disabled.
    void FitGridColumns(QTableView* grid, const QVector<int>& columns, const QVector<int>& minWidths);
    // Throws away the keystrokes waiting in the queue.
    void FlushKeyboardInput();
    // "Current: " and "Total: " in status panels 2 and 3, only while the table holds records.
    void UpdateStats();
    // The grid's cursor: the hand over the title row, the default elsewhere (point in grid coordinates).
    void DBGrid11MouseMove(const QPoint& point);
    void SetNavigatorCaptions(QWidget* navigator);

    // Search and export of the open table.
    void Search();
    void SearchBitBtnClick() { Search(); }
    void ExportToFileBitBtnClick();

    TTableModel& Model() { return *m_model; }
    // The chosen table: 0 responses, 1 published policies.
    int TablesItemIndex() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setConnectedState(bool connected);
    void updateNavigator();
    void navigatorClick(int button);
    void setCurrentRow(int row, int column = -1);
    int currentRow() const;
    bool refuseModification();
    bool confirmDelete();
    void autoSizeColumns(int keptColumn = -1);
    void currentRowChanged(int row, int previous);
    // After a failed statement: a connection that was lost puts the page into the disconnected state, as after
    // Disconnect, so that the next action connects afresh instead of failing on the dead session. probe: ask the
    // main session first (the grid reads on a session of its own).
    void checkConnection(bool probe);
    // Runs f; when it fails, the connection is checked before the failure goes on.
    template <typename F>
    void watchingConnection(F&& f);

    IConsoleFrame& m_frame;
    TADOConnection m_connection;
    TTableModel* m_model = nullptr;
    int m_rowBeforeReset = -1; // the grid's current row before the model's last reset

    QGroupBox* m_tablesRadioGroup = nullptr;
    QRadioButton* m_responsesItem = nullptr;
    QRadioButton* m_policiesItem = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnDisconnect = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QPushButton* m_searchBitBtn = nullptr;
    QPushButton* m_saveToFileBitBtn = nullptr;
    QTableView* m_grid = nullptr;
    QWidget* m_navigator = nullptr;
    QVector<QToolButton*> m_navButtons;

    QString m_saveFileName;
    int m_saveFilterIndex = 1;
    bool m_autoSizing = false;
    QTimer* m_changesTimer = nullptr;
    QElapsedTimer m_sinceRenewal;
    qint64 m_renewalCost = 0; // ms, of the last look for changes
    static constexpr int ChangesInterval = 1000; // ms
};

} // namespace Admin
