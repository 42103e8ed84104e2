#include "broadcast/sourceconnection.h"

namespace kz {
namespace {
constexpr qsizetype kReplyBytes = 1024;
} // namespace

TSourceConnection::TRefusal TSourceConnection::refusalIn(const QByteArray& reply) {
    const QByteArray firstLine = reply.left(reply.indexOf('\n')).trimmed();
    if (firstLine.startsWith("HTTP/")) {
        const QList<QByteArray> parts = firstLine.split(' ');
        const int status = parts.size() > 1 ? parts[1].toInt() : 0;
        if (status == 401) return TRefusal::Authentication;
        if (status == 403) return TRefusal::MountInUse;
        return TRefusal::None;
    }
    if (reply.toLower().contains("invalid password")) return TRefusal::Authentication;
    return TRefusal::None;
}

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
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // The first answer is judged; later ones (none is expected) are dropped.
        const QByteArray bytes = m_socket.readAll();
        if (m_reply.size() >= kReplyBytes) return;
        m_reply += bytes.left(kReplyBytes - m_reply.size());
        if (m_refusal == TRefusal::None) m_refusal = refusalIn(m_reply);
    });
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
    m_reply.clear();
    m_refusal = TRefusal::None;
    m_socket.connectToHost(host, port);
}

bool TSourceConnection::isConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool TSourceConnection::isOpen() const {
    return m_socket.state() != QAbstractSocket::UnconnectedState;
}

qint64 TSourceConnection::write(const QByteArray& bytes) {
    return m_socket.write(bytes);
}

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
