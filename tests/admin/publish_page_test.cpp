// The "Publish Policy" page in the console's main window: its components, the proposal of the next sequence number,
// the checks before publishing, the settings file and what the console reads back from it, the published-policy row
// (against a real database) and the connection afterwards.
#include "ConsoleTestSupport.h"
#include "FakeConsoleFrame.h"
#include "Form1.h"
#include "IniFile.h"
#include "ProgramState.h"
#include "PublishPage.h"
#include "TablesPage.h"
#include "TablesTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace Admin;

// Receives the addresses handed to the desktop's default browser.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Addresses are kept in the order the desktop services deliver them, and
    // testingInTheDefaultBrowser compares the whole list, so the order of the two button clicks
    // matters.
    QList<QUrl> Urls;
public slots:
    // QDesktopServices::setUrlHandler calls this slot by name, so its name must match the "open"
    // passed there, and it must take a QUrl.
    void open(const QUrl& url) { Urls << url; }
};

// init builds a fresh folder and console window before each test function, and cleanup tears them
// down, so no settings file, dialog record or database carries over from one test to the next.
class PublishPageTest : public QObject
{
    Q_OBJECT

private:
    // Recreated in init, so every test starts with an empty folder and no settings file;
    // incompletePolicyIsRefused and numberThatIsNoIntegerWritesNothing rely on the file still
    // being absent afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    TFakeDialogs m_dialogs;
    TRecordingHtmlHelp m_help;
    // Owns the console window; m_tables and m_page point into it, which is why cleanup clears them
    // before resetting this.
    std::unique_ptr<TForm1> m_form;
    // Set only by openDatabase, so tests without a database leave it empty; cleanup destroys the
    // form before it.
    std::unique_ptr<TTablesTestDatabase> m_db;
    // Found by type in init and owned by m_form; never delete these.
    TTablesPage* m_tables = nullptr;
    TPublishPage* m_page = nullptr;

    // The console's current path is set to the same folder in init, so this is the file the
    // console itself reads and writes.
    QString iniName() const { return m_dir->filePath(QStringLiteral("Sevanto.ini")); }
    QLineEdit* edit(const char* name) { return m_page->findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QLatin1String(name)); }
    // Reads the file afresh on each call, so it shows what the console wrote rather than what it
    // holds in memory; "<missing>" as the default makes an absent key fail any comparison with a
    // real value.
    QString iniValue(const QString& key) const
    {
        return TIniFile(iniName()).ReadString(SettingsKeys::PolicySection, key, QStringLiteral("<missing>"));
    }
    // The policy section as the console would have it after a publication, read in as the console does.
    void setCurrentPolicy(const QString& number, const QString& title, const QString& url, int seqNum)
    {
        TIniFile ini(iniName());
        ini.WriteString(SettingsKeys::PolicySection, QStringLiteral("PolicyNumber"), number);
        ini.WriteString(SettingsKeys::PolicySection, QStringLiteral("Title"), title);
        ini.WriteString(SettingsKeys::PolicySection, QStringLiteral("URL"), url);
        // SeqNum is stored as an integer, as the console stores it after a publication.
        ini.WriteInteger(SettingsKeys::PolicySection, QStringLiteral("SeqNum"), seqNum);
        // Reloading puts the written values into the read-only current-policy edits that
        // currentPolicy returns.
        m_form->ReadSettings();
        // Leaves the publish button disabled after the reload, so a test starts from an unchanged
        // page; publishButtonFollowsChanges checks this first.
        m_page->DisablePublishButton();
    }
    void fillNewPolicy(const QString& number, const QString& title, const QString& url, const QString& seqNum)
    {
        edit("NewPolicyNumberEdit")->setText(number);
        edit("NewPolicyTitleEdit")->setText(title);
        edit("NewURLEdit")->setText(url);
        edit("NewSeqNumEdit")->setText(seqNum);
    }
    // Returns the current-policy edits in the same order as the fillNewPolicy parameters, so a
    // test can compare it with a four-item list.
    QStringList currentPolicy()
    {
        return {edit("CurPolicyNumberEdit")->text(), edit("CurPolicyTitleEdit")->text(), edit("CurURLEdit")->text(),
                edit("CurSeqNumEdit")->text()};
    }
    // Every row of the published-policies table, with columns in a fixed order; tests index them 0
    // to 4 as number, title, URL, sequence number, date.
    QList<QVariantList> publishedRows() const
    {
        return m_db->Rows(QStringLiteral("SELECT \"PolicyNumber\", \"PolicyTitle\", \"URL\", \"SequenceNum\", "
                                         "\"DatePublished\" FROM \"%1\"")
                              .arg(m_db->PoliciesTable));
    }
    // The database's settings go into the settings file, credentials enciphered, as Save Settings stores them;
    // the console reads them from there like every other setting.
    static void writeDatabaseSettings(const QString& iniFileName, const TSharedSettings& s)
    {
        // Only the four credentials are enciphered; server, names, tables, provider and timeouts
        // go in as plain text.
        const TEncipheredCredentials c =
            EncipherCredentials(s.DatabaseUserName, s.DatabaseUserPassword, s.DatabaseAdminName, s.DatabaseAdminPassword);
        TIniFile ini(iniFileName);
        const QString& section = SettingsKeys::ControlSection;
        ini.WriteString(section, QStringLiteral("DatabaseServer"), s.DatabaseServer);
        ini.WriteString(section, QStringLiteral("DatabaseName"), s.DatabaseName);
        ini.WriteString(section, QStringLiteral("DatabaseTable"), s.DatabaseTable);
        ini.WriteString(section, QStringLiteral("DatabasePublishedPoliciesTable"), s.DatabasePublishedPoliciesTable);
        ini.WriteString(section, QStringLiteral("DatabaseUserName"), c.UserName);
        ini.WriteString(section, QStringLiteral("DatabaseUserPassword"), c.UserPassword);
        ini.WriteString(section, QStringLiteral("DatabaseAdminName"), c.AdminName);
        ini.WriteString(section, QStringLiteral("DatabaseAdminPassword"), c.AdminPassword);
        ini.WriteString(section, QStringLiteral("ADOConnectionProvider"), s.ADOConnectionProvider);
        ini.WriteString(section, QStringLiteral("ADOConnectionTimeout"), s.ADOConnectionTimeout);
        ini.WriteString(section, QStringLiteral("ADOQueryTimeout"), s.ADOQueryTimeout);
    }
    // Returns false with why filled when the engine cannot be used here; callers then skip the
    // test. refusedLogin writes settings whose login the database refuses.
    bool openDatabase(const QString& engine, QString& why, bool refusedLogin = false)
    {
        // Create may return null, in which case nothing is written and the console keeps running
        // without a database.
        m_db = TTablesTestDatabase::Create(engine, m_dir->path(), why);
        if (!m_db)
            return false;
        TSharedSettings settings;
        if (refusedLogin)
            m_db->ApplyRefusedLogin(settings);
        else
            m_db->ApplyTo(settings);
        // Written to the file and then reloaded, so the console takes the database from the same
        // path as a saved setting.
        writeDatabaseSettings(iniName(), settings);
        m_form->ReadSettings();
        m_page->DisablePublishButton();
        return true;
    }
    // Texts of every dialog shown so far, in the order shown.
    QStringList texts() const { return m_dialogs.Texts(); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The trailing slash is kept because the path is used as a folder prefix.
        SetCurrentPath(m_dir->path() + QLatin1Char('/'));
        // Resetting the fakes drops recorded messages and queued answers from the previous test.
        m_dialogs = TFakeDialogs();
        m_help = TRecordingHtmlHelp();
        m_form = std::make_unique<TForm1>(m_dialogs, m_help);
        QVERIFY(m_form->Created());
        // A first start has no settings file yet: the console has warned about it.
        QCOMPARE(m_dialogs.Messages.size(), 1);
        // Cleared so texts() holds only what the test itself caused; several tests compare it with
        // exactly one message.
        m_dialogs.Messages.clear();
        m_tables = m_form->findChild<TTablesPage*>();
        m_page = m_form->findChild<TPublishPage*>();
        QVERIFY(m_tables && m_page);
    }
    void cleanup()
    {
        m_page = nullptr;
        m_tables = nullptr;
        m_form.reset();
        m_db.reset();
        // Any busy cursor set while publishing, including on the refusal and error paths, must
        // have been restored by the end of each test.
        QVERIFY(!QApplication::overrideCursor());
    }

    // A text of "-" means the line edit's text is not compared; "-1" for CurSeqNumEdit is
    // compared, being the sequence number before anything is published.
    void components_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("CurPolicyNumberEdit") << "CurPolicyNumberEdit"
                                             << "-"
                                             << "[Read Only] Official number or code that identifies the policy.";
        QTest::newRow("CurPolicyTitleEdit") << "CurPolicyTitleEdit"
                                            << "-"
                                            << "[Read Only] The title of the policy.";
        QTest::newRow("CurURLEdit")
            << "CurURLEdit"
            << "-"
            << "[Read Only] The full URL or filename and path to the HTML page containing the policy.";
        QTest::newRow("CurSeqNumEdit") << "CurSeqNumEdit"
                                       << "-1"
                                       << "[Read Only] Sequence number used to identify previously approved policies.";
        QTest::newRow("Button1") << "Button1"
                                 << "Test URL"
                                 << "Test the URL using the internal browser.";
        QTest::newRow("Button4") << "Button4"
                                 << "Test URL via Browser"
                                 << "Test the URL using the system's default browser.";
        QTest::newRow("CopyCurrentPolicyBitBtn") << "CopyCurrentPolicyBitBtn"
                                                 << "Copy Current Policy"
                                                 << "Copy the current policy information into the new policy section.";
        QTest::newRow("NewPolicyNumberEdit") << "NewPolicyNumberEdit"
                                             << ""
                                             << "Official number or code that identifies the policy.";
        QTest::newRow("NewPolicyTitleEdit") << "NewPolicyTitleEdit"
                                            << ""
                                            << "The title of the policy.";
        QTest::newRow("NewURLEdit") << "NewURLEdit"
                                    << ""
                                    << "The full URL or filename and path to the HTML page containing the policy.";
        QTest::newRow("NewSeqNumEdit") << "NewSeqNumEdit"
                                       << ""
                                       << "Incremental sequential number used to identify this policy.";
        QTest::newRow("Button2") << "Button2"
                                 << "Test URL"
                                 << "Test the URL using the internal browser.";
        QTest::newRow("Button3") << "Button3"
                                 << "Test URL via Browser"
                                 << "Test the URL using the system's default browser.";
        QTest::newRow("PublishPolicyBitBtn") << "PublishPolicyBitBtn"
                                             << "Publish Policy"
                                             << "Publish the new policy.";
    }
    // Line edits whose names start with "Cur" must be read-only and take no focus, and all others
    // must be editable and focusable; buttons are compared by caption instead.
    void components()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QWidget* widget = m_page->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->toolTip(), hint);
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
            if (text != QLatin1String("-"))
                QCOMPARE(lineEdit->text(), text);
            const bool current = name.startsWith(QLatin1String("Cur"));
            QCOMPARE(lineEdit->isReadOnly(), current);
            QCOMPARE(lineEdit->focusPolicy() == Qt::NoFocus, current);
        } else {
            QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), text);
        }
        // The publish button starts disabled, checked once for every row.
        QVERIFY(!button("PublishPolicyBitBtn")->isEnabled());
    }

    // Typing 35 characters into the number edit keeps 30, and the sequence edit keeps only digits:
    // "1a2-3" becomes "123", so a minus sign cannot be typed.
    void typingIsLimited()
    {
        QLineEdit* number = edit("NewPolicyNumberEdit");
        QTest::keyClicks(number, QString(35, QLatin1Char('n')));
        QCOMPARE(number->text().size(), 30);
        QLineEdit* seqNum = edit("NewSeqNumEdit");
        QTest::keyClicks(seqNum, QStringLiteral("1a2-3"));
        QCOMPARE(seqNum->text(), QStringLiteral("123"));
        // Typed text counts as a change and enables publishing.
        QVERIFY(button("PublishPolicyBitBtn")->isEnabled());
    }

    void publishButtonFollowsChanges()
    {
        setCurrentPolicy(QStringLiteral("P1"), QStringLiteral("T1"), QStringLiteral("u1"), 4);
        QVERIFY(!button("PublishPolicyBitBtn")->isEnabled());
        edit("NewURLEdit")->setText(QString()); // the same text: no change
        QVERIFY(!button("PublishPolicyBitBtn")->isEnabled());
        // Copying fills the new-policy edits from the current ones and proposes the next number: 4
        // becomes "5" in NewSeqNumEdit, enabling publishing.
        button("CopyCurrentPolicyBitBtn")->click();
        QVERIFY(button("PublishPolicyBitBtn")->isEnabled());
        QCOMPARE(edit("NewPolicyNumberEdit")->text(), QStringLiteral("P1"));
        QCOMPARE(edit("NewPolicyTitleEdit")->text(), QStringLiteral("T1"));
        QCOMPARE(edit("NewURLEdit")->text(), QStringLiteral("u1"));
        QCOMPARE(edit("NewSeqNumEdit")->text(), QStringLiteral("5"));
    }

    // The number after the largest one does not wrap round to a negative number: publishing it is refused.
    void nextNumberAfterTheLargestIsRefused()
    {
        // 2147483647 is the largest 32-bit signed integer; the copy shows 2147483648 as text, and
        // the conversion when publishing raises EConvertError, so SeqNum in the file keeps its old
        // value.
        setCurrentPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), 2147483647);
        button("CopyCurrentPolicyBitBtn")->click();
        QCOMPARE(edit("NewSeqNumEdit")->text(), QStringLiteral("2147483648"));
        THandlerRecorder handler;
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EConvertError")});
        QCOMPARE(iniValue(QStringLiteral("SeqNum")), QStringLiteral("2147483647"));
    }

    // The proposal is made on entering TabSheet3: with nothing published it is -1 + 1 = 0, and
    // after a reload with SeqNum 5 it replaces the typed "9" with 6.
    void enteringThePageProposesTheNextNumber()
    {
        auto* pages = m_form->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        // The window is shown and exposed so the tab switches happen as they would for a user.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(edit("NewSeqNumEdit")->text().isEmpty()); // not entered yet
        pages->setCurrentWidget(m_form->findChild<QWidget*>(QStringLiteral("TabSheet3")));
        QCOMPARE(edit("NewSeqNumEdit")->text(), QStringLiteral("0")); // nothing published yet: -1 + 1
        setCurrentPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), 5);
        edit("NewSeqNumEdit")->setText(QStringLiteral("9"));
        // Switching away first is needed because selecting the tab that is already current does
        // not count as entering it.
        pages->setCurrentIndex(0);
        pages->setCurrentWidget(m_form->findChild<QWidget*>(QStringLiteral("TabSheet3")));
        QCOMPARE(edit("NewSeqNumEdit")->text(), QStringLiteral("6"));
        // The proposed number counts as a change, so publishing becomes enabled.
        QVERIFY(button("PublishPolicyBitBtn")->isEnabled());
        m_form->hide();
    }

    void incompletePolicyIsRefused_data()
    {
        // The index of the one field left empty, in fillNewPolicy order.
        QTest::addColumn<int>("emptyField");
        QTest::newRow("number") << 0;
        QTest::newRow("title") << 1;
        QTest::newRow("url") << 2;
        QTest::newRow("sequence") << 3;
    }
    void incompletePolicyIsRefused()
    {
        QFETCH(int, emptyField);
        QStringList values{"N", "T", "U", "0"};
        values[emptyField].clear();
        fillNewPolicy(values[0], values[1], values[2], values[3]);
        button("PublishPolicyBitBtn")->click();
        // One warning and nothing else: no question about the number and no publication message.
        QCOMPARE(texts(), QStringList{QStringLiteral("Please fill in all fields.")});
        QCOMPARE(m_dialogs.Messages.first().kind, IDialogs::Kind::Warning);
        // The settings file is not even created, so a refusal writes nothing.
        QVERIFY(!QFile::exists(iniName()));
        // The typed fields stay as they were, so the user can complete them.
        QCOMPARE(edit("NewPolicyTitleEdit")->text(), values[1]);
    }

    // With 5 published, 5 (the same), 4 (lower) and 7 (skipping 6) are each treated as not
    // incremental; each is tried with both answers.
    void nonIncrementalNumberAsks_data()
    {
        QTest::addColumn<QString>("seqNum");
        QTest::addColumn<int>("answer");
        for (const char* number : {"5", "4", "7"}) {
            QTest::addRow("%s no", number) << QString::fromLatin1(number) << int(QMessageBox::No);
            QTest::addRow("%s yes", number) << QString::fromLatin1(number) << int(QMessageBox::Yes);
        }
    }
    void nonIncrementalNumberAsks()
    {
        QFETCH(QString, seqNum);
        QFETCH(int, answer);
        setCurrentPolicy(QStringLiteral("P5"), QStringLiteral("T5"), QStringLiteral("u5"), 5);
        // Changed behind the console's back: only a reload of the file would show it.
        TIniFile(iniName()).WriteString(SettingsKeys::PolicySection, QStringLiteral("Title"), QStringLiteral("T5b"));
        fillNewPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), seqNum);
        // The queued answer is given to the question that the publication asks.
        m_dialogs.Answers = {QMessageBox::StandardButton(answer)};
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(texts().value(0),
                 QStringLiteral("The sequence number is not incremental.\nDo you want to continue to publish?"));
        QCOMPARE(m_dialogs.Messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
        // On No nothing is written: the file keeps 5, the typed number stays in its edit and the
        // current edits still show the old policy.
        if (answer == QMessageBox::No) {
            QCOMPARE(texts().size(), 1);
            QCOMPARE(iniValue(QStringLiteral("SeqNum")), QStringLiteral("5"));
            QCOMPARE(edit("NewSeqNumEdit")->text(), seqNum);
            QCOMPARE(currentPolicy(), (QStringList{"P5", "T5", "u5", "5"}));
        } else {
            // On Yes the question is followed by the publication message, and the number is
            // written and shown as current.
            QCOMPARE(texts().value(1), QStringLiteral("The policy is now published."));
            QCOMPARE(iniValue(QStringLiteral("SeqNum")), seqNum);
            QCOMPARE(edit("CurSeqNumEdit")->text(), seqNum);
        }
    }

    // No database configured: the settings are published and the closing message still comes. Afterwards the
    // console holds the whole file as read back: the current policy by the settings file's rules (blanks around a
    // value and its enclosing quotes are dropped), not the typed texts, and settings saved meanwhile by another
    // console.
    void blankServerPublishesTheSettingsOnly()
    {
        // Written before publishing, as if saved meanwhile by another console; the reload after
        // publishing must bring it in.
        TIniFile(iniName()).WriteString(SettingsKeys::ControlSection, QStringLiteral("DatabaseName"),
                                        QStringLiteral("SavedElsewhere"));
        // Blanks around the number, quotes around the title, an unexpanded %HOME% and a
        // zero-padded "000" test the read-back rules.
        fillNewPolicy(QStringLiteral("  P-9 "), QStringLiteral("\"Quoted title\""), QStringLiteral("%HOME%/p.html"),
                      QStringLiteral("000"));
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(texts(), QStringList{QStringLiteral("The policy is now published.")});
        QCOMPARE(m_dialogs.Messages.first().kind, IDialogs::Kind::Information);
        // The number is written as an integer, so "000" becomes "0".
        QCOMPARE(iniValue(QStringLiteral("SeqNum")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("URL")), QStringLiteral("%HOME%/p.html"));
        QCOMPARE(currentPolicy(), (QStringList{"P-9", "Quoted title", "%HOME%/p.html", "0"}));
        // The in-memory settings match the edits, showing the edits were filled from the reloaded
        // file.
        const TSharedSettings& loaded = m_form->Settings();
        QCOMPARE((QStringList{loaded.PolicyNumber, loaded.Title, loaded.URL, QString::number(loaded.SeqNum)}),
                 currentPolicy());
        QCOMPARE(loaded.DatabaseName, QStringLiteral("SavedElsewhere"));
        // Edit13 shows the database name from the reload, so other pages are refreshed too.
        QCOMPARE(m_form->findChild<QLineEdit*>(QStringLiteral("Edit13"))->text(), QStringLiteral("SavedElsewhere"));
        // The new-policy edits are emptied after a publication, which leaves the publish button
        // disabled.
        for (const char* name : {"NewPolicyNumberEdit", "NewPolicyTitleEdit", "NewURLEdit", "NewSeqNumEdit"})
            QVERIFY2(edit(name)->text().isEmpty(), name);
        QVERIFY(!button("PublishPolicyBitBtn")->isEnabled());
        // No connection was tried: the busy indicator never ran and the table page stays disconnected.
        QVERIFY(!m_form->findChild<QTimer*>(QStringLiteral("BusyTimer"))->isActive());
        QVERIFY(!m_tables->Connection().Connected());
    }

    void numberThatIsNoIntegerWritesNothing()
    {
        THandlerRecorder handler;
        // 99999999999 does not fit a 32-bit integer, so conversion fails before anything is
        // written and no dialog is shown.
        fillNewPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), QStringLiteral("99999999999"));
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(handler.Classes, QStringList{QStringLiteral("EConvertError")});
        QVERIFY(handler.Messages.first().contains(QLatin1String("is not a valid integer value")));
        QVERIFY(!QFile::exists(iniName()));
        QVERIFY(texts().isEmpty());
    }

    // addEngineRows gives one row per database engine; engines that cannot be opened here are
    // skipped in openDatabase.
    void publishedRowIsCutThenTrimmed_data() { addEngineRows(); }
    void publishedRowIsCutThenTrimmed()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openDatabase(engine, why))
            QSKIP(qPrintable(why));
        // A number longer than can be typed, reaching the page through the settings file and "Copy Current Policy".
        const QString longNumber = QStringLiteral("N-") + QString(26, QLatin1Char('1')) + QStringLiteral("  XYZ-more");
        setCurrentPolicy(longNumber, QStringLiteral("old"), QStringLiteral("old"), 1);
        button("CopyCurrentPolicyBitBtn")->click();
        // The copy brings all 38 characters into the edit, more than typing allows.
        QCOMPARE(edit("NewPolicyNumberEdit")->text(), longNumber);
        // A title of 120 characters whose 100th is a blank: cut first, then trimmed.
        const QString title = QStringLiteral("It's \"fine\" ") + QString(87, QLatin1Char('t')) + QStringLiteral(" ") +
                              QString(20, QLatin1Char('z'));
        // 12 + 87 + 1 + 20 = 120 with the blank at position 100; cut to 100 and then trimmed, the
        // row holds the first 99 characters.
        QCOMPARE(title.size(), 120);
        edit("NewPolicyTitleEdit")->setText(title);
        // The apostrophe must reach the database intact, as do the quotes and apostrophe in the
        // title.
        edit("NewURLEdit")->setText(QStringLiteral("https://intranet/o'policy.html"));
        edit("NewSeqNumEdit")->setText(QStringLiteral("002"));
        // One second back allows for a date stored to whole seconds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(texts(), QStringList{QStringLiteral("The policy is now published.")});

        // The settings file keeps the full, uncut texts; only the database row is cut and trimmed.
        QCOMPARE(iniValue(QStringLiteral("Title")), title);
        QCOMPARE(iniValue(QStringLiteral("PolicyNumber")), longNumber);
        QCOMPARE(iniValue(QStringLiteral("SeqNum")), QStringLiteral("2"));
        const auto rows = publishedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), longNumber.left(30).trimmed());
        QCOMPARE(rows[0][0].toString().size(), 28);
        QCOMPARE(rows[0][1].toString(), title.left(99));
        QCOMPARE(rows[0][2].toString(), QStringLiteral("https://intranet/o'policy.html"));
        QCOMPARE(rows[0][3].toInt(), 2);
        // Depending on the engine, the date comes back as a QDateTime or as text in this format.
        const QDateTime published =
            rows[0][4].metaType().id() == QMetaType::QDateTime
                ? rows[0][4].toDateTime()
                : QDateTime::fromString(rows[0][4].toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(published >= before && published <= QDateTime::currentDateTime().addSecs(1));
        // The database was used for the row, yet the table page is not left connected.
        QVERIFY(!m_tables->Connection().Connected());
    }

    // A character outside the BMP takes two UTF-16 units: at a column's edge it is left out whole, never split
    // into half a character that the engine would store as "?" or as broken UTF-8.
    void publishedRowIsCutBetweenCharacters_data() { addEngineRows(); }
    void publishedRowIsCutBetweenCharacters()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openDatabase(engine, why))
            QSKIP(qPrintable(why));
        // A character outside the BMP; 29 nines plus it is 31 UTF-16 units, so cutting at 30 drops
        // it whole and leaves the 29 nines.
        const QString grin = QStringLiteral("\U0001F600");
        const QString number = QString(29, QLatin1Char('9')) + grin;
        // 4 + 94 = 98 units; the first extra character ends at unit 100 and is kept, while the
        // second would pass the limit and is dropped.
        const QString title = QStringLiteral("Zo\u00EB ") + QString(94, QLatin1Char('t')) + grin + grin;
        setCurrentPolicy(number, QStringLiteral("old"), QStringLiteral("old"), 1);
        button("CopyCurrentPolicyBitBtn")->click();
        edit("NewPolicyTitleEdit")->setText(title);
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(texts(), QStringList{QStringLiteral("The policy is now published.")});
        const auto rows = publishedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QString(29, QLatin1Char('9')));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("Zo\u00EB ") + QString(94, QLatin1Char('t')) + grin);
    }

    void publishingWhileConnectedLeavesThePageDisconnected_data() { addEngineRows(); }
    void publishingWhileConnectedLeavesThePageDisconnected()
    {
        QFETCH(QString, engine);
        QString why;
        if (!openDatabase(engine, why))
            QSKIP(qPrintable(why));
        // Connected before publishing, so the test shows that publishing ends with the connection
        // closed.
        QVERIFY(m_tables->ConnectToSQLServer());
        fillNewPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), QStringLiteral("0"));
        button("PublishPolicyBitBtn")->click();
        QCOMPARE(texts(), QStringList{QStringLiteral("The policy is now published.")});
        QCOMPARE(publishedRows().size(), 1);
        QVERIFY(!m_tables->Connection().Connected());
        // The connect buttons are reset to the disconnected state as well.
        QVERIFY(m_tables->findChild<QPushButton*>(QStringLiteral("BtnConnect"))->isEnabled());
        QVERIFY(!m_tables->findChild<QPushButton*>(QStringLiteral("BtnDisconnect"))->isEnabled());
    }

    void refusedConnectionStillPublishesTheSettings_data() { addEngineRows(); }
    void refusedConnectionStillPublishesTheSettings()
    {
        QFETCH(QString, engine);
        QString why;
        // The database exists, but its login is refused.
        if (!openDatabase(engine, why, true))
            QSKIP(qPrintable(why));
        fillNewPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("u"), QStringLiteral("0"));
        button("PublishPolicyBitBtn")->click();
        // The connection error comes first, then the publication message: the settings are
        // published even though no row could be written.
        QCOMPARE(m_dialogs.Messages.size(), 2);
        QCOMPARE(m_dialogs.Messages[0].caption, QStringLiteral("Sevanto Database Connection Error"));
        QCOMPARE(m_dialogs.Messages[1].text, QStringLiteral("The policy is now published."));
        QCOMPARE(iniValue(QStringLiteral("SeqNum")), QStringLiteral("0"));
        QCOMPARE(publishedRows().size(), 0);
    }

    void testingInTheDefaultBrowser()
    {
        TUrlRecorder recorder;
        // https addresses go to the recorder instead of a real browser; the handler is removed
        // before the comparison so later tests are not affected.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        setCurrentPolicy(QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("https://intranet/current.html"), 1);
        edit("NewURLEdit")->setText(QStringLiteral("https://intranet/new.html"));
        // Button4 opens the current URL and Button3 the new one, matching the order of the
        // expected list.
        button("Button4")->click();
        button("Button3")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.Urls, (QList<QUrl>{QUrl(QStringLiteral("https://intranet/current.html")),
                                             QUrl(QStringLiteral("https://intranet/new.html"))}));
    }
};

CONSOLE_TEST_MAIN(PublishPageTest)
#include "publish_page_test.moc"
