// The integration-test fixtures against the real icecast2, ffprobe and lame: if these fail, every
// integration test built on them would report nonsense.
#include "support/peers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <utility>

namespace kz::test {
namespace {

using ::testing::HasSubstr;

std::string str(const QString& text) {
    return text.toStdString();
}

// Made once, at the first call, and shared by every test: 3 s of 44100 Hz, 128 kbps stereo, the
// format expectMp3At() checks for.
const QByteArray& toneMp3() {
    static const QByteArray mp3 = makeMp3(3.0, 44100, 128, false);
    return mp3;
}

// Basic authorization as user source; the blank line ending the headers is what the server answers
// after.
QByteArray icecastHandshake(const QString& mount, const QString& name, const QString& password) {
    return "SOURCE " + mount.toUtf8() + " ICE/1.0\r\nContent-Type:audio/mpeg\r\nAuthorization:" +
           basicAuth(QStringLiteral("source"), password) + "\r\nice-name:" + name.toUtf8() + "\r\n\r\n";
}

// The barest live source: a socket that sends MP3 at its bitrate, paced by the event loop.
class PacedSource {
public:
    // kbps × 125 is bytes per second: 128 kbps gives 16000.
    PacedSource(QByteArray mp3, int kbps) : m_mp3(std::move(mp3)), m_bytesPerSecond(kbps * 125) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sendDue(); });
    }

    // Connects, sends request and returns the reply up to its empty line (or whatever came before close).
    QByteArray open(quint16 port, const QByteArray& request) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // No connection within 3 s gives an empty reply, which fails the callers' startsWith
        // checks.
        if (!m_socket.waitForConnected(3000)) return {};
        return exchange(request);
    }

    // Reads until a header block has ended or the socket closed, for at most 3 s; bytes past the
    // blank line stay in the reply.
    QByteArray exchange(const QByteArray& request) {
        m_socket.write(request);
        QByteArray reply;
        waitUntil(
            [&] {
                reply += m_socket.readAll();
                return reply.contains("\r\n\r\n") || !isConnected();
            },
            3000);
        return reply;
    }

    void send(const QByteArray& bytes) { m_socket.write(bytes); }

    // The clock starts here, and the direct sendDue() sends the half-second lead at once rather
    // than after the first 50 ms tick.
    void startPacing() {
        m_clock.start();
        m_timer.start(50);
        sendDue();
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    void sendDue() {
        // Half a second ahead of real time, as an encoder's buffer would be.
        const qint64 due = (m_clock.elapsed() + 500) * m_bytesPerSecond / 1000;
        // An empty tone would make the modulo below divide by zero.
        while (m_sent < due && isConnected() && !m_mp3.isEmpty()) {
            const qint64 offset = m_sent % m_mp3.size();
            // The tone repeats: a chunk stops at its end and the next starts at offset 0. With a
            // 48000-byte tone, m_sent 46000 and due 50000: 2000 bytes from 46000, then 2000 from
            // 0.
            const qint64 count = std::min(due - m_sent, m_mp3.size() - offset);
            m_socket.write(m_mp3.constData() + offset, count);
            m_sent += count;
        }
    }

    QByteArray m_mp3;
    qint64 m_bytesPerSecond;
    qint64 m_sent = 0;
    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// Twenty rounds: both ports of each pair must be bindable, and no port, paired or single, may
// repeat. The listeners close each round, so repeats are the helpers' doing.
TEST(FreeTcpPort, PairsAreFreeOnBothPortsAndNeverHandedOutTwice) {
    QSet<quint16> seen;
    for (int i = 0; i < 20; ++i) {
        const quint16 pair = freeTcpPortPair();
        QTcpServer first, second;
        EXPECT_TRUE(first.listen(QHostAddress::LocalHost, pair)) << pair;
        EXPECT_TRUE(second.listen(QHostAddress::LocalHost, pair + 1)) << pair + 1;
        const quint16 single = freeTcpPort();
        for (const quint16 port : {pair, quint16(pair + 1), single}) {
            EXPECT_FALSE(seen.contains(port)) << port;
            seen.insert(port);
        }
    }
}

struct Mp3Case {
    int sampleRate;
    int kbps;
    bool mono;
    friend std::ostream& operator<<(std::ostream& out, const Mp3Case& c) {
        return out << c.sampleRate << " Hz " << c.kbps << " kbps " << (c.mono ? "mono" : "stereo");
    }
};

class MakeMp3Test : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(MakeMp3Test, DecodesAsTheRequestedFormat) {
    const Mp3Case c = GetParam();
    constexpr double kSeconds = 1.5;
    const QByteArray mp3 = makeMp3(kSeconds, c.sampleRate, c.kbps, c.mono);
    // CBR: the size follows from the bitrate and the length.
    EXPECT_NEAR(mp3.size(), kSeconds * c.kbps * 125, kSeconds * c.kbps * 125 * 0.1);
    const StreamInfo info = ffprobeStreams(mp3);
    ASSERT_TRUE(info.ok()) << str(info.error);
    EXPECT_EQ(info.codecName, "mp3");
    EXPECT_EQ(info.sampleRate, c.sampleRate);
    EXPECT_EQ(info.channels, c.mono ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, MakeMp3Test,
                         ::testing::Values(Mp3Case{44100, 128, false}, Mp3Case{22050, 64, true},
                                           Mp3Case{48000, 192, false}, Mp3Case{44100, 32, true}),
                         [](const auto& info) {
                             const Mp3Case& c = info.param;
                             return std::to_string(c.sampleRate) + "Hz" + std::to_string(c.kbps) + "kbps" +
                                    (c.mono ? "Mono" : "Stereo");
                         });

TEST(FfprobeStreams, ReportsBytesThatAreNotAudio) {
    // Both the empty input and a page of HTML must come back not ok, with an error text.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("<html>not a stream</html>").repeated(200)}) {
        const StreamInfo info = ffprobeStreams(bytes);
        EXPECT_FALSE(info.ok()) << str(info.codecName);
        EXPECT_FALSE(info.error.isEmpty());
    }
}

TEST(HttpGet, RefusesAddressesOtherThanLoopback) {
    const HttpReply reply = httpGet(QUrl(QStringLiteral("http://192.0.2.1:8000/")), 1000);
    EXPECT_THAT(str(reply.error), HasSubstr("loopback"));
}

class IcecastServerTest : public ::testing::Test {
protected:
    // ASSERTs, so a missing tone or a server that will not start ends the test here.
    void SetUp() override {
        ASSERT_FALSE(toneMp3().isEmpty());
        ASSERT_TRUE(m_server.start()) << str(m_server.errorText());
    }

    // Connects an Icecast-style source on the normal port and starts sending.
    void goOnAir(PacedSource& source, const QString& mount, const QString& name) {
        // hackme is the source password of the default options; the reply must be HTTP/1.0 200
        // before pacing, and the status must then list the mount under the given name.
        const QByteArray reply = source.open(m_server.port(), icecastHandshake(mount, name, "hackme"));
        ASSERT_TRUE(reply.startsWith("HTTP/1.0 200")) << reply.toStdString();
        source.startPacing();
        EXPECT_EQ(m_server.waitForSource(mount).value("server_name").toString(), name);
    }

    void expectMp3At(const QString& mount) {
        QString error;
        // Listens 2 s, keeping at most 1 MiB, and ffprobe must find the tone's format in what came
        // through.
        const QByteArray heard = captureStream(m_server.url(mount), 2.0, 1 << 20, &error);
        ASSERT_TRUE(error.isEmpty()) << str(error);
        const StreamInfo info = ffprobeStreams(heard);
        EXPECT_EQ(info.codecName, "mp3") << str(info.error);
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
    }

    // The SHOUTcast source socket is on for every test of this fixture.
    IcecastServer m_server{{.shoutcastSocket = true}};
};

TEST_F(IcecastServerTest, RelaysAnIcecastSourceToListeners) {
    PacedSource source(toneMp3(), 128);
    goOnAir(source, "/selftest", "Self");
    expectMp3At("/selftest");
}

TEST_F(IcecastServerTest, TakesShoutcastSourcesOnTheSocketAfterItsPort) {
    // With two sources on air the status lists them as an array rather than one object.
    PacedSource icecastSource(toneMp3(), 128);
    goOnAir(icecastSource, "/selftest", "Self");
    PacedSource source(toneMp3(), 128);
    // The SHOUTcast login is the bare password line; OK2 accepts it, the icy headers follow, then
    // the audio, and the source shows up on /sc.
    const QByteArray reply = source.open(m_server.shoutcastSourcePort(), "hackme\r\n");
    ASSERT_TRUE(reply.startsWith("OK2")) << reply.toStdString();
    source.send("icy-name:Self SC\r\nicy-br:128\r\ncontent-type:audio/mpeg\r\n\r\n");
    source.startPacing();
    EXPECT_EQ(m_server.waitForSource("/sc").value("server_name").toString(), "Self SC");
    expectMp3At("/sc");
    // Read with two sources on air, so the lookup must find /selftest within the array.
    EXPECT_EQ(m_server.sourceForMount("/selftest").value("server_name").toString(), "Self");
}

TEST_F(IcecastServerTest, ComesBackOnTheSamePortsAfterStopOrCrash) {
    const quint16 port = m_server.port();
    const quint16 shoutcastPort = m_server.shoutcastPort();
    const std::pair<const char*, std::function<void()>> ends[] = {
        {"stop", [&] { m_server.stop(); }},
        {"kill", [&] { m_server.kill(); }},
    };
    // The same checks after stop() and after kill(): the source loses its connection, the status
    // page stops answering, and the restart is a new process on the same two ports with no source
    // left.
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        PacedSource source(toneMp3(), 128);
        goOnAir(source, "/selftest", "Self");
        const qint64 pid = m_server.pid();

        end();
        EXPECT_FALSE(m_server.isRunning());
        EXPECT_TRUE(waitUntil([&] { return !source.isConnected(); }, 3000))
            << "the source kept its connection";
        EXPECT_FALSE(httpGet(m_server.url("/status-json.xsl"), 1000).error.isEmpty()) << "still answering";

        ASSERT_TRUE(m_server.start()) << str(m_server.errorText());
        EXPECT_NE(m_server.pid(), pid);
        EXPECT_EQ(m_server.port(), port);
        EXPECT_EQ(m_server.shoutcastPort(), shoutcastPort);
        EXPECT_TRUE(m_server.sourceForMount("/selftest").isEmpty());
    }
    PacedSource source(toneMp3(), 128);
    // The restarted server still takes a source.
    goOnAir(source, "/selftest", "Self again");
}

TEST(IcecastServerLifetime, TheServerEndsWithItsOwner) {
    qint64 pid = 0;
    QUrl status;
    QElapsedTimer clock;
    {
        // Scoped so the destructor runs at the closing brace; the clock then measures how long it
        // took.
        IcecastServer server;
        ASSERT_TRUE(server.start()) << str(server.errorText());
        pid = server.pid();
        status = server.url("/status-json.xsl");
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 3000);
    // Signal 0 only probes: -1 means the PID could not be signalled, as when the process is gone.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "icecast2 " << pid << " outlived its fixture";
    EXPECT_FALSE(httpGet(status, 1000).error.isEmpty());
}

TEST(IcecastServerOptions, UsesTheConfiguredPasswords) {
    // Characters that must be escaped in the config file.
    IcecastServer server({.sourcePassword = "s<e>c&\"ret", .adminPassword = "a&b<"});
    ASSERT_TRUE(server.start()) << str(server.errorText());

    struct {
        QString password;
        QByteArray status;
    } const sources[] = {{"hackme", "HTTP/1.0 401"}, {"s<e>c&\"ret", "HTTP/1.0 200"}};
    for (const auto& [password, status] : sources) {
        PacedSource source(toneMp3(), 128);
        const QByteArray reply = source.open(server.port(), icecastHandshake("/pw", "Pw", password));
        EXPECT_TRUE(reply.startsWith(status)) << str(password) << ": " << reply.toStdString();
    }

    struct {
        QString password;
        int status;
    } const admins[] = {{"adminpw", 401}, {"a&b<", 200}};
    for (const auto& [password, status] : admins) {
        QUrl stats = server.url("/admin/stats");
        stats.setUserName("admin");
        stats.setPassword(password);
        EXPECT_EQ(httpGet(stats).status, status) << str(password);
    }
}

TEST(IcecastServerStart, ExplainsATakenPortWithoutWaitingForTheTimeOut) {
    // icecast exits when its only port is taken, but runs on without a taken SHOUTcast source port.
    for (const bool shoutcast : {false, true}) {
        SCOPED_TRACE(shoutcast ? "SHOUTcast source port taken" : "only port taken");
        // With shoutcastPort = pair, the squatter on pair + 1 holds the SHOUTcast source socket,
        // and the main port comes from elsewhere so only that socket collides.
        const quint16 pair = freeTcpPortPair();
        QTcpServer squatter;
        ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, shoutcast ? pair + 1 : pair));
        IcecastOptions options;
        options.shoutcastSocket = shoutcast;
        options.port = shoutcast ? freeTcpPort() : pair;
        options.shoutcastPort = shoutcast ? pair : 0;
        IcecastServer server(options);

        QElapsedTimer clock;
        clock.start();
        // Must fail within 5 s, and the error text must carry icecast's own message for the
        // squatted port.
        EXPECT_FALSE(server.start());
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(server.isRunning());
        EXPECT_THAT(str(server.errorText()),
                    HasSubstr(QStringLiteral("Could not create listener socket on port %1")
                                  .arg(squatter.serverPort())
                                  .toStdString()));
    }
}

} // namespace
} // namespace kz::test
