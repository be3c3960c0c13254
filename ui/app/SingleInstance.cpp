#include "app/SingleInstance.h"

#include "app/OpenRequest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char SocketName[] = "zota-instance.socket";
constexpr char LockName[] = "zota-instance.lock";

// A folder that only this user can enter: a real folder (not a link), owned
// by the user, without any rights for group or others.
bool IsPrivateFolder(const QString& path, QString* why)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        if (why)
            *why = QStringLiteral("%1 is not a folder that only this user can enter").arg(path);
        return false;
    }
    return true;
}

}  // namespace

QString PrivateRuntimeFolder(QString* why)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime, nullptr))
        return QDir::cleanPath(runtime);
    // Not a guessable name another user could plant first: a folder that
    // exists already is used only when it passes the same checks.
    const QString fallback = QDir::tempPath() + QStringLiteral("/zota-%1").arg(::getuid());
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(fallback, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return IsPrivateFolder(fallback, why) ? fallback : QString();
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      socketPath_(folder + QLatin1Char('/') + QLatin1String(SocketName)),
      lockPath_(folder + QLatin1Char('/') + QLatin1String(LockName))
{
}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file: the next start finds no stale one.
    if (server_)
        server_->close();
}

SingleInstance::Start SingleInstance::HandOverOrServe(const QStringList& paths, Receiver receiver,
                                                      QString* why)
{
    if (QFile::encodeName(socketPath_).size() >= qsizetype(sizeof(sockaddr_un{}.sun_path))) {
        if (why)
            *why = QStringLiteral("%1: the path is too long for a socket").arg(socketPath_);
        return Start::Alone;
    }
    // Two starts at the same moment: one decides while the other waits.
    QLockFile lock(lockPath_);
    if (!lock.tryLock(TimeoutMs)) {
        if (why)
            *why = QStringLiteral("%1: cannot be locked").arg(lockPath_);
        return Start::Alone;
    }
    switch (HandOver(socketPath_, paths, TimeoutMs)) {
    case Handover::Handed:
        return Start::Handed;
    case Handover::Unanswered:
    case Handover::Dropped:
        // A window is there but did not take the paths: a second window
        // would be a second writer of the settings file.
        if (why)
            *why = QStringLiteral("the open ZOTA window did not take the files (%1)").arg(socketPath_);
        return Start::Failed;
    case Handover::NoListener:
        break;
    }

    // Nobody answered: a socket file left there belongs to a program that
    // ended without closing it.
    QLocalServer::removeServer(socketPath_);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(MaxConnections);
    if (!server->listen(socketPath_)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(socketPath_, server->errorString());
        return Start::Alone;
    }
    server_ = server.release();
    server_->setParent(this);
    receiver_ = std::move(receiver);
    connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
    return Start::Serving;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A sender that says nothing, or too little, is dropped after a while.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timer->start(TimeoutMs);
        socket->setProperty("zotaBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void SingleInstance::Read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("zotaBuffer").toByteArray();
    // Never more than one byte past the limit: enough to refuse the message.
    buffer += socket->read(OpenRequest::MaxBytes + 1 - buffer.size());
    socket->setProperty("zotaBuffer", buffer);
    const OpenRequest::Parsed parsed = OpenRequest::Decode(buffer);
    if (parsed.verdict == OpenRequest::Verdict::Incomplete)
        return;
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const bool complete = parsed.verdict == OpenRequest::Verdict::Complete;
    socket->write(complete ? OpenRequest::Accepted : OpenRequest::Refused);
    // The sender waits only so long: its answer leaves now, before the list
    // work, which may take longer than that wait.
    socket->flush();
    socket->disconnectFromServer();
    if (complete && receiver_)
        QMetaObject::invokeMethod(
            this, [this, paths = parsed.paths] { receiver_(paths); }, Qt::QueuedConnection);
}

Handover HandPathsOver(const QString& socketPath, const QStringList& paths, int timeoutMs)
{
    const QByteArray message = OpenRequest::Encode(paths);
    if (OpenRequest::Decode(message).verdict != OpenRequest::Verdict::Complete)
        return Handover::Unanswered;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Handover::NoListener
                   : Handover::Unanswered;
    }
    socket.write(message);
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(16);
    }
    answer += socket.read(16);
    if (answer == OpenRequest::Accepted)
        return Handover::Handed;
    // Closed before any answer and before the deadline: the window closed its
    // socket, which it does only on its way out.
    const bool dropped = answer.isEmpty() && !deadline.hasExpired() &&
                         socket.state() != QLocalSocket::ConnectedState;
    return dropped ? Handover::Dropped : Handover::Unanswered;
}

Handover HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
        const Handover result = HandPathsOver(socketPath, paths, left);
        if (result != Handover::Dropped)
            return result;
        if (deadline.hasExpired())
            return Handover::Unanswered;
        // The closing window stops listening in a moment.
        QThread::msleep(5);
    }
}
