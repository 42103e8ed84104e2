// An outside HTTP job against a real HTTP server on loopback: the outcome on the main thread once
// the work has ended, failure texts without secrets when a bound is hit, and a cancel (or the
// owner's end) that stops a silent request at once and delivers nothing.
#include "core/httpjob.h"
#include "support/http_server.h"
#include "support/peers.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace kz;
using namespace kz::test;

namespace {

class HttpJob : public ::testing::Test {
protected:
    HttpJob() {
        // An outside proxy must not send loopback requests elsewhere.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        job.setOnDone([this] {
            ++delivered;
            doneThread = QThread::currentThread();
        });
    }
    // One work that sends `request`, run to its end.
    void runOne(const THttpRequest& request) {
        job.setWork([this, request](THttpJob& j) { result = j.fetch(request); });
        job.start();
        ASSERT_TRUE(waitUntil([&] { return !job.running(); }, 20000));
    }
    // The statistics page of a SHOUTcast server: its address carries the password.
    QByteArray statsUrl() const { return server.url("/admin.cgi?mode=viewxml&pass=hush%26secret"); }
    QString redactedStatsUrl() const {
        return QString::fromLatin1(server.url("/admin.cgi?mode=viewxml&pass=***"));
    }

    HttpServer server;
    THttpResult result;
    int delivered = 0;
    QThread* doneThread = nullptr;
    THttpJob job{TJobPriority::Normal};
};

TEST_F(HttpJob, TheOutcomeReachesTheMainThreadOnceTheWorkHasEnded) {
    HttpServer::Response page;
    page.body = "<SHOUTCASTSERVER/>";
    page.delayMs = 300;
    server.route("/admin.cgi", page);
    bool doneBeforeWorkEnded = false;
    job.setWork([&](THttpJob& j) {
        result = j.fetch(BrowserRequest(statsUrl()));
        QThread::msleep(100);
        doneBeforeWorkEnded = delivered != 0;
    });
    job.start();
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(waitUntil([&] { return !job.running(); }, 20000));

    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(doneBeforeWorkEnded);
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_TRUE(result.whole());
    EXPECT_EQ(result.response.body, "<SHOUTCASTSERVER/>");
    EXPECT_EQ(result.where, redactedStatsUrl());
    // The browser-like request: the agent and Accept header that servers' pages want.
    const HttpServer::Request sent = server.requests().value(0);
    EXPECT_EQ(sent.target, "/admin.cgi?mode=viewxml&pass=hush%26secret");
    EXPECT_EQ(sent.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(sent.header("Accept"), "text/html, */*");
}

TEST_F(HttpJob, AFailureNamesTheAddressWithoutItsSecretAndSaysWhy) {
    struct Case {
        const char* what;
        HttpServer::Response answer;
        qint64 maxBodyBytes;
        int totalTimeoutMs;
        bool unreachable;
        bool completed;  // an answer came, whole or not
        const char* why; // what follows "<address>: " (a prefix)
    };
    HttpServer::Response refused;
    refused.status = 401;
    HttpServer::Response large;
    large.body = QByteArray(4096, 'x');
    HttpServer::Response slow;
    slow.delayMs = 5000;
    const Case cases[] = {
        {"a refusal", refused, 1 << 20, 5000, false, true, "HTTP 401"},
        {"a body beyond the cap", large, 100, 5000, false, true, "HTTP 200"},
        {"an answer after the time limit", slow, 1 << 20, 400, false, false, ""},
        {"nobody listening", {}, 1 << 20, 5000, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/admin.cgi", c.answer);
        THttpRequest request = BrowserRequest(statsUrl());
        if (c.unreachable)
            request.url = "http://127.0.0.1:" + QByteArray::number(freeTcpPort()) +
                          "/admin.cgi?mode=viewxml&pass=hush%26secret";
        request.maxBodyBytes = c.maxBodyBytes;
        request.totalTimeoutMs = c.totalTimeoutMs;
        QElapsedTimer clock;
        clock.start();
        runOne(request);

        EXPECT_LT(clock.elapsed(), 3000) << "bounded by the request's limits";
        EXPECT_FALSE(result.whole());
        EXPECT_EQ(result.response.completed, c.completed);
        const QString where =
            c.unreachable ? RedactUrl(QString::fromLatin1(request.url)) : redactedStatsUrl();
        const QString failure = result.failure();
        EXPECT_TRUE(failure.startsWith(where + QStringLiteral(": ") + QLatin1String(c.why)))
            << failure.toStdString();
        EXPECT_GT(failure.size(), where.size() + 2) << "a reason follows the address";
        for (const char* secret : {"hush", "secret", "%26"})
            EXPECT_FALSE(failure.contains(QLatin1String(secret))) << failure.toStdString();
        EXPECT_EQ(delivered, 1) << "a failed request is an outcome too";
        delivered = 0;
    }
}

TEST_F(HttpJob, ACancelEndsASilentRequestAtOnceAndDeliversNothing) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/admin.cgi", silent);
    bool stepRan = false;
    bool stepAccepted = true;
    job.setWork([&](THttpJob& j) {
        result = j.fetch(BrowserRequest(statsUrl()));
        stepAccepted = j.synchronize([&] { stepRan = true; });
    });
    job.start();
    ASSERT_TRUE(server.waitForRequests(1));
    QElapsedTimer clock;
    clock.start();
    job.cancel();
    ASSERT_TRUE(waitUntil([&] { return !job.running(); }, 5000));

    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(result.response.aborted);
    EXPECT_FALSE(stepAccepted);
    EXPECT_FALSE(stepRan) << "a cancelled job changes nothing on the main thread";
    EXPECT_EQ(delivered, 0);

    // The next start is a fresh job whose outcome arrives again.
    server.route("/admin.cgi", {});
    runOne(BrowserRequest(statsUrl()));
    EXPECT_TRUE(result.whole());
    EXPECT_EQ(delivered, 1);
}

TEST_F(HttpJob, TheOwnersEndStopsASilentRequestAndDeliversNothing) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/admin.cgi", silent);
    auto leaving = std::make_unique<THttpJob>();
    leaving->setWork([this](THttpJob& j) { result = j.fetch(BrowserRequest(statsUrl())); });
    leaving->setOnDone([this] { ++delivered; });
    leaving->start();
    ASSERT_TRUE(server.waitForRequests(1));
    QElapsedTimer clock;
    clock.start();
    leaving.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(result.response.aborted);
    spinEventLoop(100);
    EXPECT_EQ(delivered, 0);
}

} // namespace
