#include "SettingsPage.h"

#include "HandlerGuard.h"
#include "IniFile.h"
#include "ProgramState.h"
#include "SmallRoutines.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Admin {

namespace {

void setHint(QWidget* widget, const QString& hint)
{
    // The hint line shows the status tip; the tooltip shows the same text at the mouse.
    widget->setStatusTip(hint);
    widget->setToolTip(hint);
}

// The extension of a path's file-name part, from its last "." (dot included); empty when there is none.
QString fileExtension(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

TSettingsPage::TSettingsPage(IConsoleFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("SettingsPage"));

    m_groupBox3 = new QGroupBox(QStringLiteral("Database Settings:"), this);
    m_groupBox3->setObjectName(QStringLiteral("GroupBox3"));
    new QGridLayout(m_groupBox3);
    m_edit9 = addEdit(m_groupBox3, "Edit9", QStringLiteral("Database Server:"),
                      QStringLiteral("SQL server name or IP address."));
    {
        // A server's name, or a database file's path, is the longest value of the box: its label stands on a row
        // of its own and the edit takes the box's whole width.
        auto* grid = static_cast<QGridLayout*>(m_groupBox3->layout());
        const int labelRow = grid->rowCount() - 1;
        QWidget* label = grid->itemAtPosition(labelRow, 0)->widget();
        grid->removeWidget(label);
        grid->removeWidget(m_edit9);
        grid->addWidget(label, labelRow, 0, 1, 2);
        grid->addWidget(m_edit9, labelRow + 1, 0, 1, 2);
    }
    m_edit13 = addEdit(m_groupBox3, "Edit13", QStringLiteral("Database Name:"), QStringLiteral("SQL database name."));
    m_checkBox1 = new QCheckBox(QStringLiteral("Read Only"), m_groupBox3);
    m_checkBox1->setObjectName(QStringLiteral("CheckBox1"));
    setHint(m_checkBox1, QStringLiteral("Controls read access to tables when using this application."));
    {
        auto* grid = static_cast<QGridLayout*>(m_groupBox3->layout());
        grid->addWidget(m_checkBox1, grid->rowCount(), 1);
    }
    m_edit10 = addEdit(m_groupBox3, "Edit10", QStringLiteral("ADO Connection Provider:"),
                       QStringLiteral("ActiveX data object connection provider  [Default is SQLOLEDB]"));
    m_edit14 =
        addEdit(m_groupBox3, "Edit14", QStringLiteral("Table Name:"), QStringLiteral("SQL database table name."));
    m_edit11 = addEdit(m_groupBox3, "Edit11", QStringLiteral("Connection Timeout (secs):"),
                       QStringLiteral("SQL server connection timeout (in seconds)  [Default is 5]"));
    m_edit12 = addEdit(m_groupBox3, "Edit12", QStringLiteral("Query Timeout (secs):"),
                       QStringLiteral("SQL server query timeout (in seconds)  [Default is 15]"));

    m_groupBox4 = new QGroupBox(QStringLiteral("User Settings:"), this);
    m_groupBox4->setObjectName(QStringLiteral("GroupBox4"));
    auto* userGrid = new QGridLayout(m_groupBox4);
    m_edit15 =
        addEdit(m_groupBox4, "Edit15", QStringLiteral("Depositor Username:"),
                QStringLiteral("Username for Depositor login.  (Insert rights to database table - Check with DBA)"));
    m_edit16 = addEdit(m_groupBox4, "Edit16", QStringLiteral("Depositor Password:"), QString());
    m_edit16->setEchoMode(QLineEdit::Password);
    m_edit17 = addEdit(m_groupBox4, "Edit17", QStringLiteral("Admin Username:"),
                       QStringLiteral("Username for Admin login. (Editor rights to database tables - Check with DBA)"));
    m_edit18 = addEdit(m_groupBox4, "Edit18", QStringLiteral("Admin Password:"),
                       QStringLiteral("NOTE: This password is the same when starting this application."));
    m_edit18->setEchoMode(QLineEdit::Password);
    // The flag file's path is the longest text of the page: its label stands on a row of its own, the edit takes
    // the box's width beside Browse.
    m_flagFileLocationEdit =
        addEdit(m_groupBox4, "FlagFileLocationEdit", QStringLiteral("Flag File Location:"),
                QStringLiteral("Path and filename of flag file to record users last accepted policy.  (This should be "
                               "the home drive for the user)"));
    {
        const int labelRow = userGrid->rowCount() - 1;
        QWidget* label = userGrid->itemAtPosition(labelRow, 0)->widget();
        userGrid->removeWidget(label);
        userGrid->removeWidget(m_flagFileLocationEdit);
        userGrid->addWidget(label, labelRow, 0, 1, 3);
        m_selectFileBtn = new QPushButton(QStringLiteral("Browse"), m_groupBox4);
        m_selectFileBtn->setObjectName(QStringLiteral("SelectFileBtn"));
        userGrid->addWidget(m_flagFileLocationEdit, labelRow + 1, 0, 1, 2);
        userGrid->addWidget(m_selectFileBtn, labelRow + 1, 2);
    }
    m_edit20 = addEdit(m_groupBox4, "Edit20", QStringLiteral("Fetch Web Page Timeout (secs):"),
                       QStringLiteral("Number of seconds the client will wait for the web page to appear before "
                                      "aborting the display of the policy."));
    {
        auto* label = new QLabel(QStringLiteral("Stop/Go Environment Condition:"), m_groupBox4);
        label->setObjectName(QStringLiteral("StopGoLabel"));
        m_stopGoCheckBox = new QCheckBox(QStringLiteral("Active"), m_groupBox4);
        m_stopGoCheckBox->setObjectName(QStringLiteral("StopGoCheckBox"));
        setHint(m_stopGoCheckBox, QStringLiteral("Enable/Disable checking of a system environment variable to "
                                                 "determine if the client program will execute."));
        const int row = userGrid->rowCount();
        userGrid->addWidget(label, row, 0);
        userGrid->addWidget(m_stopGoCheckBox, row, 1);
    }
    m_environmentSettingEdit =
        addEdit(m_groupBox4, "EnvironmentSettingEdit", QStringLiteral("Environment Setting:"),
                QStringLiteral("Enter the system environment variable name to check. (not case sensitive) (Use SET "
                               "command in a DOS prompt to display selection)"));
    m_environmentValueEdit = addEdit(
        m_groupBox4, "EnvironmentValueEdit", QStringLiteral("Value(s):"),
        QStringLiteral("Enter the value (or values separated by semicolons) the system environment variable MUST BE "
                       "if you wish the client program to execute (not case sensitive)"));
    m_userIDEnvVarEdit = addEdit(m_groupBox4, "UserIDEnvVarEdit", QStringLiteral("User ID Env Var:"),
                                 QStringLiteral("Enter the environment variable used to identify the UserID  "
                                                "(for example USER, which holds a login name such as jsmith)"));
    m_userNameEnvVarEdit =
        addEdit(m_groupBox4, "UserNameEnvVarEdit", QStringLiteral("User Name Env Var:"),
                QStringLiteral("Enter the environment variable used to identify the full user name  (for example "
                               "UserName, which holds a full name such as John Smith)"));

    m_btnSaveSettings = new QPushButton(QStringLiteral("Save Settings"), this);
    m_btnSaveSettings->setObjectName(QStringLiteral("BtnSaveSettings"));
    m_btnSaveSettings->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    setHint(m_btnSaveSettings, QStringLiteral("Save all settings on this page."));
    m_btnSaveSettings->setEnabled(false);

    static_cast<QGridLayout*>(m_groupBox3->layout())->setColumnStretch(1, 1);
    userGrid->setColumnStretch(1, 1);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(m_groupBox3, 2, Qt::AlignTop);
    boxes->addWidget(m_groupBox4, 3, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnSaveSettings);
    auto* layout = new QVBoxLayout(this);
    // Save Settings is the page's last row: no margin below it, so the page fits the designed window unscrolled.
    QMargins margins = layout->contentsMargins();
    margins.setBottom(0);
    layout->setContentsMargins(margins);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    layout->addStretch(1);

    for (QLineEdit* edit : {m_edit9, m_edit10, m_edit11, m_edit12, m_edit13, m_edit14, m_edit15, m_edit16, m_edit17,
                            m_edit18, m_flagFileLocationEdit, m_edit20, m_environmentSettingEdit,
                            m_environmentValueEdit, m_userIDEnvVarEdit, m_userNameEnvVarEdit})
        connect(edit, &QLineEdit::textChanged, this, guard([this] { EnableSaveSettingsBtn(); }));
    connect(m_checkBox1, &QCheckBox::toggled, this, guard([this] { EnableSaveSettingsBtn(); }));
    connect(m_stopGoCheckBox, &QCheckBox::toggled, this, guard([this] { EnvCondToggle(); }));
    connect(m_selectFileBtn, &QPushButton::clicked, this, guard([this] { SelectFileBtnClick(); }));
    connect(m_btnSaveSettings, &QPushButton::clicked, this, guard([this] { BtnSaveSettingsClick(); }));
}

TSettingsPage::~TSettingsPage() = default;

QLineEdit* TSettingsPage::addEdit(QWidget* box, const char* name, const QString& label, const QString& hint)
{
    auto* grid = static_cast<QGridLayout*>(box->layout());
    const int row = grid->rowCount();
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString::fromLatin1(name));
    auto* caption = new QLabel(label, box);
    caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    caption->setBuddy(edit);
    if (!hint.isEmpty())
        setHint(edit, hint);
    grid->addWidget(caption, row, 0);
    // In the user box the edits reach under Browse, to the box's right edge.
    grid->addWidget(edit, row, 1, 1, box == m_groupBox4 ? 2 : 1);
    return edit;
}

void TSettingsPage::FillFromSettings(const TSharedSettings& s)
{
    m_edit9->setText(s.DatabaseServer);
    m_edit10->setText(s.ADOConnectionProvider);
    m_edit11->setText(s.ADOConnectionTimeout);
    m_edit12->setText(s.ADOQueryTimeout);
    m_edit13->setText(s.DatabaseName);
    m_edit14->setText(s.DatabaseTable);
    m_edit15->setText(s.DatabaseUserName);
    m_edit16->setText(s.DatabaseUserPassword);
    m_edit17->setText(s.DatabaseAdminName);
    m_edit18->setText(s.DatabaseAdminPassword);
    m_flagFileLocationEdit->setText(TrimText(s.SeqNumFlagFile));
    m_edit20->setText(QString::number(s.FetchWebPageTimeout));
    m_checkBox1->setChecked(s.TableReadonly);
    m_stopGoCheckBox->setChecked(s.EnvCheckActive);
    m_environmentSettingEdit->setText(s.EnvCheckVar);
    m_environmentValueEdit->setText(s.EnvCheckVal);
    m_userIDEnvVarEdit->setText(s.EnvUserID);
    m_userNameEnvVarEdit->setText(s.EnvUserName);
    // A value longer than its box shows its beginning, as typed values do, not the end the cursor was left at.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setCursorPosition(0);
}

void TSettingsPage::DisableSaveButton()
{
    m_btnSaveSettings->setEnabled(false);
}

void TSettingsPage::SetEnvironmentEditsEnabled(bool enabled)
{
    m_environmentSettingEdit->setEnabled(enabled);
    m_environmentValueEdit->setEnabled(enabled);
}

void TSettingsPage::EnableSaveSettingsBtn()
{
    m_btnSaveSettings->setEnabled(true);
}

void TSettingsPage::EnvCondToggle()
{
    SetEnvironmentEditsEnabled(m_stopGoCheckBox->isChecked());
    m_btnSaveSettings->setEnabled(true);
}

void TSettingsPage::SelectFileBtnClick()
{
    const QString folder = ExtractFilePath(ExpandEnvironmentText(TrimText(m_flagFileLocationEdit->text())));
    const QString chosen = m_frame.Dialogs().openFileName(m_frame.Window(), QStringLiteral("Open"), folder,
                                                          QStringLiteral("INI File (*.ini)"));
    if (!chosen.isEmpty()) {
        m_flagFileLocationEdit->setText(chosen);
        m_flagFileLocationEdit->setCursorPosition(0);
    }
}

void TSettingsPage::refuse(const QString& text)
{
    m_frame.Dialogs().message(m_frame.Window(), IDialogs::Kind::Warning, QStringLiteral("Sevanto Admin"), text,
                              QMessageBox::Ok, IDialogs::Options{});
}

void TSettingsPage::BtnSaveSettingsClick()
{
    const QString path = TrimText(ExpandEnvironmentText(TrimText(m_flagFileLocationEdit->text())));
    if (fileExtension(path).compare(QStringLiteral(".ini"), Qt::CaseInsensitive) != 0) {
        refuse(QStringLiteral("The file ") + m_flagFileLocationEdit->text() +
               QStringLiteral(" in Flag File Location must have a .INI file extension."));
        return;
    }
    const QString folder = ExtractFilePath(path);
    // An empty folder part is no folder at all (not the working directory). A folder that a new account lacks
    // (~/.config) passes where the browser will make it before it writes the flag file.
    if (folder.isEmpty() || !FolderExistsOrCanBeMade(folder)) {
        refuse(QStringLiteral("The path ") + folder + QStringLiteral(" in Flag File Location does not exist."));
        return;
    }
    // A folder every user may write (such as /tmp, where %TEMP% leads) would hold one file for all users, made by
    // whoever came first: each user needs a flag file of their own.
    if (FolderOpenToEveryone(folder)) {
        refuse(QStringLiteral("The path ") + folder +
               QStringLiteral(" in Flag File Location can be written by every user. Each user needs a flag file of "
                              "their own, in a folder only that user can write (for example %HOME%/.config/)."));
        return;
    }
    const QString quote = QStringLiteral("\"");
    // The variable names are looked up exactly as typed; only the stored value is trimmed.
    if (GetEnvironmentText(m_userIDEnvVarEdit->text()).isEmpty()) {
        refuse(QStringLiteral("The User ID Environment Variable ") + quote + m_userIDEnvVarEdit->text() + quote +
               QStringLiteral(" does not exist."));
        return;
    }
    if (GetEnvironmentText(m_userNameEnvVarEdit->text()).isEmpty()) {
        refuse(QStringLiteral("The User Name Environment Variable ") + quote + m_userNameEnvVarEdit->text() + quote +
               QStringLiteral(" does not exist."));
        return;
    }

    // One cipher pass over the four credentials, as typed, before the file is touched.
    const TEncipheredCredentials credentials =
        EncipherCredentials(m_edit15->text(), m_edit16->text(), m_edit17->text(), m_edit18->text());

    const TSharedSettings& current = m_frame.Settings();
    TIniFile ini(CurrentPath() + SettingsKeys::FileName, SettingsKeys::NewFileMode);
    const QString& section = SettingsKeys::ControlSection;
    // One replace of the file for the whole section: a console killed during the save leaves the four credentials
    // of one cipher pass, old or new, never a mix that deciphers to nothing usable.
    ini.Update([&] {
        ini.WriteString(section, QStringLiteral("DatabaseServer"), TrimText(m_edit9->text()));
        ini.WriteString(section, QStringLiteral("DatabaseName"), TrimText(m_edit13->text()));
        ini.WriteString(section, QStringLiteral("DatabaseTable"), TrimText(m_edit14->text()));
        ini.WriteString(section, QStringLiteral("DatabasePublishedPoliciesTable"),
                        current.DatabasePublishedPoliciesTable);
        ini.WriteString(section, QStringLiteral("DatabaseUserName"), credentials.UserName);
        ini.WriteString(section, QStringLiteral("DatabaseUserPassword"), credentials.UserPassword);
        ini.WriteString(section, QStringLiteral("DatabaseAdminName"), credentials.AdminName);
        ini.WriteString(section, QStringLiteral("DatabaseAdminPassword"), credentials.AdminPassword);
        ini.WriteString(section, QStringLiteral("SeqNumFlagFile"), TrimText(m_flagFileLocationEdit->text()));
        ini.WriteString(section, QStringLiteral("ADOConnectionProvider"), TrimText(m_edit10->text()));
        ini.WriteString(section, QStringLiteral("ADOConnectionTimeout"), TrimText(m_edit11->text()));
        ini.WriteString(section, QStringLiteral("ADOQueryTimeout"), TrimText(m_edit12->text()));
        ini.WriteBool(section, QStringLiteral("TableReadonly"), m_checkBox1->isChecked());
        // A page timeout that is no whole number raises EConvertError here, for the general handler: the keys above
        // stay written, the rest keep their old values and the page keeps what was typed.
        ini.WriteInteger(section, QStringLiteral("FetchWebPageTimeout"), StrToInt(TrimText(m_edit20->text())));
        ini.WriteBool(section, QStringLiteral("EnvCheckActive"), m_stopGoCheckBox->isChecked());
        ini.WriteString(section, QStringLiteral("EnvCheckVar"), TrimText(m_environmentSettingEdit->text()));
        ini.WriteString(section, QStringLiteral("EnvCheckVal"), TrimText(m_environmentValueEdit->text()));
        ini.WriteString(section, QStringLiteral("EnvUserID"), TrimText(m_userIDEnvVarEdit->text()));
        ini.WriteString(section, QStringLiteral("EnvUserName"), TrimText(m_userNameEnvVarEdit->text()));
    });

    m_frame.ReadSettings();
    m_btnSaveSettings->setEnabled(false);
}

} // namespace Admin
