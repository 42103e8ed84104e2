#pragma once
// The connection to the streaming server, on the main thread. Connecting and writing never block
// the event loop: the connect completes in `connected`, failures arrive as `failed` with the
// socket's error and its text. The server's first answer to the source handshake is read and
// judged: an OK (icecast's "HTTP/1.0 200", SHOUTcast's "OK2") is `accepted`; a server that never
// answers, or answers words that are neither yes nor no (the offline monitor), counts as having
// accepted once stream bytes beyond the handshake have reached it for `kSilentAcceptMs` without a
// refusal or a close. Later bytes from the server are dropped.
// A send that makes no progress for the stall time (the path went silent without a close) ends in
// `stalled`: the kernel would otherwise keep retrying for many minutes while nothing gets through.
// A connection attempt that gets no answer for the stall time fails as "Connection timed out".
// Over TLS the certificate is checked against the system's authorities (and `SSL_CERT_FILE`'s) and
// the host name, or else it must be the one pinned certificate; one that does not pass is refused
// with its fingerprint, so the DJ can choose to trust it. `connected` comes once the TLS handshake
// is done, and the counts below stay in plaintext bytes.
//
// Threads: main thread only.
#include "core/tlstrust.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#include <functional>

namespace kz {

// How long a server that says nothing to the handshake has to refuse before it counts as accepting.
inline constexpr int kSilentAcceptMs = 2000;

class TSourceConnection : public QObject {
    Q_OBJECT
public:
    explicit TSourceConnection(QObject* parent = nullptr);

    // A plain connection.
    void connectToServer(const QString& host, quint16 port);
    // Plain, or TLS as `trust` says.
    void connectToServer(const QString& host, quint16 port, const TTlsTrust& trust);
    bool isTls() const { return m_trust.Tls; }
    // The SHA-256 of the certificate the last TLS connect refused (not trusted by the system, another
    // name, expired, or not the pinned one); empty when none was refused.
    QByteArray refusedFingerprint() const { return m_refusedFingerprint; }
    // The address of the last connectToServer, as "host:port".
    QString address() const;
    // Connected, and over TLS encrypted.
    bool isConnected() const;
    // True from connectToServer until the connection is closed or has failed.
    bool isOpen() const;
    // Queues bytes for the socket; returns the count taken.
    qint64 write(const QByteArray& bytes);
    void setKeepAlive(bool on);
    // Keeps the kernel's send buffer small, so a slow server is felt as backlog here rather than
    // hidden in megabytes of kernel memory.
    void setSendBufferSize(int bytes);
    // Bytes written but not yet handed to the kernel; over TLS those waiting for encryption too.
    qint64 backlog() const;
    // Bytes of this connection that have left: handed to the kernel minus what still waits in the
    // socket's send queue (the kernel keeps a byte there until the peer has acknowledged it). Over
    // TLS the plaintext share of the ciphertext that has left.
    qint64 bytesSent() const;
    // The time without progress, while bytes wait, after which the connection counts as lost; also
    // sets the socket's keepalive at each connect. At least one second.
    void setStallSeconds(int seconds);
    // The handshake (its `handshakeBytes` already written) waits for the server's acceptance:
    // `accepted` comes once, or the connection fails.
    void awaitAcceptance(qint64 handshakeBytes);
    bool isAccepted() const { return m_accepted; }
    // The server closed the connection before it said a word.
    bool closedBeforeReply() const { return m_closedBeforeReply; }
    // Drops unread input and closes at once (over TLS without a close_notify, see the source);
    // emits no signal.
    void close();

    // Called with the count of every buffer the socket has handed to the network (over TLS the
    // plaintext share of the ciphertext handed over).
    std::function<void(qint64)> sendHook;

    // The server's answer to the handshake, as far as it says no: a wrong password (HTTP 401, a
    // SHOUTcast "invalid password") or a mount point in use (HTTP 403).
    enum class TRefusal { None, Authentication, MountInUse };
    enum class TStage { Resolving, Connecting, Connected };
    static TRefusal refusalIn(const QByteArray& reply);
    // A complete first line that says yes to a source: an HTTP 200, or a SHOUTcast "OK".
    static bool acceptanceIn(const QByteArray& reply);
    TRefusal refusal() const { return m_refusal; }
    // The first line the server answered with (printable, at most 200 characters); empty when it said
    // nothing.
    QString replyLine() const;

signals:
    // What the connection is doing, for the status line (in the window's language there).
    void progress(TStage stage, const QString& host);
    void connected();
    // The server took the source (see awaitAcceptance).
    void accepted();
    void failed(QAbstractSocket::SocketError error, const QString& errorText);
    void disconnected();
    // The connection is open but nothing has left for the stall time.
    void stalled();

private:
    qint64 kernelQueue() const;
    void tuneSocket();
    void watchProgress();
    void judgeAcceptance();
    void onTcpConnected();
    void onEncrypted();
    void onSslErrors(const QList<QSslError>& errors);
    void refuseCertificate(const QSslCertificate& certificate, const QString& why);
    void failOwn(QAbstractSocket::SocketError error, const QString& text);
    QSslConfiguration tlsConfiguration() const;
    qint64 plainShare(qint64 cipherBytes) const;
    qint64 cipherLeft() const;

    QSslSocket m_socket;
    TTlsTrust m_trust;
    QByteArray m_refusedFingerprint;
    // Over TLS, from the end of the handshake: plaintext taken in by the encryption, ciphertext
    // handed to the kernel.
    qint64 m_plainIntoTls = 0;
    qint64 m_cipherHanded = 0;
    qint64 m_plainHandedReported = 0;
    bool m_closing = false;
    QString m_host;
    quint16 m_port = 0;
    void readReply();
    QByteArray m_reply; // the start of what the server said, kept until it is judged
    TRefusal m_refusal = TRefusal::None;
    bool m_closedBeforeReply = false;
    qint64 m_handedToKernel = 0; // this connection's bytes, handshake included
    int m_stallMs = 15000;
    QTimer m_watch;
    QElapsedTimer m_sinceProgress;
    qint64 m_lastSent = 0;
    bool m_awaiting = false;
    bool m_accepted = false;
    qint64 m_handshakeBytes = 0;
    QElapsedTimer m_sinceHandshake;
};

} // namespace kz
