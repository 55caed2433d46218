/*
 * Lets one program per user take addresses from later launches over a local socket. A later launch
 * calls handOver, which connects, writes the addresses one per line and disconnects. The first
 * program's listen opens the server, and onNewConnection gathers each connection's bytes until it
 * closes, then emits the addresses. handOver is tried first, since a failed listen removes the
 * socket file.
 */
#include "singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace {
// Addresses are short; a sender that goes on beyond this is not one of ours.
constexpr qint64 MaxMessage = 8 * 1024 * 1024;
} // namespace

QString SingleInstance::defaultName()
{
    // Falls back to the temporary folder where no runtime folder is known.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/reelcatch.socket");
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_server(new QLocalServer(this))
{
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QString &name, const QStringList &addresses, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // One address a line; the end of the connection ends the message.
    QByteArray message;
    for (const QString &address : addresses)
        message += address.toUtf8().replace('\n', ' ') + '\n';
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    // The socket may already be unconnected once disconnectFromServer returns; otherwise it waits
    // for the close.
    return socket.state() == QLocalSocket::UnconnectedState ||
           socket.waitForDisconnected(timeoutMs);
}

bool SingleInstance::listen()
{
    if (m_server->listen(m_name))
        return true;
    // Nobody answers on it (handOver was tried first): a socket file left by a program
    // that did not end cleanly.
    QLocalServer::removeServer(m_name);
    return m_server->listen(m_name);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by both handlers of this connection, so the bytes outlive either handler and
        // never mix with another connection's.
        const auto message = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, message] {
            *message += socket->readAll();
            if (message->size() > MaxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message] {
            *message += socket->readAll();
            // An aborted, oversized message still reaches here through disconnected, and is
            // dropped without a signal.
            if (message->size() > MaxMessage)
                return;
            QStringList addresses;
            for (const QByteArray &line : message->split('\n')) {
                const QString address = QString::fromUtf8(line).trimmed();
                if (!address.isEmpty())
                    addresses.append(address);
            }
            emit addressesReceived(addresses);
        });
    }
}
