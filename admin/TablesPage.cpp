/*
 * Shows one of two database tables in an editable grid, with a row of navigator buttons, a search
 * box and an export to file, over a connection built from the frame's shared settings. Connecting
 * opens the connection, then ADOConnection1ConnectComplete opens the chosen table in the model and
 * enables the controls. Every way of going offline (the Disconnect button, a lost session, a table
 * that fails to open) closes the model before the connection and ends in ADOConnection1Disconnect,
 * which stops the change timer and disables the controls again. Button handlers run inside
 * watchingConnection, so any exception first checks whether the session is lost. Column widths are
 * fitted to the viewport after opening and refitted on every resize, with m_autoSizing stopping
 * the header's own resize signals from refitting again.
 */
#include "TablesPage.h"

#include "HandlerGuard.h"
#include "SevantoErrors.h"
#include "SmallRoutines.h"
#include "TableCellEditor.h"
#include "TableExport.h"
#include "TableGridFit.h"
#include "TableModel.h"
#include "TableScreenCursor.h"
#include "DatabaseRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSqlQuery>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Admin {

namespace {

// Settings for one selectable table: the ORDER BY text applied on connecting and the minimum
// widths handed to FitGridColumns.
struct TTableChoice
{
    QString Sort;
    QVector<int> MinWidths;
};

// Index 1 gives the policies table; any other index gives the responses table, so index 0 yields
// the sort "Date DESC" and the widths {8, 10, 20, 40, 10}.
const TTableChoice& tableChoice(int index)
{
    static const TTableChoice responses{QStringLiteral("Date DESC"), {8, 10, 20, 40, 10}};
    static const TTableChoice policies{QStringLiteral("DatePublished DESC"), {20, 20, 20, 30, 20}};
    return index == 1 ? policies : responses;
}

// The five columns that FitGridColumns fits; their order matches the five minimum widths in each
// TTableChoice.
const QVector<int> FittedColumns{0, 1, 2, 3, 4};

// The order here is the index into NavigatorCaptions, NavigatorHints, the glyph and name arrays in
// buildControls and m_navButtons; reordering one of them without the others pairs buttons with the
// wrong action.
enum NavigatorButton
{
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

// Shared by the search edit and the search button, so both show the same tooltip and status text.
const QString SearchHint =
    QStringLiteral("Search records. Use blank search term to show all records. Date/Time columns are not searched.");

// The same text goes into the tooltip and into the status tip.
void setHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

// Eats the keystrokes that reach the application while it is installed.
class TKeyEater : public QObject
{
protected:
    // Returning true consumes key presses, key releases and shortcuts, so none of them reach any
    // widget; every other event passes through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Runs f; on any exception it checks the connection without a probe, so a session that is already
// known lost closes the page, and then rethrows so the caller still gets the error.
template <typename F>
void TTablesPage::watchingConnection(F&& f)
{
    try {
        f();
    } catch (...) {
        checkConnection(false);
        throw;
    }
}

// Indexed by NavigatorButton; the nbPost button is captioned "Save".
const QStringList TTablesPage::NavigatorCaptions{
    QStringLiteral("First"),  QStringLiteral("Prior"),  QStringLiteral("Next"), QStringLiteral("Last"),
    QStringLiteral("Insert"), QStringLiteral("Delete"), QStringLiteral("Edit"), QStringLiteral("Save"),
    QStringLiteral("Cancel"), QStringLiteral("Refresh")};

// Indexed by NavigatorButton, as tooltips and status tips of the navigator buttons.
const QStringList TTablesPage::NavigatorHints{QStringLiteral("First record"),  QStringLiteral("Previous record"),
                                              QStringLiteral("Next record"),   QStringLiteral("Last record"),
                                              QStringLiteral("Insert record"), QStringLiteral("Delete record"),
                                              QStringLiteral("Edit record"),   QStringLiteral("Post edit"),
                                              QStringLiteral("Cancel edit"),   QStringLiteral("Refresh data")};

// The model must exist before buildControls, which gives it to the grid and the cell editor and
// connects its signals. m_navigator exists only after buildControls, and with the model still
// inactive updateNavigator disables every navigator button.
TTablesPage::TTablesPage(IConsoleFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("TablesPage"));
    m_model = new TTableModel(m_connection, this);
    buildControls();
    SetNavigatorCaptions(m_navigator);
    setConnectedState(false);
    updateNavigator();
}

TTablesPage::~TTablesPage()
{
    // Statements end before the connection does.
    m_grid->setModel(nullptr);
    // The grid is detached first so the view stops asking the model for rows while the model and
    // then the connection close.
    m_model->Close();
    m_connection.Close();
}

// Builds every control and wires every signal; called once, from the constructor.
void TTablesPage::buildControls()
{
    m_tablesRadioGroup = new QGroupBox(QStringLiteral("Tables:"), this);
    m_tablesRadioGroup->setObjectName(QStringLiteral("TablesRadioGroup"));
    setHint(m_tablesRadioGroup, QStringLiteral("Select the table to display."));
    m_responsesItem = new QRadioButton(QStringLiteral("Sevanto Responses"), m_tablesRadioGroup);
    m_policiesItem = new QRadioButton(QStringLiteral("Published Policies"), m_tablesRadioGroup);
    // Both radio buttons share one parent, so they are exclusive and any switch between them
    // toggles m_policiesItem; the filter-clearing connection below therefore listens to that
    // button alone. Responses is checked first, making TablesItemIndex 0.
    m_responsesItem->setChecked(true);
    auto* radioLayout = new QVBoxLayout(m_tablesRadioGroup);
    radioLayout->addWidget(m_responsesItem);
    radioLayout->addWidget(m_policiesItem);
    // The stored search names the columns of the table it was made for: another table starts unfiltered.
    connect(m_policiesItem, &QRadioButton::toggled, this, guard([this] { m_model->ClearFilter(); }));

    // Enabled only while offline, by setConnectedState and by ADOConnection1ConnectComplete.
    m_btnConnect = new QPushButton(style()->standardIcon(QStyle::SP_DialogYesButton), QStringLiteral("Connect"), this);
    m_btnConnect->setObjectName(QStringLiteral("BtnConnect"));
    setHint(m_btnConnect, QStringLiteral("Connect to SQL server."));
    connect(m_btnConnect, &QPushButton::clicked, this, guard([this] { ConnectToSQLServerBtn(); }));

    m_btnDisconnect =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogNoButton), QStringLiteral("Disconnect"), this);
    m_btnDisconnect->setObjectName(QStringLiteral("BtnDisconnect"));
    setHint(m_btnDisconnect, QStringLiteral("Disconnect from SQL server."));
    connect(m_btnDisconnect, &QPushButton::clicked, this, guard([this] { DisconnectFromSQLServer(); }));
    // The window's cancel button: Esc presses it while it is enabled and showing. An open cell editor or a pending
    // edit of the grid takes the Esc first, as the grid's own cancel.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_btnDisconnect);
    // Window context: Esc fires wherever the focus is in this window, not only on the button the
    // shortcut is attached to.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, guard([this] {
                // A focus widget inside the viewport other than the viewport itself is an open
                // cell editor: the Esc goes to it and nothing else happens, so the editor handles
                // the key itself.
                QWidget* focus = QApplication::focusWidget();
                if (focus && focus != m_grid->viewport() && m_grid->viewport()->isAncestorOf(focus)) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(focus, &press);
                    return;
                }
                // With no editor open, a pending edit or insert is cancelled instead, and the
                // connection stays.
                if (m_model->DataSetState() == TTableModel::State::Edit ||
                    m_model->DataSetState() == TTableModel::State::Insert) {
                    m_model->Cancel();
                    return;
                }
                // Only when nothing is being edited does Esc act as the Disconnect button, and
                // then only if that button could be clicked.
                if (m_btnDisconnect->isEnabled() && m_btnDisconnect->isVisible())
                    m_btnDisconnect->click();
            }));

    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("SearchEdit"));
    setHint(m_searchEdit, SearchHint);
    // The page's eventFilter watches this edit for Return and Enter, which start a search.
    m_searchEdit->installEventFilter(this);

    m_searchBitBtn =
        new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Search"), this);
    m_searchBitBtn->setObjectName(QStringLiteral("SearchBitBtn"));
    setHint(m_searchBitBtn, SearchHint);
    // The search runs inside watchingConnection, so a failed query also checks whether the session
    // is gone.
    connect(m_searchBitBtn, &QPushButton::clicked, this,
            guard([this] { watchingConnection([this] { SearchBitBtnClick(); }); }));

    m_saveToFileBitBtn =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Export to File"), this);
    m_saveToFileBitBtn->setObjectName(QStringLiteral("SaveToFileBitBtn"));
    setHint(m_saveToFileBitBtn, QStringLiteral("Export the table to a file."));
    connect(m_saveToFileBitBtn, &QPushButton::clicked, this,
            guard([this] { watchingConnection([this] { ExportToFileBitBtnClick(); }); }));

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_model);
    // The delegate gets the model itself, besides the grid as its parent.
    m_grid->setItemDelegate(new TTableCellEditor(*m_model, m_grid));
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // AnyKeyPressed makes typing on a selected cell start editing it.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // No horizontal scroll bar: FitGridColumns and autoSizeColumns size the columns to fit the
    // viewport's width instead.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setWordWrap(false);
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(true);
    // Section -1 shows no sort arrow until connecting sets the indicator from the model's sort.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    titles->setHighlightSections(false);
    titles->setMinimumSectionSize(1);
    // At least 17 pixels, or the font height plus 4 when that is larger.
    titles->setFixedHeight(qMax(17, fontMetrics().height() + 4));
    QHeaderView* indicator = m_grid->verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setMinimumSectionSize(1);
    indicator->setDefaultSectionSize(qMax(17, fontMetrics().height() + 2));
    // The 11 pixels are also the indicatorWidth that FitGridColumns passes on.
    indicator->setFixedWidth(11);
    // Title click: one sort column; a second click on the same title reverses it.
    connect(titles, &QHeaderView::sectionClicked, this, guard([this](int column) {
                // Before connecting, clicks on titles do nothing.
                if (!m_model->Active())
                    return;
                // Example: sorted ascending on column 2, a click on column 2 sorts it descending;
                // a click on column 3, or on column 2 while it is descending, sorts ascending.
                const Qt::SortOrder order =
                    m_model->SortColumn() == column && m_model->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                                  : Qt::AscendingOrder;
                // If the sort throws, the exception leaves before the indicator changes, so the
                // arrow keeps matching the model.
                watchingConnection([&] { m_model->sort(column, order); });
                m_grid->horizontalHeader()->setSortIndicator(column, order);
                // After a new sort the first row becomes current.
                setCurrentRow(0);
            }));
    // A resized section keeps its width and the other columns share the rest; refits made by code
    // itself set m_autoSizing, so their resize signals return early.
    connect(titles, &QHeaderView::sectionResized, this, [this](int column) { autoSizeColumns(column); });
    // Mouse tracking delivers moves with no button held, so the filter can set the cursor over the
    // titles.
    m_grid->setMouseTracking(true);
    titles->setMouseTracking(true);
    titles->installEventFilter(this);
    indicator->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);
    // Every change of current row goes through currentRowChanged, which may post a pending edit.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            guard([this](const QModelIndex& current, const QModelIndex& previous) {
                currentRowChanged(current.row(), previous.row());
            }));
    connect(m_model, &TTableModel::stateChanged, this, [this] { updateNavigator(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateNavigator(); });
    // The current row before a reset is kept, and viewRetaken brings the grid back to it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_rowBeforeReset = currentRow(); });
    connect(m_model, &TTableModel::viewRetaken, this, [this] {
        setCurrentRow(m_rowBeforeReset);
        UpdateStats();
    });
    // A failed read probes the session with a query, not only with the connection's state.
    connect(m_model, &TTableModel::readFailed, this, guard([this] { checkConnection(true); }));
    // SQLite keeps no view for the grid: rows another program deletes or changes are looked for now and then, so
    // the grid, its counters and the next export show the table as it is (never while a cell is being edited).
    m_changesTimer = new QTimer(this);
    m_changesTimer->setInterval(ChangesInterval);
    connect(m_changesTimer, &QTimer::timeout, this, [this] {
        QWidget* focus = QApplication::focusWidget();
        const bool cellEditorOpen = focus && focus != m_grid->viewport() && m_grid->viewport()->isAncestorOf(focus);
        // Polling is skipped while the table is closed, on any dialect but SQLite, or while a cell
        // editor is open.
        if (!m_model->Active() || m_connection.Dialect() != TSqlDialect::SQLite || cellEditorOpen)
            return;
        // Counting a large table again takes a while: the window stands still at most a tenth of the time.
        if (m_sinceRenewal.isValid() && m_sinceRenewal.elapsed() < 10 * m_renewalCost)
            return;
        // Example: a renewal that took 300 ms lets the next one run only 3000 ms after it ended;
        // the first poll runs at once because m_sinceRenewal is not yet valid.
        QElapsedTimer cost;
        cost.start();
        try {
            m_model->RenewIfChanged();
        } catch (const std::exception&) {
            // A locked or unreadable database is told at the next action of the user.
        }
        // The cost is measured even when the renewal threw, so a failing database is also polled
        // less often.
        m_renewalCost = cost.elapsed();
        m_sinceRenewal.start();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { updateNavigator(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { updateNavigator(); });

    m_navigator = new QWidget(this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    auto* navLayout = new QHBoxLayout(m_navigator);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);
    // Indexed by NavigatorButton, like the names below.
    const QStyle::StandardPixmap glyphs[] = {
        QStyle::SP_MediaSkipBackward,      QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward,       QStyle::SP_FileIcon,          QStyle::SP_TrashIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogSaveButton,  QStyle::SP_DialogCancelButton,
        QStyle::SP_BrowserReload};
    static const char* const names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                        "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    // Ten buttons, one per NavigatorButton value from nbFirst to nbRefresh.
    for (int i = 0; i < 10; ++i) {
        auto* button = new QToolButton(m_navigator);
        button->setObjectName(QLatin1String(names[i]));
        button->setIcon(style()->standardIcon(glyphs[i]));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setHint(button, NavigatorHints[i]);
        // The Refresh button is created but hidden; updateNavigator still enables and disables it.
        button->setVisible(i != nbRefresh);
        connect(button, &QToolButton::clicked, this,
                guard([this, i] { watchingConnection([this, i] { navigatorClick(i); }); }));
        navLayout->addWidget(button);
        // m_navButtons is in enum order, which updateNavigator indexes directly.
        m_navButtons << button;
    }

    // Radio group, connect buttons, and the search line with the export button below it share the
    // top row; the grid takes the stretch.
    auto* top = new QHBoxLayout;
    top->addWidget(m_tablesRadioGroup);
    auto* connectButtons = new QVBoxLayout;
    connectButtons->addWidget(m_btnConnect);
    connectButtons->addWidget(m_btnDisconnect);
    top->addLayout(connectButtons);
    top->addStretch(1);
    auto* searchRow = new QVBoxLayout;
    auto* searchLine = new QHBoxLayout;
    searchLine->addWidget(m_searchEdit, 1);
    searchLine->addWidget(m_searchBitBtn);
    searchRow->addLayout(searchLine);
    searchRow->addWidget(m_saveToFileBitBtn, 0, Qt::AlignRight);
    top->addLayout(searchRow, 2);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(m_grid, 1);
    page->addWidget(m_navigator);
}

// 1 for the policies table, 0 for responses: the index tableChoice and
// ADOConnection1ConnectComplete use.
int TTablesPage::TablesItemIndex() const
{
    return m_policiesItem->isChecked() ? 1 : 0;
}

// The button ignores whether connecting worked; the result is for other callers.
void TTablesPage::ConnectToSQLServerBtn()
{
    ConnectToSQLServer();
}

// Returns false with nothing changed when the server setting is blank after trimming. Otherwise it
// sets the connection string with the admin name and password, opens the connection when it is
// closed, and on success applies the chosen table's sort and selects the first row.
bool TTablesPage::ConnectToSQLServer()
{
    const TSharedSettings& settings = m_frame.Settings();
    if (TrimText(settings.DatabaseServer).isEmpty())
        return false;
    SetScreenCursor(Qt::BusyCursor);
    m_frame.StartBusy();

    m_connection.SetConnectionString(
        SettingsConnectionString(settings, settings.DatabaseAdminName, settings.DatabaseAdminPassword));
    // The query and the table share the connection's command timeout; a text that is no whole number stops here,
    // before anything is opened.
    m_connection.SetCommandTimeout(StrToInt(settings.ADOQueryTimeout));

    // A connection that is already open skips opening and the table step, going straight to the
    // sort.
    if (!m_connection.Connected()) {
        QString failure;
        try {
            m_connection.Open();
        } catch (const std::exception& e) {
            // An exception with an empty message still gets a text, because the failure is
            // detected by a non-empty text.
            failure = QString::fromUtf8(e.what());
            if (failure.isEmpty())
                failure = QStringLiteral("The connection failed.");
        }
        // On failure the error is shown by ConnectComplete(false), pending events run, and
        // ADOConnection1Disconnect puts the controls and the cursor back offline.
        if (!failure.isEmpty()) {
            ADOConnection1ConnectComplete(false, failure);
            m_frame.StopBusy();
            QCoreApplication::processEvents();
            ADOConnection1Disconnect();
            return false;
        }
        // ConnectComplete closes the connection again when the table fails to open, which is why
        // Connected() is checked once more below.
        ADOConnection1ConnectComplete(true, {});
    }
    if (!m_connection.Connected())
        return false;
    m_frame.StopBusy();
    const int choice = TablesItemIndex();
    // The model's sort column and order then come from this text, and the header arrow copies
    // them.
    m_model->ApplySort(tableChoice(choice).Sort);
    {
        // Header signals are blocked while its arrow is set from the model, so the change reaches
        // no handler connected to the header.
        QSignalBlocker block(m_grid->horizontalHeader());
        m_grid->horizontalHeader()->setSortIndicator(m_model->SortColumn(), m_model->SortOrder());
    }
    setCurrentRow(0);
    SetDefaultScreenCursor();
    return true;
}

// ok comes from the open in ConnectToSQLServer; on success this opens the chosen table and brings
// the page online, and on failure it only shows errorText.
void TTablesPage::ADOConnection1ConnectComplete(bool ok, const QString& errorText)
{
    if (ok) {
        // The default cursor returns before any dialog, so the error box is not shown under a busy
        // cursor.
        SetDefaultScreenCursor();
        const int choice = TablesItemIndex();
        const TSharedSettings& settings = m_frame.Settings();
        const QString table = choice == 1 ? settings.DatabasePublishedPoliciesTable : settings.DatabaseTable;
        try {
            m_model->Open(table, settings.TableReadonly);
        } catch (const std::exception& e) {
            // A table that cannot be opened is told like a failed connection, and the connection closes again.
            FlushKeyboardInput();
            m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Error,
                                      QStringLiteral("Sevanto Database Connection Error"), QString::fromUtf8(e.what()),
                                      QMessageBox::Ok, IDialogs::Options{true, true});
            m_model->Close();
            m_connection.Close();
            ADOConnection1Disconnect();
            return;
        }
        // Enables the same controls setConnectedState(true) would, after the table has opened.
        m_btnConnect->setEnabled(false);
        m_tablesRadioGroup->setEnabled(false);
        m_btnDisconnect->setEnabled(true);
        m_saveToFileBitBtn->setEnabled(true);
        m_searchEdit->setEnabled(true);
        m_searchBitBtn->setEnabled(true);
        m_grid->setEnabled(true);
        // Change polling runs only while a table is open; ADOConnection1Disconnect stops it.
        m_changesTimer->start();
        // Must follow enabling the grid: FitGridColumns returns at once on a disabled grid.
        FitGridColumns(m_grid, FittedColumns, tableChoice(choice).MinWidths);
        setCurrentRow(0);
        UpdateStats();
    } else {
        FlushKeyboardInput();
        m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Error,
                                  QStringLiteral("Sevanto Database Connection Error"), errorText, QMessageBox::Ok,
                                  IDialogs::Options{true, true});
    }
    // Runs on both the success and the failure path; the table-open failure returns early and
    // reaches StopBusy through ADOConnection1Disconnect.
    m_frame.StopBusy();
}

// Closes the model before the connection, then goes offline; when already disconnected only the
// busy state ends.
void TTablesPage::DisconnectFromSQLServer()
{
    if (m_connection.Connected()) {
        QCoreApplication::processEvents();
        m_model->Close();
        m_connection.Close();
        ADOConnection1Disconnect();
    }
    m_frame.StopBusy();
}

// Does nothing while no table is open. With probe true, and not on SQLite, a session that looks
// alive is also tested with a query.
void TTablesPage::checkConnection(bool probe)
{
    if (!m_model->Active())
        return;
    // Lost when the connection reports itself closed or SessionLost says so for its database.
    bool lost = !m_connection.Connected() || SessionLost(m_connection.Database());
    if (!lost && probe && m_connection.Dialect() != TSqlDialect::SQLite) {
        // A statement that cannot fail on a live session: failing, it meets the loss (within the command timeout).
        QSqlQuery query(m_connection.Database());
        // A failed SELECT 1 counts as a lost session.
        lost = !query.exec(QStringLiteral("SELECT 1"));
        query.finish();
    }
    if (!lost)
        return;
    // Same teardown order as DisconnectFromSQLServer: model, connection, then the controls.
    m_model->Close();
    m_connection.Close();
    ADOConnection1Disconnect();
}

// The common end of every path offline; it closes nothing itself, so callers close the model and
// connection first.
void TTablesPage::ADOConnection1Disconnect()
{
    m_changesTimer->stop();
    SetDefaultScreenCursor();
    setConnectedState(false);
    m_frame.StopBusy();
}

// Connect button and table choice are usable only offline; everything else only online.
void TTablesPage::setConnectedState(bool connected)
{
    m_btnConnect->setEnabled(!connected);
    m_tablesRadioGroup->setEnabled(!connected);
    m_btnDisconnect->setEnabled(connected);
    m_saveToFileBitBtn->setEnabled(connected);
    m_searchEdit->setEnabled(connected);
    m_searchBitBtn->setEnabled(connected);
    m_grid->setEnabled(connected);
}

// Fits the sections to the grid's client width, keeping the given minimum widths for the listed
// columns. Section sizes are read without their one-pixel line and written back with it, so a
// 101-pixel section is fitted as 100 and set again as the result plus 1.
void TTablesPage::FitGridColumns(QTableView* grid, const QVector<int>& columns, const QVector<int>& minWidths)
{
    if (!grid->isEnabled())
        return;
    QHeaderView* titles = grid->horizontalHeader();
    TGridColumnWidths widths;
    for (int i = 0; i < titles->count(); ++i) {
        // A section holds the column and its one-pixel line.
        widths.Widths << qMax(0, titles->sectionSize(i) - 1);
        widths.Visible << !titles->isSectionHidden(i);
    }
    // Matches the indicator header's fixed width of 11 set in buildControls.
    const int indicatorWidth = grid->verticalHeader()->isVisible() ? 11 : 0;
    // The client width counts the indicator column, since the viewport alone leaves it out.
    const int clientWidth =
        grid->viewport()->width() + (grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0);
    // The callback scales the widths to the viewport width; when it is called is up to
    // FitColumnWidths.
    FitColumnWidths(widths, clientWidth, indicatorWidth, columns, minWidths,
                    [&] { ScaleColumnWidths(widths, grid->viewport()->width()); });
    // Set while resizing so the header's sectionResized signals do not run autoSizeColumns on top
    // of this fit.
    m_autoSizing = true;
    for (int i = 0; i < widths.Widths.size(); ++i)
        titles->resizeSection(i, widths.Widths[i] + 1);
    m_autoSizing = false;
}

// Called with the column the user dragged, or with no column on a grid resize, and only while a
// table is open. Example: a 600-pixel viewport where the user set column 1 to 200 pixels leaves
// 400 to be shared by the other visible columns.
void TTablesPage::autoSizeColumns(int keptColumn)
{
    if (m_autoSizing || !m_model->Active())
        return;
    QHeaderView* titles = m_grid->horizontalHeader();
    TGridColumnWidths widths;
    int available = m_grid->viewport()->width();
    for (int i = 0; i < titles->count(); ++i) {
        widths.Widths << qMax(0, titles->sectionSize(i) - 1);
        // A column the user has just sized keeps its width; the others share what is left.
        const bool kept = i == keptColumn && !titles->isSectionHidden(i);
        if (kept)
            available -= titles->sectionSize(i);
        widths.Visible << (!titles->isSectionHidden(i) && !kept);
    }
    ScaleColumnWidths(widths, available);
    m_autoSizing = true;
    for (int i = 0; i < widths.Widths.size(); ++i)
        if (i != keptColumn)
            titles->resizeSection(i, widths.Widths[i] + 1);
    m_autoSizing = false;
}

// With the eater on the application, every pending event is processed so queued keys are consumed;
// key presses and releases still posted are then removed. The filter is removed before the local
// eater goes out of scope.
void TTablesPage::FlushKeyboardInput()
{
    TKeyEater eater;
    qApp->installEventFilter(&eater);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyRelease);
    qApp->removeEventFilter(&eater);
}

// -1 when the grid has no current cell.
int TTablesPage::currentRow() const
{
    return m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
}

// Clamps the row into range, so for 5 rows a row of 7 gives 4 and -1 gives 0. A negative column
// keeps the current column, or 0 when none is current. An empty model only updates the navigator.
void TTablesPage::setCurrentRow(int row, int column)
{
    const int rows = m_model->rowCount();
    if (rows == 0) {
        updateNavigator();
        return;
    }
    row = qBound(0, row, rows - 1);
    if (column < 0)
        column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    m_grid->setCurrentIndex(m_model->index(row, qBound(0, column, m_model->columnCount() - 1)));
    m_grid->scrollTo(m_grid->currentIndex());
    updateNavigator();
}

// A move away from a record being edited or inserted posts it and then moves to the target, which
// comes back here with the new row; otherwise it refreshes the counters and the navigator.
void TTablesPage::currentRowChanged(int row, int previous)
{
    Q_UNUSED(previous);
    if (row < 0)
        return;
    const auto state = m_model->DataSetState();
    if ((state == TTableModel::State::Edit || state == TTableModel::State::Insert) && m_model->EditRow() != row) {
        // Leaving a changed record posts it, as the grid's data set does on every scroll.
        const int editRow = m_model->EditRow();
        // Example: a record inserted at row 3 and a move to row 5 gives target 4; a move to row 1
        // stays 1.
        const int target = state == TTableModel::State::Insert && row > editRow ? row - 1 : row;
        m_model->Post();
        setCurrentRow(target);
        return;
    }
    UpdateStats();
    updateNavigator();
}

// Writes the current row (1-based) and the record count to status panels 2 and 3; with no record
// nothing changes. No current row shows "Current: 1".
void TTablesPage::UpdateStats()
{
    if (!m_model->Active())
        return;
    const qint64 count = m_model->RecordCount();
    if (count <= 0)
        return;
    m_frame.SetStatusPanelText(2, QStringLiteral("Current: ") + QString::number(qMax(1, currentRow() + 1)));
    m_frame.SetStatusPanelText(3, QStringLiteral("Total: ") + QString::number(count));
}

// point is in grid coordinates; over the title row the cursor becomes a pointing hand, elsewhere
// an arrow.
void TTablesPage::DBGrid11MouseMove(const QPoint& point)
{
    QHeaderView* titles = m_grid->horizontalHeader();
    const QRect titleRow(0, titles->geometry().top(), m_grid->width(), titles->height());
    if (titles->isVisible() && titleRow.contains(point))
        m_grid->setCursor(Qt::PointingHandCursor);
    else
        m_grid->setCursor(Qt::ArrowCursor);
}

// Captions are given by the order of the direct child buttons, which is their creation order and
// so the NavigatorButton order.
void TTablesPage::SetNavigatorCaptions(QWidget* navigator)
{
    const auto buttons = navigator->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < buttons.size() && i < NavigatorCaptions.size(); ++i) {
        buttons[i]->setText(NavigatorCaptions[i]);
        buttons[i]->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
}

// Example: with 5 rows and row 4 current, Next and Last are disabled; at row 0, First and Prior
// are. No current row disables all four. Insert, Delete, Edit, Post and Cancel also need a
// writable table, and Post and Cancel need a pending edit.
void TTablesPage::updateNavigator()
{
    const bool active = m_model->Active();
    const int rows = m_model->rowCount();
    const int row = currentRow();
    const bool bof = row <= 0;
    const bool eof = row < 0 || row >= rows - 1;
    const auto state = m_model->DataSetState();
    const bool editing = state == TTableModel::State::Edit || state == TTableModel::State::Insert;
    const bool canModify = active && !m_model->ReadOnly();
    m_navButtons[nbFirst]->setEnabled(active && !bof);
    m_navButtons[nbPrior]->setEnabled(active && !bof);
    m_navButtons[nbNext]->setEnabled(active && !eof);
    m_navButtons[nbLast]->setEnabled(active && !eof);
    m_navButtons[nbInsert]->setEnabled(canModify);
    m_navButtons[nbDelete]->setEnabled(canModify && rows > 0);
    m_navButtons[nbEdit]->setEnabled(canModify && !editing);
    m_navButtons[nbPost]->setEnabled(canModify && editing);
    m_navButtons[nbCancel]->setEnabled(canModify && editing);
    m_navButtons[nbRefresh]->setEnabled(active);
}

// Refuses when no table is open or the model says it cannot be modified.
bool TTablesPage::refuseModification()
{
    return !m_model->Active() || !m_model->CanModify();
}

// True only when the user answers Ok.
bool TTablesPage::confirmDelete()
{
    return m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Question, QStringLiteral("Confirm"),
                                     QStringLiteral("Delete record?"), QMessageBox::Ok | QMessageBox::Cancel,
                                     {}) == QMessageBox::Ok;
}

// Moves rely on setCurrentRow clamping: Prior on row 0 stays on row 0 and Next on the last row
// stays there.
void TTablesPage::navigatorClick(int button)
{
    const int row = currentRow();
    switch (button) {
    case nbFirst:
        setCurrentRow(0);
        break;
    case nbPrior:
        setCurrentRow(row - 1);
        break;
    case nbNext:
        setCurrentRow(row + 1);
        break;
    case nbLast:
        setCurrentRow(m_model->rowCount() - 1);
        break;
    case nbInsert:
        if (refuseModification())
            return;
        // Inserts at the current row, or at 0 when none is current.
        m_model->Insert(qMax(0, row));
        setCurrentRow(qMax(0, row));
        m_grid->setFocus();
        UpdateStats();
        break;
    case nbDelete:
        if (refuseModification() || row < 0 || !confirmDelete())
            return;
        m_model->Delete(row);
        // The same index now selects the record after the deleted one, clamped to the last row.
        setCurrentRow(row);
        UpdateStats();
        break;
    case nbEdit:
        if (refuseModification() || row < 0)
            return;
        m_model->Edit(row);
        m_grid->setFocus();
        // Opens the editor on the current cell at once.
        m_grid->edit(m_grid->currentIndex());
        break;
    case nbPost: {
        // An open cell editor hands its text to the record first.
        m_grid->setFocus();
        QCoreApplication::processEvents();
        // Post returns the row where the posted record now stands, which becomes current.
        const int posted = m_model->Post();
        setCurrentRow(posted);
        break;
    }
    case nbCancel:
        m_model->Cancel();
        break;
    case nbRefresh:
        // Keeps the same row number after refreshing, clamped if rows went away.
        m_model->Refresh();
        setCurrentRow(row);
        break;
    }
    // Runs after every button, since a move, edit or post changes which buttons apply.
    updateNavigator();
}

// A blank or all-space term shows every row; any other term builds a filter over the export
// columns, quoted and case-folded for the connection's dialect, and shows the first matching row.
void TTablesPage::Search()
{
    const QString text = m_searchEdit->text();
    if (TrimText(text).isEmpty()) {
        // All rows again, as the table holds them now; the stored filter stays for a later search to replace.
        if (m_model->Filtered())
            m_model->SetFiltered(false);
        else
            m_model->Refresh();
        setCurrentRow(0);
        UpdateStats();
        return;
    }
    SetScreenCursor(Qt::BusyCursor);
    m_frame.StartBusy();
    const TSqlDialect dialect = m_connection.Dialect();
    const TSearchFilter filter = BuildSearchFilter(
        m_model->ExportColumns(), text, dialect,
        [dialect](const QString& name) { return QuoteIdentifier(name, dialect); },
        [this](const QString& expression) { return m_connection.FoldCase(expression); });
    // One reading of the table under the new filter.
    m_model->SetFilter(filter);
    m_model->SetFiltered(true);
    setCurrentRow(0);
    UpdateStats();
    SetDefaultScreenCursor();
    m_frame.StopBusy();
}

// Remembers the chosen file and filter for the next export. Filter 2 writes XML, 3 ADTG, and any
// other index CSV; the count written is reported when done.
void TTablesPage::ExportToFileBitBtnClick()
{
    const QString filters =
        QStringLiteral("CSV File (*.csv);;XML File (*.xml);;ADTG (Advanced Data Tablegram) (*.dat)");
    int filterIndex = m_saveFilterIndex;
    const QString chosen =
        m_frame.Dialogs().saveFileName(m_frame.Window(), QString(), m_saveFileName, filters, filterIndex);
    if (chosen.isEmpty())
        return;
    m_saveFileName = chosen;
    m_saveFilterIndex = filterIndex;
    SetScreenCursor(Qt::WaitCursor);
    m_frame.StartBusy();
    // The written name comes from ReplaceExportExtension with the chosen filter, and it is the
    // name the message reports.
    const QString fileName = ReplaceExportExtension(chosen, filterIndex);
    // A pending edit of the current row is posted first.
    if (m_model->DataSetState() == TTableModel::State::Edit || m_model->DataSetState() == TTableModel::State::Insert)
        setCurrentRow(m_model->Post());
    qint64 written = 0;
    {
        // The source lives only in this block; the scope guard releases renewals on both the
        // normal and the exception path.
        const std::unique_ptr<IExportRowSource> source = m_model->CreateRowSource();
        // The grid was renewed for the export; renewing it again while the rows stream would only slow them.
        m_model->HoldRenewals(true);
        const auto release = qScopeGuard([this] { m_model->HoldRenewals(false); });
        // The busy indicator moves and the window answers while the rows stream to the file. Letting the events
        // run after every row would cost more than writing it, so they run after the first row and then at most
        // every 20 ms.
        QElapsedTimer sinceEvents;
        const bool csv = filterIndex != 2 && filterIndex != 3;
        const TExportProgress progress = [&, csv](qint64 rowsWritten) {
            // Example: events run after row 1, then after the first row written once 20 ms have
            // passed since the last run.
            if (rowsWritten == 1 || sinceEvents.hasExpired(20)) {
                // The CSV walk moves through the table: the status bar counts the records as it goes.
                if (csv)
                    m_frame.SetStatusPanelText(2, QStringLiteral("Current: ") + QString::number(rowsWritten));
                QCoreApplication::processEvents();
                sinceEvents.start();
            }
        };
        try {
            switch (filterIndex) {
            case 2:
                written = SaveToXMLFile(*source, fileName, progress);
                break;
            case 3:
                written = SaveToADTGFile(*source, fileName, progress);
                break;
            default:
                written = SaveToCSVFile(*source, fileName, progress);
                break;
            }
        } catch (...) {
            // The walk's count is no record of the grid: the status bar shows the grid's current record again.
            if (csv)
                UpdateStats();
            // Rethrown so the caller's handler sees the failure.
            throw;
        }
    }
    if (filterIndex != 2 && filterIndex != 3)
        setCurrentRow(m_model->rowCount() - 1); // the walk ends on the last record
    SetDefaultScreenCursor();
    m_frame.StopBusy();
    // Reports the number of records written and the file they went to.
    m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Information, QStringLiteral("Information"),
                              QString::number(written) + QStringLiteral(" records exported to ") + fileName,
                              QMessageBox::Ok, {});
}

// Sets the cursor over the grid, refits columns on a grid resize, starts a search on Return or
// Enter in the search edit, and maps Ctrl+Delete and Insert on the grid to the navigator's Delete
// and Insert.
bool TTablesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && (watched == m_grid->horizontalHeader() || watched == m_grid->viewport() ||
                                               watched == m_grid->verticalHeader())) {
        auto* widget = static_cast<QWidget*>(watched);
        // The mouse position is mapped from the watched header or viewport into grid coordinates.
        DBGrid11MouseMove(widget->mapTo(m_grid, static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (watched == m_grid && event->type() == QEvent::Resize) {
        // A grid resize refits with no kept column.
        autoSizeColumns();
    } else if (watched == m_searchEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key still goes on to the edit afterwards; it is not consumed.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            Guarded([this] { watchingConnection([this] { Search(); }); });
    } else if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // Ctrl+Delete deletes the current record after confirmation; returning true keeps the grid
        // from also getting the key.
        if (keyEvent->key() == Qt::Key_Delete && (keyEvent->modifiers() & Qt::ControlModifier)) {
            Guarded([this] { watchingConnection([this] { navigatorClick(nbDelete); }); });
            return true;
        }
        // Insert with no modifier inserts a record; returning true keeps the key from the grid.
        if (keyEvent->key() == Qt::Key_Insert && keyEvent->modifiers() == Qt::NoModifier) {
            Guarded([this] { watchingConnection([this] { navigatorClick(nbInsert); }); });
            return true;
        }
    }
    // Every other event gets the base handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace Admin
