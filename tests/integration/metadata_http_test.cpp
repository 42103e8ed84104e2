// The metadata update and the custom-URL source against a local HTTP server: slow answers, refusals
// and the bytes each request carries.
#include "broadcast/broadcaster.h"
#include "core/codepage.h"
#include "core/dialogs.h"
#include "metadata/metadatasender.h"
#include "metadata/nowplaying.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/http_server.h"
#include "support/peers.h"
#include "support/test_certs.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

// Fixture that points the metadata sender at a local HTTP server. The members are built in
// declaration order, so the server, model, messages and dialogs exist before the broadcaster and
// sender that take them.
class MetadataHttp : public ::testing::Test {
protected:
    MetadataHttp() {
        // Read on each send. The password holds '&' so the tests can see it escaped in the query
        // string and left raw in the Basic credentials.
        sender.Target = [this] {
            return std::optional<TMetadataTarget>(TMetadataTarget{.Host = QStringLiteral("127.0.0.1"),
                                                                  .Port = server.port(),
                                                                  .Password = QStringLiteral("p&w"),
                                                                  .Mount = QStringLiteral("/live")});
        };
        // Collects every title the sender reports as delivered, in order.
        QObject::connect(&sender, &TMetadataSender::metadataSent,
                         [this](const QString& song) { sent << song; });
    }
    // The sender reads the title from EditMetaData, so the field is set before SendMeta is called.
    void send(const QString& song) {
        f.EditMetaData.setText(song);
        sender.SendMeta();
    }
    // The song parameter of each request as it arrived, still URL-encoded: the text after "&song="
    // up to the next '&'. For example, "...&song=one&charset=UTF-8" gives "one".
    QStringList songsRequested() const {
        QStringList songs;
        for (const auto& r : server.requests())
            songs << QString::fromLatin1(r.target.mid(r.target.indexOf("&song=") + 6).split('&').first());
        return songs;
    }

    HttpServer server;
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TMetadataSender sender{model, broadcaster};
    QStringList sent;
};

TEST_F(MetadataHttp, ASlowServerStillGetsTheLastOfThreeQuickChanges) {
    // Each answer takes two seconds, so "two" and "three" are asked for while "one" is still in
    // flight.
    HttpServer::Response slow;
    slow.delayMs = 2000;
    server.route("/admin/metadata", slow);

    send(QStringLiteral("one"));
    // Lets the request for "one" start before the next two changes arrive.
    spinEventLoop(100);
    send(QStringLiteral("two"));
    send(QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return sent.contains(QStringLiteral("three")); }, 10000))
        << sent.join(u',').toStdString();
    EXPECT_EQ(songsRequested(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}))
        << "the first goes at once, the newest when it has ended; the one in between is stale";

    const HttpServer::Request first = server.requests().first();
    // The password's '&' goes out as %26, and the mount's slash stays as it is.
    EXPECT_EQ(first.target, "/admin/metadata?pass=p%26w&mount=/live&mode=updinfo&song=one&charset=UTF-8");
    EXPECT_EQ(first.header("Authorization"), basicAuth(QStringLiteral("source"), QStringLiteral("p&w")));
    EXPECT_EQ(first.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

// A title delay holds a changed title back; a change within the delay takes its place and waits its
// own delay, so the server gets the newest title once, the delay after it changed.
TEST_F(MetadataHttp, ATitleDelayHoldsTheNewestTitleBackAndDropsTheOneItReplaced) {
    // One second, so a change must wait that long before any request goes out.
    model.TitleDelaySeconds = 1;
    QElapsedTimer sinceLast;
    send(QStringLiteral("one"));
    // Half the delay has passed since "one", so nothing may have reached the server yet.
    spinEventLoop(500);
    EXPECT_TRUE(server.requests().isEmpty()) << "sent before its delay";
    send(QStringLiteral("two"));
    sinceLast.start();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 5000));
    // Measured from "two", not "one": the bounds prove that "two" restarted the delay rather than
    // inheriting what was left of the first.
    EXPECT_GE(sinceLast.elapsed(), 950);
    EXPECT_LE(sinceLast.elapsed(), 1600);
    spinEventLoop(300);
    EXPECT_EQ(songsRequested(), QStringList{QStringLiteral("two")});
}

// The server fields as the DJ set them, TLS and the pasted fingerprint included, decide where the
// title goes and which certificate that server must show.
TEST(MetadataHttps, TheTitleReachesTheServerOnlyThroughThePinnedCertificate) {
    TestCerts certs;
    const TestCertificate selfSigned = certs.selfSigned(QStringLiteral("self"));
    const TestCertificate loopback = certs.signedFor(QStringLiteral("loopback"));
    ASSERT_TRUE(selfSigned.ok() && loopback.ok())
        << selfSigned.error.toStdString() << loopback.error.toStdString();
    // Both cases use the same self-signed server certificate. Only the pasted fingerprint differs,
    // so the pin alone decides whether the title arrives.
    const struct {
        const char* what;
        QByteArray pin;
        bool reaches;
    } cases[] = {{"pinned to the server's own certificate", selfSigned.sha256, true},
                 {"pinned to another certificate", loopback.sha256, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server and program for each case, so a request from the first case cannot count
        // in the second.
        HttpServer https(TestCerts::serverConfiguration(selfSigned));
        https.route("/admin/metadata", HttpServer::Response{});
        TControlModel model;
        TMessages messages;
        TScriptedDialogs dialogs;
        TBroadcaster broadcaster{model, messages, dialogs};
        TMetadataSender sender{model, broadcaster};
        TMainForm& f = model.Form1;
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(https.port());
        f.EditPassword.setText(QStringLiteral("p&w"));
        f.EditMount.setText(QStringLiteral("/live"));
        f.CheckTls.setChecked(true);
        // As pasted from a browser: lower case, colons.
        f.EditTlsFingerprint.setText(FormatFingerprint(c.pin).toLower());
        // The target comes from the form fields set above, TLS and the fingerprint included, as it
        // would on air.
        sender.Target = [&] { return std::optional<TMetadataTarget>(FormEndpoint(model)); };
        bool sent = false;
        QObject::connect(&sender, &TMetadataSender::metadataSent, [&] { sent = true; });
        f.EditMetaData.setText(QStringLiteral("over TLS"));
        sender.SendMeta();
        // The send runs on KThdComp5. Once it stops, the short spin lets its queued metadataSent
        // signal be delivered before `sent` is checked.
        ASSERT_TRUE(waitUntil([&] { return !sender.KThdComp5.running(); }, 10000));
        spinEventLoop(50);
        EXPECT_EQ(sent, c.reaches);
        if (!c.reaches) {
            // With the wrong pin the connection is dropped before any request reaches the handler.
            EXPECT_TRUE(https.requests().isEmpty());
            continue;
        }
        ASSERT_EQ(https.requests().size(), 1);
        const HttpServer::Request r = https.requests().first();
        EXPECT_EQ(r.target,
                  "/admin/metadata?pass=p%26w&mount=/live&mode=updinfo&song=over+TLS&charset=UTF-8");
        EXPECT_EQ(r.header("Authorization"), basicAuth(QStringLiteral("source"), QStringLiteral("p&w")));
    }
}

TEST_F(MetadataHttp, TheStartTitleIsTriedOnceMoreWhileTheServerDoesNotKnowTheMountYet) {
    // Shortened so the single retry happens inside the wait below.
    sender.startRetryDelayMs = 200;
    int asked = 0;
    server.setHandler([&](const HttpServer::Request&) {
        HttpServer::Response r;
        // The first answer is 400, as when the mount is not known yet; every later answer is 200.
        r.status = ++asked == 1 ? 400 : 200;
        return r;
    });
    f.EditMetaData.setText(QStringLiteral("Opening"));
    sender.BroadcastStarted();
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }, 5000));
    // Exactly two requests: one refusal, then one retry that succeeds.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sent, QStringList{QStringLiteral("Opening")});

    // A later refusal is not retried, and is not reported as sent.
    asked = 0;
    send(QStringLiteral("Refused"));
    ASSERT_TRUE(waitUntil([&] { return !sender.KThdComp5.running(); }, 5000));
    // One request and no retry, because a refusal after the start title is final.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sent, QStringList{QStringLiteral("Opening")});

    // No title yet at the start: nothing to send (a new source has none on the server; an Ogg
    // mount would start a new stream for an empty one).
    f.EditMetaData.setText(QString());
    sender.BroadcastStarted();
    spinEventLoop(300);
    EXPECT_EQ(asked, 1);

    // Automatic sending off: the start sends nothing.
    f.EditMetaData.setText(QStringLiteral("Opening"));
    // An undepressed ButtonSendMetaAuto means automatic sending is off, so BroadcastStarted must
    // not send even with a title present.
    f.ButtonSendMetaAuto.setDown(false);
    sender.BroadcastStarted();
    spinEventLoop(300);
    EXPECT_EQ(asked, 1);
}

TEST_F(MetadataHttp, OffAirNothingIsSent) {
    // No Target is set here, so the sender falls back to the broadcaster's endpoint, and nothing
    // is on air.
    TMetadataSender offAir{model, broadcaster}; // the broadcast's own target: none runs
    f.EditMetaData.setText(QStringLiteral("x"));
    offAir.SendMeta();
    EXPECT_FALSE(offAir.KThdComp5.running());
    spinEventLoop(300);
    // Zero connections proves that no request was even attempted, not merely that one failed.
    EXPECT_EQ(server.connectionCount(), 0);
}

// Fixture with the now-playing poller set to fetch titles from the local server's /title.
class CustomUrl : public ::testing::Test {
protected:
    CustomUrl() {
        f.SelectMetaSource.setItemIndex(msCustom);
        model.CustomMetaDataDlg.RadioURL.setChecked(true);
        model.CustomMetaDataDlg.EditURL.setText(QString::fromLatin1(server.url("/title")));
        // The poller reads the time through this clock, so a test moves `now` instead of waiting.
        nowPlaying.setClock([this] { return now; });
        // The titles asked to go out, as the real sender reads them; it sends nothing.
        sender.Target = [this]() -> std::optional<TMetadataTarget> {
            // Records the title the poller handed on. Returning nullopt stops the real send.
            sent << f.EditMetaData.text();
            return std::nullopt;
        };
    }
    // One poll, then the fetch it may have started, to its end.
    void tick() {
        // Timer3Timer may start a fetch on KThdComp3; waiting for it to stop means the title has
        // been applied or dropped.
        nowPlaying.Timer3Timer();
        ASSERT_TRUE(waitUntil([&] { return !nowPlaying.KThdComp3.running(); }, 5000));
    }

    HttpServer server;
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TMetadataSender sender{model, broadcaster};
    TNowPlaying nowPlaying{model, messages, dialogs, broadcaster, sender};
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000); // on a half-minute boundary
    QStringList sent;
};

TEST_F(CustomUrl, IsFetchedOncePerHalfMinuteAndDecodedFromShiftJis) {
    HttpServer::Response title;
    // The body carries the program's ANSI bytes for the title, which the poller must decode back
    // to the same text.
    title.body = toAnsi(QStringLiteral("歌手 - 曲"));
    server.route("/title", title);

    tick();
    EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("歌手 - 曲"));
    EXPECT_EQ(sent, QStringList{QStringLiteral("歌手 - 曲")});
    const HttpServer::Request request = server.requests().value(0);
    EXPECT_EQ(request.header("User-Agent"), "Kazaguru");
    EXPECT_TRUE(request.header("Cache-Control").contains("no-cache"));

    // 29 seconds on, still inside the first half minute, so no new fetch is made.
    now = now.addSecs(29);
    tick();
    EXPECT_EQ(server.requests().size(), 1) << "the same half minute";
    // One more second crosses the 30-second boundary and triggers the second fetch.
    now = now.addSecs(1);
    tick();
    EXPECT_EQ(server.requests().size(), 2);
    // The second fetch returns the same title, so the poller does not hand it on again.
    EXPECT_EQ(sent.size(), 1) << "the same title is not sent twice";
}

TEST_F(CustomUrl, AnErrorPageNeverBecomesTheTitle) {
    HttpServer::Response error;
    error.status = 500;
    error.body = "<html><body>Internal Server Error</body></html>";
    server.route("/title", error);
    // The title on air before the failed fetch.
    f.EditMetaData.setText(QStringLiteral("before"));
    tick();
    EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("before")) << "an error keeps the title on air";
}

TEST_F(CustomUrl, AFetchThatEndsAfterTheDjChoseAnotherSourceIsDropped) {
    HttpServer::Response slow;
    slow.body = "late";
    // Half a second is long enough to switch the source while the fetch is still running.
    slow.delayMs = 500;
    server.route("/title", slow);
    nowPlaying.Timer3Timer();
    ASSERT_TRUE(nowPlaying.KThdComp3.running());
    // Manual entry is chosen while the fetch is still running. Its late answer must not overwrite
    // the DJ's text.
    f.SelectMetaSource.setItemIndex(msManual);
    f.EditMetaData.setText(QStringLiteral("DJ text"));
    ASSERT_TRUE(waitUntil([&] { return !nowPlaying.KThdComp3.running(); }, 5000));
    EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("DJ text"));
}

} // namespace
