// The "Policy Tables" page against a real database: connecting, the page states, the counters, the order of the
// rows, read-only and editable tables, Esc, and the navigator.
#include "TableModel.h"
#include "TablesPageFixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Admin;

// QSKIP returns from the function it is written in, so this has to be a macro rather than a
// helper. Inside a helper it would return only from the helper, and the test would go on with no
// database. It reads the "engine" column of the current data row. It builds a database of that
// engine in the fixture's temporary folder, and skips the row with the reason given when that
// engine is not available. The do/while(0) lets it stand as one statement after an if or else.
#define OPEN_DATABASE_OR_SKIP()                                                                                        \
    do {                                                                                                               \
        QFETCH(QString, engine);                                                                                       \
        QString why;                                                                                                   \
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);                                                \
        if (!m_db)                                                                                                     \
            QSKIP(qPrintable(why));                                                                                    \
        m_db->ApplyTo(m_frame->SettingsRecord);                                                                        \
    } while (0)

// Each test slot uses the page, frame, folder and database of the privately inherited fixture.
// These are rebuilt for every slot and every data row by init and cleanup.
class TablesBrowseTest : public QObject, private TTablesPageFixture
{
    Q_OBJECT

private:
    // findChild searches the whole tree beneath the page by object name. A missing component makes
    // qFatal end the entire test run instead of failing one test, because none of the later slots
    // can work without it.
    template <typename T> T* find(const char* name)
    {
        T* child = m_page->findChild<T*>(QLatin1String(name));
        if (!child)
            qFatal("Required component missing: %s", name);
        return child;
    }
    QTableView* grid() { return find<QTableView>("DBGrid1"); }
    QToolButton* navButton(const char* name) { return find<QToolButton>(name); }
    // Finds the column by its header title rather than its position, so the checks do not depend
    // on the column order. If no title matches, qFatal ends the run and the function never
    // returns.
    QString cell(int row, const QString& column)
    {
        const TTableModel& model = m_page->Model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == column)
                return model.data(model.index(row, c)).toString();
        qFatal("no column %s", qPrintable(column));
    }
    // Unlike cell, this does not stop on an unknown name. It returns -1 and leaves the outcome to
    // the caller.
    int columnOf(const QString& name)
    {
        const TTableModel& model = m_page->Model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    }
    // The controls that follow the connection, enabled as expected for the state.
    void verifyConnectedState(bool connected)
    {
        QCOMPARE(find<QPushButton>("BtnConnect")->isEnabled(), !connected);
        QCOMPARE(find<QWidget>("TablesRadioGroup")->isEnabled(), !connected);
        for (const char* name : {"BtnDisconnect", "SaveToFileBitBtn", "SearchEdit", "SearchBitBtn", "DBGrid1"})
            QVERIFY2(find<QWidget>(name)->isEnabled() == connected, name);
        QCOMPARE(m_page->Connection().Connected(), connected);
    }

private slots:
    // makePage gives every slot and data row a fresh page. cleanup also requires that no override
    // cursor is left behind, so a slot that ends with one set must remove it itself.
    void init() { makePage(); }
    void cleanup()
    {
        dropPage();
        QVERIFY(!QApplication::overrideCursor());
    }

    // A server name of only spaces and a tab counts as blank. The attempt returns false before
    // anything visible happens: no message box, no busy call, no wait cursor.
    void blankServerDoesNothing()
    {
        m_frame->SettingsRecord.DatabaseServer = QStringLiteral("  \t ");
        QVERIFY(!m_page->ConnectToSQLServer());
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
        QCOMPARE(m_frame->StartBusyCalls, 0);
        QVERIFY(!QApplication::overrideCursor());
        verifyConnectedState(false);
    }

    // This slot is not data-driven. It always uses sqlite and does not check m_db before using it.
    // "15s" is not a number, so the conversion fails before any connection is made. The click goes
    // through the button, and THandlerRecorder records the error class instead of a message box
    // appearing.
    void queryTimeoutThatIsNoNumberStopsBeforeConnecting()
    {
        QString why;
        m_db = TTablesTestDatabase::Create(QStringLiteral("sqlite"), m_dir->path(), why);
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_frame->SettingsRecord.ADOQueryTimeout = QStringLiteral("15s");
        THandlerRecorder handler;
        find<QPushButton>("BtnConnect")->click();
        // The loop below pops every level of the override cursor, since the wait cursor was set
        // before the error. Without it, the check in cleanup would fail.
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EConvertError")});
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
        verifyConnectedState(false);
        // The general handler of the program puts the cursor back.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Each _data slot takes its rows from addEngineRows, so the test runs once per database
    // engine.
    void refusedConnectionShowsOneErrorBox_data() { addEngineRows(); }
    // Exactly one Error box with an Ok button only, kept on top, and with a non-empty text. The
    // text must not contain the string checked below. The busy flag and the cursor must both be
    // back to normal afterwards.
    void refusedConnectionShowsOneErrorBox()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->ApplyRefusedLogin(m_frame->SettingsRecord);
        QVERIFY(!m_page->ConnectToSQLServer());
        QCOMPARE(m_frame->DialogsRecord.Messages.size(), 1);
        const auto& box = m_frame->DialogsRecord.Messages.first();
        QCOMPARE(box.kind, IDialogs::Kind::Error);
        QCOMPARE(box.caption, QStringLiteral("Sevanto Database Connection Error"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.options.topMost);
        QVERIFY(!box.text.trimmed().isEmpty());
        QVERIFY(!box.text.contains(QLatin1String("wrong;password")));
        verifyConnectedState(false);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!m_frame->Busy);
    }

    void tableThatCannotBeOpenedClosesTheConnection_data() { addEngineRows(); }
    // Here the login succeeds but the table does not exist, and the page must still end
    // disconnected. The failed attempt must leave nothing behind that blocks a later one: the
    // retry with the right table connects.
    void tableThatCannotBeOpenedClosesTheConnection()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->SettingsRecord.DatabaseTable = QStringLiteral("NoSuchTable");
        QVERIFY(!m_page->ConnectToSQLServer());
        QCOMPARE(m_frame->DialogsRecord.Messages.size(), 1);
        QCOMPARE(m_frame->DialogsRecord.Messages.first().caption, QStringLiteral("Sevanto Database Connection Error"));
        QVERIFY(
            m_frame->DialogsRecord.Messages.first().text.contains(QLatin1String("NoSuchTable"), Qt::CaseInsensitive) ||
            m_frame->DialogsRecord.Messages.first().text.contains(QLatin1String("nosuchtable"), Qt::CaseInsensitive));
        verifyConnectedState(false);
        QVERIFY(!m_frame->Busy);
        // The next attempt, with the right table, works.
        m_db->ApplyTo(m_frame->SettingsRecord);
        QVERIFY(m_page->ConnectToSQLServer());
        verifyConnectedState(true);
    }

    void openedTableShowsNewestFirstAndCounts_data() { addEngineRows(); }
    // The 25 rows come out newest first, so U25 is row 0 and U1 is row 24. Panel 2 shows the
    // current row counted from 1, and panel 3 shows the total. nbLast gives "Current: 25" and
    // disables nbNext. nbPrior then gives 24. nbFirst gives 1 and disables nbPrior.
    void openedTableShowsNewestFirstAndCounts()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->AddResponses(25);
        QVERIFY(m_page->ConnectToSQLServer());
        verifyConnectedState(true);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!m_frame->Busy);
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 1"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 25"));
        QCOMPARE(m_page->Model().rowCount(), 25);
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("U25"));
        QCOMPARE(cell(1, QStringLiteral("UserID")), QStringLiteral("U24"));
        QCOMPARE(cell(24, QStringLiteral("UserID")), QStringLiteral("U1"));

        navButton("nbLast")->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 25"));
        QVERIFY(!navButton("nbNext")->isEnabled());
        navButton("nbPrior")->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 24"));
        navButton("nbFirst")->click();
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 1"));
        QVERIFY(!navButton("nbPrior")->isEnabled());

        m_page->DisconnectFromSQLServer();
        verifyConnectedState(false);
        // The panels keep their last texts when the table closes.
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 25"));
    }

    void largeTableOpensWithoutReadingEveryRow_data() { addEngineRows(); }
    // Panel 3 reports all 3000 rows, yet the model may have fetched at most two pages after the
    // first paint. The page must be shown, because grab paints only the visible rows and that
    // painting is what triggers fetching. Jumping to the last row may fetch at most four pages in
    // all, so the rows in between are skipped rather than read.
    void largeTableOpensWithoutReadingEveryRow()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->AddResponses(3000);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 3000"));
        grid()->grab(); // paints the visible rows
        QVERIFY(m_page->Model().FetchedRowCount() > 0);
        QVERIFY(m_page->Model().FetchedRowCount() <= 2 * TTableModel::PageSize);
        navButton("nbLast")->click();
        grid()->grab(); // paints the visible rows
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 3000"));
        QCOMPARE(cell(2999, QStringLiteral("UserID")), QStringLiteral("U1"));
        QVERIFY(m_page->Model().FetchedRowCount() <= 4 * TTableModel::PageSize);
    }

    void policiesTableSortsByDatePublished_data() { addEngineRows(); }
    // Three policies are published on the first of January, February and March 2023. DateValue
    // turns each moment into the form this engine stores. Checking the second radio before
    // connecting opens the policies table. It is sorted by DatePublished with the newest first, so
    // N3 comes first and N1 last.
    void policiesTableSortsByDatePublished()
    {
        OPEN_DATABASE_OR_SKIP();
        for (int i = 1; i <= 3; ++i)
            m_db->Exec(QStringLiteral("INSERT INTO \"%1\" (\"DatePublished\", \"PolicyNumber\", \"PolicyTitle\", "
                                      "\"URL\", \"SequenceNum\") VALUES (?, ?, ?, ?, ?)")
                           .arg(m_db->PoliciesTable),
                       {m_db->DateValue(QDateTime(QDate(2023, i, 1), QTime(9, 0))), QStringLiteral("N%1").arg(i),
                        QStringLiteral("T"), QStringLiteral("u"), i});
        // The radio order is fixed: 0 is the responses table and 1 is the published policies
        // table.
        const auto radios = find<QWidget>("TablesRadioGroup")->findChildren<QRadioButton*>();
        QCOMPARE(radios.size(), 2);
        QCOMPARE(radios[0]->text(), QStringLiteral("Sevanto Responses"));
        QCOMPARE(radios[1]->text(), QStringLiteral("Published Policies"));
        radios[1]->setChecked(true);
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(cell(0, QStringLiteral("PolicyNumber")), QStringLiteral("N3"));
        QCOMPARE(cell(2, QStringLiteral("PolicyNumber")), QStringLiteral("N1"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 3"));
    }

    // A table without the sort column opens, and the failed sort goes to the general handler.
    void missingSortColumnIsReported_data() { addEngineRows(); }
    // The responses radio stays selected while the table name points at the policies table, so the
    // responses sort column "Date" does not exist there. The table still opens and the page stays
    // connected. The failed sort reaches the general handler as EDatabaseError, and its message
    // names "Date".
    void missingSortColumnIsReported()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->SettingsRecord.DatabaseTable = m_db->PoliciesTable; // chosen as responses: no "Date"
        THandlerRecorder handler;
        find<QPushButton>("BtnConnect")->click();
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EDatabaseError")});
        QVERIFY(handler.Messages.first().contains(QLatin1String("Date")));
        verifyConnectedState(true);
        QVERIFY(!m_frame->Busy);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    void emptyTableKeepsThePanels_data() { addEngineRows(); }
    // An empty table leaves the texts already in panels 2 and 3, here 7 and 9, untouched. All four
    // move buttons stay disabled because there is no row to move to.
    void emptyTableKeepsThePanels()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->Panels[2] = QStringLiteral("Current: 7");
        m_frame->Panels[3] = QStringLiteral("Total: 9");
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 7"));
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 9"));
        for (const char* name : {"nbFirst", "nbPrior", "nbNext", "nbLast"})
            QVERIFY2(!navButton(name)->isEnabled(), name);
    }

    void titleClickSortsByThatColumn_data() { addEngineRows(); }
    // Rows b, c and a are added one second apart, so newest first gives a, c, b. The first title
    // click sorts UserID ascending, giving a, b, c. The second click reverses it, so c comes first
    // and the header shows a descending indicator on that column. The click is emitted as the
    // header's signal, so no mouse position is needed.
    void titleClickSortsByThatColumn()
    {
        OPEN_DATABASE_OR_SKIP();
        const QDateTime moment(QDate(2024, 5, 1), QTime(8, 0));
        m_db->AddResponse(moment, QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("A"));
        m_db->AddResponse(moment.addSecs(1), QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("1"),
                          QStringLiteral("A"));
        m_db->AddResponse(moment.addSecs(2), QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("1"),
                          QStringLiteral("A"));
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("a")); // newest first
        QHeaderView* titles = grid()->horizontalHeader();
        const int userColumn = columnOf(QStringLiteral("UserID"));
        emit titles->sectionClicked(userColumn);
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("a"));
        QCOMPARE(cell(1, QStringLiteral("UserID")), QStringLiteral("b"));
        QCOMPARE(cell(2, QStringLiteral("UserID")), QStringLiteral("c"));
        emit titles->sectionClicked(userColumn);
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("c"));
        QCOMPARE(titles->sortIndicatorSection(), userColumn);
        QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void readOnlyTableRefusesChanges_data() { addEngineRows(); }
    // With TableReadonly set, the model refuses edits through both flags and setData, and the five
    // editing navigator buttons stay disabled. Ctrl+Delete and Insert must not ask anything or
    // change anything: still 3 rows, none renamed.
    void readOnlyTableRefusesChanges()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->SettingsRecord.TableReadonly = true;
        m_db->AddResponses(3);
        QVERIFY(m_page->ConnectToSQLServer());
        TTableModel& model = m_page->Model();
        const QModelIndex first = model.index(0, columnOf(QStringLiteral("UserID")));
        QVERIFY(!(model.flags(first) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(first, QStringLiteral("Changed")));
        for (const char* name : {"nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel"})
            QVERIFY2(!navButton(name)->isEnabled(), name);
        grid()->setCurrentIndex(first);
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(grid(), Qt::Key_Insert);
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 3);
        QCOMPARE(m_db->Rows(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"UserID\" = 'Changed'")
                                .arg(m_db->ResponsesTable))
                     .value(0)
                     .value(0)
                     .toInt(),
                 0);
    }

    void editableTableWritesChangesBack_data() { addEngineRows(); }
    // setData puts the model into Edit state, and only posting writes the change to the table. The
    // stored value keeps its single quotes unchanged. The row is found again by its UserName "User
    // 3". Posting an edit must not add a row, so the count stays 3.
    void editableTableWritesChangesBack()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->SettingsRecord.TableReadonly = false;
        m_db->AddResponses(3);
        QVERIFY(m_page->ConnectToSQLServer());
        TTableModel& model = m_page->Model();
        const int userColumn = columnOf(QStringLiteral("UserID"));
        const int dateColumn = columnOf(QStringLiteral("Date"));

        // Edit: the newest row is "U3"; the change reaches the table when posted.
        QVERIFY(model.setData(model.index(0, userColumn), QStringLiteral("Changed 'quoted'")));
        QCOMPARE(model.DataSetState(), TTableModel::State::Edit);
        QVERIFY(navButton("nbPost")->isEnabled());
        navButton("nbPost")->click();
        QCOMPARE(model.DataSetState(), TTableModel::State::Browse);
        QCOMPARE(m_db->Rows(QStringLiteral("SELECT \"UserID\" FROM \"%1\" WHERE \"UserName\" = 'User 3'")
                                .arg(m_db->ResponsesTable))
                     .value(0)
                     .value(0)
                     .toString(),
                 QStringLiteral("Changed 'quoted'"));
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 3);

        // Cancel leaves the table as it was.
        QVERIFY(model.setData(model.index(1, userColumn), QStringLiteral("Not kept")));
        // Cancel throws the pending change away, and row 1 shows U2 again.
        navButton("nbCancel")->click();
        QCOMPARE(cell(1, QStringLiteral("UserID")), QStringLiteral("U2"));

        // Insert: a new row, written when posted.
        grid()->setCurrentIndex(model.index(0, 0));
        // Insert puts a blank row at the top, so the model has 4 rows before anything is posted.
        // The new date in 2025 is later than every other row's, so after posting and re-sorting
        // the row is still row 0. The total in panel 3 follows to 4.
        navButton("nbInsert")->click();
        QCOMPARE(model.DataSetState(), TTableModel::State::Insert);
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(model.setData(model.index(0, dateColumn), QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6))));
        QVERIFY(model.setData(model.index(0, userColumn), QStringLiteral("Inserted")));
        navButton("nbPost")->click();
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 4);
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 4"));
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("Inserted")); // its date is the newest

        // Delete asks first; Cancel keeps the row.
        grid()->setCurrentIndex(model.index(0, 0));
        // Answers supplies the reply to the next question in turn. Cancel on "Delete record?"
        // keeps all 4 rows. Ctrl+Delete goes through the same question, and Ok then removes the
        // inserted row and brings the total back to 3.
        m_frame->DialogsRecord.Answers = {QMessageBox::Cancel};
        navButton("nbDelete")->click();
        QCOMPARE(m_frame->DialogsRecord.Messages.size(), 1);
        QCOMPARE(m_frame->DialogsRecord.Messages.last().text, QStringLiteral("Delete record?"));
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 4);
        m_frame->DialogsRecord.Answers = {QMessageBox::Ok};
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(m_frame->DialogsRecord.Messages.size(), 2);
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 3);
        QCOMPARE(m_db->Rows(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"UserID\" = 'Inserted'")
                                .arg(m_db->ResponsesTable))
                     .value(0)
                     .value(0)
                     .toInt(),
                 0);
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 3"));
    }

    // Without a key, a row is found by all of its values: two identical rows cannot be told apart, and a change
    // to one of them is refused rather than applied to both.
    void identicalRowsAreNotChangedTogether_data() { addEngineRows(); }
    // Both rows have the same date, user, name, number and letter. The update looks for the row by
    // all of its old values, matches 2 rows, and is refused with an EDatabaseError whose text says
    // "2 rows". Both rows stay "twin".
    void identicalRowsAreNotChangedTogether()
    {
        OPEN_DATABASE_OR_SKIP();
        m_frame->SettingsRecord.TableReadonly = false;
        const QDateTime moment(QDate(2024, 3, 3), QTime(3, 3, 3));
        for (int i = 0; i < 2; ++i)
            m_db->AddResponse(moment, QStringLiteral("twin"), QStringLiteral("Twin"), QStringLiteral("9"),
                              QStringLiteral("A"));
        QVERIFY(m_page->ConnectToSQLServer());
        THandlerRecorder handler;
        TTableModel& model = m_page->Model();
        QVERIFY(model.setData(model.index(0, columnOf(QStringLiteral("UserID"))), QStringLiteral("one")));
        navButton("nbPost")->click();
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EDatabaseError")});
        QVERIFY(handler.Messages.first().contains(QLatin1String("2 rows")));
        QCOMPARE(
            m_db->Rows(
                    QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"UserID\" = 'twin'").arg(m_db->ResponsesTable))
                .value(0)
                .value(0)
                .toInt(),
            2);
    }

    void escapeDisconnectsOnlyWhileThePageShows_data() { addEngineRows(); }
    // The page is placed in a tab widget next to another page, so Esc can be pressed while it is
    // hidden. Waiting for the window to become active lets setFocus and the key clicks reach their
    // targets.
    void escapeDisconnectsOnlyWhileThePageShows()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->AddResponses(2);
        QTabWidget window;
        auto* other = new QLineEdit;
        window.addTab(other, QStringLiteral("Other"));
        window.addTab(m_page.get(), QStringLiteral("Policy Tables"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(m_page->ConnectToSQLServer());

        // Another page showing: Esc does nothing here.
        window.setCurrentIndex(0);
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Escape);
        QVERIFY(m_page->Connection().Connected());

        // With the page showing, Esc disconnects. A second Esc while already disconnected must
        // change nothing and must not fail.
        window.setCurrentIndex(1);
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Escape);
        verifyConnectedState(false);

        // Disconnected: nothing to do.
        QTest::keyClick(grid(), Qt::Key_Escape);
        verifyConnectedState(false);
        // addTab gave the page to the tab widget, which deletes its children when it goes out of
        // scope. The page belongs to m_page, so it is taken out and given no parent to avoid being
        // deleted twice. The line edit, owned by the window, is deleted with it.
        window.removeTab(1);
        m_page->setParent(nullptr);
    }

    // SearchEdit has no caption of its own and shares its hint with the Search button.
    void components_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        const QString search =
            "Search records. Use blank search term to show all records. Date/Time columns are not searched.";
        QTest::newRow("TablesRadioGroup") << "TablesRadioGroup" << "Tables:" << "Select the table to display.";
        QTest::newRow("BtnConnect") << "BtnConnect" << "Connect" << "Connect to SQL server.";
        QTest::newRow("BtnDisconnect") << "BtnDisconnect" << "Disconnect" << "Disconnect from SQL server.";
        QTest::newRow("SearchEdit") << "SearchEdit" << "" << search;
        QTest::newRow("SearchBitBtn") << "SearchBitBtn" << "Search" << search;
        QTest::newRow("SaveToFileBitBtn") << "SaveToFileBitBtn" << "Export to File" << "Export the table to a file.";
    }
    // Every listed widget is checked for its tooltip. The caption is checked only where one is
    // shown: a push button's text or a group box's title. The line edit therefore skips that
    // check. The page must also start disconnected.
    void components()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QWidget* widget = find<QWidget>(qPrintable(name));
        QCOMPARE(widget->toolTip(), hint);
        if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), caption);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(group->title(), caption);
        verifyConnectedState(false);
    }

    // Only direct children of the navigator are counted, in the order they were created. There are
    // ten, each with its text under the icon. Only the tenth, Refresh, is hidden. All are disabled
    // because no table is open.
    void navigatorButtons()
    {
        const QStringList captions{"First",  "Prior", "Next", "Last",   "Insert",
                                   "Delete", "Edit",  "Save", "Cancel", "Refresh"};
        const QStringList hints{"First record",  "Previous record", "Next record", "Last record", "Insert record",
                                "Delete record", "Edit record",     "Post edit",   "Cancel edit", "Refresh data"};
        const auto buttons = find<QWidget>("DBNavigator1")->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(buttons.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(buttons[i]->text(), captions[i]);
            QCOMPARE(buttons[i]->toolTip(), hints[i]);
            QCOMPARE(buttons[i]->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QCOMPARE(buttons[i]->isHidden(), i == 9);
            QVERIFY(!buttons[i]->isEnabled()); // no open table
        }
    }

    void handCursorOverTheTitleRow_data() { addEngineRows(); }
    // The events are sent straight to the header and to the viewport, with no real pointer. Over
    // the titles the grid shows a pointing hand, and over the cells an arrow. Calling
    // DBGrid11MouseMove with the header's centre in grid coordinates must give the hand again.
    void handCursorOverTheTitleRow()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->AddResponses(2);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        QHeaderView* titles = grid()->horizontalHeader();
        QMouseEvent overTitle(QEvent::MouseMove, QPointF(titles->rect().center()), QPointF(), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(titles, &overTitle);
        QCOMPARE(grid()->cursor().shape(), Qt::PointingHandCursor);
        QMouseEvent overCells(QEvent::MouseMove, QPointF(grid()->viewport()->rect().center()), QPointF(), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid()->viewport(), &overCells);
        QCOMPARE(grid()->cursor().shape(), Qt::ArrowCursor);
        m_page->DBGrid11MouseMove(titles->geometry().center());
        QCOMPARE(grid()->cursor().shape(), Qt::PointingHandCursor);
    }

    void columnsFitTheGrid_data() { addEngineRows(); }
    // After connecting, the section widths add up exactly to the viewport width. Each of the first
    // five columns is at least one pixel wider than its minimum: 8, 10, 20, 40 and 10.
    void columnsFitTheGrid()
    {
        OPEN_DATABASE_OR_SKIP();
        m_db->AddResponses(2);
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        QHeaderView* titles = grid()->horizontalHeader();
        int total = 0;
        for (int i = 0; i < titles->count(); ++i)
            total += titles->sectionSize(i);
        QCOMPARE(total, grid()->viewport()->width());
        const QVector<int> minWidths{8, 10, 20, 40, 10};
        for (int i = 0; i < 5; ++i)
            QVERIFY(titles->sectionSize(i) - 1 >= minWidths[i]);

        // A column sized by hand keeps its width; the others fill the rest.
        titles->resizeSection(1, 150);
        QCOMPARE(titles->sectionSize(1), 150);
        total = 0;
        for (int i = 0; i < titles->count(); ++i)
            total += titles->sectionSize(i);
        QVERIFY(qAbs(total - grid()->viewport()->width()) <= titles->count());

        // A disabled grid is left as it is.
        QVector<int> before;
        for (int i = 0; i < titles->count(); ++i)
            before << titles->sectionSize(i);
        // Once the grid is disabled, a call to FitGridColumns that asks for 300 pixels for each of
        // five columns must leave every width as it was.
        grid()->setEnabled(false);
        m_page->FitGridColumns(grid(), {0, 1, 2, 3, 4}, {300, 300, 300, 300, 300});
        for (int i = 0; i < titles->count(); ++i)
            QCOMPARE(titles->sectionSize(i), before[i]);
    }
};

// QTEST_MAIN builds the application object and runs every slot of TablesBrowseTest in turn.
QTEST_MAIN(TablesBrowseTest)
#include "tables_browse_test.moc"
