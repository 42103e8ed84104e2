// The connection to the server when the path gives no answer at all.
#include "broadcast/sourceconnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace kz {
namespace {

// A port on loopback whose listener never accepts and whose queue is full: the kernel drops every
// further connection attempt without a word, as a path into nowhere does.
class TFullListener {
public:
    TFullListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The queue of a listener with a backlog of 0 holds one connection; a few more make sure.
        for (int i = 0; i < 4; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_clients.push_back(client);
        }
        QTest::qWait(200);
    }
    ~TFullListener() {
        for (int client : m_clients)
            ::close(client);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_clients;
};

// A server on loopback that takes the connection but never reads: its small receive buffer fills,
// and what the source writes after that stays in the source's kernel send queue.
class TSilentServer {
public:
    TSilentServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096; // an accepted socket inherits it
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TSilentServer() {
        if (m_peer >= 0) ::close(m_peer);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool accept() {
        m_peer = ::accept(m_listener, nullptr, nullptr);
        return m_peer >= 0;
    }
    // Bytes that reached the server, unread in its receive buffer.
    qint64 received() const {
        int bytes = 0;
        return ::ioctl(m_peer, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

// A server that stops taking the stream, while every byte has already left the program for the
// kernel, is a lost connection after the stall time; a server that has all it was sent is not,
// however long the source stays quiet.
TEST(SourceConnection, AServerThatTakesNothingMoreStallsEvenWhenTheBytesWaitInTheKernel) {
    TSilentServer server;
    ASSERT_NE(server.port(), 0);
    TSourceConnection connection;
    connection.setStallSeconds(1);
    QSignalSpy connected(&connection, &TSourceConnection::connected);
    QSignalSpy stalled(&connection, &TSourceConnection::stalled);
    connection.connectToServer(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(server.accept());

    // A little that the server holds: nothing waits, nothing stalls.
    qint64 written = connection.write(QByteArray(512, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received() == written; }, 2000));
    QTest::qWait(2500);
    EXPECT_EQ(stalled.count(), 0) << "an idle connection with nothing unsent is not lost";

    // More, a piece at a time, until the server's buffer is full and a piece stays in the kernel.
    const QByteArray piece(1024, 'b');
    bool full = false;
    while (!full && written < 4 * 1024 * 1024) {
        written += connection.write(piece);
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection.backlog() == 0; }, 2000));
        full = !QTest::qWaitFor([&] { return server.received() == written; }, 200);
    }
    ASSERT_TRUE(full) << "the server's buffer never filled";
    ASSERT_EQ(connection.backlog(), 0) << "every byte is the kernel's";
    EXPECT_TRUE(QTest::qWaitFor([&] { return connection.bytesSent() == server.received(); }, 1000))
        << "sent: " << connection.bytesSent() << ", at the server: " << server.received();

    EXPECT_TRUE(stalled.wait(5000)) << written - server.received() << " bytes wait in the kernel";
    EXPECT_TRUE(connection.isConnected()) << "the stall is for the broadcaster to act on";
}

// A connection attempt that gets no answer fails after the stall time, whether the TCP connect
// (a listener whose backlog is full) or the TLS handshake (a server that takes the connection and
// says nothing) is what waits; `connected` never comes, as the handshake is written only once the
// connection, and over TLS its encryption, stands.
TEST(SourceConnection, AnAttemptWithoutAnswerFailsAfterTheStallTime) {
    TFullListener nowhere;
    TSilentServer silent;
    const struct {
        const char* what;
        quint16 port;
        TTlsTrust trust;
        const char* said;
    } cases[] = {{"TCP connect", nowhere.port(), {}, "timed out"},
                 {"TLS handshake", silent.port(), {true, {}}, "TLS handshake timed out"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.port, 0);
        TSourceConnection connection;
        connection.setStallSeconds(1);
        QSignalSpy failed(&connection, &TSourceConnection::failed);
        QSignalSpy connected(&connection, &TSourceConnection::connected);
        QElapsedTimer timer;
        timer.start();
        connection.connectToServer(QStringLiteral("127.0.0.1"), c.port, c.trust);
        ASSERT_TRUE(failed.wait(10000)) << "still waiting after 10 s";
        EXPECT_EQ(connected.count(), 0);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.first().at(0).value<QAbstractSocket::SocketError>(),
                  QAbstractSocket::SocketTimeoutError);
        EXPECT_TRUE(failed.first().at(1).toString().contains(QString::fromLatin1(c.said)))
            << failed.first().at(1).toString().toStdString();
        EXPECT_GE(timer.elapsed(), 900);
        EXPECT_FALSE(connection.isOpen());
        EXPECT_TRUE(connection.refusedFingerprint().isEmpty()) << "no certificate was seen";
    }
}

} // namespace
} // namespace kz
