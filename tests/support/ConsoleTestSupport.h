#pragma once
// Helpers for the widget tests of the console's frame, settings, placement and help.
#include "Dialogs.h"
#include "HandlerGuard.h"
#include "HelpViewer.h"
#include "ProgramState.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

using namespace Admin;

// A child that must exist; fails the test with its name otherwise.
template <typename T> T* findRequired(QObject* parent, const QString& name)
{
    T* child = parent->findChild<T*>(name);
    if (!child)
        qFatal("Required component missing: %s", qPrintable(name));
    return child;
}

// Message boxes and file dialogs with scripted answers; every message is recorded.
class TScriptedDialogs : public IDialogs
{
public:
    struct Message
    {
        Kind kind;
        QString caption;
        QString text;
    };
    QList<Message> messages;
    QList<QMessageBox::StandardButton> answers; // consumed in order; Ok when none is left
    QString nextOpenFileName;
    QString lastOpenFolder;
    QString lastOpenFilter;
    int openCalls = 0;

    QMessageBox::StandardButton message(QWidget*, Kind kind, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons, Options) override
    {
        messages.append({kind, caption, text});
        return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
    }
    QString openFileName(QWidget*, const QString&, const QString& folder, const QString& filter) override
    {
        ++openCalls;
        lastOpenFolder = folder;
        lastOpenFilter = filter;
        return nextOpenFileName;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int&) override { return {}; }

    QStringList texts() const
    {
        QStringList result;
        for (const Message& m : messages)
            result << m.text;
        return result;
    }
};

// Records every help call in place of the help viewer.
class TRecordingHtmlHelp : public IHtmlHelp
{
public:
    struct Call
    {
        QString file;
        int command;
        int data;
        bool operator==(const Call&) const = default;
    };
    QList<Call> calls;
    void HtmlHelp(const QString& helpFile, int command, int data) override { calls.append({helpFile, command, data}); }
};

// Answers the next application-modal dialog of type T once it is up: action(dialog) runs on it.
template <typename T> void whenModalShown(std::function<void(T*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

inline void writeTextFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readTextFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test runner's main: the web view of the test window needs shared contexts before the application exists,
// and the console runs in a guarded application as the program does.
#define CONSOLE_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        TGuardedApplication app(argc, argv);                                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QLocale::setDefault(QLocale::c());                                                                             \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
