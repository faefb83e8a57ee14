#pragma once
// Helpers for the policy browser's widget tests: a web view stand-in, scripted message boxes and a program folder
// with its own settings file.
#include "Dialogs.h"
#include "Form1.h"
#include "HandlerGuard.h"
#include "IWebView.h"
#include "IniFile.h"
#include "ProgramState.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>

using namespace Browser;

template <typename T> T* findRequired(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("Component doesn't exist: %s", name);
    return child;
}

// Stands in for the web engine: the test decides when and how a load ends.
class TFakeWebView : public QWidget, public IWebView
{
public:
    explicit TFakeWebView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FakeWebView")); }
    QWidget* widget() override { return this; }
    void navigate(const QString& address) override { navigated << address; }
    void goBack() override { ++backCalls; }
    bool hasDocument() const override { return document; }
    void focusPage() override { ++focusCalls; }
    void setLoadFinishedHandler(std::function<void(bool)> handler) override { loadFinished = std::move(handler); }
    void setBackAvailableHandler(std::function<void(bool)> handler) override { backAvailable = std::move(handler); }

    void finishLoad(bool ok)
    {
        document = true;
        loadFinished(ok);
    }

    QStringList navigated;
    int backCalls = 0;
    int focusCalls = 0;
    bool document = false;
    std::function<void(bool)> loadFinished;
    std::function<void(bool)> backAvailable;
};

// Records every message box and answers it with OK.
class TRecordingDialogs : public IDialogs
{
public:
    struct Shown
    {
        Kind kind;
        QString caption;
        QString text;
    };
    QMessageBox::StandardButton message(QWidget*, Kind kind, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons, Options) override
    {
        shown.append({kind, caption, text});
        if (onMessage)
            onMessage(shown.last());
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int&) override { return {}; }

    QList<Shown> shown;
    std::function<void(const Shown&)> onMessage;
};

// A program folder (CurrentPath) with Sevanto.ini, a flag-file path and, on request, a SQLite responses table.
class TBrowserFolder
{
public:
    TBrowserFolder() { SetCurrentPath(path()); }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString iniFile() const { return path() + QStringLiteral("Sevanto.ini"); }
    QString flagFile() const { return path() + QStringLiteral("flags/SevantoSeqNum.ini"); }
    QString databaseFile() const { return path() + QStringLiteral("Sevanto.db"); }

    void set(const QString& section, const QString& key, const QString& value)
    {
        TIniFile(iniFile()).WriteString(section, key, value);
    }
    // A policy that is due, stored in a SQLite database of this folder.
    void writePolicySettings(int seqNum = 7)
    {
        set(QStringLiteral("Sevanto"), QStringLiteral("PolicyNumber"), QStringLiteral("POL-7"));
        set(QStringLiteral("Sevanto"), QStringLiteral("Title"), QStringLiteral("Acceptable Use"));
        set(QStringLiteral("Sevanto"), QStringLiteral("URL"), QStringLiteral("file:///policy.html"));
        set(QStringLiteral("Sevanto"), QStringLiteral("SeqNum"), QString::number(seqNum));
        set(QStringLiteral("SevantoControl"), QStringLiteral("DatabaseServer"), databaseFile());
        set(QStringLiteral("SevantoControl"), QStringLiteral("ADOConnectionProvider"), QStringLiteral("SQLite"));
        set(QStringLiteral("SevantoControl"), QStringLiteral("SeqNumFlagFile"), flagFile());
    }
    bool makeFlagFolder() const { return QDir().mkpath(path() + QStringLiteral("flags")); }

private:
    QTemporaryDir m_dir;
};

// A window whose web view is the stand-in; view() is null until the policy is navigated.
struct TFormUnderTest
{
    TRecordingDialogs dialogs;
    TFakeWebView* webView = nullptr;
    std::unique_ptr<TForm1> form;

    TFormUnderTest()
    {
        form = std::make_unique<TForm1>(dialogs, [this](QWidget* parent) {
            webView = new TFakeWebView(parent);
            return static_cast<IWebView*>(webView);
        });
    }
    ~TFormUnderTest() { SetGeneralExceptionHandler(nullptr); }
    // Runs start-up as the program does, the exception handler catching what escapes.
    void create(const QStringList& arguments = {})
    {
        Guarded([&] { form->FormCreate(arguments, nullptr); });
    }
};
