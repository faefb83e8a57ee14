// Typing into the "Policy Tables" grid as a user does, on both engines: a date-time typed as the grid shows it
// reaches the table as a date-time, with the same editor for a new row as for an existing one; a text that is no
// date-time is refused before anything is written; a text cell takes no more characters than its column holds.
#include "DateFormat.h"
#include "TableModel.h"
#include "TablesPageFixture.h"

#include <QApplication>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Admin;

class TablesEditTest : public QObject, private TTablesPageFixture
{
    Q_OBJECT

private:
    QTableView* grid() { return m_page->findChild<QTableView*>(QStringLiteral("DBGrid1")); }
    QToolButton* navButton(const char* name) { return m_page->findChild<QToolButton*>(QLatin1String(name)); }
    TTableModel& model() { return m_page->Model(); }
    int columnOf(const QString& name)
    {
        for (int c = 0; c < model().columnCount(); ++c)
            if (model().headerData(c, Qt::Horizontal).toString() == name)
                return c;
        qFatal("no column %s", qPrintable(name));
    }
    QString cell(int row, const QString& column) { return model().data(model().index(row, columnOf(column))).toString(); }

    // Opens the grid's editor on a cell as F2 does.
    QLineEdit* openEditor(int row, const QString& column)
    {
        const QModelIndex index = model().index(row, columnOf(column));
        grid()->setCurrentIndex(index);
        grid()->edit(index);
        auto* editor = grid()->viewport()->findChild<QLineEdit*>();
        if (!editor)
            qFatal("no editor on %s", qPrintable(column));
        return editor;
    }
    // Enter ends the editing: the grid takes the text and closes the editor once the key is handled.
    static void pressEnter(QLineEdit* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Types into a cell's editor key by key and ends with Enter, as a user does.
    void type(int row, const QString& column, const QString& text)
    {
        QLineEdit* editor = openEditor(row, column);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        pressEnter(editor);
    }
    bool openOrSkip(QString& why)
    {
        QFETCH(QString, engine);
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_frame->SettingsRecord.TableReadonly = false;
        m_db->AddResponses(3); // U1 .. U3, 2024-01-01 00:01 .. 00:03
        m_page->show();
        return m_page->ConnectToSQLServer();
    }
    QList<QVariantList> storedRows(const QString& userId)
    {
        return m_db->Rows(QStringLiteral("SELECT \"Date\", \"UserID\", \"Status\" FROM \"%1\" WHERE \"UserID\" = ?")
                              .arg(m_db->ResponsesTable),
                          {userId});
    }

private slots:
    void initTestCase()
    {
        // The grid shows date-times in the locale's formats: "2 Feb 2025 10:11:12" in the C locale.
        QLocale::setDefault(QLocale::c());
        ResetDateFormatsToLocale();
    }
    void init() { makePage(); }
    void cleanup()
    {
        dropPage();
        QVERIFY(!QApplication::overrideCursor());
    }

    void dateTypedInANewRowIsADateTime_data() { addEngineRows(); }
    void dateTypedInANewRowIsADateTime()
    {
        QString why;
        if (!openOrSkip(why))
            QSKIP(qPrintable(why));
        THandlerRecorder handler;
        QCOMPARE(cell(0, QStringLiteral("Date")), QStringLiteral("1 Jan 2024 00:03:00"));
        grid()->setCurrentIndex(model().index(0, 0));
        navButton("nbInsert")->click();
        QCOMPARE(model().DataSetState(), TTableModel::State::Insert);
        type(0, QStringLiteral("Date"), QStringLiteral("2 Feb 2025 10:11:12"));
        type(0, QStringLiteral("UserID"), QStringLiteral("typed"));
        type(0, QStringLiteral("Status"), QStringLiteral("A"));
        navButton("nbPost")->click();
        QCOMPARE(handler.Messages, QStringList{});

        const QDateTime typed(QDate(2025, 2, 2), QTime(10, 11, 12));
        const auto rows = storedRows(QStringLiteral("typed"));
        QCOMPARE(rows.size(), 1);
        // A date-time in the form the rest of the system writes (SQLite: the ISO text), so the row sorts by time.
        QCOMPARE(rows[0][0], m_db->DateValue(typed));
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("typed"));
        QCOMPARE(cell(0, QStringLiteral("Date")), QStringLiteral("2 Feb 2025 10:11:12"));

        // An existing row's date-time is edited with the same editor, showing it as the grid does.
        QLineEdit* editor = openEditor(1, QStringLiteral("Date"));
        QCOMPARE(editor->text(), QStringLiteral("1 Jan 2024 00:03:00"));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("3 Jan 2024 09:00:00"));
        pressEnter(editor);
        navButton("nbPost")->click();
        QCOMPARE(handler.Messages, QStringList{});
        QCOMPARE(storedRows(QStringLiteral("U3")).value(0).value(0),
                 m_db->DateValue(QDateTime(QDate(2024, 1, 3), QTime(9, 0))));

        // The table stays exportable as XML.
        m_frame->DialogsRecord.SaveAnswer = m_dir->filePath(QStringLiteral("after.xml"));
        m_frame->DialogsRecord.SaveAnswerFilterIndex = 2;
        m_page->ExportToFileBitBtnClick();
        QCOMPARE(handler.Messages, QStringList{});
        QCOMPARE(m_frame->DialogsRecord.Texts().last(),
                 QStringLiteral("4 records exported to ") + m_dir->filePath(QStringLiteral("after.xml")));
    }

    void textThatIsNoDateIsRefused_data() { addEngineRows(); }
    void textThatIsNoDateIsRefused()
    {
        QString why;
        if (!openOrSkip(why))
            QSKIP(qPrintable(why));
        THandlerRecorder handler;
        grid()->setCurrentIndex(model().index(0, 0));
        navButton("nbInsert")->click();
        type(0, QStringLiteral("Date"), QStringLiteral("soon"));
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EConvertError")});
        QCOMPARE(handler.Messages, QStringList{QStringLiteral("'soon' is not a valid date and time")});
        QVERIFY(!model().data(model().index(0, columnOf(QStringLiteral("Date"))), Qt::EditRole).isValid());
        // A row cancelled is not written, even with a date that is one.
        type(0, QStringLiteral("Date"), QStringLiteral("2 Feb 2025 10:11:12"));
        type(0, QStringLiteral("UserID"), QStringLiteral("cancelled"));
        navButton("nbCancel")->click();
        QCOMPARE(handler.Messages.size(), 1);
        // Nor does an existing row take a text that is no date.
        type(0, QStringLiteral("Date"), QStringLiteral("31 Feb 2025 10:00:00"));
        QCOMPARE(handler.Messages.size(), 2);
        QCOMPARE(model().DataSetState(), TTableModel::State::Browse);
        QCOMPARE(m_db->Count(m_db->ResponsesTable), 3);
        QCOMPARE(storedRows(QStringLiteral("U3")).value(0).value(0),
                 m_db->DateValue(QDateTime(QDate(2024, 1, 1), QTime(0, 3))));
    }

    // An editor closed without a change writes nothing, though the text it shows would read back as another value:
    // no milliseconds shown, and a two-digit year of the locale's short date put in the wrong century.
    void untouchedEditorChangesNothing_data() { addEngineRows(); }
    void untouchedEditorChangesNothing()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        ResetDateFormatsToLocale();
        auto restore = qScopeGuard([] {
            QLocale::setDefault(QLocale::c());
            ResetDateFormatsToLocale();
        });
        QFETCH(QString, engine);
        QString why;
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        m_frame->SettingsRecord.TableReadonly = false;
        const QVariant old = m_db->DateValue(QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
        // SQLite keeps whatever text another program wrote; PostgreSQL's column holds whole seconds.
        const QVariant fraction = engine == QLatin1String("sqlite")
                                      ? QVariant(QStringLiteral("2024-01-01 00:03:00.250"))
                                      : m_db->DateValue(QDateTime(QDate(2024, 1, 1), QTime(0, 3)));
        m_db->AddResponse(QDateTime(QDate(2024, 1, 1), QTime(0, 3)), QStringLiteral("fraction"),
                          QStringLiteral("F"), QStringLiteral("P-1"), QStringLiteral("A"));
        m_db->AddResponse(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), QStringLiteral("old"), QStringLiteral("O"),
                          QStringLiteral("P-1"), QStringLiteral("A"));
        m_db->Exec(QStringLiteral("UPDATE \"%1\" SET \"Date\" = ? WHERE \"UserID\" = 'fraction'").arg(m_db->ResponsesTable),
                   {fraction});
        m_page->show();
        QVERIFY(m_page->ConnectToSQLServer());
        THandlerRecorder handler;
        QCOMPARE(cell(0, QStringLiteral("UserID")), QStringLiteral("fraction"));
        QCOMPARE(cell(1, QStringLiteral("UserID")), QStringLiteral("old"));

        for (int row : {0, 1}) {
            QLineEdit* editor = openEditor(row, QStringLiteral("Date"));
            QCOMPARE(editor->text(), cell(row, QStringLiteral("Date")));
            pressEnter(editor);
            QCOMPARE(model().DataSetState(), TTableModel::State::Browse);
        }
        // Moving on posts whatever is pending: nothing is.
        grid()->setCurrentIndex(model().index(1, columnOf(QStringLiteral("UserID"))));
        navButton("nbRefresh")->click();
        QCOMPARE(handler.Messages, QStringList{});
        QCOMPARE(storedRows(QStringLiteral("fraction")).value(0).value(0), fraction);
        QCOMPARE(storedRows(QStringLiteral("old")).value(0).value(0), old);
    }

    // The editors take no more characters than the columns hold (UserID 20, Status 1), and never half of one.
    void textCellsTakeNoMoreThanTheColumnHolds_data() { addEngineRows(); }
    void textCellsTakeNoMoreThanTheColumnHolds()
    {
        QString why;
        if (!openOrSkip(why))
            QSKIP(qPrintable(why));
        THandlerRecorder handler;
        grid()->setCurrentIndex(model().index(0, 0));
        navButton("nbInsert")->click();
        type(0, QStringLiteral("Date"), QStringLiteral("2 Feb 2025 10:11:12"));
        QLineEdit* editor = openEditor(0, QStringLiteral("UserID"));
        QTest::keyClicks(editor, QString(19, QLatin1Char('i')));
        // A character outside the BMP comes as one key text of two UTF-16 units: it does not fit in the one left.
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QStringLiteral("\U0001F600"), Qt::NoModifier);
        QTest::keyClicks(editor, QStringLiteral("jklmn"));
        QCOMPARE(editor->text(), QString(19, QLatin1Char('i')) + QStringLiteral("j"));
        pressEnter(editor);
        type(0, QStringLiteral("Status"), QStringLiteral("AB"));
        navButton("nbPost")->click();
        QCOMPARE(handler.Messages, QStringList{});
        const auto rows = storedRows(QString(19, QLatin1Char('i')) + QStringLiteral("j"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][2].toString(), QStringLiteral("A"));
    }
};

QTEST_MAIN(TablesEditTest)
#include "tables_edit_test.moc"
