#include "CheckPrevious.h"
#include "ProgramState.h"

#include "SevantoErrors.h"
#include "SmallRoutines.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

QByteArray hashHex(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
}

QString osErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(" (") + QString::number(error) +
           QLatin1Char(')');
}

// A folder that only this user can reach: a folder (symbolic links followed) owned by the user, with no rights for
// anyone else. Nobody else can then create, replace or remove a lock or socket in it.
bool isPrivateFolder(const QString& folder, QString* problem = nullptr)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        if (problem)
            *problem = osErrorText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (problem)
            *problem = QStringLiteral("not a folder");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        if (problem)
            *problem = QStringLiteral("owned by user id %1, not %2").arg(info.st_uid).arg(::geteuid());
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        if (problem)
            *problem = QStringLiteral("mode %1, open to others").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

// The folder of the locks and the activation socket, and a suffix for their names, decided from the account alone:
// every logon of one user must meet the same lock, whatever its environment says (a session with XDG_RUNTIME_DIR
// and one without would otherwise each take a lock of its own and both show their window). The user's runtime folder
// /run/user/<uid> when the system made it for this user (owned by the user, no rights for others); otherwise
// "sevanto" in the cache folder of the home folder on record, never a shared folder such as /tmp, where another user
// could take the name first and so stop this user's program or make it fail. A home folder may be shared by several
// machines, so there the names carry the host name: the lock of one logon session must not hold back the same user's
// logon on another machine. Throws EOSError when no such folder can be had.
QString lockFolder(QString& nameSuffix)
{
    const QString runtime = QStringLiteral("/run/user/") + QString::number(::geteuid());
    if (isPrivateFolder(runtime)) {
        nameSuffix.clear();
        return runtime;
    }
    const QString home = AccountHomeOnRecord();
    if (!home.startsWith(QLatin1Char('/')))
        throw EOSError(QStringLiteral("The single-instance lock has no folder: the account has neither a runtime "
                                      "folder nor a home folder."));
    const QString folder = home + QStringLiteral("/.cache/sevanto");
    const int createError = CreatePrivateFolders(folder) ? 0 : errno;
    QString problem;
    if (!isPrivateFolder(folder, &problem)) {
        if (createError != 0)
            problem = osErrorText(createError);
        throw EOSError(QStringLiteral("The single-instance lock folder %1 cannot be used: %2").arg(folder, problem));
    }
    nameSuffix = QLatin1Char('-') + QSysInfo::machineHostName();
    return folder;
}

// A file name can hold at most 255 bytes, and the host name (up to 64) and an extension follow the record name: a
// longer record name keeps its start, cut at a whole character within 100 bytes, and a digest of the whole.
QString fileNameFor(const QString& name)
{
    if (name.toUtf8().size() <= 150)
        return name;
    QString start;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString character = name.mid(i, length);
        bytes += character.toUtf8().size();
        if (bytes > 100)
            break;
        start += character;
        i += length;
    }
    return start + QLatin1Char('-') + QString::fromLatin1(hashHex(name));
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

// Whether two descriptors refer to the same file.
bool sameFile(int fd, int other)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    return other >= 0 && ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void dropLock(GuardState& g)
{
    if (g.lockFd >= 0)
        ::close(g.lockFd); // closing the descriptor gives the flock back
    g.lockFd = -1;
    g.InstanceRegistered = false;
}

} // namespace

QString InstanceLockFolder()
{
    QString nameSuffix;
    return lockFolder(nameSuffix);
}

QString InstanceMappingName(const QString& programPath)
{
    QString name = programPath;
    name.remove(QLatin1Char('/'));
    return name;
}

bool ActivatePreviousInstance(int instanceLimit, const QString& programPath, int handedOverLock)
{
    GuardState& g = guard();
    // A second call in one process starts afresh (a forked test child inherits its parent's state). The lock files
    // are never deleted: a process could otherwise lock a file that a newer one has already replaced.
    dropLock(g);

    g.InstanceMappingName = InstanceMappingName(programPath.isEmpty() ? ProgramFileFromExe() : programPath);
    QString nameSuffix;
    const QString folder = lockFolder(nameSuffix);
    const QString base = folder + QLatin1Char('/') + fileNameFor(g.InstanceMappingName) + nameSuffix;
    g.socketPath = folder + QStringLiteral("/sevanto-") +
                   QString::fromLatin1(hashHex(g.InstanceMappingName + nameSuffix).left(16)) + QStringLiteral(".sock");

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
        if (sameFile(fd, handedOverLock) && ::flock(handedOverLock, LOCK_EX | LOCK_NB) == 0) {
            // The program that handed this process over with exec held the slot: it stays held, without a gap.
            ::close(fd);
            ::fcntl(handedOverLock, F_SETFD, FD_CLOEXEC);
            g.lockFd = handedOverLock;
            g.InstanceRegistered = true;
            return false;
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

int InstanceLockDescriptor()
{
    const GuardState& g = guard();
    return g.InstanceRegistered ? g.lockFd : -1;
}
