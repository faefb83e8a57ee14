#pragma once
// Helpers shared by the GoogleTest files of common/ (and the SQL Server wire tests).
#include "SevantoErrors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Qt loads its SQL driver plugins only while an application object exists. A suite derived from this makes one for
// its run when none exists, and removes it again, so suites of other areas that make their own are not disturbed.
template <class Base> class WithApplication : public Base
{
public:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            s_application = new QCoreApplication(s_argc, s_argv);
    }
    static void TearDownTestSuite()
    {
        delete s_application;
        s_application = nullptr;
    }

private:
    static inline int s_argc = 1;
    static inline char s_name[] = "tests";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline QCoreApplication* s_application = nullptr;
};

// The message of the EDatabaseError that action throws; empty when it throws none.
inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return {};
}

// Starts one of the tests' Python peers (a listener or a proxy on the loopback), which prints the port it listens on
// as its first line; returns that port. Debian's interpreter, which the dependencies install, rather than whatever
// wrapper comes first.
inline int startPythonPeer(QProcess& process, const QString& script, const QStringList& arguments)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    process.setProgram(python.isEmpty() ? QStringLiteral("python3") : python);
    process.setArguments(QStringList{script} + arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(10000))
        throw std::runtime_error("python3 does not start");
    while (!process.canReadLine())
        if (!process.waitForReadyRead(20000))
            throw std::runtime_error("the test's peer names no port");
    return process.readLine().trimmed().toInt();
}

// Sets the process's umask for a scope, and puts the old one back however the scope ends.
class TUmaskScope
{
public:
    explicit TUmaskScope(mode_t mask) : m_saved(::umask(mask)) {}
    ~TUmaskScope() { ::umask(m_saved); }
    TUmaskScope(const TUmaskScope&) = delete;
    TUmaskScope& operator=(const TUmaskScope&) = delete;

private:
    mode_t m_saved;
};
