#pragma once
// The call port: while the call input is on, a TCP server on 127.0.0.1 (never another address)
// takes the call's audio as raw 16-bit little-endian mono PCM at 16000 Hz and appends it to the
// call's push stream. One sender at a time: a second connection is closed at once. Each read
// event takes everything waiting; a sample split between two reads is put together again, and a
// new sender starts on a sample boundary whatever the last one left.
//
// Threads: main thread only (the socket events run there). It is the push stream's only producer.
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kz {

class TPushStream;

class TCallPort : public QObject {
public:
    static constexpr quint16 kPort = 23456;

    explicit TCallPort(std::shared_ptr<TPushStream> into, QObject* parent = nullptr);
    ~TCallPort() override;

    // False with *why set (the port in use, ...) and nothing listening.
    bool listen(quint16 port, QString* why);
    // Stops listening and drops the sender.
    void close();
    bool isListening() const;
    quint16 port() const;
    bool hasSender() const { return !m_sender.isNull(); }
    // Bytes taken from senders since construction.
    qint64 bytesReceived() const { return m_received; }

    // The sender's client-read event: everything waiting goes to the push stream.
    // OnClientRead: the sender's read event (names table in docs/ARCHITECTURE.md)
    void OnClientRead();

private:
    void takeConnections();
    void put(const char* data, qint64 bytes);

    std::shared_ptr<TPushStream> m_into;
    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_sender;
    std::vector<char> m_buffer;
    char m_halfSample = 0;
    bool m_hasHalfSample = false;
    qint64 m_received = 0;
};

} // namespace kz
