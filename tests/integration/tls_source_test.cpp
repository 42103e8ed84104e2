// The source connection over TLS against a real icecast2 with TLS sockets: the certificate checks
// (authorities, host name, one pinned certificate), both source types, the counts in plaintext, the
// stall check, and a stop that frees the mount at once.
#include "broadcast/handshake.h"
#include "broadcast/sourceconnection.h"
#include "support/peers.h"
#include "support/tcp_proxy.h"
#include "support/test_certs.h"

#include <QFile>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kz;
using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/live");
const QString kHost = QStringLiteral("127.0.0.1");

THandshakeValues sourceValues() {
    THandshakeValues v;
    v.MountPoint = kMount;
    v.ContentType = QStringLiteral("audio/mpeg");
    v.BitrateText = QStringLiteral("64");
    v.SampleRateText = QStringLiteral("22050");
    v.ChannelsText = QStringLiteral("1");
    v.Genre = QStringLiteral("Talk");
    v.Description = QStringLiteral("Over TLS");
    v.Title = QStringLiteral("Night Show");
    v.Password = QStringLiteral("hackme");
    return v;
}

// How a connect and its handshake ended.
struct Outcome {
    bool accepted = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString failure; // the failed text; empty when it did not fail
    bool connected = false;
};

// Connects, writes the handshake once `connected` says so, and waits for the server's verdict.
Outcome goOnAir(TSourceConnection& connection, quint16 port, const TTlsTrust& trust,
                const QByteArray& handshake) {
    Outcome outcome;
    bool done = false;
    QObject context;
    QObject::connect(&connection, &TSourceConnection::connected, &context, [&] {
        outcome.connected = true;
        connection.write(handshake);
        connection.awaitAcceptance(handshake.size());
    });
    QObject::connect(&connection, &TSourceConnection::accepted, &context, [&] {
        outcome.accepted = true;
        done = true;
    });
    QObject::connect(&connection, &TSourceConnection::failed, &context,
                     [&](QAbstractSocket::SocketError error, const QString& text) {
                         outcome.error = error;
                         outcome.failure = text;
                         done = true;
                     });
    connection.connectToServer(kHost, port, trust);
    waitUntil([&] { return done; }, 10000);
    return outcome;
}

// Writes `bytes` in slices of `slice` every 100 ms until all are written or `stop` says so.
class Pacer {
public:
    Pacer(TSourceConnection& connection, QByteArray bytes, int slice) : m_bytes(std::move(bytes)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &connection, slice] {
            if (m_written >= m_bytes.size() || !connection.isConnected()) return;
            m_written += connection.write(m_bytes.mid(m_written, slice));
        });
        m_timer.start(100);
    }
    qint64 written() const { return m_written; }
    bool finished() const { return m_written >= m_bytes.size(); }
    void stop() { m_timer.stop(); }

private:
    QByteArray m_bytes;
    qint64 m_written = 0;
    QTimer m_timer;
};

class TlsSource : public ::testing::Test {
protected:
    TlsSource() { qputenv("SSL_CERT_FILE", QFile::encodeName(certs.authority().certPath)); }
    ~TlsSource() override { qunsetenv("SSL_CERT_FILE"); }

    // icecast2 with its TLS sockets presenting `certificate`.
    std::unique_ptr<IcecastServer> serverWith(const TestCertificate& certificate) {
        EXPECT_TRUE(certificate.ok()) << certificate.error.toStdString();
        IcecastOptions options;
        options.tlsBundle = certificate.bundlePath;
        auto server = std::make_unique<IcecastServer>(options);
        EXPECT_TRUE(server->start()) << server->errorText().toStdString();
        return server;
    }

    TestCerts certs;
    const QByteArray handshake = BuildLadioHandshake(sourceValues());
};

} // namespace

// A source over TLS is taken; the listener over https hears exactly what was written; what the
// connection counts as sent is what the server read, not the ciphertext; a stop frees the mount
// for the next source at once.
TEST_F(TlsSource, AcceptedHeardCountedInPlaintextAndFreedAtStop) {
    const TestCertificate certificate = certs.signedFor(QStringLiteral("server"));
    const auto server = serverWith(certificate);
    TSourceConnection connection;
    const Outcome outcome = goOnAir(connection, server->tlsPort(), TTlsTrust{true, {}}, handshake);
    ASSERT_TRUE(outcome.accepted) << outcome.failure.toStdString();
    EXPECT_TRUE(connection.refusedFingerprint().isEmpty());

    // 64 kbps in 100 ms slices: every slice its own TLS record, whose overhead (some 3 % of 800
    // bytes) a count of ciphertext would show.
    const QByteArray mp3 = makeMp3(8, 22050, 64, true);
    Pacer pacer(connection, mp3, 800);
    spinEventLoop(1000);
    const QByteArray heard = listenOverHttps(server->tlsUrl(kMount), certs.authority().certPath, 2.5);
    ASSERT_GT(heard.size(), 8000) << "the listener over https heard " << heard.size() << " bytes";
    EXPECT_GE(mp3.indexOf(heard.left(4000)), 0) << "the listener hears the bytes written";
    EXPECT_TRUE(ffprobeStreams(heard).ok());

    ASSERT_TRUE(waitUntil([&] { return pacer.finished(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return connection.backlog() == 0; }, 5000)) << connection.backlog();
    const qint64 written = pacer.written() + handshake.size();
    EXPECT_TRUE(waitUntil([&] { return connection.bytesSent() == written; }, 3000))
        << "all acknowledged: sent " << connection.bytesSent() << " of " << written;
    // icecast2 counts the stream without the handshake and refreshes its figure every five seconds;
    // it drops a source that has sent nothing for ten.
    qint64 read = 0;
    const qint64 sentStream = connection.bytesSent() - handshake.size();
    const bool near = waitUntil(
        [&] {
            read = server->sourceBytesRead(kMount);
            return read > 0 && std::abs(sentStream - read) <= read / 50;
        },
        8000, 250);
    EXPECT_TRUE(near) << "sent " << sentStream << ", the server read " << read;

    ASSERT_TRUE(connection.isConnected());
    ASSERT_FALSE(server->sourceForMount(kMount).isEmpty());
    connection.close();
    EXPECT_FALSE(connection.isOpen());
    TSourceConnection next;
    const Outcome again = goOnAir(next, server->tlsPort(), TTlsTrust{true, {}}, handshake);
    EXPECT_TRUE(again.accepted) << "the mount is still held after the stop: " << again.failure.toStdString();
}

// While the first source writes, the counts move with the bytes that reach the server: never more
// than was written, and within a slice of what the server has read.
TEST_F(TlsSource, BytesSentFollowTheServerWhileStreaming) {
    const auto server = serverWith(certs.signedFor(QStringLiteral("server")));
    TSourceConnection connection;
    qint64 hooked = 0;
    connection.sendHook = [&](qint64 n) { hooked += n; };
    ASSERT_TRUE(goOnAir(connection, server->tlsPort(), TTlsTrust{true, {}}, handshake).accepted);
    Pacer pacer(connection, QByteArray(400 * 1024, 'x'), 4000);
    qint64 worstAhead = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstAhead = std::max(worstAhead, connection.bytesSent() - (pacer.written() + handshake.size()));
    });
    probe.start(7);
    spinEventLoop(4000);
    probe.stop();
    pacer.stop();
    EXPECT_LE(worstAhead, 0) << "counted as sent before it was written";
    ASSERT_TRUE(waitUntil([&] { return connection.backlog() == 0; }, 5000));
    const qint64 written = pacer.written() + handshake.size();
    EXPECT_TRUE(waitUntil([&] { return connection.bytesSent() == written; }, 3000))
        << connection.bytesSent() << " of " << written;
    EXPECT_NEAR(static_cast<double>(hooked), static_cast<double>(written), written * 0.001)
        << "the send hook reports plaintext handed over";
}

// Certificates that do not check are refused before a byte of the handshake goes out, with their
// fingerprint in the text and for the caller.
TEST_F(TlsSource, AnUntrustedCertificateIsRefusedWithItsFingerprint) {
    struct Case {
        const char* what;
        std::function<TestCertificate(TestCerts&)> make;
        bool withAuthorityFile;
    };
    const Case cases[] = {
        {"self-signed", [](TestCerts& c) { return c.selfSigned(QStringLiteral("self")); }, true},
        {"another address's",
         [](TestCerts& c) { return c.signedFor(QStringLiteral("other"), QStringLiteral("127.0.0.2")); },
         true},
        {"expired", [](TestCerts& c) { return c.expired(QStringLiteral("expired")); }, true},
        {"by an authority SSL_CERT_FILE does not name",
         [](TestCerts& c) { return c.signedFor(QStringLiteral("unnamed")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestCertificate certificate = c.make(certs);
        const auto server = serverWith(certificate);
        if (!c.withAuthorityFile) qunsetenv("SSL_CERT_FILE");
        TSourceConnection connection;
        const Outcome outcome = goOnAir(connection, server->tlsPort(), TTlsTrust{true, {}}, handshake);
        qputenv("SSL_CERT_FILE", QFile::encodeName(certs.authority().certPath));
        EXPECT_FALSE(outcome.accepted);
        EXPECT_FALSE(outcome.connected) << "no handshake goes to a server that is not trusted";
        EXPECT_EQ(outcome.error, QAbstractSocket::SslHandshakeFailedError) << outcome.failure.toStdString();
        EXPECT_TRUE(outcome.failure.contains(FormatFingerprint(certificate.sha256)))
            << outcome.failure.toStdString();
        EXPECT_EQ(connection.refusedFingerprint(), certificate.sha256);
        EXPECT_TRUE(server->sourceForMount(kMount).isEmpty());
    }
}

// A pin trusts exactly one certificate, whatever the authorities and the host name say.
TEST_F(TlsSource, APinnedCertificateIsTheOnlyOneTaken) {
    const TestCertificate self = certs.selfSigned(QStringLiteral("self"));
    const TestCertificate otherSelf = certs.selfSigned(QStringLiteral("other-self"));
    const TestCertificate byAuthority = certs.signedFor(QStringLiteral("server"));
    const TestCertificate elsewhere =
        certs.signedFor(QStringLiteral("elsewhere"), QStringLiteral("127.0.0.2"));
    struct Case {
        const char* what;
        const TestCertificate& served;
        QByteArray pin;
        bool accepted;
    };
    const Case cases[] = {
        {"self-signed and pinned", self, self.sha256, true},
        {"pinned, for another address", elsewhere, elsewhere.sha256, true},
        {"self-signed, another pinned", otherSelf, self.sha256, false},
        {"trusted by the authority, another pinned", byAuthority, self.sha256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = serverWith(c.served);
        TSourceConnection connection;
        const Outcome outcome = goOnAir(connection, server->tlsPort(), TTlsTrust{true, c.pin}, handshake);
        EXPECT_EQ(outcome.accepted, c.accepted) << outcome.failure.toStdString();
        EXPECT_EQ(server->waitForSource(kMount, c.accepted ? 5000 : 500).isEmpty(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(connection.refusedFingerprint().isEmpty());
            continue;
        }
        EXPECT_EQ(outcome.error, QAbstractSocket::SslHandshakeFailedError);
        EXPECT_TRUE(outcome.failure.contains(FormatFingerprint(c.served.sha256)))
            << outcome.failure.toStdString();
        EXPECT_EQ(connection.refusedFingerprint(), c.served.sha256);
    }
}

// icecast2 takes a SHOUTcast-style source over TLS on a socket that is SHOUTcast-compatible itself
// (the source port one above a shoutcast-mount socket is never TLS); its "OK2" is judged as over a
// plain connection, and so is a wrong password.
TEST_F(TlsSource, ShoutcastTypeOverTls) {
    const auto server = serverWith(certs.signedFor(QStringLiteral("server")));
    THandshakeValues values = sourceValues();
    struct Case {
        const char* password;
        bool accepted;
    };
    for (const Case c : {Case{"wrong", false}, Case{"hackme", true}}) {
        SCOPED_TRACE(c.password);
        values.Password = QString::fromLatin1(c.password);
        TSourceConnection connection;
        const Outcome outcome = goOnAir(connection, server->tlsShoutcastPort(), TTlsTrust{true, {}},
                                        BuildShoutcastHandshake(values, false));
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.accepted, c.accepted) << outcome.failure.toStdString();
        if (c.accepted) {
            EXPECT_EQ(connection.replyLine(), QStringLiteral("OK2"));
            Pacer pacer(connection, makeMp3(3, 22050, 64, true), 800);
            const QJsonObject source = server->waitForSource(server->options().shoutcastMount);
            EXPECT_EQ(source.value(u"server_name").toString(), QStringLiteral("Night Show"));
        } else {
            EXPECT_TRUE(connection.closedBeforeReply() ||
                        connection.refusal() == TSourceConnection::TRefusal::Authentication);
        }
    }
}

// A path that takes nothing more is noticed over TLS as over a plain connection.
TEST_F(TlsSource, AStalledPathIsNoticed) {
    const auto server = serverWith(certs.signedFor(QStringLiteral("server")));
    TcpProxy proxy(server->tlsPort());
    ASSERT_TRUE(proxy.start()) << proxy.errorText().toStdString();
    TSourceConnection connection;
    connection.setStallSeconds(2);
    int stalled = 0;
    QObject::connect(&connection, &TSourceConnection::stalled, [&] { ++stalled; });
    ASSERT_TRUE(goOnAir(connection, proxy.port(), TTlsTrust{true, {}}, handshake).accepted);
    Pacer pacer(connection, QByteArray(4 << 20, 'x'), 8000);
    spinEventLoop(1500);
    EXPECT_EQ(stalled, 0) << "a moving stream is no stall";
    proxy.blackhole();
    EXPECT_TRUE(waitUntil([&] { return stalled > 0; }, 8000)) << "backlog " << connection.backlog();
    EXPECT_TRUE(connection.isConnected());
    // What the kernel holds unacknowledged has not left.
    EXPECT_LT(connection.bytesSent(), pacer.written() + handshake.size() - connection.backlog());
}
