/*
 * Bounds each server wait with a watcher thread that starts on the first arming and sleeps until
 * an armed deadline. At the deadline it shuts down the tracked socket, or, while a connection is
 * being made, the one newcomer socket found by comparing /proc/self/fd against a snapshot. The
 * driver's thread calls Track, Arm and Disarm around each call and shares every flag with the
 * watcher under one mutex. Afterwards, Fired and SocketGone tell whether the call was ended or the
 * connection died. The driver part builds the timeout and lost errors.
 */
#include "ServerWait.h"

#include <QByteArray>
#include <QSqlDatabase>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

// How often a connection being made is looked at again once its deadline has passed.
constexpr std::chrono::milliseconds ConnectingRecheck{100};

bool sameSocket(const TSocketId& socket)
{
    struct stat st;
    // Compares the inode as well, so a descriptor that the library closed and reused for another
    // file fails the check and is never shut down.
    return socket.Fd >= 0 && fstat(socket.Fd, &st) == 0 && static_cast<unsigned long>(st.st_ino) == socket.Inode;
}

} // namespace

TSocketId SocketOf(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    return TSocketId{fd, static_cast<unsigned long>(st.st_ino)};
}

QList<TSocketId> ConnectedSockets(bool withLocal)
{
    QList<TSocketId> result;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return result;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        const TSocketId socket = ok && fd != own ? SocketOf(fd) : TSocketId{};
        if (socket.Inode == 0)
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // Only connected stream sockets count: getpeername fails on unconnected or listening
        // sockets, and SO_TYPE drops datagram sockets.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6 || (withLocal && peer.ss_family == AF_UNIX))
            result << socket;
    }
    closedir(dir);
    return result;
}

// --- guard -------------------------------------------------------------------------------------------------------------

TSilenceGuard::~TSilenceGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TSilenceGuard::Track(const TSocketId& socket)
{
    std::lock_guard lock(m_mutex);
    m_socket = socket;
}

void TSilenceGuard::Untrack()
{
    std::lock_guard lock(m_mutex);
    m_socket = {};
    m_armed = false;
}

bool TSilenceGuard::Tracking() const
{
    std::lock_guard lock(m_mutex);
    return m_socket.Fd >= 0;
}

void TSilenceGuard::Arm(int seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_fired = false;
        m_connecting = false;
        // Fired is reset even when nothing gets armed, so a call with no limit or no tracked
        // socket never reports an earlier call's timeout.
        if (seconds <= 0 || m_socket.Fd < 0)
            return;
        arm(seconds);
    }
    m_wake.notify_one();
}

void TSilenceGuard::ArmConnecting(const QList<TSocketId>& before, bool withLocal, int seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_fired = false;
        if (seconds <= 0)
            return;
        m_connecting = true;
        m_before = before;
        m_withLocal = withLocal;
        arm(seconds);
    }
    m_wake.notify_one();
}

void TSilenceGuard::arm(int seconds)
{
    m_armed = true;
    // Arm(30) with GraceSeconds 1 puts the deadline 31 seconds ahead. The thread is started on the
    // first arming and runs until the destructor stops it.
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + GraceSeconds);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void TSilenceGuard::Disarm()
{
    // The thread need not wake: at the deadline it finds nothing armed.
    std::lock_guard lock(m_mutex);
    m_armed = false;
    m_connecting = false;
    m_before.clear();
}

bool TSilenceGuard::Fired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

bool TSilenceGuard::SocketGone() const
{
    TSocketId socket;
    {
        std::lock_guard lock(m_mutex);
        socket = m_socket;
    }
    if (socket.Fd < 0)
        return false;
    // Closed by the client library itself (the descriptor is gone, or is another file's now).
    if (!sameSocket(socket))
        return true;
    pollfd p{socket.Fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return true;
    // Readable: data still waiting, or the end of the stream.
    char byte;
    const ssize_t n = recv(socket.Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Peeking leaves any pending data for the library; only a zero-byte read, the peer's end of
    // stream, counts as gone.
    return n == 0;
}

void TSilenceGuard::shutDownNewcomer()
{
    QList<TSocketId> added;
    for (const TSocketId& socket : ConnectedSockets(m_withLocal))
        if (!m_before.contains(socket))
            added << socket;
    // With two or more newcomers, none can be told to be ours, so nothing is shut down; with none,
    // the connection is not open yet and the recheck tries again.
    if (added.size() == 1) {
        shutdown(added.first().Fd, SHUT_RDWR);
        // Shut down once: the next address's socket, if the library tries one, is a newcomer of its own.
        m_before << added.first();
    }
}

void TSilenceGuard::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        // Any wake, a Disarm or a new deadline sends the loop back to check again; only a timeout
        // on the same, still-armed deadline goes on.
        if (m_wake.wait_until(lock, deadline) != std::cv_status::timeout || !m_armed || m_stop ||
            m_deadline != deadline)
            continue; // disarmed, stopped or armed again for a later call
        m_fired = true;
        if (m_connecting) {
            shutDownNewcomer();
            // While connecting, the watch stays armed and looks again every 100 ms until Disarm,
            // which catches a socket for the server's next address.
            m_deadline = std::chrono::steady_clock::now() + ConnectingRecheck;
            continue;
        }
        // The socket is still the connection's (its owner closes it only after the call has returned).
        if (sameSocket(m_socket))
            shutdown(m_socket.Fd, SHUT_RDWR);
        // Disarmed after one shutdown, so the thread sleeps until the next Arm.
        m_armed = false;
    }
}

// --- driver ------------------------------------------------------------------------------------------------------------

QString TGuardedDriver::TimeoutText(int seconds)
{
    return QStringLiteral("Timeout expired: the statement did not finish within the command timeout of %1 seconds, "
                          "and the connection was given up.")
        .arg(seconds);
}

QString TGuardedDriver::ConnectTimeoutText(int seconds)
{
    return QStringLiteral("Timeout expired: the connection to the server was not made within the connect timeout "
                          "of %1 seconds.")
        .arg(seconds);
}

QString TGuardedDriver::LostText()
{
    return QStringLiteral("The connection to the database server was lost. Connect again.");
}

QSqlError TGuardedDriver::timeoutError(const QString& context, int seconds)
{
    // Reported as a connection error, because the guard's shutdown has ended the connection along
    // with the call.
    return QSqlError(context, TimeoutText(seconds), QSqlError::ConnectionError, QStringLiteral("HYT00"));
}

QSqlError TGuardedDriver::lostError(const QString& context, const QString& detail)
{
    QString text = LostText();
    // The library's detail is appended in parentheses only when it holds more than whitespace.
    if (!detail.trimmed().isEmpty())
        text += QStringLiteral(" (") + detail.trimmed() + u')';
    return QSqlError(context, text, QSqlError::ConnectionError, QStringLiteral("08S01"));
}

TGuardedDriver* GuardedDriverOf(const QSqlDatabase& db)
{
    return qobject_cast<TGuardedDriver*>(db.driver());
}
