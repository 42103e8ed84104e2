#include "broadcast/sourceconnection.h"

namespace kz {

TSourceConnection::TSourceConnection(QObject* parent) : QObject(parent) {
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        switch (state) {
        case QAbstractSocket::HostLookupState:
            emit status(QStringLiteral("Resolving hostname %1.").arg(m_host));
            break;
        case QAbstractSocket::ConnectingState:
            emit status(QStringLiteral("Connecting to %1.").arg(m_host));
            break;
        case QAbstractSocket::ConnectedState:
            emit status(QStringLiteral("Connected."));
            break;
        default:
            break;
        }
    });
    connect(&m_socket, &QTcpSocket::connected, this, &TSourceConnection::connected);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_socket.readAll(); });
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        if (sendHook) sendHook(n);
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!m_closing) emit failed(m_socket.errorString());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closing) emit disconnected();
    });
}

void TSourceConnection::connectToServer(const QString& host, quint16 port) {
    m_closing = false;
    m_socket.abort();
    m_host = host;
    m_socket.connectToHost(host, port);
}

bool TSourceConnection::isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

bool TSourceConnection::isOpen() const { return m_socket.state() != QAbstractSocket::UnconnectedState; }

qint64 TSourceConnection::write(const QByteArray& bytes) { return m_socket.write(bytes); }

void TSourceConnection::setKeepAlive(bool on) {
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, on ? 1 : 0);
}

void TSourceConnection::setSendBufferSize(int bytes) {
    m_socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, bytes);
}

void TSourceConnection::close() {
    m_closing = true;
    // Hand what is still queued to the kernel, drop the server's unread replies, then close:
    // reading first keeps the kernel from answering the close with a reset.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.readAll();
        m_socket.flush();
    }
    m_socket.abort();
    m_closing = false;
}

} // namespace kz
