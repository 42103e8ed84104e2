// The connection to the server when the path gives no answer at all.
#include "broadcast/sourceconnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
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

TEST(SourceConnection, AnAttemptWithoutAnswerFailsAfterTheStallTime) {
    TFullListener nowhere;
    ASSERT_NE(nowhere.port(), 0);
    TSourceConnection connection;
    connection.setStallSeconds(1);
    QSignalSpy failed(&connection, &TSourceConnection::failed);
    QSignalSpy connected(&connection, &TSourceConnection::connected);
    QElapsedTimer timer;
    timer.start();
    connection.connectToServer(QStringLiteral("127.0.0.1"), nowhere.port());
    ASSERT_TRUE(failed.wait(10000)) << "still connecting after 10 s";
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().at(0).value<QAbstractSocket::SocketError>(),
              QAbstractSocket::SocketTimeoutError);
    EXPECT_TRUE(failed.first().at(1).toString().contains(QStringLiteral("timed out")))
        << failed.first().at(1).toString().toStdString();
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_FALSE(connection.isOpen());
}

} // namespace
} // namespace kz
