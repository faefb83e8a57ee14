/*
 * Builds the page for publishing a policy: a read-only group showing the current policy, filled by
 * FillCurrentPolicy from shared settings, and an editable group for the new one. Entering the
 * page, by showing it or by moving the focus into it from elsewhere in the window, proposes the
 * current sequence number plus one, and any change to a new field enables Publish. Publishing
 * writes the four values to the settings file in one update, then reloads settings through the
 * frame. It stores a row in the database when connected and then reports. Each group can test its
 * address in the shared test dialog or in the desktop's browser.
 */
#include "PublishPage.h"

#include "DateFormat.h"
#include "Form3.h"
#include "HandlerGuard.h"
#include "IniFile.h"
#include "ProgramState.h"
#include "SmallRoutines.h"
#include "TableScreenCursor.h"
#include "TypedLengthValidator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace Admin {

namespace {

// Both tips get the same text, so the hint is the same whichever one is read.
void setHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

QLineEdit* currentEdit(QWidget* parent, const char* name, const QString& hint)
{
    auto* edit = new QLineEdit(QStringLiteral("<none>"), parent);
    edit->setObjectName(QLatin1String(name));
    setHint(edit, hint);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Qt::gray);
    edit->setPalette(palette);
    return edit;
}

QLineEdit* newEdit(QWidget* parent, const char* name, const QString& hint)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    setHint(edit, hint);
    return edit;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                    QStyle::StandardPixmap glyph = QStyle::SP_CustomBase)
{
    // SP_CustomBase, the default, stands for no icon, and the button then shows only its caption.
    auto* result = glyph == QStyle::SP_CustomBase
                       ? new QPushButton(caption, parent)
                       : new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    result->setObjectName(QLatin1String(name));
    setHint(result, hint);
    return result;
}

QGroupBox* policyGroup(QWidget* parent, const char* name, const QString& caption)
{
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    QFont bold = group->font();
    bold.setBold(true);
    group->setFont(bold);
    // Only the caption is bold and navy; the controls inside keep the normal font and colours.
    group->setStyleSheet(QStringLiteral("QGroupBox#%1::title { color: navy; }").arg(QLatin1String(name)));
    return group;
}

void normalFont(QGroupBox* group)
{
    const QFont normal = QApplication::font();
    // The children would otherwise inherit the group's bold font. Only direct children are
    // changed, which here are every label, edit and button, since each was made with the group as
    // parent. This must run after the group is filled, because children made later would be bold.
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setFont(normal);
}

} // namespace

TPublishPage::TPublishPage(IConsoleFrame& frame, IConnectionControl& connection, TForm3& testWindow, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_connection(connection), m_testWindow(testWindow)
{
    setObjectName(QStringLiteral("PublishPage"));

    const QString numberHint = QStringLiteral("Official number or code that identifies the policy.");
    const QString titleHint = QStringLiteral("The title of the policy.");
    const QString urlHint = QStringLiteral("The full URL or filename and path to the HTML page containing the policy.");
    const QString internalHint = QStringLiteral("Test the URL using the internal browser.");
    const QString defaultHint = QStringLiteral("Test the URL using the system's default browser.");

    m_groupBox1 = policyGroup(this, "GroupBox1", QStringLiteral("Current Policy:"));
    m_curPolicyNumberEdit =
        currentEdit(m_groupBox1, "CurPolicyNumberEdit", QStringLiteral("[Read Only] ") + numberHint);
    m_curPolicyTitleEdit = currentEdit(m_groupBox1, "CurPolicyTitleEdit", QStringLiteral("[Read Only] ") + titleHint);
    m_curURLEdit = currentEdit(m_groupBox1, "CurURLEdit", QStringLiteral("[Read Only] ") + urlHint);
    m_curSeqNumEdit =
        currentEdit(m_groupBox1, "CurSeqNumEdit",
                    QStringLiteral("[Read Only] Sequence number used to identify previously approved policies."));
    auto* button1 = button(m_groupBox1, "Button1", QStringLiteral("Test URL"), internalHint);
    auto* button4 = button(m_groupBox1, "Button4", QStringLiteral("Test URL via Browser"), defaultHint);
    auto* copyButton = button(m_groupBox1, "CopyCurrentPolicyBitBtn", QStringLiteral("Copy Current Policy"),
                              QStringLiteral("Copy the current policy information into the new policy section."),
                              QStyle::SP_ArrowDown);
    {
        auto* form = new QFormLayout(m_groupBox1);
        form->addRow(new QLabel(QStringLiteral("Policy Number:"), m_groupBox1), m_curPolicyNumberEdit);
        form->addRow(new QLabel(QStringLiteral("Policy Title:"), m_groupBox1), m_curPolicyTitleEdit);
        auto* urlRow = new QHBoxLayout;
        urlRow->addWidget(m_curURLEdit, 1);
        urlRow->addWidget(button1);
        urlRow->addWidget(button4);
        form->addRow(new QLabel(QStringLiteral("URL:"), m_groupBox1), urlRow);
        auto* seqRow = new QHBoxLayout;
        seqRow->addWidget(m_curSeqNumEdit);
        seqRow->addStretch(1);
        seqRow->addWidget(copyButton);
        form->addRow(new QLabel(QStringLiteral("Sequence Num:"), m_groupBox1), seqRow);
    }
    normalFont(m_groupBox1);

    m_groupBox2 = policyGroup(this, "GroupBox2", QStringLiteral("New Policy:"));
    m_newPolicyNumberEdit = newEdit(m_groupBox2, "NewPolicyNumberEdit", numberHint);
    // 30 matches the length PublishPolicyBitBtnClick cuts the policy number to before the database
    // insert.
    m_newPolicyNumberEdit->setValidator(new TTypedLengthValidator(m_newPolicyNumberEdit, 30));
    m_newPolicyTitleEdit = newEdit(m_groupBox2, "NewPolicyTitleEdit", titleHint);
    m_newURLEdit = newEdit(m_groupBox2, "NewURLEdit", urlHint);
    m_newSeqNumEdit = newEdit(m_groupBox2, "NewSeqNumEdit",
                              QStringLiteral("Incremental sequential number used to identify this policy."));
    // Digits only. The empty text is accepted here too and is refused only when publishing.
    m_newSeqNumEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_newSeqNumEdit));
    auto* button2 = button(m_groupBox2, "Button2", QStringLiteral("Test URL"), internalHint);
    auto* button3 = button(m_groupBox2, "Button3", QStringLiteral("Test URL via Browser"), defaultHint);
    m_publishPolicyBitBtn = button(m_groupBox2, "PublishPolicyBitBtn", QStringLiteral("Publish Policy"),
                                   QStringLiteral("Publish the new policy."), QStyle::SP_DialogApplyButton);
    // Stays disabled until one of the four new fields changes, including the change TabSheet3Enter
    // makes.
    m_publishPolicyBitBtn->setEnabled(false);
    {
        auto* form = new QFormLayout(m_groupBox2);
        form->addRow(new QLabel(QStringLiteral("Policy Number:"), m_groupBox2), m_newPolicyNumberEdit);
        form->addRow(new QLabel(QStringLiteral("Policy Title:"), m_groupBox2), m_newPolicyTitleEdit);
        auto* urlRow = new QHBoxLayout;
        urlRow->addWidget(m_newURLEdit, 1);
        urlRow->addWidget(button2);
        urlRow->addWidget(button3);
        form->addRow(new QLabel(QStringLiteral("URL:"), m_groupBox2), urlRow);
        auto* seqRow = new QHBoxLayout;
        seqRow->addWidget(m_newSeqNumEdit);
        seqRow->addStretch(1);
        seqRow->addWidget(m_publishPolicyBitBtn);
        form->addRow(new QLabel(QStringLiteral("Sequence Num:"), m_groupBox2), seqRow);
    }
    normalFont(m_groupBox2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_groupBox1);
    layout->addWidget(m_groupBox2);
    layout->addStretch(1);

    connect(button1, &QPushButton::clicked, this, guard([this] { TestOldURL(); }));
    connect(button4, &QPushButton::clicked, this, guard([this] { TestOldURLviaOwnBrowser(); }));
    connect(button2, &QPushButton::clicked, this, guard([this] { TestNewURL(); }));
    connect(button3, &QPushButton::clicked, this, guard([this] { TestNewURLviaOwnBrowser(); }));
    connect(copyButton, &QPushButton::clicked, this, guard([this] { CopyCurrentPolicyBitBtnClick(); }));
    connect(m_publishPolicyBitBtn, &QPushButton::clicked, this, guard([this] { PublishPolicyBitBtnClick(); }));
    // textChanged fires for typing and for the program's own changes, and not when a text is set to itself.
    for (QLineEdit* edit : {m_newPolicyNumberEdit, m_newPolicyTitleEdit, m_newURLEdit, m_newSeqNumEdit})
        connect(edit, &QLineEdit::textChanged, this, guard([this] { EnablePublishBtn(); }));
    // Watched application-wide, so focus entering the page from another control is seen even when
    // no show event happens.
    connect(qApp, &QApplication::focusChanged, this,
            guard([this](QWidget* old, QWidget* now) { focusChanged(old, now); }));
}

TPublishPage::~TPublishPage() = default;

void TPublishPage::FillCurrentPolicy(const TSharedSettings& settings)
{
    m_curPolicyNumberEdit->setText(settings.PolicyNumber);
    m_curPolicyTitleEdit->setText(settings.Title);
    m_curURLEdit->setText(settings.URL);
    m_curSeqNumEdit->setText(QString::number(settings.SeqNum));
    // A title or address longer than its box shows its beginning, not the end the cursor was left at.
    for (QLineEdit* edit : {m_curPolicyNumberEdit, m_curPolicyTitleEdit, m_curURLEdit, m_curSeqNumEdit})
        edit->setCursorPosition(0);
}

void TPublishPage::DisablePublishButton()
{
    m_publishPolicyBitBtn->setEnabled(false);
}

void TPublishPage::EnablePublishBtn()
{
    // Enables without checking the fields; the check is made when the button is clicked.
    m_publishPolicyBitBtn->setEnabled(true);
}

void TPublishPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page becoming the current one (not the window coming back from the task bar).
    if (!event->spontaneous())
        Guarded([this] { TabSheet3Enter(); });
}

void TPublishPage::focusChanged(QWidget* old, QWidget* now)
{
    // The focus entering the page from another control of the same window; a modal window closing hands the
    // focus back without entering anew.
    if (!now || !old || !isAncestorOf(now) || isAncestorOf(old) || old == this || old->window() != window())
        return;
    TabSheet3Enter();
}

void TPublishPage::TabSheet3Enter()
{
    // Overwrites any number typed: current "7" gives "8". The sum is taken in 64 bits, so the
    // largest int gives one more instead of wrapping. A changed text enables Publish through
    // textChanged.
    m_newSeqNumEdit->setText(QString::number(qint64(StrToInt(m_curSeqNumEdit->text())) + 1));
}

void TPublishPage::CopyCurrentPolicyBitBtnClick()
{
    m_newPolicyNumberEdit->setText(m_curPolicyNumberEdit->text());
    m_newPolicyTitleEdit->setText(m_curPolicyTitleEdit->text());
    m_newURLEdit->setText(m_curURLEdit->text());
    // Proposes the same number as TabSheet3Enter; the cursors then go to the start so long texts
    // show their beginning.
    m_newSeqNumEdit->setText(QString::number(qint64(StrToInt(m_curSeqNumEdit->text())) + 1));
    for (QLineEdit* edit : {m_newPolicyNumberEdit, m_newPolicyTitleEdit, m_newURLEdit})
        edit->setCursorPosition(0);
}

void TPublishPage::PublishPolicyBitBtnClick()
{
    // Every new field must be filled; nothing is written and no connection is made while one is
    // empty.
    if (m_newPolicyNumberEdit->text().isEmpty() || m_newPolicyTitleEdit->text().isEmpty() ||
        m_newURLEdit->text().isEmpty() || m_newSeqNumEdit->text().isEmpty()) {
        m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Warning, QStringLiteral("Warning"),
                                  QStringLiteral("Please fill in all fields."), QMessageBox::Ok, {});
        return;
    }
    const int newSeqNum = StrToInt(m_newSeqNumEdit->text());
    const int currentSeqNum = StrToInt(m_curSeqNumEdit->text());
    // A number other than current plus one, such as 5 after 3, asks first. No stops before
    // anything is written; Yes goes on with that number.
    if (qint64(newSeqNum) != qint64(currentSeqNum) + 1 &&
        m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Question, QStringLiteral("Confirm"),
                                  QStringLiteral("The sequence number is not incremental.\n"
                                                 "Do you want to continue to publish?"),
                                  QMessageBox::Yes | QMessageBox::No, {}) == QMessageBox::No)
        return;

    {
        // The four keys of one policy reach the file together: no browser reads a new title with an old number.
        TIniFile iniFile(CurrentPath() + SettingsKeys::FileName, SettingsKeys::NewFileMode);
        iniFile.Update([&] {
            iniFile.WriteString(SettingsKeys::PolicySection, QStringLiteral("PolicyNumber"),
                                m_newPolicyNumberEdit->text());
            iniFile.WriteString(SettingsKeys::PolicySection, QStringLiteral("Title"), m_newPolicyTitleEdit->text());
            iniFile.WriteString(SettingsKeys::PolicySection, QStringLiteral("URL"), m_newURLEdit->text());
            iniFile.WriteInteger(SettingsKeys::PolicySection, QStringLiteral("SeqNum"), newSeqNum);
        });
    }
    // From here the database row is built from m_frame.Settings(), not from the edits, which are
    // cleared next.
    m_frame.ReadSettings();

    // Clearing a non-empty edit fires textChanged, which enables Publish again, so the button is
    // disabled after the four clears rather than before.
    m_newPolicyNumberEdit->clear();
    m_newPolicyTitleEdit->clear();
    m_newURLEdit->clear();
    m_newSeqNumEdit->clear();
    m_publishPolicyBitBtn->setEnabled(false);

    // Disconnect follows whether or not the connection was made. The insert happens only when it
    // was, and the closing message is shown in both cases.
    m_connection.ConnectToSQLServer();
    if (m_connection.Connection().Connected()) {
        const TSharedSettings& settings = m_frame.Settings();
        // Cut to the columns' lengths first, then trimmed: blanks at the cut go too.
        const QString policyNumber = TrimText(CutText(settings.PolicyNumber, 30));
        const QString title = TrimText(CutText(settings.Title, 100));
        const QString url = TrimText(CutText(settings.URL, 2048));
        // Set just before the insert, which passes the current local date and time.
        ApplyDatabaseDateFormat();
        m_connection.Connection().InsertPublishedPolicy(settings.DatabasePublishedPoliciesTable,
                                                        QDateTime::currentDateTime(), policyNumber, title, url,
                                                        settings.SeqNum);
    }
    m_connection.DisconnectFromSQLServer();
    SetDefaultScreenCursor();
    m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Information, QStringLiteral("Information"),
                              QStringLiteral("The policy is now published."), QMessageBox::Ok, {});
}

void TPublishPage::TestOldURL()
{
    // Navigation starts before the window shows; the call returns when the window is closed.
    m_testWindow.Navigate(m_curURLEdit->text());
    // If Navigate throws for a refused address, exec is never reached and the window stays hidden.
    m_testWindow.exec();
}

void TPublishPage::TestNewURL()
{
    m_testWindow.Navigate(m_newURLEdit->text());
    m_testWindow.exec();
}

void TPublishPage::TestOldURLviaOwnBrowser()
{
    // The address is converted as in Navigate but nothing is refused here; the desktop's handler
    // decides what opens it.
    QDesktopServices::openUrl(QUrl::fromUserInput(m_curURLEdit->text()));
}

void TPublishPage::TestNewURLviaOwnBrowser()
{
    QDesktopServices::openUrl(QUrl::fromUserInput(m_newURLEdit->text()));
}

} // namespace Admin
