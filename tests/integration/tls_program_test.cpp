// The program on air over TLS as a DJ runs it, headless and through kazaguru-remote: to a server
// whose certificate an authority signed (the stream, the title and the counts), and to one with a
// certificate of its own making, refused with its fingerprint until exactly that one is trusted.
#include "core/tlstrust.h"
#include "support/headless_program.h"
#include "support/peers.h"
#include "support/test_certs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

using namespace kz;
using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/live");

std::unique_ptr<IcecastServer> serverWith(const TestCertificate& certificate) {
    IcecastOptions options;
    options.tlsBundle = certificate.bundlePath;
    auto server = std::make_unique<IcecastServer>(options);
    return server->start() ? std::move(server) : nullptr;
}

QString tlsSettings(quint16 port, const QString& pin = {}) {
    QString ini = HeadlessProgram::serverSettings(port, kMount);
    ini.replace(QStringLiteral("[Information]"),
                QStringLiteral("Tls=1\nTlsFingerprint=%1\n[Information]").arg(pin));
    return ini + QStringLiteral("[ETC]\nLanguage=English.lng\n");
}

// A start that must not get on air: what the program printed until it said `expected`, after which
// it is stopped as a script would stop it. Never on air, it ends with status 1.
QString refusedStart(const QString& settings, const QString& expected) {
    HeadlessProgram program(QStringLiteral(KAZAGURU_BIN_DIR));
    EXPECT_TRUE(program.writeSettings(settings));
    EXPECT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
    EXPECT_TRUE(program.waitForOutput(expected, 15000)) << program.output().toStdString();
    ::kill(pid_t(program.pid()), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 1);
    const QString output = program.output();
    EXPECT_FALSE(output.contains(QStringLiteral("\non air:"))) << output.toStdString();
    return output;
}

QJsonObject status(const HeadlessProgram& program) {
    return QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out).object();
}

} // namespace

TEST(TlsProgram, OnAirToAServerAnAuthorityVouchesForWithTheTitleAndTheCounts) {
    TestCerts certs;
    const TestCertificate issued = certs.signedFor(QStringLiteral("server"));
    ASSERT_TRUE(issued.ok()) << issued.error.toStdString();
    qputenv("SSL_CERT_FILE", QFile::encodeName(certs.authority().certPath)); // for the test's own requests
    const auto server = serverWith(issued);
    ASSERT_TRUE(server);

    HeadlessProgram program(QStringLiteral(KAZAGURU_BIN_DIR));
    program.environment().insert(QStringLiteral("SSL_CERT_FILE"), certs.authority().certPath);
    ASSERT_TRUE(program.writeSettings(tlsSettings(server->tlsPort())));
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air:"), 15000)) << program.output().toStdString();

    // A listener over https hears the stream from its header on.
    const QByteArray heard = listenOverHttps(server->tlsUrl(kMount), certs.authority().certPath, 3.0);
    const StreamInfo info = ffprobeStreams(heard);
    EXPECT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));

    // The title goes over https to the same server, with the same trust.
    ASSERT_TRUE(program.remote({QStringLiteral("meta"), QStringLiteral("Night over TLS")}).ok());
    ASSERT_TRUE(program.remote({QStringLiteral("press"), QStringLiteral("ButtonSendMeta")}).ok());
    const QJsonObject source = server->waitForSource(kMount, 10000, [](const QJsonObject& s) {
        return s.value(QStringLiteral("title")).toString() == QStringLiteral("Night over TLS");
    });
    EXPECT_EQ(source.value(QStringLiteral("title")).toString(), QStringLiteral("Night over TLS"))
        << program.output().toStdString();

    // What the program counts as sent is what the server read. The server's figure lags by a few
    // seconds (more on a loaded machine), so it is compared with what the program had counted
    // before: the server catches up with that figure and never reads more than was sent since.
    const qint64 sentBefore = status(program).value(QStringLiteral("bytes_sent")).toInteger();
    ASSERT_GT(sentBefore, 20000);
    qint64 read = 0;
    const bool caughtUp = waitUntil(
        [&] {
            read = server->sourceBytesRead(kMount);
            return read >= 0.98 * double(sentBefore);
        },
        20000, 500);
    EXPECT_TRUE(caughtUp) << "program counted " << sentBefore << ", server read " << read;
    // The program's own figure is refreshed once a second: a little later it covers what the
    // server had read.
    spinEventLoop(1500);
    const qint64 sentLater = status(program).value(QStringLiteral("bytes_sent")).toInteger();
    EXPECT_LE(read, qint64(1.02 * double(sentLater))) << "the server read more than the program counted";
    qunsetenv("SSL_CERT_FILE");
}

TEST(TlsProgram, AServersOwnCertificateIsRefusedWithItsFingerprintUntilExactlyThatOneIsTrusted) {
    TestCerts certs;
    const TestCertificate own = certs.selfSigned(QStringLiteral("own"));
    const TestCertificate other = certs.selfSigned(QStringLiteral("other"));
    ASSERT_TRUE(own.ok() && other.ok()) << own.error.toStdString() << other.error.toStdString();
    const QString fingerprint = FormatFingerprint(own.sha256);
    {
        const auto server = serverWith(own);
        ASSERT_TRUE(server);
        const QString refused = refusedStart(tlsSettings(server->tlsPort()), QStringLiteral("error:"));
        EXPECT_TRUE(refused.contains(fingerprint)) << refused.toStdString();

        // Trusted by its fingerprint, as the DJ pastes it (lower case, no colons): on air.
        HeadlessProgram pinned(QStringLiteral(KAZAGURU_BIN_DIR));
        ASSERT_TRUE(
            pinned.writeSettings(tlsSettings(server->tlsPort(), QString::fromLatin1(own.sha256.toHex()))));
        ASSERT_TRUE(
            pinned.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
        EXPECT_TRUE(pinned.waitForOutput(QStringLiteral("on air:"), 15000)) << pinned.output().toStdString();
    }
    // The same pin before a server with another certificate: refused, naming that one.
    const auto server = serverWith(other);
    ASSERT_TRUE(server);
    const QString elsewhere =
        refusedStart(tlsSettings(server->tlsPort(), fingerprint), QStringLiteral("error:"));
    EXPECT_TRUE(elsewhere.contains(FormatFingerprint(other.sha256))) << elsewhere.toStdString();

    // A pin that is no fingerprint is refused before any connection, with the reason.
    refusedStart(tlsSettings(server->tlsPort(), QStringLiteral("AB:CD")), QStringLiteral("64 hex digits"));
}
