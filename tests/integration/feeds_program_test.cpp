// The program itself, headless: the feed fetcher runs without a window, fetches a subscribed feed
// from a local server, reports a failing one in a line, reloads on the remote's press and saves the
// feed list at the end.
#include "support/http_server.h"
#include "support/peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

// kStamp does two jobs: it is the Last-Modified value on full responses, and the handler compares
// it with If-Modified-Since to decide when to answer 304.
const QByteArray kStamp = "Sat, 01 Jun 2024 10:00:00 GMT";
const QByteArray kFeed =
    "<rss version=\"2.0\"><channel><title>Headless News</title><item><title>a</title></item>"
    "</channel></rss>";

// An unreadable or missing file yields an empty array, so a waitUntil comparison keeps failing
// until the cache file exists with the full content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FeedsProgram, TheFetcherRunsHeadlessReloadsOnRequestAndTheListIsSaved) {
    HttpServer server;
    server.route("/gone", {404, {}, "no"});
    // The body opens 100,000 elements and never closes them; the expected output below names a
    // 256-element nesting limit.
    server.route("/nested", {200, {}, "<rss><channel>" + QByteArray("<a>").repeated(100'000)});
    // The handler serves requests not matched by the routes above, here /news. A request whose
    // If-Modified-Since exactly equals kStamp gets a bodiless 304; any other request gets the feed
    // and the stamp.
    server.setHandler([](const HttpServer::Request& r) {
        HttpServer::Response answer;
        if (r.header("If-Modified-Since") == kStamp) {
            answer.status = 304;
            return answer;
        }
        answer.headers = {{"Last-Modified", kStamp}};
        answer.body = kFeed;
        return answer;
    });
    // The runtime directory is the child's XDG_RUNTIME_DIR, and later the remote's, so both use
    // the same control socket location.
    QTemporaryDir home, runtime;
    ASSERT_TRUE(QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                            home.filePath(QStringLiteral("Empty.ini"))));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("RSSData")));
    const QByteArray url = server.url("/news");
    {
        QFile index(home.filePath(QStringLiteral("RSSData/index.ini")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // The index uses CRLF INI sections. The [feed] placeholder title is replaced by the end,
        // and the /gone query value must appear only masked in the output.
        index.write("[feed]\r\nTitle=Now Loading...\r\nRSSURL=" + url +
                    "\r\nFileName=*.*\r\nLastRequest=0\r\n"
                    "[gone]\r\nRSSURL=" +
                    server.url("/gone?key=s3cret") +
                    "\r\nFileName=*.*\r\n"
                    "[nested]\r\nRSSURL=" +
                    server.url("/nested") + "\r\nFileName=*.*\r\n");
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                   QStringLiteral("--input"), QStringLiteral("silence")});
    ASSERT_TRUE(program.waitForStarted(5000));

    // Three requests means one per feed at start; on a timeout, the program's merged output is
    // attached to the failure.
    ASSERT_TRUE(server.waitForRequests(3, 20000)) << program.readAll().constData();
    // The cache name is the hex MD5 of the feed URL followed by .feed, under RSSData.
    const QString cache =
        home.filePath(QStringLiteral("RSSData/") +
                      QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Md5).toHex()) +
                      QStringLiteral(".feed"));
    ASSERT_TRUE(waitUntil([&] { return readFile(cache) == kFeed; }, 10000));
    // A folder seeded before the templates shipped gets them at start.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("RSSData/header.html"))));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("RSSData/item.html"))));

    // The reload button from the remote: the next request comes at once and is conditional.
    // The feeds start before the control socket listens, so wait until the program answers.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // The remote tool inherits this process's environment, so XDG_RUNTIME_DIR is set only around
    // the remote calls and restored afterwards.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const auto remote = [](const QString& command, const QString& argument = {}) {
        QStringList arguments{command};
        if (!argument.isEmpty()) arguments << argument;
        return runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), arguments, 10000);
    };
    // The status command is polled every 200 ms for up to 15 s; exit code 0 means the control
    // socket answered.
    EXPECT_TRUE(waitUntil([&] { return remote(QStringLiteral("status")).exitCode == 0; }, 15000, 200));
    const ProcessResult pressed = remote(QStringLiteral("press"), QStringLiteral("ToolRSSReload"));
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(pressed.exitCode, 0) << pressed.err.constData();
    // Six requests means the three initial ones plus three after the reload press.
    ASSERT_TRUE(server.waitForRequests(6, 5000));
    QByteArray conditional;
    // mid(3) skips the startup requests; the header from the last /news request after them is
    // kept.
    for (const HttpServer::Request& r : server.requests().mid(3))
        if (r.path == "/news") conditional = r.header("If-Modified-Since");
    EXPECT_EQ(conditional, kStamp);

    // Each failed feed prints one line, its address redacted.
    QByteArray output;
    // readAll drains the channel, so output accumulates across polls. The wait's result is ignored
    // because the checks below report each message separately.
    waitUntil(
        [&] {
            output += program.readAll();
            return output.contains("feed failed: " + server.url("/gone?key=***") + ": HTTP 404\n") &&
                   output.contains("feed failed: " + server.url("/nested") + ": nested deeper than");
        },
        10000);
    EXPECT_TRUE(output.contains("feed failed: " + server.url("/gone?key=***") + ": HTTP 404\n"))
        << output.constData();
    EXPECT_TRUE(
        output.contains("feed failed: " + server.url("/nested") + ": nested deeper than 256 elements\n"))
        << output.constData();
    EXPECT_FALSE(output.contains("s3cret")) << output.constData();

    // The list is read only after the process ends, since the checks expect it saved at shutdown.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    const QByteArray index = readFile(home.filePath(QStringLiteral("RSSData/index.ini")));
    // The placeholder title has been replaced by the channel title from the fetched feed.
    EXPECT_TRUE(index.contains("Title=Headless News\r\n")) << index.constData();
    EXPECT_TRUE(index.contains("LastModified=" + kStamp + "\r\n")) << index.constData();
    EXPECT_TRUE(index.contains("NewFlag=1\r\n")) << index.constData();
}

} // namespace
