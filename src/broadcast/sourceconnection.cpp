#include "broadcast/sourceconnection.h"

#include "broadcast/socketerrortext.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kz {
namespace {
constexpr qsizetype kReplyBytes = 1024;
constexpr int kWatchIntervalMs = 500;

void setIntOption(qintptr fd, int level, int name, int value) {
    ::setsockopt(static_cast<int>(fd), level, name, &value, sizeof value);
}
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

bool TSourceConnection::acceptanceIn(const QByteArray& reply) {
    const qsizetype end = reply.indexOf('\n');
    if (end < 0) return false;
    const QByteArray firstLine = reply.left(end).trimmed();
    if (firstLine.startsWith("HTTP/")) {
        const QList<QByteArray> parts = firstLine.split(' ');
        return parts.size() > 1 && parts[1].toInt() == 200;
    }
    return firstLine.startsWith("OK");
}

TSourceConnection::TSourceConnection(QObject* parent) : QObject(parent) {
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        switch (state) {
        case QAbstractSocket::HostLookupState:
            emit progress(TStage::Resolving, m_host);
            break;
        case QAbstractSocket::ConnectingState:
            emit progress(TStage::Connecting, m_host);
            break;
        case QAbstractSocket::ConnectedState:
            emit progress(TStage::Connected, m_host);
            break;
        default:
            break;
        }
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        tuneSocket();
        m_lastSent = 0;
        m_sinceProgress.start();
        m_watch.start();
        emit connected();
    });
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, [this] { watchProgress(); });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { readReply(); });
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        m_handedToKernel += n;
        if (sendHook) sendHook(n);
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        m_watch.stop();
        // A refusal and the close that follows it can come in one read: the answer is judged first.
        readReply();
        m_closedBeforeReply = error == QAbstractSocket::RemoteHostClosedError && m_reply.isEmpty();
        if (!m_closing) emit failed(error, m_socket.errorString());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        m_watch.stop();
        if (!m_closing) emit disconnected();
    });
}

void TSourceConnection::readReply() {
    // The first answer is judged; later ones (none is expected) are dropped.
    const QByteArray bytes = m_socket.readAll();
    if (m_reply.size() >= kReplyBytes) return;
    m_reply += bytes.left(kReplyBytes - m_reply.size());
    if (m_refusal == TRefusal::None) m_refusal = refusalIn(m_reply);
    judgeAcceptance();
}

void TSourceConnection::awaitAcceptance(qint64 handshakeBytes) {
    m_awaiting = true;
    m_accepted = false;
    m_handshakeBytes = handshakeBytes;
    m_sinceHandshake.start();
    judgeAcceptance(); // the answer may already be here
}

void TSourceConnection::judgeAcceptance() {
    if (!m_awaiting || m_refusal != TRefusal::None || !isConnected()) return;
    const bool said = acceptanceIn(m_reply);
    // A status line that is no OK is no yes, whatever follows. Anything else (nothing at all, or
    // words of its own) is consent once stream bytes have reached the server without a refusal or
    // a close: a path that takes nothing, or a server that has not read the handshake yet, has
    // accepted nothing.
    const bool statusLine = m_reply.startsWith("HTTP/") || m_reply.startsWith("ICY ");
    const bool silent =
        !statusLine && m_sinceHandshake.elapsed() >= kSilentAcceptMs && bytesSent() > m_handshakeBytes;
    if (!said && !silent) return;
    m_awaiting = false;
    m_accepted = true;
    emit accepted();
}

QString TSourceConnection::replyLine() const {
    const QByteArray line = m_reply.left(m_reply.indexOf('\n')).trimmed();
    QString text = QString::fromUtf8(line.left(200));
    for (QChar& c : text)
        if (!c.isPrint()) c = u'?';
    return text;
}

void TSourceConnection::connectToServer(const QString& host, quint16 port) {
    m_closing = false;
    m_socket.abort();
    m_host = host;
    m_port = port;
    m_reply.clear();
    m_refusal = TRefusal::None;
    m_closedBeforeReply = false;
    m_handedToKernel = 0;
    m_lastSent = 0;
    m_awaiting = false;
    m_accepted = false;
    // A path that drops the connection attempt would keep "Connecting" for the kernel's own two
    // minutes: the attempt gets the stall time, as a send does.
    m_sinceProgress.start();
    m_watch.start();
    m_socket.connectToHost(host, port);
}

QString TSourceConnection::address() const {
    return AddressText(m_host, m_port);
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

qint64 TSourceConnection::kernelQueue() const {
    const qintptr fd = m_socket.socketDescriptor();
    int queued = 0;
    if (fd < 0 || ::ioctl(static_cast<int>(fd), TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

qint64 TSourceConnection::bytesSent() const {
    return std::max<qint64>(0, m_handedToKernel - kernelQueue());
}

void TSourceConnection::setStallSeconds(int seconds) {
    m_stallMs = std::max(1, seconds) * 1000;
}

void TSourceConnection::tuneSocket() {
    const qintptr fd = m_socket.socketDescriptor();
    if (fd < 0) return;
    // Keepalive probes notice a dead path while nothing is being sent; while bytes wait, the watch
    // below does. No TCP_USER_TIMEOUT: the kernel counts a server's small, slowly opening window as
    // no progress and would cut a slow path that still works.
    const int seconds = m_stallMs / 1000;
    setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, std::max(1, seconds / 3));
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
}

void TSourceConnection::watchProgress() {
    if (m_socket.state() == QAbstractSocket::HostLookupState ||
        m_socket.state() == QAbstractSocket::ConnectingState) {
        if (m_sinceProgress.elapsed() < m_stallMs) return;
        m_watch.stop();
        m_closing = true; // the abort is this connection's own doing: no second report
        m_socket.abort();
        m_closing = false;
        emit failed(QAbstractSocket::SocketTimeoutError,
                    QStringLiteral("Connection timed out after %1 s").arg(m_stallMs / 1000));
        return;
    }
    if (m_socket.state() != QAbstractSocket::ConnectedState) return;
    judgeAcceptance();
    const qint64 sent = bytesSent();
    const bool waiting = m_socket.bytesToWrite() > 0 || sent < m_handedToKernel;
    if (sent != m_lastSent || !waiting) {
        m_lastSent = sent;
        m_sinceProgress.start();
        return;
    }
    if (m_sinceProgress.elapsed() < m_stallMs) return;
    m_watch.stop();
    emit stalled();
}

void TSourceConnection::close() {
    m_watch.stop();
    m_awaiting = false;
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
