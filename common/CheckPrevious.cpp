#include "CheckPrevious.h"

#include "SevantoErrors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct GuardState
{
    bool InstanceRegistered = false;
    int lockFd = -1;
    QString InstanceMappingName;
    QString socketPath;
    QPointer<QLocalServer> server;
};

GuardState& guard()
{
    static GuardState value;
    return value;
}

QString runningProgramPath()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n))) : QString();
}

QByteArray hashHex(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
}

// The per-user folder of the locks. The temporary folder is shared by all users, so a lock there carries the user's
// id: otherwise another user's lock file (mode 0600) would stop this user's program from starting at all.
QString lockFolder(QString& userSuffix)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        userSuffix.clear();
        return runtime;
    }
    userSuffix = QStringLiteral("-") + QString::number(::getuid());
    return QDir::tempPath();
}

// A file name can hold at most 255 bytes; a longer record name keeps its start and a digest of the whole.
QString fileNameFor(const QString& name)
{
    if (name.toUtf8().size() <= 200)
        return name;
    return name.left(100) + QLatin1Char('-') + QString::fromLatin1(hashHex(name));
}

QString osErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(" (") + QString::number(error) +
           QLatin1Char(')');
}

// Asks the instance that listens on socketPath to come to the front. Plain POSIX, so that it also works before any
// application object exists; a missing or silent listener is simply not asked.
void askToActivate(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        static const char message[] = "activate\n";
        (void)::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
    }
    ::close(fd);
}

void dropLock(GuardState& g)
{
    if (g.lockFd >= 0)
        ::close(g.lockFd); // closing the descriptor gives the flock back
    g.lockFd = -1;
    g.InstanceRegistered = false;
}

} // namespace

QString InstanceMappingName(const QString& programPath)
{
    QString name = programPath;
    name.remove(QLatin1Char('/'));
    return name;
}

bool ActivatePreviousInstance(int instanceLimit, const QString& programPath)
{
    GuardState& g = guard();
    // A second call in one process starts afresh (a forked test child inherits its parent's state). The lock files
    // are never deleted: a process could otherwise lock a file that a newer one has already replaced.
    dropLock(g);

    g.InstanceMappingName = InstanceMappingName(programPath.isEmpty() ? runningProgramPath() : programPath);
    QString userSuffix;
    const QString folder = lockFolder(userSuffix);
    const QString base = folder + QLatin1Char('/') + fileNameFor(g.InstanceMappingName) + userSuffix;
    g.socketPath = folder + QStringLiteral("/sevanto-") +
                   QString::fromLatin1(hashHex(g.InstanceMappingName + userSuffix).left(16)) + QStringLiteral(".sock");

    const int limit = qMax(1, instanceLimit);
    for (int slot = 0; slot < limit; ++slot) {
        const QString lockPath =
            base + (slot == 0 ? QString() : QLatin1Char('.') + QString::number(slot)) + QStringLiteral(".lock");
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int error = errno;
            throw EOSError(QStringLiteral("The single-instance lock %1 could not be opened: %2")
                               .arg(lockPath, osErrorText(error)));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            g.lockFd = fd;
            g.InstanceRegistered = true;
            return false;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            throw EOSError(
                QStringLiteral("The single-instance lock %1 could not be taken: %2").arg(lockPath, osErrorText(error)));
        }
    }
    askToActivate(g.socketPath);
    return true;
}

void ListenForActivation(std::function<void()> onActivate)
{
    GuardState& g = guard();
    if (!g.InstanceRegistered || g.socketPath.isEmpty())
        return;
    delete g.server.data();
    // The socket belongs to whoever holds the lock: a file left by a crashed holder is stale.
    QLocalServer::removeServer(g.socketPath);
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(g.socketPath)) {
        delete server;
        return; // without a listener a later start still ends; it only cannot raise this window
    }
    g.server = server;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onActivate]() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            auto handled = std::make_shared<bool>(false);
            auto receive = [socket, onActivate, handled]() {
                if (!*handled && socket->bytesAvailable() > 0 && socket->readAll().contains("activate")) {
                    *handled = true;
                    if (onActivate)
                        onActivate();
                }
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, receive);
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, receive]() {
                receive();
                socket->deleteLater();
            });
            receive();
        }
    });
}

void ReleaseInstanceSlot()
{
    GuardState& g = guard();
    delete g.server.data();
    g.server = nullptr;
    dropLock(g);
    g.InstanceMappingName.clear();
    g.socketPath.clear();
}
