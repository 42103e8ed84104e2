#include "broadcast/sourceconnection.h"

#include "broadcast/socketerrortext.h"

#include <QCryptographicHash>
#include <QSslConfiguration>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kz {
namespace {
constexpr qsizetype kReplyBytes = 1024;
constexpr int kWatchIntervalMs = 500;

QByteArray Sha256Of(const QSslCertificate& certificate) {
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

QString fingerprintNote(const QByteArray& sha256) {
    return QStringLiteral(" (certificate SHA-256 %1)").arg(FormatFingerprint(sha256));
}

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
    connect(&m_socket, &QSslSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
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
    connect(&m_socket, &QSslSocket::connected, this, [this] { onTcpConnected(); });
    connect(&m_socket, &QSslSocket::encrypted, this, [this] { onEncrypted(); });
    connect(&m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { onSslErrors(errors); });
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, [this] { watchProgress(); });
    connect(&m_socket, &QSslSocket::readyRead, this, [this] { readReply(); });
    connect(&m_socket, &QSslSocket::bytesWritten, this, [this](qint64 n) {
        // Over TLS this plaintext has only been encrypted; it leaves with its ciphertext, below.
        if (m_trust.Tls) {
            m_plainIntoTls += n;
            return;
        }
        m_handedToKernel += n;
        if (sendHook) sendHook(n);
    });
    connect(&m_socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64 n) {
        if (!m_socket.isEncrypted()) return; // the handshake's own records
        m_cipherHanded += n;
        const qint64 plain = plainShare(m_cipherHanded);
        const qint64 handed = plain - m_plainHandedReported;
        m_plainHandedReported = plain;
        if (handed > 0 && sendHook) sendHook(handed);
    });
    connect(&m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        m_watch.stop();
        // A refusal and the close that follows it can come in one read: the answer is judged first.
        readReply();
        m_closedBeforeReply = error == QAbstractSocket::RemoteHostClosedError && m_reply.isEmpty();
        QString text = m_socket.errorString();
        if (error == QAbstractSocket::SslHandshakeFailedError && !m_refusedFingerprint.isEmpty())
            text += fingerprintNote(m_refusedFingerprint);
        if (!m_closing) emit failed(error, text);
    });
    connect(&m_socket, &QSslSocket::disconnected, this, [this] {
        m_watch.stop();
        if (!m_closing) emit disconnected();
    });
}

void TSourceConnection::onTcpConnected() {
    tuneSocket();
    // Over TLS the handshake gets the stall time of its own.
    m_sinceProgress.start();
    if (m_trust.Tls) return;
    m_lastSent = 0;
    m_watch.start();
    emit connected();
}

void TSourceConnection::onEncrypted() {
    const QSslCertificate peer = m_socket.peerCertificate();
    if (m_trust.isPinned() && Sha256Of(peer) != m_trust.PinnedSha256) {
        // The system's authorities may vouch for it, but the DJ trusts one certificate only.
        refuseCertificate(peer, QStringLiteral("The server's certificate is not the trusted one"));
        return;
    }
    // The handshake's last records may still wait in Qt's buffer: they are not stream bytes.
    m_cipherHanded = -m_socket.encryptedBytesToWrite();
    m_plainIntoTls = 0;
    m_plainHandedReported = 0;
    m_lastSent = 0;
    m_sinceProgress.start();
    m_watch.start();
    emit connected();
}

void TSourceConnection::onSslErrors(const QList<QSslError>& errors) {
    const QSslCertificate peer = m_socket.peerCertificate();
    m_refusedFingerprint = Sha256Of(peer);
    if (!m_trust.isPinned() || m_refusedFingerprint != m_trust.PinnedSha256) return; // refused
    // The pinned certificate stands in for the authorities and the host name: only its own faults
    // are overlooked, a fault of any other certificate in the chain still ends the handshake.
    QList<QSslError> own;
    for (const QSslError& error : errors)
        if (error.certificate() == peer) own << error;
    if (own.size() == errors.size()) m_refusedFingerprint.clear();
    m_socket.ignoreSslErrors(own);
}

void TSourceConnection::refuseCertificate(const QSslCertificate& certificate, const QString& why) {
    m_refusedFingerprint = Sha256Of(certificate);
    failOwn(QAbstractSocket::SslHandshakeFailedError, why + fingerprintNote(m_refusedFingerprint));
}

// A failure this class decides on: the abort is its own doing and must not report a second time.
void TSourceConnection::failOwn(QAbstractSocket::SocketError error, const QString& text) {
    m_watch.stop();
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    emit failed(error, text);
}

QSslConfiguration TSourceConnection::tlsConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Qt's OpenSSL backend reads the system's certificate folders itself and never looks at
    // SSL_CERT_FILE; a file named there (a private authority) is trusted beside them.
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
        if (!extra.isEmpty())
            configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    return configuration;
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
    connectToServer(host, port, TTlsTrust{});
}

void TSourceConnection::connectToServer(const QString& host, quint16 port, const TTlsTrust& trust) {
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
    m_trust = trust;
    m_refusedFingerprint.clear();
    m_plainIntoTls = 0;
    m_cipherHanded = 0;
    m_plainHandedReported = 0;
    // A path that drops the connection attempt would keep "Connecting" for the kernel's own two
    // minutes: the attempt gets the stall time, as a send does.
    m_sinceProgress.start();
    m_watch.start();
    if (!trust.Tls) {
        m_socket.connectToHost(host, port);
        return;
    }
    m_socket.setSslConfiguration(tlsConfiguration());
    m_socket.connectToHostEncrypted(host, port);
}

QString TSourceConnection::address() const {
    return AddressText(m_host, m_port);
}

bool TSourceConnection::isConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState && (!m_trust.Tls || m_socket.isEncrypted());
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

// The kernel's queue holds ciphertext, and the encryption adds a few bytes to every record: the
// plaintext that has left is taken as the same share of all plaintext encrypted as the ciphertext
// that has left is of all ciphertext made. The stream's writes are alike in size, so the share of
// overhead is nearly constant and the estimate is off by a fraction of one record at most.
qint64 TSourceConnection::plainShare(qint64 cipherBytes) const {
    const qint64 made = m_cipherHanded + m_socket.encryptedBytesToWrite();
    if (made <= 0 || cipherBytes <= 0) return 0;
    return static_cast<qint64>(static_cast<double>(m_plainIntoTls) * std::min(cipherBytes, made) / made);
}

qint64 TSourceConnection::cipherLeft() const {
    return std::max<qint64>(0, m_cipherHanded - kernelQueue());
}

qint64 TSourceConnection::bytesSent() const {
    if (m_trust.Tls) return plainShare(cipherLeft());
    return std::max<qint64>(0, m_handedToKernel - kernelQueue());
}

qint64 TSourceConnection::backlog() const {
    if (!m_trust.Tls) return m_socket.bytesToWrite();
    // Plaintext waiting to be encrypted, and the plaintext share of the ciphertext still in Qt's buffer.
    return m_socket.bytesToWrite() + m_plainIntoTls - plainShare(m_cipherHanded);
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
    const bool handshaking = m_socket.state() == QAbstractSocket::ConnectedState && !isConnected();
    if (m_socket.state() == QAbstractSocket::HostLookupState ||
        m_socket.state() == QAbstractSocket::ConnectingState || handshaking) {
        if (m_sinceProgress.elapsed() < m_stallMs) return;
        failOwn(QAbstractSocket::SocketTimeoutError,
                QStringLiteral("%1 timed out after %2 s")
                    .arg(handshaking ? QStringLiteral("TLS handshake") : QStringLiteral("Connection"))
                    .arg(m_stallMs / 1000));
        return;
    }
    if (m_socket.state() != QAbstractSocket::ConnectedState) return;
    judgeAcceptance();
    // Over TLS progress is ciphertext leaving: the plaintext estimate can move by a byte when only
    // the share of overhead changes.
    const qint64 sent = m_trust.Tls ? cipherLeft() : bytesSent();
    const bool waiting = m_trust.Tls
                             ? backlog() > 0 || m_socket.encryptedBytesToWrite() > 0 || kernelQueue() > 0
                             : m_socket.bytesToWrite() > 0 || sent < m_handedToKernel;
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
    // Over TLS too the connection ends with the TCP close alone, no close_notify: icecast2 2.4.4
    // reads a close_notify as zero bytes and no error, and then holds the mount (spinning) until it
    // is restarted, while the bare close ends the source at once.
    m_socket.abort();
    m_closing = false;
}

} // namespace kz
