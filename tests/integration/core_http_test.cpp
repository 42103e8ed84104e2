// The program's HTTP client against a real HTTP server on loopback: answers, the bytes sent,
// redirects and their limits, body caps, time-outs, cancelling, secrets kept out of error texts,
// and the proxy from the environment. HttpRequest blocks, so it runs on a thread of its own while
// the test's main thread runs the server.
#include "core/httpclient.h"
#include "support/http_server.h"
#include "support/peers.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

using namespace kz;
using namespace kz::test;
using namespace std::chrono_literals;

namespace {

// The proxy variables libcurl reads; an outside value must not send loopback tests elsewhere.
const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kProxyVariables)
            unsetenv(name);
    }

    // Runs work on another thread while this one runs the server; its own time-outs bound it.
    template <class Work> static auto offMainThread(Work work) {
        auto future = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 30000, 5))
            << "the request did not return";
        return future.get();
    }

    static THttpResponse fetch(THttpRequest request) {
        return offMainThread([request] { return HttpRequest(request); });
    }

    THttpRequest get(const QByteArray& path) const {
        THttpRequest request;
        request.url = server.url(path);
        request.connectTimeoutMs = 2000;
        request.totalTimeoutMs = 5000;
        return request;
    }

    static std::string text(const THttpResponse& response) { return response.error.toStdString(); }

    HttpServer server;
};

HttpServer::Response answer(int status, QByteArray body, HttpServer::Headers headers = {}) {
    HttpServer::Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// A port whose listen queue is full: the kernel drops further connection attempts unanswered, as
// towards an unroutable address (which this machine's network may answer for all the same).
class Tarpit {
public:
    Tarpit() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        // A backlog of 0 holds one connection that nobody accepts; later attempts get no answer.
        for (int i = 0; i < 3; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), size);
            m_fillers.push_back(filler);
        }
        m_port = ntohs(address.sin_port);
    }
    ~Tarpit() {
        for (int fd : m_fillers)
            close(fd);
        if (m_listener >= 0) close(m_listener);
    }
    Tarpit(const Tarpit&) = delete;
    Tarpit& operator=(const Tarpit&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};

// A request that must fail, named for the failure message.
struct Failing {
    const char* what;
    THttpRequest request;
};

} // namespace

// --- Answers ---------------------------------------------------------------------------------------

TEST_F(HttpClient, AnswersOfAnyStatusComeWithTheirHeadersAndBody) {
    server.route("/ok", answer(200, "hello", {{"X-Station", "Night Show"}, {"Content-Type", "text/plain"}}));
    server.route("/gone", answer(404, "<h1>not here</h1>", {{"X-Station", "none"}}));
    server.route("/broken", answer(503, "later", {{"Retry-After", "5"}}));
    const struct {
        const char* path;
        int status;
        bool ok;
        const char* header;
        const char* value;
        const char* body;
    } cases[] = {
        {"/ok?x=1", 200, true, "x-station", "Night Show", "hello"},
        {"/gone", 404, false, "X-STATION", "none", "<h1>not here</h1>"},
        {"/broken", 503, false, "Retry-After", "5", "later"},
        {"/unknown", 404, false, "Connection", "close", "Not Found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const THttpResponse response = fetch(get(c.path));
        EXPECT_TRUE(response.completed) << text(response);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.ok(), c.ok);
        EXPECT_EQ(response.header(c.header), QByteArray(c.value));
        EXPECT_EQ(response.body, QByteArray(c.body));
        EXPECT_FALSE(response.truncated);
        EXPECT_TRUE(response.error.isEmpty()) << text(response);
    }
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(HttpClient, FetchUrlTextDecodesCp932AndGivesNothingForAnErrorOrAnIncompleteBody) {
    // 日本語①～ in CP932: ① is an NEC extra and 0x81 0x60 is the full-width tilde (U+FF5E) there.
    const QByteArray cp932("\x93\xfa\x96\x7b\x8c\xea\x87\x40\x81\x60", 10);
    server.route("/title", answer(200, cp932));
    server.route("/error", answer(404, cp932));
    server.route("/short", answer(200, cp932, {{"Content-Length", "100"}}));
    server.route("/big", answer(200, QByteArray((1 << 20) + 1, 'a')));
    const struct {
        const char* path;
        QString expected;
    } cases[] = {
        {"/title", QStringLiteral(u"日本語①～")},
        {"/error", QString()},
        {"/short", QString()},
        {"/big", QString()},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromLatin1(server.url(c.path));
        EXPECT_EQ(offMainThread([url] { return FetchURLText(url); }), c.expected) << c.path;
    }
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(HttpClient, CompressedBodiesAreDecodedAndTheCapCountsDecodedBytes) {
    const QByteArray plain(100000, 'z');
    // qCompress is a zlib stream after a 4-byte length: the "deflate" coding of HTTP.
    server.route("/packed", answer(200, qCompress(plain).mid(4), {{"Content-Encoding", "deflate"}}));
    THttpRequest request = get("/packed");
    request.acceptCompressed = true;
    THttpResponse response = fetch(request);
    EXPECT_TRUE(response.ok()) << text(response);
    EXPECT_EQ(response.body, plain);
    EXPECT_FALSE(server.requests().last().header("Accept-Encoding").isEmpty());

    request.maxBodyBytes = 1000; // a small download must not unpack into a large body
    response = fetch(request);
    EXPECT_TRUE(response.ok()) << text(response);
    EXPECT_TRUE(response.truncated);
    EXPECT_EQ(response.body, plain.left(1000));
}

// --- What the server sees --------------------------------------------------------------------------

TEST_F(HttpClient, RequestsCarryTheAgentNoCacheAndAuthentication) {
    server.route("/status", answer(200, "up"));
    THttpRequest plain = get("/status?mount=%2Flive");
    THttpRequest signedIn = plain;
    signedIn.user = QStringLiteral("admin");
    signedIn.password = QStringLiteral(u"pä:ss w");
    signedIn.headers = {{"Icy-MetaData", "1"}};
    THttpRequest cached = plain;
    cached.noCache = false;

    ASSERT_TRUE(fetch(plain).ok());
    ASSERT_TRUE(fetch(signedIn).ok());
    ASSERT_TRUE(fetch(cached).ok());
    const QList<HttpServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);

    for (const HttpServer::Request& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/status?mount=%2Flive");
        EXPECT_EQ(r.header("User-Agent"), "Kazaguru");
        EXPECT_EQ(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    }
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].header("Pragma"), "no-cache");
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));

    EXPECT_EQ(seen[1].header("Authorization"), "Basic " + QByteArray("admin:p\xc3\xa4:ss w").toBase64());
    EXPECT_EQ(seen[1].header("Icy-MetaData"), "1");

    EXPECT_FALSE(seen[2].hasHeader("Cache-Control"));
    EXPECT_FALSE(seen[2].hasHeader("Pragma"));
}

TEST_F(HttpClient, PostSendsItsBodyAndContentTypeAtOnce) {
    server.route("/form", answer(200, "thanks"));
    const struct {
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        {"name=%93%FA%96%7B&genre=talk&n=1", "application/x-www-form-urlencoded"},
        {QByteArray("bin\0ary\r\n", 9), "application/octet-stream"},
        {"", "text/plain; charset=Shift_JIS"},
    };
    for (const auto& c : cases) {
        THttpRequest request = get("/form");
        request.post = true;
        request.postBody = c.body;
        request.postContentType = c.contentType;
        QElapsedTimer clock;
        clock.start();
        const THttpResponse response = fetch(request);
        EXPECT_TRUE(response.ok()) << text(response);
        EXPECT_LT(clock.elapsed(), 900) << "waited for a 100-continue that never comes";
        const HttpServer::Request seen = server.requests().last();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("Content-Type"), c.contentType);
        EXPECT_EQ(seen.header("Content-Length"), QByteArray::number(c.body.size()));
        EXPECT_FALSE(seen.hasHeader("Expect"));
    }
}

TEST_F(HttpClient, LineBreaksCannotAddRequestHeaders) {
    server.route("/x", answer(200, "x"));
    const QByteArray smuggled = "1\r\nX-Injected: yes";
    std::vector<THttpRequest> cases(5, get("/x"));
    cases[0].url += "\r\nX-Injected: yes";
    cases[1].headers = {{"Icy-MetaData", smuggled}};
    cases[2].headers = {{"X-Injected: yes\r\nIcy-MetaData", "1"}};
    cases[3].userAgent = "Kazaguru\r\nX-Injected: yes";
    cases[4].post = true;
    cases[4].postContentType = "text/plain\nX-Injected: yes";
    for (const THttpRequest& request : cases) {
        const THttpResponse response = fetch(request);
        EXPECT_FALSE(response.completed);
        EXPECT_FALSE(response.error.isEmpty());
    }
    THttpRequest cut = get("/x");
    cut.url = server.url("/x") + QByteArray("\0/../admin", 10); // a NUL would end the address early
    EXPECT_FALSE(fetch(cut).completed);
    spinEventLoop(50);
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpClient, FurtherHeadersGoOutAsGivenEvenWhenEmpty) {
    server.route("/x", answer(200, "x"));
    THttpRequest request = get("/x");
    request.headers = {{"Icy-MetaData", "1"}, {"X-Empty", ""}, {"Accept", "text/plain"}};
    ASSERT_TRUE(fetch(request).ok());
    const HttpServer::Request seen = server.requests().last();
    EXPECT_EQ(seen.header("Icy-MetaData"), "1");
    EXPECT_TRUE(seen.hasHeader("X-Empty"));
    EXPECT_EQ(seen.header("X-Empty"), "");
    EXPECT_EQ(seen.header("Accept"), "text/plain");
}

// --- Redirects -------------------------------------------------------------------------------------

TEST_F(HttpClient, RedirectsAreFollowedAndTheFinalAnswerCounts) {
    server.route("/old", answer(301, "moved", {{"Location", "/older"}, {"X-Hop", "first"}}));
    server.route("/older", answer(302, "", {{"Location", server.url("/now?q=1")}, {"Set-Cookie", "a=b"}}));
    server.route("/now", answer(200, "current", {{"X-Final", "yes"}}));
    const THttpResponse response = fetch(get("/old"));
    EXPECT_TRUE(response.ok()) << text(response);
    EXPECT_EQ(response.body, "current");
    EXPECT_EQ(response.header("X-Final"), "yes");
    EXPECT_TRUE(response.header("X-Hop").isEmpty());
    EXPECT_TRUE(response.header("Location").isEmpty());
    EXPECT_TRUE(response.header("Set-Cookie").isEmpty());
    const QList<HttpServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].target, "/old");
    EXPECT_EQ(seen[1].target, "/older");
    EXPECT_EQ(seen[2].target, "/now?q=1");
}

TEST_F(HttpClient, CredentialsStayWithTheServerTheyWereMeantFor) {
    HttpServer other;
    other.route("/elsewhere", answer(200, "other server"));
    server.route("/here", answer(200, "same server"));
    server.route("/jump", HttpServer::redirect(other.url("/elsewhere")));
    server.route("/stay", HttpServer::redirect("/here"));
    THttpRequest request = get("/jump");
    request.user = QStringLiteral("admin");
    request.password = QStringLiteral("hackme");
    EXPECT_EQ(fetch(request).body, "other server");
    request.url = server.url("/stay");
    EXPECT_EQ(fetch(request).body, "same server");

    const QByteArray credentials = "Basic " + QByteArray("admin:hackme").toBase64();
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].header("Authorization"), credentials);
    EXPECT_EQ(server.requests()[2].header("Authorization"), credentials) << "lost on a redirect at home";
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization")) << "the password went to another port";
}

TEST_F(HttpClient, AtMostFiveRedirectsAreFollowed) {
    // /hop/N sends the client on to /hop/N-1; /hop/0 answers.
    server.setHandler([](const HttpServer::Request& r) {
        const int left = r.path.mid(int(sizeof "/hop/") - 1).toInt();
        if (left == 0) return answer(200, "arrived");
        return HttpServer::redirect("/hop/" + QByteArray::number(left - 1));
    });
    THttpResponse response = fetch(get("/hop/5"));
    EXPECT_TRUE(response.ok()) << text(response);
    EXPECT_EQ(response.body, "arrived");
    EXPECT_EQ(server.requests().size(), 6);

    response = fetch(get("/hop/6"));
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_FALSE(response.error.isEmpty());
    EXPECT_EQ(server.requests().size(), 6 + 6) << "the sixth redirect must not be followed";
}

TEST_F(HttpClient, RedirectsToOtherSchemesAreRefused) {
    const QByteArray port = QByteArray::number(server.port());
    const QByteArray targets[] = {
        "file:///etc/passwd",
        "ftp://127.0.0.1:" + port + "/x",
        "gopher://127.0.0.1:" + port + "/x",
        "dict://127.0.0.1:" + port + "/d:x",
        "telnet://127.0.0.1:" + port,
    };
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.toStdString());
        server.route("/jump", HttpServer::redirect(target));
        const int connectionsBefore = server.connectionCount();
        const THttpResponse response = fetch(get("/jump"));
        EXPECT_FALSE(response.completed);
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(response.error.isEmpty());
        spinEventLoop(50);
        EXPECT_EQ(server.connectionCount(), connectionsBefore + 1) << "the redirect target was contacted";
    }
}

TEST_F(HttpClient, OnlyHttpAndHttpsAddressesAreOpened) {
    server.route("/x", answer(200, "should not be fetched"));
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray urls[] = {
        "",
        hostPort + "/x", // libcurl alone would guess http for this one
        "file:///etc/passwd",
        "ftp://" + hostPort + "/x",
        "gopher://" + hostPort + "/x",
        "dict://" + hostPort + "/d:x",
        "telnet://" + hostPort,
        "httpx://" + hostPort + "/x",
        " http://" + hostPort + "/x",
        "http:/" + hostPort + "/x",
    };
    for (const QByteArray& url : urls) {
        THttpRequest request = get("/x");
        request.url = url;
        const THttpResponse response = fetch(request);
        EXPECT_FALSE(response.completed) << url.toStdString();
        EXPECT_FALSE(response.error.isEmpty()) << url.toStdString();
    }
    spinEventLoop(50);
    EXPECT_EQ(server.connectionCount(), 0);

    THttpRequest upper = get("/x");
    upper.url = "HTTP://" + hostPort + "/x";
    EXPECT_TRUE(fetch(upper).ok()) << "the scheme is compared without case";
}

// --- Bounds ----------------------------------------------------------------------------------------

TEST_F(HttpClient, TheBodyCapEndsTheTransferAndKeepsWhatFits) {
    const struct {
        qint64 cap;
        int size;
        bool truncated;
    } cases[] = {
        {1000, 1000, false},
        {1000, 1001, true},
        {1000, 300000, true}, // many reads: the cap holds across them
        {0, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cap << " / " << c.size);
        QByteArray body(c.size, 0);
        for (int i = 0; i < c.size; ++i)
            body[i] = char('a' + i % 26);
        server.route("/list", answer(200, body));
        THttpRequest request = get("/list");
        request.maxBodyBytes = c.cap;
        const THttpResponse response = fetch(request);
        EXPECT_TRUE(response.completed) << text(response);
        EXPECT_TRUE(response.ok());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.truncated, c.truncated);
        EXPECT_EQ(response.body, body.left(c.cap));
    }
}

TEST_F(HttpClient, AnEndlessHeaderBlockIsRefused) {
    HttpServer::Headers padding;
    for (int i = 0; i < 20000; ++i)
        padding.append({"X-Pad-" + QByteArray::number(i), QByteArray(60, 'p')});
    server.route("/padded", answer(200, "body", padding));
    const THttpResponse response = fetch(get("/padded"));
    EXPECT_FALSE(response.completed) << response.headers.size();
    EXPECT_TRUE(response.headers.isEmpty());
    EXPECT_FALSE(response.error.isEmpty());
}

TEST_F(HttpClient, SilentOrSlowServersEndAtTheTotalTimeout) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    HttpServer::Response slow = answer(200, "late");
    slow.delayMs = 1500;
    HttpServer::Response prompt = answer(200, "in time");
    prompt.delayMs = 100;
    server.route("/silent", silent);
    server.route("/slow", slow);
    server.route("/prompt", prompt);
    const struct {
        const char* path;
        bool ok;
    } cases[] = {{"/silent", false}, {"/slow", false}, {"/prompt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        THttpRequest request = get(c.path);
        request.totalTimeoutMs = 300;
        QElapsedTimer clock;
        clock.start();
        const THttpResponse response = fetch(request);
        EXPECT_EQ(response.ok(), c.ok) << text(response);
        EXPECT_LT(clock.elapsed(), 1200);
        if (!c.ok) {
            EXPECT_GE(clock.elapsed(), 250);
            EXPECT_FALSE(response.completed);
            EXPECT_FALSE(response.aborted);
            EXPECT_FALSE(response.error.isEmpty());
            EXPECT_TRUE(response.body.isEmpty());
        }
    }
}

TEST_F(HttpClient, AddressesNobodyAnswersFailQuickly) {
    const Tarpit tarpit;
    ASSERT_NE(tarpit.port(), 0);
    const QByteArray urls[] = {
        "http://127.0.0.1:" + QByteArray::number(freeTcpPort()) + "/", // closed port: refused at once
        "http://127.0.0.1:" + QByteArray::number(tarpit.port()) + "/", // no handshake: the connect time-out
    };
    for (const QByteArray& url : urls) {
        THttpRequest request;
        request.url = url;
        request.connectTimeoutMs = 300;
        request.totalTimeoutMs = 20000;
        QElapsedTimer clock;
        clock.start();
        const THttpResponse response = fetch(request);
        EXPECT_LT(clock.elapsed(), 1500) << url.toStdString();
        EXPECT_FALSE(response.completed) << url.toStdString();
        EXPECT_FALSE(response.error.isEmpty()) << url.toStdString();
    }
}

TEST_F(HttpClient, TheAbortFlagEndsARequestPromptly) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    HttpServer::Response stalled = answer(200, QByteArray(100, 'x'), {{"Content-Length", "1000000"}});
    stalled.holdOpen = true;
    server.route("/stalled", stalled); // the body stops coming: the transfer waits for the rest
    for (const char* path : {"/silent", "/stalled"}) {
        SCOPED_TRACE(path);
        std::atomic<bool> abort{false};
        THttpRequest request = get(path);
        request.totalTimeoutMs = 20000;
        request.abort = &abort;
        const int before = int(server.requests().size());
        auto future = std::async(std::launch::async, [request] { return HttpRequest(request); });
        ASSERT_TRUE(server.waitForRequests(before + 1));
        spinEventLoop(1200); // past libcurl's own once-a-second look at a silent transfer
        QElapsedTimer clock;
        clock.start();
        abort = true;
        ASSERT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 5000, 5));
        EXPECT_LT(clock.elapsed(), 500); // the flag is looked at every 100 ms
        const THttpResponse response = future.get();
        EXPECT_TRUE(response.aborted);
        EXPECT_FALSE(response.completed);
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(response.error.isEmpty());
    }

    const std::atomic<bool> raised{true};
    THttpRequest request = get("/silent");
    request.abort = &raised;
    const int connections = server.connectionCount();
    const THttpResponse response = fetch(request);
    EXPECT_TRUE(response.aborted);
    spinEventLoop(50);
    EXPECT_EQ(server.connectionCount(), connections) << "a cancelled job still connected";
}

// --- Error texts -----------------------------------------------------------------------------------

TEST_F(HttpClient, ErrorTextsNeverShowPasswordsOrQueries) {
    const QByteArray closed = "127.0.0.1:" + QByteArray::number(freeTcpPort());
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    server.route("/loop", HttpServer::redirect("/loop?pass=secret"));
    server.route("/away", HttpServer::redirect("ftp://dj:secret@127.0.0.1/x?key=secret"));

    std::vector<Failing> cases;
    const auto add = [&](const char* what, const QByteArray& url, const QString& password = {}) {
        THttpRequest request;
        request.url = url;
        request.connectTimeoutMs = 300;
        request.totalTimeoutMs = 400;
        if (!password.isEmpty()) {
            request.user = QStringLiteral("dj");
            request.password = password;
        }
        cases.push_back({what, request});
    };
    add("closed port", "http://" + closed + "/admin/metadata?mode=updinfo&pass=secret&song=x");
    add("closed port, password in the address", "http://dj:secret@" + closed + "/stream?key=secret");
    add("closed port, password field", "http://" + closed + "/", QStringLiteral("secret"));
    add("time-out", server.url("/silent?pass=secret"), QStringLiteral("secret"));
    add("too many redirects", server.url("/loop?pass=secret"));
    add("redirect elsewhere", server.url("/away?pass=secret"));
    add("unknown host", "http://dj:secret@host.invalid/?pass=secret");
    add("bad port", "http://127.0.0.1:99999/?pass=secret");
    add("not http", "ftp://dj:secret@" + closed + "/?pass=secret");
    for (const Failing& c : cases) {
        const THttpResponse response = fetch(c.request);
        EXPECT_FALSE(response.completed) << c.what;
        EXPECT_FALSE(response.error.isEmpty()) << c.what;
        EXPECT_FALSE(response.error.contains(u"secret")) << c.what << ": " << text(response);
        EXPECT_FALSE(response.error.contains(u'?')) << c.what << ": " << text(response);
    }
}

// --- Proxy -----------------------------------------------------------------------------------------

TEST_F(HttpClient, TheProxyFromTheEnvironmentCarriesTheRequest) {
    server.setHandler([](const HttpServer::Request&) { return answer(200, "from the proxy"); });
    // Set before the request's thread starts and cleared after it ended: the environment is global.
    setenv("http_proxy", server.url("").constData(), 1);
    THttpRequest request;
    request.url = "http://example.invalid/status?mount=live";
    request.totalTimeoutMs = 5000;
    const THttpResponse response = fetch(request);
    unsetenv("http_proxy");

    EXPECT_TRUE(response.ok()) << text(response);
    EXPECT_EQ(response.body, "from the proxy");
    ASSERT_EQ(server.requests().size(), 1);
    const HttpServer::Request seen = server.requests().first();
    EXPECT_EQ(seen.target, "http://example.invalid/status?mount=live");
    EXPECT_EQ(seen.path, "/status");
    EXPECT_EQ(seen.header("Host"), "example.invalid");
    EXPECT_EQ(seen.header("User-Agent"), "Kazaguru");
}
