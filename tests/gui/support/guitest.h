#pragma once
// What the GUI tests share: waiting on the event loop, a window's widget by its control's name,
// a source server on loopback, and the program with its main window shown as a fixture.
#include "gui/support/guiprogram.h"
#include "ui/binder.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace kz::test {

// Runs the event loop until `done` holds or `ms` have passed; says whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// The widget bound to the window's control `name`, or nullptr when it is not a W.
template <typename W> W* bound(TMainWindow& window, const char* name) {
    return qobject_cast<W*>(window.binder().widgetOf(QString::fromLatin1(name)));
}

// A source server on loopback: it takes the handshake and keeps the connection, or answers it
// with `reply` and closes.
class TLoopbackServer {
public:
    // Answers a handshake with `reply` (icecast's OK unless told otherwise) and closes after any
    // other answer.
    explicit TLoopbackServer(QByteArray reply = "HTTP/1.0 200 OK\r\n\r\n") : m_reply(std::move(reply)) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                m_clients << s;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    received += s->readAll();
                    if (m_reply.isEmpty() || !received.contains("\r\n\r\n") || m_answered.contains(s)) return;
                    m_answered << s;
                    s->write(m_reply);
                    if (!m_reply.startsWith("HTTP/1.0 200")) s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Every connection is lost, as in a server restart.
    void dropAll() {
        for (QTcpSocket* s : m_clients)
            s->abort();
        m_clients.clear();
        m_answered.clear();
        received.clear();
    }
    QByteArray received;

private:
    QList<QTcpSocket*> m_clients;
    QList<QTcpSocket*> m_answered;
    QByteArray m_reply;
    QTcpServer m_server;
};

// Sets the server to loopback `port`, mount "/gui", and clicks the start button.
inline void StartTo(TGuiProgram& p, quint16 port) {
    p.model().EditServer.setText(QStringLiteral("127.0.0.1"));
    p.model().SpinPort.setValue(port);
    p.model().EditMount.setText(QStringLiteral("/gui"));
    Click(bound<QWidget>(p.window(), "BitStart"));
}

// The program with its main window shown and active.
class ShownWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        p.window().show();
        p.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window()));
    }
    TGuiProgram p;
};

} // namespace kz::test
