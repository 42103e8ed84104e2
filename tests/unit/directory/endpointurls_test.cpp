// Every address a request to the streaming server goes to, built from one endpoint: the scheme
// follows TLS, an IPv6 host is bracketed, and each address keeps its path and query.
#include "directory/listenurl.h"
#include "directory/serverstats.h"
#include "metadata/metadataurl.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// One row per endpoint: the server fields that go in, then the four addresses expected from
// origin(), the metadata builder, the statistics builder for that server type and the listen
// builder.
struct EndpointCase {
    const char* what;
    // Compared with kShoutcastServer in the test to choose the statistics builder; any other value
    // is asked at the icecast status address.
    int serverType;
    bool tls;
    const char* host;
    int port;
    const char* mount;
    const char* origin;
    const char* metadata; // for the song "A B" in UTF-8, password "pw"
    const char* stats;    // SHOUTcast's statistics page or icecast's status JSON
    const char* listen;
    // Makes gtest print only the short description of a failing case instead of the struct's raw
    // bytes.
    friend void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.what; }
};

class EndpointUrls : public ::testing::TestWithParam<EndpointCase> {};

// Fills one TEndpoint from the row and checks every builder against it, so a change in how the
// scheme or host is formed shows up in all four addresses at once.
TEST_P(EndpointUrls, AllComeFromTheSameOrigin) {
    const EndpointCase& c = GetParam();
    TEndpoint server;
    server.ServerType = c.serverType;
    server.Host = QString::fromUtf8(c.host);
    server.Port = c.port;
    // The password is fixed, so every expected metadata address and SHOUTcast statistics address
    // carries "pass=pw".
    server.Password = QStringLiteral("pw");
    server.Mount = QString::fromUtf8(c.mount);
    server.Trust.Tls = c.tls;
    EXPECT_EQ(server.origin().toStdString(), c.origin);
    // The title "A B" shows how each server type encodes a blank: icecast rows expect "A+B" plus a
    // charset parameter, SHOUTcast rows expect "A%20B" and no charset.
    EXPECT_EQ(BuildMetadataUrl(server, QStringLiteral("A B"), TTitleCharset::Utf8).toStdString(), c.metadata);
    // Only SHOUTcast endpoints are asked at admin.cgi with mode=viewxml; every other type is asked
    // at status-json.xsl, which carries no password.
    const QByteArray stats =
        c.serverType == kShoutcastServer ? BuildShoutcastStatsUrl(server) : BuildIcecastStatusUrl(server);
    EXPECT_EQ(stats.toStdString(), c.stats);
    // Only the listen address pads the port: the SHOUTcast row on port 80 expects "0080" here
    // while its origin keeps "80".
    EXPECT_EQ(BuildListenURL(server).toStdString(), c.listen);
}

// The rows cover both server types with and without TLS, a loopback IPv6 host, one already typed
// in brackets (which are not doubled), one with a zone whose "%" becomes "%25", and an IPv4 host
// on the highest port whose two-level mount gains ".m3u" at its end.
INSTANTIATE_TEST_SUITE_P(
    TypesSchemesAndHosts, EndpointUrls,
    ::testing::Values(
        EndpointCase{"icecast plain", kIcecastServer, false, "radio.example", 8000, "/live",
                     "http://radio.example:8000",
                     "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                     "live&mode=updinfo&song=A+B&charset=UTF-8",
                     "http://radio.example:8000/status-json.xsl", "http://radio.example:8000/live.m3u"},
        EndpointCase{"icecast over TLS", kIcecastServer, true, "radio.example", 8443, "/live",
                     "https://radio.example:8443",
                     "https://radio.example:8443/admin/metadata?pass=pw&mount=/"
                     "live&mode=updinfo&song=A+B&charset=UTF-8",
                     "https://radio.example:8443/status-json.xsl", "https://radio.example:8443/live.m3u"},
        EndpointCase{"SHOUTcast over TLS", kShoutcastServer, true, "sc.example", 8000, "/",
                     "https://sc.example:8000",
                     "https://sc.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=A%20B",
                     "https://sc.example:8000/admin.cgi?pass=pw&mode=viewxml", "https://sc.example:8000/"},
        EndpointCase{"SHOUTcast plain on a short port", kShoutcastServer, false, "sc.example", 80, "/",
                     "http://sc.example:80",
                     "http://sc.example:80/admin.cgi?pass=pw&id=admin&mode=updinfo&song=A%20B",
                     "http://sc.example:80/admin.cgi?pass=pw&mode=viewxml", "http://sc.example:0080/"},
        EndpointCase{
            "IPv6 loopback over TLS", kIcecastServer, true, "::1", 8000, "/live", "https://[::1]:8000",
            "https://[::1]:8000/admin/metadata?pass=pw&mount=/live&mode=updinfo&song=A+B&charset=UTF-8",
            "https://[::1]:8000/status-json.xsl", "https://[::1]:8000/live.m3u"},
        EndpointCase{"IPv6 typed in brackets", kIcecastServer, false, "[2001:db8::7]", 8000, "/live",
                     "http://[2001:db8::7]:8000",
                     "http://[2001:db8::7]:8000/admin/metadata?pass=pw&mount=/"
                     "live&mode=updinfo&song=A+B&charset=UTF-8",
                     "http://[2001:db8::7]:8000/status-json.xsl", "http://[2001:db8::7]:8000/live.m3u"},
        EndpointCase{"IPv6 with a zone", kShoutcastServer, false, "fe80::1%eth0", 8000, "/",
                     "http://[fe80::1%25eth0]:8000",
                     "http://[fe80::1%25eth0]:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=A%20B",
                     "http://[fe80::1%25eth0]:8000/admin.cgi?pass=pw&mode=viewxml",
                     "http://[fe80::1%25eth0]:8000/"},
        EndpointCase{
            "IPv4 address", kIcecastServer, false, "127.0.0.1", 65535, "/a/b", "http://127.0.0.1:65535",
            "http://127.0.0.1:65535/admin/metadata?pass=pw&mount=/a/b&mode=updinfo&song=A+B&charset=UTF-8",
            "http://127.0.0.1:65535/status-json.xsl", "http://127.0.0.1:65535/a/b.m3u"}),
    [](const auto& info) { return test::caseName(info.param.what); });

} // namespace
} // namespace kz
