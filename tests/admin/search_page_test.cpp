// Searching the open table from the "Policy Tables" page, against a real database: the text is matched literally
// and without regard to case in every column but the date-time ones; a blank search shows all rows again; the
// filter outlives a disconnection and ends when another table is chosen.
#include "FakeConsoleFrame.h"
#include "TableModel.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>

using namespace Admin;

// Each slot gets a fresh temporary folder, console frame and Tables page from init; openOrSkip
// then adds the database, fills it and connects.
class SearchPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFakeConsoleFrame> m_frame;
    std::unique_ptr<TTablesTestDatabase> m_db;
    // The page is built on the frame, so the frame must outlive it; cleanup resets them in that
    // order.
    std::unique_ptr<TTablesPage> m_page;

    QLineEdit* searchEdit() { return m_page->findChild<QLineEdit*>(QStringLiteral("SearchEdit")); }

    // The fixture: the texts that trip a search pasted into SQL or into a LIKE pattern unescaped.
    void addRows()
    {
        // Row i is stored i minutes after start, 10:01 to 10:07, so every row's date-time contains
        // 2024, which the date case relies on.
        const QDateTime start(QDate(2024, 6, 1), QTime(10, 0));
        struct Row
        {
            const char* userId;
            const char* userName;
            const char* policy;
            const char* status;
        };
        // "aXb" would match "a_b" if the underscore were a wildcard, and "NoLeadHere" would match
        // " Lead" if the leading blank were trimmed.
        const Row rows[] = {{"obrien", "O'Brien Pat", "P-1", "A"},
                            {"plain", "Plain User", "P-2", "A"},
                            {"pct", "100% sure", "P-3", "D"},
                            {"under", "a_b", "P-4", "A"},
                            {"axb", "aXb", "P-5", "A"},
                            {"lead", " Lead Space", "P-6", "D"},
                            {"nolead", "NoLeadHere", "P-7", "A"}};
        int i = 0;
        for (const Row& row : rows)
            m_db->AddResponse(start.addSecs(60 * ++i), QString::fromUtf8(row.userId), QString::fromUtf8(row.userName),
                              QString::fromUtf8(row.policy), QString::fromUtf8(row.status));
    }
    QSet<QString> shownUserIds()
    {
        const TTableModel& model = m_page->Model();
        QSet<QString> ids;
        // Column 1 is read as the user ID, the value each expected set lists; a set also ignores
        // row order.
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.data(model.index(row, 1)).toString();
        return ids;
    }
    // Returns false with why set when the engine's database cannot be created, or with why still
    // empty when the connection fails; callers tell the two apart.
    bool openOrSkip(const QString& engine, QString& why)
    {
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        // Writes this database's settings into the frame's settings record before the page
        // connects.
        m_db->ApplyTo(m_frame->SettingsRecord);
        // Rows go in before connecting, so the table the page opens already holds all seven.
        addRows();
        return m_page->ConnectToSQLServer();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_frame = std::make_unique<TFakeConsoleFrame>();
        m_page = std::make_unique<TTablesPage>(*m_frame);
    }
    void cleanup()
    {
        m_page.reset();
        m_db.reset();
        m_frame.reset();
        // Fails the slot if it left a busy cursor set on the application.
        QVERIFY(!QApplication::overrideCursor());
    }

    void searchMatchesLiterally_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Every case runs on both engines; row names each case "<engine> <name>" and puts the
        // engine in the first column.
        for (const QString& engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(engine), name) << engine;
            };
            row("quote") << QStringLiteral("'") << QStringList{"obrien"};
            row("other case") << QStringLiteral("o'BRIEN") << QStringList{"obrien"};
            // A literal '%' matches only "100% sure", not every row, so the text is not used as a
            // LIKE wildcard.
            row("percent") << QStringLiteral("%") << QStringList{"pct"};
            row("underscore") << QStringLiteral("_") << QStringList{"under"};
            row("underscore between letters") << QStringLiteral("a_b") << QStringList{"under"};
            row("leading blank kept") << QStringLiteral(" Lead") << QStringList{"lead"};
            // "D", without regard to case, matches status D for "pct" and the letter d in the user
            // IDs "under", "lead" and "nolead".
            row("any text column") << QStringLiteral("D") << QStringList{"pct", "under", "lead", "nolead"};
            // Every row's date-time holds 2024, so finding nothing shows those columns are left
            // out.
            row("date column not searched") << QStringLiteral("2024") << QStringList{};
            // Pasted into SQL this text would select every row; matched literally it finds none.
            row("sql text") << QStringLiteral("x' OR '1'='1") << QStringList{};
        }
    }
    void searchMatchesLiterally()
    {
        QFETCH(QString, engine);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QString why;
        if (!openOrSkip(engine, why)) {
            QVERIFY2(!why.isEmpty(), "connection failed");
            QSKIP(qPrintable(why));
        }
        // Cleared so that a search that finds nothing can be shown to write no panel at all.
        m_frame->Panels.clear();
        searchEdit()->setText(text);
        m_page->SearchBitBtnClick();
        QCOMPARE(shownUserIds(), QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(m_page->Model().RecordCount(), expected.size());
        if (!expected.isEmpty()) {
            // Panel 2 shows the current record and panel 3 the total; for "D" the total reads
            // "Total: 4".
            QCOMPARE(m_frame->Panels.value(2), QStringLiteral("Current: 1"));
            QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: %1").arg(expected.size()));
        } else {
            QVERIFY(m_frame->Panels.isEmpty()); // nothing to count: the panels keep their texts
        }
        // The frame must not be left busy, whether rows were found or not.
        QVERIFY(!m_frame->Busy);
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
    }

    // Without regard to case for every letter, not only A to Z, whatever the database's locale (the test server's
    // is C).
    void searchIgnoresTheCaseOfEveryLetter_data() { addEngineRows(); }
    void searchIgnoresTheCaseOfEveryLetter()
    {
        QFETCH(QString, engine);
        QString why;
        // This slot needs its own rows, so it opens the database here instead of through
        // openOrSkip.
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            QSKIP(qPrintable(why));
        m_db->ApplyTo(m_frame->SettingsRecord);
        const QDateTime moment(QDate(2024, 6, 2), QTime(9, 0));
        m_db->AddResponse(moment, QStringLiteral("zoe"), QStringLiteral("Zo\u00EB \u00DCn\u00EFc\u00F8d\u00E9"),
                          QStringLiteral("P-1"), QStringLiteral("A"));
        m_db->AddResponse(moment, QStringLiteral("omega"), QStringLiteral("\u03A9mega"), QStringLiteral("P-1"),
                          QStringLiteral("A"));
        m_db->AddResponse(moment, QStringLiteral("plain"), QStringLiteral("Plain"), QStringLiteral("P-1"),
                          QStringLiteral("A"));
        QVERIFY(m_page->ConnectToSQLServer());
        // "üni" matches "Üni" and "ωMEGA" matches "Ωmega", so case is folded beyond ASCII, while
        // "ZÖË" finds nothing in "Zoë".
        const struct
        {
            QString text;
            QSet<QString> found;
        } cases[] = {{QStringLiteral("\u00FCn\u00EF"), {QStringLiteral("zoe")}},
                     {QStringLiteral("Z\u00D6\u00CB"), {}}, // an umlaut is no other letter's case
                     {QStringLiteral("ZO\u00CB \u00DCN"), {QStringLiteral("zoe")}},
                     {QStringLiteral("\u03C9MEGA"), {QStringLiteral("omega")}},
                     {QStringLiteral("PLAIN"), {QStringLiteral("plain")}}};
        // All searches run on the same page, each one replacing the previous filter.
        for (const auto& c : cases) {
            searchEdit()->setText(c.text);
            m_page->SearchBitBtnClick();
            QCOMPARE(shownUserIds(), c.found);
        }
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
    }

    void blankSearchShowsAllRowsAgain_data() { addEngineRows(); }
    void blankSearchShowsAllRowsAgain()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openOrSkip(engine, why))
            QSKIP(qPrintable(why));
        searchEdit()->setText(QStringLiteral("plain"));
        // Return in the search edit must give the same result as the button.
        QTest::keyClick(searchEdit(), Qt::Key_Return); // Enter runs the same search
        QCOMPARE(shownUserIds(), QSet<QString>{QStringLiteral("plain")});
        const int busyBefore = m_frame->StartBusyCalls;
        searchEdit()->setText(QStringLiteral("  \t"));
        m_page->SearchBitBtnClick();
        // All seven rows come back although the text is only blanks and a tab: blank-only text
        // counts as no search.
        QCOMPARE(m_page->Model().rowCount(), 7);
        QCOMPARE(m_frame->StartBusyCalls, busyBefore); // no busy indicator on this path
        // The model is no longer filtered, yet it keeps its stored condition.
        QVERIFY(!m_page->Model().Filtered());
        QVERIFY(!m_page->Model().Filter().Condition.isEmpty()); // the stored filter stays
    }

    void filterOutlivesDisconnectionButNotTableChange_data() { addEngineRows(); }
    void filterOutlivesDisconnectionButNotTableChange()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openOrSkip(engine, why))
            QSKIP(qPrintable(why));
        searchEdit()->setText(QStringLiteral("'"));
        m_page->SearchBitBtnClick();
        // Reconnecting applies the stored filter again: only the row with the quote returns, the
        // total reads 1 and the edit keeps its text.
        m_page->DisconnectFromSQLServer();
        QVERIFY(m_page->ConnectToSQLServer());
        QCOMPARE(shownUserIds(), QSet<QString>{QStringLiteral("obrien")});
        QCOMPARE(m_frame->Panels.value(3), QStringLiteral("Total: 1"));
        QCOMPARE(searchEdit()->text(), QStringLiteral("'"));

        // Another table: its columns differ, so the stored search is dropped and the table opens whole.
        m_page->DisconnectFromSQLServer();
        const auto radios =
            m_page->findChild<QWidget*>(QStringLiteral("TablesRadioGroup"))->findChildren<QRadioButton*>();
        // The second radio button picks another table; opening it must raise no dialog, although a
        // filter for the first table is stored.
        radios[1]->setChecked(true);
        QVERIFY(m_page->ConnectToSQLServer());
        QVERIFY(m_frame->DialogsRecord.Messages.isEmpty());
        m_page->DisconnectFromSQLServer();
        radios[0]->setChecked(true);
        QVERIFY(m_page->ConnectToSQLServer());
        // Back on the first table all seven rows show, so choosing another table dropped the
        // filter.
        QCOMPARE(m_page->Model().rowCount(), 7);
    }
};

// A QApplication is needed because the page is built from widgets.
QTEST_MAIN(SearchPageTest)
#include "search_page_test.moc"
