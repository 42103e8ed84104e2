/*
 * Listens on localhost for one TCP sender at a time and copies its raw bytes into the push stream,
 * in reads of at most 64 KiB. put() keeps the stream aligned to 2-byte samples across reads by
 * holding back an odd trailing byte and pairing it with the first byte of the next read. close()
 * drops the sender and the server and forgets any held byte.
 */
#include "audio/inputs/callport.h"

#include "audio/streams/pushstream.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kz {

namespace {
// What one read takes at most; the socket buffers no more than this either.
constexpr qint64 kReadBytes = 64 * 1024;
} // namespace

TCallPort::TCallPort(std::shared_ptr<TPushStream> into, QObject* parent)
    : QObject(parent), m_into(std::move(into)), m_buffer(size_t(kReadBytes)) {}

TCallPort::~TCallPort() {
    close();
}

bool TCallPort::listen(quint16 port, QString* why) {
    close();
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (why) *why = m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QTcpServer::newConnection, this, &TCallPort::takeConnections);
    return true;
}

void TCallPort::close() {
    if (m_sender) {
        // Disconnecting first keeps the disconnected signal from abort() from reaching
        // OnClientRead and the cleanup lambda for a sender being closed.
        m_sender->disconnect(this);
        m_sender->abort();
        m_sender->deleteLater();
        m_sender.clear();
    }
    m_server.reset();
    m_hasHalfSample = false;
}

bool TCallPort::isListening() const {
    return m_server && m_server->isListening();
}

quint16 TCallPort::port() const {
    return isListening() ? m_server->serverPort() : 0;
}

void TCallPort::takeConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_sender) { // one sender at a time
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_sender = socket;
        m_hasHalfSample = false;
        socket->setReadBufferSize(kReadBytes);
        connect(socket, &QTcpSocket::readyRead, this, &TCallPort::OnClientRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            OnClientRead(); // what came with the close
            if (m_sender == socket) m_sender.clear();
            socket->deleteLater();
        });
        // Data may have come with the connection.
        if (socket->bytesAvailable() > 0) OnClientRead();
    }
}

void TCallPort::OnClientRead() {
    if (!m_sender) return;
    qint64 got;
    while ((got = m_sender->read(m_buffer.data(), kReadBytes)) > 0) {
        m_received += got;
        put(m_buffer.data(), got);
    }
}

void TCallPort::put(const char* data, qint64 bytes) {
    if (bytes <= 0) return;
    // Example: a 5-byte read puts 4 bytes and keeps the fifth; a following 3-byte read first sends
    // the kept byte with its first byte as one sample, then its 2 remaining bytes, and keeps none.
    if (m_hasHalfSample) {
        const char sample[2] = {m_halfSample, data[0]};
        m_into->put(sample, 2);
        m_hasHalfSample = false;
        ++data;
        --bytes;
    }
    const qint64 whole = bytes & ~qint64(1);
    m_into->put(data, whole);
    if (whole < bytes) {
        m_halfSample = data[whole];
        m_hasHalfSample = true;
    }
}

} // namespace kz
