#pragma once
// The connection to the streaming server, on the main thread. Connecting and writing never block
// the event loop: the connect completes in `connected`, failures arrive as `failed` with the
// socket's error text. Nothing is ever read: bytes the server sends are dropped as they come.
//
// Threads: main thread only.
#include <QObject>
#include <QTcpSocket>
#include <functional>

namespace kz {

class TSourceConnection : public QObject {
    Q_OBJECT
public:
    explicit TSourceConnection(QObject* parent = nullptr);

    void connectToServer(const QString& host, quint16 port);
    bool isConnected() const;
    // True from connectToServer until the connection is closed or has failed.
    bool isOpen() const;
    // Queues bytes for the socket; returns the count taken.
    qint64 write(const QByteArray& bytes);
    void setKeepAlive(bool on);
    // Keeps the kernel's send buffer small, so a slow server is felt as backlog here rather than
    // hidden in megabytes of kernel memory.
    void setSendBufferSize(int bytes);
    // Bytes written but not yet handed to the network.
    qint64 backlog() const { return m_socket.bytesToWrite(); }
    // Drops unread input and closes at once; emits no signal.
    void close();

    // Called with the count of every buffer the socket has handed to the network.
    std::function<void(qint64)> sendHook;

    // The server's answer to the handshake, as far as it says no: a wrong password (HTTP 401, a
    // SHOUTcast "invalid password") or a mount point in use (HTTP 403).
    enum class TRefusal { None, Authentication, MountInUse };
    static TRefusal refusalIn(const QByteArray& reply);
    TRefusal refusal() const { return m_refusal; }

signals:
    // What the connection is doing, as a line for the status label ("Connecting to 127.0.0.1.").
    void status(const QString& text);
    void connected();
    void failed(const QString& errorText);
    void disconnected();

private:
    QTcpSocket m_socket;
    bool m_closing = false;
    QString m_host;
    QByteArray m_reply; // the start of what the server said, kept until it is judged
    TRefusal m_refusal = TRefusal::None;
};

} // namespace kz
