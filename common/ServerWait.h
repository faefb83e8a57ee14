#pragma once
// Bounds every wait on a database server, whatever the server or the network does.
//
// A client library's own timeouts do not suffice: a server (or a proxy, or a half-open connection) that has accepted
// the connection and then says nothing keeps every blocking call waiting, since the kernel still acknowledges what
// is sent and answers keep-alives; a server-side statement timeout is enforced by the silent server itself. So each
// call that waits on the server runs under a watch: once its limit and a short grace have passed, the watch shuts
// the connection's socket down, which ends the wait at once. The connection is then lost, and is reported as lost.
#include <QList>
#include <QSqlDriver>
#include <QSqlError>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

class QSqlDatabase;

// One socket of this process: its descriptor and the inode it had, so that a descriptor closed and reused for
// another file is never taken for it.
struct TSocketId
{
    int Fd = -1;
    unsigned long Inode = 0;
    bool operator==(const TSocketId& other) const { return Fd == other.Fd && Inode == other.Inode; }
};
// The process's connected stream sockets: TCP, and local (Unix) ones too when withLocal.
QList<TSocketId> ConnectedSockets(bool withLocal);
// The socket behind a descriptor (Inode 0 when fd is no socket).
TSocketId SocketOf(int fd);

class TSilenceGuard
{
public:
    static constexpr int GraceSeconds = 1;
    TSilenceGuard() = default;
    TSilenceGuard(const TSilenceGuard&) = delete;
    TSilenceGuard& operator=(const TSilenceGuard&) = delete;
    ~TSilenceGuard();
    // The connection's socket; without one, Arm does nothing.
    void Track(const TSocketId& socket);
    void Untrack();
    bool Tracking() const;
    // Watches the call that follows for seconds + the grace (0: no limit); Disarm when it has returned.
    void Arm(int seconds);
    // Watches a connection being made, whose socket is not known yet: at the deadline, the one connected socket that
    // is not among before is shut down (with several newcomers none is surely ours, so none is touched), and so is
    // any later one until Disarm, since a client library may go on to the server's next address.
    void ArmConnecting(const QList<TSocketId>& before, bool withLocal, int seconds);
    void Disarm();
    // The last armed call was ended by the guard.
    bool Fired() const;
    // The tracked socket is closed or broken: the peer ended the connection, or the guard shut it down.
    bool SocketGone() const;

private:
    void arm(int seconds);
    void run();
    void shutDownNewcomer();
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_armed = false;
    bool m_fired = false;
    bool m_connecting = false;
    bool m_withLocal = false;
    QList<TSocketId> m_before;
    std::chrono::steady_clock::time_point m_deadline;
    TSocketId m_socket;
};

// What both server drivers (SQL Server, PostgreSQL) share: the guard, and the state of a connection that was lost.
// Once lost (the server closed it, the network failed, or the guard gave it up), every later statement fails at once
// with LostText, without touching the connection; TADOConnection then counts itself disconnected and opens a new
// connection when asked to.
class TGuardedDriver : public QSqlDriver
{
    Q_OBJECT

public:
    using QSqlDriver::QSqlDriver;

    // Seconds a call started from now on may wait (0: no limit).
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds < 0 ? 0 : seconds; }
    int commandTimeout() const { return m_commandTimeout; }
    bool connectionLost() const { return m_lost; }
    // After a failed call: its connection's socket has ended (then the connection counts as lost from now on).
    bool socketGone()
    {
        if (m_guard.SocketGone())
            markLost();
        return m_lost;
    }

    // Runs call, which waits on the server, under the guard with the command timeout (or seconds). Afterwards, when
    // the guard ended it, the connection is lost (and timedOut says so).
    template <class Call> auto guarded(Call call, bool* timedOut = nullptr)
    {
        return guardedFor(m_commandTimeout, call, timedOut);
    }
    template <class Call> auto guardedFor(int seconds, Call call, bool* timedOut = nullptr)
    {
        m_guard.Arm(seconds);
        struct TDisarm
        {
            TSilenceGuard& Guard;
            ~TDisarm() { Guard.Disarm(); }
        };
        auto finish = [&] {
            const bool fired = m_guard.Fired();
            if (fired)
                markLost();
            if (timedOut)
                *timedOut = fired;
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            {
                TDisarm disarm{m_guard};
                call();
            }
            finish();
        } else {
            auto result = [&] {
                TDisarm disarm{m_guard};
                return call();
            }();
            finish();
            return result;
        }
    }

    // "Timeout expired: the statement did not finish within the command timeout of N seconds, ..."
    static QString TimeoutText(int seconds);
    static QString ConnectTimeoutText(int seconds);
    // Every statement on a connection that was lost.
    static QString LostText();
    // The error of a call the guard ended after seconds; a connection error, as the connection is lost with it.
    static QSqlError timeoutError(const QString& context, int seconds);
    // The error of a call on a lost connection (a connection error): LostText, and the client library's own words
    // when it says more.
    static QSqlError lostError(const QString& context, const QString& detail = {});

    void markLost() { m_lost = true; }

protected:
    void resetLost() { m_lost = false; }

    TSilenceGuard m_guard;

private:
    int m_commandTimeout = 0;
    bool m_lost = false;
};

// The guarded driver under db, or nullptr (SQLite: no server to wait on).
TGuardedDriver* GuardedDriverOf(const QSqlDatabase& db);

// Runs call, a client library's own call on db's connection (outside Qt's statements), under the connection's
// guard; timedOut tells whether the guard ended it (the connection is then lost, and the call's own error should give
// way to TGuardedDriver::TimeoutText).
template <class Call> auto WaitOnServer(const QSqlDatabase& db, Call call, bool* timedOut = nullptr)
{
    if (timedOut)
        *timedOut = false;
    TGuardedDriver* driver = GuardedDriverOf(db);
    if (!driver)
        return call();
    return driver->guarded(call, timedOut);
}
