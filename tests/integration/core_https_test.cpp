// The HTTP client over TLS against a real HTTPS server on loopback: the system's way of trusting
// (with SSL_CERT_FILE naming the test authority), a pinned certificate that is trusted whatever its
// name or issuer, and refusals that name the refused certificate's fingerprint and nothing secret.
#include "../support/casenames.h"
#include "core/httpclient.h"
#include "support/http_server.h"
#include "support/peers.h"
#include "support/test_certs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

using namespace kz;
using namespace kz::test;
using namespace std::chrono_literals;

namespace {

// Which certificate a case shows or pins. `server()` maps every value other than Loopback and
// OtherName to the self-signed certificate, so None has its own meaning only as `pinned`, where it
// leaves the request without a pin.
enum class Cert { Loopback, OtherName, SelfSigned, None };

// One row of the trust table. `what` is both the printed case and, through `caseName`, the
// generated test name.
struct TrustCase {
    const char* what;
    Cert shown;         // what the server presents
    bool authorityFile; // SSL_CERT_FILE names the test authority
    // The certificate whose SHA-256 becomes the request's pin; None sets no pin.
    Cert pinned;
    // Whether the request should reach the server and succeed, rather than be refused before any
    // HTTP is sent.
    bool accepted;
    // Lets gtest print a failing case by its description instead of dumping the struct's bytes.
    friend void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.what; }
};

class HttpsTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    // The authority and the three server certificates are made once and shared by all seven cases.
    // `otherName` is signed by the same authority but for another address, so only its name fails
    // the check.
    static void SetUpTestSuite() {
        certs = new TestCerts;
        made = new Made{certs->signedFor(QStringLiteral("loopback")),
                        certs->signedFor(QStringLiteral("other"), QStringLiteral("10.9.9.9")),
                        certs->selfSigned(QStringLiteral("self"))};
    }
    // Frees both suite objects and clears the pointers, so nothing outlives the suite.
    static void TearDownTestSuite() {
        delete made;
        delete certs;
        made = nullptr;
        certs = nullptr;
    }
    // An ASSERT here ends the test before its body, so no case runs with a certificate that failed
    // to build. Proxy variables are cleared so the client connects straight to the loopback
    // server. SSL_CERT_FILE is saved because the body sets or clears it.
    void SetUp() override {
        for (const TestCertificate* c : {&made->loopback, &made->otherName, &made->selfSigned})
            ASSERT_TRUE(c->ok()) << c->error.toStdString();
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        m_saved = qgetenv("SSL_CERT_FILE");
    }
    // An empty saved value is restored as unset, so a variable that was set but empty comes back
    // unset.
    void TearDown() override {
        if (m_saved.isEmpty())
            unsetenv("SSL_CERT_FILE");
        else
            setenv("SSL_CERT_FILE", m_saved.constData(), 1);
    }
    // Signed by the authority for 127.0.0.1; signed by it for another address; of its own making.
    struct Made {
        TestCertificate loopback, otherName, selfSigned;
    };
    static const TestCertificate& server(Cert c) {
        return c == Cert::Loopback    ? made->loopback
               : c == Cert::OtherName ? made->otherName
                                      : made->selfSigned;
    }

    static TestCerts* certs;
    static Made* made;
    QByteArray m_saved;
};

TestCerts* HttpsTrust::certs = nullptr;
HttpsTrust::Made* HttpsTrust::made = nullptr;

TEST_P(HttpsTrust, TheServerIsAskedOnlyWhenItsCertificateIsTrusted) {
    const TrustCase& c = GetParam();
    // Set or cleared in every case before the request, so no case inherits the previous case's
    // choice.
    if (c.authorityFile)
        setenv("SSL_CERT_FILE", certs->authority().certPath.toLocal8Bit().constData(), 1);
    else
        unsetenv("SSL_CERT_FILE");
    // The server presents the case's `shown` certificate.
    HttpServer https(TestCerts::serverConfiguration(server(c.shown)));
    HttpServer::Response ok;
    ok.body = "fine";
    https.route("/status", ok);

    THttpRequest request;
    // The secret appears both in the query and as the password. This lets a refusal be checked for
    // leaking either the secret or the query string (the `?` check below).
    request.url = https.url("/status?pass=s3cret");
    request.user = QStringLiteral("source");
    request.password = QStringLiteral("s3cret");
    request.connectTimeoutMs = 3000;
    request.totalTimeoutMs = 8000;
    request.trust.Tls = true;
    // The pin is the fingerprint of the named certificate, e.g. SelfSigned pinned against
    // SelfSigned shown is accepted even without the authority file.
    if (c.pinned != Cert::None) request.trust.PinnedSha256 = server(c.pinned).sha256;

    // `HttpRequest` blocks, so it runs on its own thread with `request` copied in. `waitUntil`
    // keeps this thread polling every 5 ms for up to 20 s while the server needs this thread.
    auto future = std::async(std::launch::async, [request] { return HttpRequest(request); });
    ASSERT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 20000, 5));
    const THttpResponse response = future.get();

    if (c.accepted) {
        EXPECT_TRUE(response.ok()) << response.error.toStdString();
        EXPECT_EQ(response.body, "fine");
        ASSERT_EQ(https.requests().size(), 1);
        // Only an accepted connection may carry the credentials, here as Basic authorization.
        EXPECT_EQ(https.requests().first().header("Authorization"), basicAuth("source", "s3cret"));
        EXPECT_TRUE(response.refusedCertificate.isEmpty());
        return;
    }
    // A refusal happens during the TLS handshake: the client reports no completed exchange and the
    // server logs no request at all.
    EXPECT_FALSE(response.completed);
    EXPECT_TRUE(https.requests().isEmpty()) << "the request went to a server that was not trusted";
    // The fingerprint of what the server showed, as the DJ would paste it to trust it.
    const QByteArray shown = server(c.shown).sha256;
    // Compared as hex strings so a mismatch prints readably.
    EXPECT_EQ(response.refusedCertificate.toHex().toStdString(), shown.toHex().toStdString());
    EXPECT_TRUE(response.error.contains(FormatFingerprint(shown))) << response.error.toStdString();
    EXPECT_FALSE(response.error.contains(QStringLiteral("s3cret"))) << response.error.toStdString();
    EXPECT_FALSE(response.error.contains(u'?')) << response.error.toStdString();
}

// The two pinned cases show that a pin overrides both issuer and name. The fifth case shows that a
// pin excludes every other certificate, even one the authority file would trust.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsTrust,
    ::testing::Values(
        TrustCase{"the test authority named by SSL_CERT_FILE is trusted", Cert::Loopback, true, Cert::None,
                  true},
        TrustCase{"without SSL_CERT_FILE the test authority is not", Cert::Loopback, false, Cert::None,
                  false},
        TrustCase{"a self-signed certificate is refused", Cert::SelfSigned, true, Cert::None, false},
        TrustCase{"the pinned self-signed certificate is accepted", Cert::SelfSigned, false, Cert::SelfSigned,
                  true},
        TrustCase{"an authority's certificate in place of the pinned one is refused", Cert::Loopback, true,
                  Cert::SelfSigned, false},
        TrustCase{"a certificate for another name is refused", Cert::OtherName, true, Cert::None, false},
        TrustCase{"a pinned certificate is accepted whatever name it has", Cert::OtherName, false,
                  Cert::OtherName, true}),
    [](const auto& info) { return kz::test::caseName(info.param.what); });

} // namespace
