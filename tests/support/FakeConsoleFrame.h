/*
 * Pages reach everything through TFakeConsoleFrame, which owns the settings record and the
 * dialogs, so after a page acts a test reads messages, save-dialog arguments, busy counts and
 * panel texts back from the same object. Answers, SaveAnswer and the hooks OnMessage and
 * OnReadSettings must be set before the page acts.
 */
#pragma once
// A stand-in for the console's main window (IConsoleFrame), for page tests: the settings record, dialogs with
// scripted answers that record every message, busy-indicator counters and the status panel texts.
#include "ConsoleFrame.h"
#include "Dialogs.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>

using namespace Admin;

class TFakeDialogs : public IDialogs
{
public:
    struct Message
    {
        Kind kind;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
        Options options;
    };
    QList<Message> Messages;
    QList<QMessageBox::StandardButton> Answers; // consumed in order; the first button offered when none is left
    std::function<void(const Message&)> OnMessage;

    // The save dialog: the answer, the filter index it hands back, and what it was shown.
    QString SaveAnswer;
    int SaveAnswerFilterIndex = 1;
    int SaveCalls = 0;
    QString LastSaveFilter;
    QString LastSaveFileName;
    int LastSaveFilterIndex = 0;

    QMessageBox::StandardButton message(QWidget*, Kind kind, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, Options options) override
    {
        Messages.append({kind, caption, text, buttons, options});
        // The hook runs before an answer is picked, so it can push onto Answers to answer the very
        // message it sees.
        if (OnMessage)
            OnMessage(Messages.last());
        if (!Answers.isEmpty())
            return Answers.takeFirst();
        // With no queued answer the lowest offered button wins: for Yes | No, Yes (0x4000) comes
        // before No (0x10000); with no buttons the answer is Ok.
        for (int bit = 0; bit < 32; ++bit)
            if (buttons & (1u << bit))
                return QMessageBox::StandardButton(1u << bit);
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString& fileName, const QString& filter,
                         int& filterIndex) override
    {
        ++SaveCalls;
        LastSaveFilter = filter;
        LastSaveFileName = fileName;
        LastSaveFilterIndex = filterIndex;
        // An empty answer stands for a cancelled dialog and leaves the caller's filter index as it
        // was.
        if (!SaveAnswer.isEmpty())
            filterIndex = SaveAnswerFilterIndex;
        return SaveAnswer;
    }

    QStringList Texts() const
    {
        QStringList result;
        for (const Message& m : Messages)
            result << m.text;
        return result;
    }
};

class TFakeConsoleFrame : public IConsoleFrame
{
public:
    TSharedSettings& Settings() override { return SettingsRecord; }
    IDialogs& Dialogs() override { return DialogsRecord; }
    void StartBusy() override
    {
        // Busy reflects only the last call; the two counters show whether starts and stops were
        // balanced.
        ++StartBusyCalls;
        Busy = true;
    }
    void StopBusy() override
    {
        ++StopBusyCalls;
        Busy = false;
    }
    void ReadSettings() override
    {
        ++ReadSettingsCalls;
        if (OnReadSettings)
            OnReadSettings();
    }
    // A panel written twice keeps only its last text.
    void SetStatusPanelText(int panel, const QString& text) override { Panels[panel] = text; }
    QWidget* Window() override { return WindowWidget; }

    TSharedSettings SettingsRecord;
    TFakeDialogs DialogsRecord;
    int StartBusyCalls = 0;
    int StopBusyCalls = 0;
    bool Busy = false;
    int ReadSettingsCalls = 0;
    std::function<void()> OnReadSettings;
    QMap<int, QString> Panels;
    // Null unless the test sets it.
    QWidget* WindowWidget = nullptr;
};
