// Listener statistics against a local HTTP server: the directory list (Shift_JIS, CR LF) and the
// SHOUTcast statistics page, with the requests each pass sends and what a failed pass leaves.
#include "broadcast/broadcaster.h"
#include "core/codepage.h"
#include "core/dialogs.h"
#include "directory/listenerstats.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/http_server.h"
#include "support/peers.h"
#include "support/test_certs.h"

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

class ListenerStatsHttp : public ::testing::Test {
protected:
    ListenerStatsHttp() {
        // Target hands out the fixture's target by value at each call, so a change to target
        // between passes (as below) counts from the next pass on.
        stats.Target = [this] { return std::optional<TStatsTarget>(target); };
        // passEnded is counted so that pass() can check that each tick ends exactly one pass.
        QObject::connect(&stats, &TListenerStats::passEnded, [this] { ++passes; });
    }
    // One tick and the pass it starts, to its end.
    void pass() {
        const int before = passes;
        // The timer's tick starts the worker KThdComp2; it must be running right after the call
        // and must end within 30 s.
        stats.Timer8Timer();
        ASSERT_TRUE(stats.KThdComp2.running());
        ASSERT_TRUE(waitUntil([&] { return !stats.KThdComp2.running(); }, 30000));
        EXPECT_EQ(passes, before + 1);
    }
    // The numbers and the indicator as the display shows them.
    std::tuple<QString, QString, QString, bool> shown() const {
        return {f.LabelListener.caption(), f.LabelTotalListener.caption(), f.LabelMAXListener.caption(),
                f.RadioIndex.checked()};
    }

    // Members are built in declaration order: model before f, and messages and dialogs before
    // broadcaster, which stats needs, so this order must stay.
    HttpServer server;
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TListenerStats stats{model, broadcaster};
    TStatsTarget target;
    int passes = 0;
};

TEST_F(ListenerStatsHttp, TheDirectoryListGivesTheFiguresAndThePage) {
    target.Host = QStringLiteral("ladio.example");
    target.Port = 8000;
    target.Mount = QStringLiteral("/夜");
    target.ListURL = QString::fromLatin1(server.url("/stats/list.v2.dat"));
    HttpServer::Response list;
    // Two entries, each ended by a blank line: the first is on another mount (/昼) and its 40
    // listeners must not count; the second matches although its port reads 08000, so the port is
    // compared as a number.
    list.body =
        toAnsi(QStringLiteral("nam=よその番組\r\nsrv=ladio.example\r\nprt=8000\r\nmnt=/昼\r\nCLN=40\r\n\r\n"
                              "nam=夜の番組\r\nsrv=ladio.example\r\nprt=08000\r\nmnt=/夜\r\n"
                              "SURL=http://ladio.example/p/夜\r\nCLN=3\r\nCLNS=10\r\nMAX=5\r\n\r\n"));
    server.route("/stats/list.v2.dat", list);

    pass();
    // CLN, CLNS and MAX of the matching entry give current 3, total 10 and maximum 5, and being
    // listed turns the indicator on.
    EXPECT_EQ(shown(), std::make_tuple(QString("3"), QString("10"), QString("5"), true));
    EXPECT_EQ(f.GaugeTotalListener.position(), 10);
    EXPECT_TRUE(f.RadioIndex.enabled());
    EXPECT_EQ(stats.Figures, (TListenerFigures{3, 10, 5, true}));
    EXPECT_EQ(stats.DirectoryPageURL, QStringLiteral("http://ladio.example/p/夜"));
    // The entry's SURL also reaches the broadcaster as the station address.
    EXPECT_EQ(broadcaster.StationURL, QStringLiteral("http://ladio.example/p/夜"));
    const HttpServer::Request request = server.requests().value(0);
    EXPECT_EQ(request.target, "/stats/list.v2.dat");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");

    // A list that cannot be had reads as empty: not listed, zeros; the page address stays.
    HttpServer::Response failing;
    failing.status = 500;
    // The same body with status 500: the body is ignored and the pass reads as an empty list.
    failing.body = list.body;
    server.route("/stats/list.v2.dat", failing);
    pass();
    EXPECT_EQ(shown(), std::make_tuple(QString("0"), QString("0"), QString("0"), false));
    EXPECT_FALSE(f.RadioIndex.enabled());
    EXPECT_EQ(stats.DirectoryPageURL, QStringLiteral("http://ladio.example/p/夜"));
    EXPECT_TRUE(stats.LastError.contains(QStringLiteral("500"))) << stats.LastError.toStdString();

    // So does a list server that is not there at all.
    server.route("/stats/list.v2.dat", list);
    pass();
    ASSERT_TRUE(stats.Figures.listed);
    // A free port on the loopback has nothing listening on it.
    target.ListURL = QStringLiteral("http://127.0.0.1:%1/stats/list.v2.dat").arg(freeTcpPort());
    pass();
    EXPECT_EQ(stats.Figures, TListenerFigures{});
}

TEST_F(ListenerStatsHttp, TheShoutcastPageGivesTheFigures) {
    target.ServerType = 1;
    target.Host = QStringLiteral("127.0.0.1");
    target.Port = server.port();
    // The & and # would cut the query if sent raw; the request below must carry them as %26 and
    // %23.
    target.Password = QStringLiteral("p&w#1");
    target.Mount = QStringLiteral("/");
    HttpServer::Response page;
    page.headers = {{"Content-Type", "text/xml"}};
    page.body =
        "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<SHOUTCASTSERVER><CURRENTLISTENERS>4</CURRENTLISTENERS>"
        "<PEAKLISTENERS>9</PEAKLISTENERS><MAXLISTENERS>100</MAXLISTENERS>"
        "<REPORTEDLISTENERS>7</REPORTEDLISTENERS><SONGHISTORY></SONGHISTORY></SHOUTCASTSERVER>\n";
    server.route("/admin.cgi", page);
    stats.KThdComp2Synchronize(0, 1); // the indicator is not SHOUTcast's business

    pass();
    // CURRENTLISTENERS 4, REPORTEDLISTENERS 7 as the total and PEAKLISTENERS 9 as the maximum;
    // MAXLISTENERS (100) is not shown.
    EXPECT_EQ(shown(), std::make_tuple(QString("4"), QString("7"), QString("9"), true));
    const HttpServer::Request request = server.requests().value(0);
    EXPECT_EQ(request.target, "/admin.cgi?pass=p%26w%231&mode=viewxml");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");

    // A refused request leaves the figures, and the reason never shows the password.
    HttpServer::Response refused;
    refused.status = 401;
    // Unlike the directory list's 500, a refusal keeps the figures of the last good pass.
    server.route("/admin.cgi", refused);
    pass();
    EXPECT_EQ(shown(), std::make_tuple(QString("4"), QString("7"), QString("9"), true));
    EXPECT_TRUE(stats.LastError.contains(QStringLiteral("401"))) << stats.LastError.toStdString();
    // Neither the raw password, its escaped form nor a piece of the escaped form may appear in the
    // error.
    for (const char* secret : {"p&w#1", "p%26w%231", "w%23"})
        EXPECT_FALSE(stats.LastError.contains(QLatin1String(secret))) << stats.LastError.toStdString();

    // An answer without the figures (a log-in page) reads as zeros.
    HttpServer::Response login;
    // A page that answers but holds no figures is not an error: zeros, and LastError empty.
    login.body = "<html><body><form>Password: <input name=pass></form></body></html>";
    server.route("/admin.cgi", login);
    pass();
    EXPECT_EQ(shown(), std::make_tuple(QString("0"), QString("0"), QString("0"), true));
    EXPECT_TRUE(stats.LastError.isEmpty());
}

TEST_F(ListenerStatsHttp, AHostThatCouldRedirectTheRequestIsNotAsked) {
    target.ServerType = 1;
    // A host carrying its own port, path and '?' could send the request elsewhere: no connection
    // is made, no pass ends, and the error says why.
    target.Host = QStringLiteral("127.0.0.1:%1/x?").arg(server.port());
    target.Password = QStringLiteral("secret");
    stats.Timer8Timer();
    ASSERT_TRUE(waitUntil([&] { return !stats.KThdComp2.running(); }, 5000));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(stats.LastError.isEmpty());
}

// Both server types' statistics over https, with the certificate the DJ pinned: the figures when the
// server shows it, and with any other pin no request at all and the shown certificate in the error.
TEST(ListenerStatsHttps, TheServersOwnFiguresComeThroughThePinnedCertificate) {
    TestCerts certs;
    const TestCertificate selfSigned = certs.selfSigned(QStringLiteral("self"));
    const TestCertificate loopback = certs.signedFor(QStringLiteral("loopback"));
    ASSERT_TRUE(selfSigned.ok() && loopback.ok())
        << selfSigned.error.toStdString() << loopback.error.toStdString();
    const struct {
        const char* what;
        int serverType;
        QByteArray pin;
        QString current; // as shown; "0" when nothing was read
    } cases[] = {{"icecast status JSON", kIcecastServer, selfSigned.sha256, "3"},
                 {"SHOUTcast statistics page", kShoutcastServer, selfSigned.sha256, "4"},
                 {"icecast with another pin", kIcecastServer, loopback.sha256, "0"},
                 {"SHOUTcast with another pin", kShoutcastServer, loopback.sha256, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server presents the self-signed certificate, so only the first two cases' pin
        // matches what it shows.
        HttpServer https(TestCerts::serverConfiguration(selfSigned));
        HttpServer::Response json, page;
        // Both pages are routed on every server, so each server type finds its own: the JSON gives
        // 3 listeners, the SHOUTcast page 4.
        json.body =
            R"({"icestats":{"source":{"listenurl":"http://x:1/live","listeners":3,"listener_peak":5}}})";
        page.body = "<SHOUTCASTSERVER><CURRENTLISTENERS>4</CURRENTLISTENERS></SHOUTCASTSERVER>";
        https.route("/status-json.xsl", json);
        https.route("/admin.cgi", page);
        TControlModel model;
        TMessages messages;
        TScriptedDialogs dialogs;
        TBroadcaster broadcaster{model, messages, dialogs};
        TListenerStats stats{model, broadcaster};
        TStatsTarget target;
        target.ServerType = c.serverType;
        target.Host = QStringLiteral("127.0.0.1");
        target.Port = https.port();
        target.Password = QStringLiteral("pw");
        target.Mount = QStringLiteral("/live");
        target.Trust = TTlsTrust{true, c.pin};
        // The lambda captures target by reference, so it returns this iteration's target.
        stats.Target = [&] { return std::optional<TStatsTarget>(target); };
        stats.Timer8Timer();
        ASSERT_TRUE(waitUntil([&] { return !stats.KThdComp2.running(); }, 30000));
        EXPECT_EQ(model.Form1.LabelListener.caption(), c.current);
        if (c.pin == selfSigned.sha256) {
            // With the matching pin exactly one request reaches the server, and the pass ends
            // without an error.
            EXPECT_EQ(https.requests().size(), 1);
            EXPECT_TRUE(stats.LastError.isEmpty()) << stats.LastError.toStdString();
            continue;
        }
        // With another pin no request is made at all, and the error shows the fingerprint of the
        // certificate the server presented.
        EXPECT_TRUE(https.requests().isEmpty());
        EXPECT_TRUE(stats.LastError.contains(FormatFingerprint(selfSigned.sha256)))
            << stats.LastError.toStdString();
    }
}

} // namespace
