// The offline monitor over real loopback sockets: a source client sends the handshake and the
// stream, web clients fetch it, a player that really fetches over HTTP plays it.
#include "handshakevalues.h"
#include "offline_test_support.h"
#include "streambytes.h"

#include "broadcast/handshake.h"
#include "core/errors.h"
#include "offline/formoffline.h"

#include <QFile>
#include <QFileInfo>

#include <ifaddrs.h>
#include <net/if.h>

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::offlinetest;

namespace {

// Builds a Ladio-style source handshake from the shared test values, with only the content type
// chosen by the caller.
QByteArray ladio(const QString& contentType) {
    return BuildLadioHandshake(handshakeValues(contentType));
}

// Builds a SHOUTcast-style handshake. As the source cases below show, its closing CR LF reaches
// the monitor as stream bytes.
QByteArray shoutcastOffline(const QString& contentType) {
    THandshakeValues v;
    v.ContentType = contentType;
    v.BitrateText = QStringLiteral("64");
    return BuildShoutcastHandshake(v, true);
}

// A block whose bytes tell which block it is.
QByteArray block(int number, int size = 1000) {
    // Fills the block with one letter picked by number % 26, then overwrites the start with a
    // "<n>" tag. block(3) is "<3>" followed by 997 'd's, and the size stays 1000 because replace
    // swaps equal lengths.
    QByteArray b(size, char('a' + number % 26));
    const QByteArray tag = "<" + QByteArray::number(number) + ">";
    b.replace(0, tag.size(), tag);
    return b;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a recording that was never written compares
    // equal to QByteArray().
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray get(TestSocket& client, const QByteArray& method = "GET") {
    // Sends a minimal HTTP/1.0 request and returns only the response head, leaving the body for
    // the caller to read.
    EXPECT_TRUE(client.send(method + " / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
    return client.readHead();
}

} // namespace

class OfflineMonitor : public testing::Test {
protected:
    // Short gather and time-out values keep tests fast. With startTimers off, no trimming or
    // display tick runs unless a test calls Timer1Timer or Timer3Timer itself, which makes queue
    // sizes exact.
    static TOfflineOptions fastOptions() {
        TOfflineOptions o;
        o.gatherMs = 10;
        o.stuckClientMs = 2000;
        o.headerTimeoutMs = 1500;
        o.startTimers = false;
        return o;
    }

    void open(TOfflineOptions options = fastOptions()) {
        // Ports 0 and 0 let the system pick free ports; tests read them back through sourcePort
        // and streamPort. The header callback copies oggHeader under oggLock whenever the monitor
        // asks for the captured Ogg header.
        monitor = std::make_unique<TFormOffline>(
            0, 0,
            [this] {
                std::lock_guard lock(oggLock);
                return oggHeader;
            },
            &player, options);
        // Shown messages are collected, so a test can check what the monitor reported, such as the
        // refusal of a second play click.
        monitor->setShowMessage([this](const QString& m) { messages << m; });
    }

    // A source that has sent its handshake and been answered.
    std::unique_ptr<TestSocket> connectSource(const QByteArray& handshake) {
        // An accepted source is answered with exactly these 8 bytes. A refused source gets no
        // answer at all, as OneSourceAtATime checks.
        auto source = std::make_unique<TestSocket>(monitor->sourcePort());
        EXPECT_TRUE(source->send(handshake));
        EXPECT_EQ(source->read(8), "hahaha\r\n");
        return source;
    }

    // Sends one block and waits until the monitor has taken it into the queue.
    void sendBlock(TestSocket& source, const QByteArray& bytes) {
        // The target is taken before sending and counts stream bytes only, so the wait ends once
        // this block, and not the handshake, has been queued.
        const qint64 target = monitor->receivedTotal() + bytes.size();
        ASSERT_TRUE(source.send(bytes));
        ASSERT_TRUE(waitFor([&] { return monitor->receivedTotal() >= target; }, 3000));
    }

    // The monitor holds a pointer to player, so it is ended here, before the fixture's own members
    // are destroyed.
    void TearDown() override { monitor.reset(); }

    // Per the file's note, this player really fetches the stream URL over HTTP, so play tests run
    // through the stream port.
    FetchingPlayer player;
    std::mutex oggLock;
    QByteArray oggHeader = "OggS-captured-stream-header";
    QStringList messages;
    std::unique_ptr<TFormOffline> monitor;
};

// ---- source side --------------------------------------------------------------------------------

struct SourceCase {
    const char* name;
    QByteArray handshake;
    QByteArray contentType;
    // The stream kind expected from the content type, compared against streamKind(): okMpeg, okOgg
    // or okAac.
    int kind;
    QByteArray streamStart; // what the stream begins with, header leftovers included
    friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineSource : public OfflineMonitor, public testing::WithParamInterface<SourceCase> {};

TEST_P(OfflineSource, HandshakeIsAnsweredAndTheStreamStartsRightAfterIt) {
    const SourceCase& c = GetParam();
    open();
    // Header and first audio bytes in one write, as a broadcast's first send may do.
    auto source = connectSource(c.handshake + "FIRST");
    EXPECT_EQ(monitor->contentType(), c.contentType);
    EXPECT_EQ(monitor->streamKind(), c.kind);
    EXPECT_TRUE(monitor->sourceConnected());
    // Handshake bytes are not counted. Only what followed them is, so the total is 5 for "FIRST"
    // and 7 for the SHOUTcast "\r\nFIRST".
    ASSERT_TRUE(waitFor([&] { return monitor->receivedTotal() == c.streamStart.size(); }));

    TestSocket client(monitor->streamPort());
    const QByteArray head = get(client);
    EXPECT_TRUE(head.startsWith("HTTP/1.0 200 OK\r\n")) << head.constData();
    // The response repeats the content type trimmed, even though contentType() may keep a leading
    // blank.
    EXPECT_TRUE(head.contains("\r\nContent-Type: " + c.contentType.trimmed() + "\r\n")) << head.constData();
    // An Ogg stream that does not begin with its header pages gets the captured header in front.
    if (c.kind == okOgg) {
        // "FIRST" does not begin with Ogg header pages, so the client first gets the header
        // supplied by the fixture's callback, then the stream bytes.
        EXPECT_EQ(client.read(oggHeader.size()), oggHeader);
    }
    EXPECT_EQ(client.read(c.streamStart.size()), c.streamStart);
}

class OfflineEarlyOgg : public OfflineMonitor, public testing::WithParamInterface<bool> {};

TEST_P(OfflineEarlyOgg, ClientGetsTheStreamFromItsOwnFirstPageOnly) {
    open();
    // A broadcast's first bytes: the stream's own first page (the beginning-of-stream flag set).
    const QByteArray pages = kOggFirstPage + kOggAudioPage1 + kOggAudioPage2;
    const bool shoutcast = GetParam(); // its header's last CR LF arrives in front of the first page
    auto source =
        connectSource((shoutcast ? shoutcastOffline("application/ogg") : ladio("application/ogg")) + pages);
    // With SHOUTcast, the trailing CR LF of the header arrives in front of the pages and is
    // counted, hence the extra 2.
    ASSERT_TRUE(waitFor([&] { return monitor->receivedTotal() == pages.size() + (shoutcast ? 2 : 0); }));
    // Reading one byte more than the pages, with a 1000 ms wait, shows any extra byte, such as
    // that counted CR LF or an injected header. So the client must get exactly the pages.
    TestSocket client(monitor->streamPort());
    get(client);
    // A second header copy, or stray bytes in front, would make the stream undecodable.
    EXPECT_EQ(client.read(pages.size() + 1, 1000), pages);
}

INSTANTIATE_TEST_SUITE_P(Handshakes, OfflineEarlyOgg, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names each instance after the handshake style, so a failing run
                             // reads as Shoutcast or Ladio.
                             return info.param ? "Shoutcast" : "Ladio";
                         });

struct LateFramesCase {
    const char* name;
    QString contentType;
    int frameLength; // every frame this long, so the frame starts are known
    // Builds frame number index; both cases below ignore the index and give identical frames of
    // frameLength bytes.
    QByteArray (*frame)(int index);
    friend void PrintTo(const LateFramesCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineLateFrames : public OfflineMonitor, public testing::WithParamInterface<LateFramesCase> {};

TEST_P(OfflineLateFrames, ClientJoiningMidStreamStartsOnAFrame) {
    const LateFramesCase& c = GetParam();
    open();
    QByteArray stream;
    // Frames are added until at least 30000 bytes, more than the 20 blocks kept: Mp3 gives 72 x
    // 417 = 30024 bytes and Aac gives 81 x 371 = 30051.
    for (int i = 0; stream.size() < 30000; ++i)
        stream += c.frame(i);
    auto source = connectSource(ladio(c.contentType));
    for (qsizetype at = 0; at < stream.size(); at += 1000) // blocks cut across frames
        sendBlock(*source, stream.mid(at, 1000));
    monitor->Timer1Timer(); // the newest 20 blocks stay: the first of them begins mid-frame
    // Offset of the oldest kept block: the block count rounded up, times 1000, minus the 20 kept.
    // For Mp3, 30024 bytes make 31 blocks, so the kept blocks start at 31000 - 20000 = 11000.
    const qsizetype kept = (stream.size() + 999) / 1000 * 1000 - 20000;
    ASSERT_NE(kept % c.frameLength, 0);
    // The next frame start after that offset: 11000 / 417 = 26, so Mp3 starts at 27 x 417 = 11259.
    // For Aac, 11000 / 371 = 29, giving 30 x 371 = 11130.
    const qsizetype firstFrame = (kept / c.frameLength + 1) * c.frameLength;

    TestSocket client(monitor->streamPort());
    get(client);
    // The joining client starts at that frame boundary, so the partial frame at the head of the
    // queue is never sent.
    EXPECT_EQ(client.read(2000), stream.mid(firstFrame, 2000));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OfflineLateFrames,
    testing::Values(LateFramesCase{"Mp3", "audio/mpeg", 417, [](int) { return mpegFrame("fffb9000", 417); }},
                    LateFramesCase{"Aac", "audio/aac", 371, [](int) { return adtsFrame(371); }}),
    [](const testing::TestParamInfo<LateFramesCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineMonitor, OggClientJoiningAfterTheStartGetsTheCapturedHeaderFirst) {
    open();
    auto source = connectSource(ladio("application/ogg"));
    QByteArray firstPage("OggS\0\x02", 6); // the stream's own header comes first...
    sendBlock(*source, firstPage + QByteArray(40, 'h'));
    // One header block plus 24 tagged blocks make 25, and keeping the newest 20 leaves blocks 5 to
    // 24. That is why block(5) follows the captured header.
    for (int i = 1; i < 25; ++i)
        sendBlock(*source, block(i));
    monitor->Timer1Timer(); // ...and is trimmed away with the oldest blocks
    TestSocket client(monitor->streamPort());
    get(client);
    EXPECT_EQ(client.read(oggHeader.size()), oggHeader);
    EXPECT_EQ(client.read(1000), block(5));
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, OfflineSource,
    testing::Values(
        SourceCase{"LadioMp3", ladio("audio/mpeg"), "audio/mpeg", okMpeg, "FIRST"},
        SourceCase{"LadioOgg", ladio("application/ogg"), "application/ogg", okOgg, "FIRST"},
        // The extra CR LF that ends a SHOUTcast header arrives as stream bytes.
        SourceCase{"ShoutcastAac", shoutcastOffline("audio/aac"), "audio/aac", okAac, "\r\nFIRST"},
        SourceCase{"UntrimmedValue", "Content-Type: audio/mpeg\r\n\r\n", " audio/mpeg", okMpeg, "FIRST"}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineMonitor, OneSourceAtATime) {
    open();
    auto first = connectSource(ladio("audio/mpeg"));
    TestSocket second(monitor->sourcePort());
    second.send(ladio("application/ogg"));
    // The second source is closed while the first is connected; the test then checks that its
    // header was never applied.
    EXPECT_TRUE(second.closedByPeer());
    EXPECT_EQ(second.read(8, 100), QByteArray()); // no answer
    // The refusal is counted, which lets the test tell a refused source from one that merely
    // failed to connect.
    EXPECT_EQ(monitor->refusedSources(), 1);
    EXPECT_EQ(monitor->contentType(), "audio/mpeg"); // the refused header changed nothing
    sendBlock(*first, block(1));                     // the first goes on streaming

    first->close();
    // The slot frees only once the monitor has seen the first source close; connecting before that
    // would be refused.
    ASSERT_TRUE(waitFor([&] { return !monitor->sourceConnected(); }));
    auto third = connectSource(ladio("application/ogg")); // a new broadcast gets in
    EXPECT_EQ(monitor->streamKind(), okOgg);
}

// ---- queue ---------------------------------------------------------------------------------------

TEST_F(OfflineMonitor, QueueHoldsTwentyBlocksBeforeAClientAndUpToAHundredWhileServing) {
    TOfflineOptions options = fastOptions();
    options.stuckClientMs = 60000; // the client below stalls the server on purpose
    open(options);
    auto source = connectSource(ladio("audio/mpeg"));
    const int size = 8192;
    for (int i = 0; i < 30; ++i)
        sendBlock(*source, block(i, size));
    // With timers off, nothing trims, so all 30 blocks stay queued until Timer1Timer runs.
    EXPECT_EQ(monitor->queuedBlocks(), 30);
    monitor->Timer1Timer();
    // Without a client, a tick keeps only the newest kIdleBlocks (20). Blocks 10 to 29 remain, so
    // a new client starts at block 10.
    EXPECT_EQ(monitor->queuedBlocks(), 20);

    // The newest 20 are kept: a client starts at block 10.
    TestSocket client(monitor->streamPort(), 4096);
    get(client);
    EXPECT_EQ(client.read(size), block(10, size));
    ASSERT_TRUE(waitFor([&] { return monitor->serving(); }));

    // The client stops reading; once the socket buffers are full the queue fills up.
    int i = 30;
    // The 400 bound ends the loop if the queue never reaches capacity, so the assertion below
    // fails instead of hanging.
    while (monitor->queuedBlocks() < TFormOffline::kQueueCapacity && i < 400)
        sendBlock(*source, block(i++, size));
    ASSERT_EQ(monitor->queuedBlocks(), TFormOffline::kQueueCapacity);
    monitor->Timer1Timer(); // no trimming while a client is served
    EXPECT_EQ(monitor->queuedBlocks(), TFormOffline::kQueueCapacity);

    // Full: the stalled client is a whole history behind. The next block drops it, and the history
    // keeps the newest blocks without a gap for the next listener.
    sendBlock(*source, block(i++, size));
    // The queue stays at capacity: the newest block is taken in while the stalled client's claim
    // on the oldest is dropped with the client.
    EXPECT_EQ(monitor->queuedBlocks(), TFormOffline::kQueueCapacity);
    EXPECT_TRUE(client.closedByPeer());
    ASSERT_TRUE(waitFor([&] { return !monitor->serving(); }));
    monitor->Timer1Timer();
    // With no one served, trimming works again and leaves kIdleBlocks.
    EXPECT_EQ(monitor->queuedBlocks(), TFormOffline::kIdleBlocks);
    TestSocket next(monitor->streamPort());
    get(next);
    // i is one past the newest block sent, so the newest 20 are i - 20 to i - 1, and the next
    // client starts at i - 20 without a gap.
    EXPECT_EQ(next.read(2 * size), block(i - 20, size) + block(i - 19, size));
}

TEST_F(OfflineMonitor, ClientsEachGetTheWholeStreamFromTheirOwnStart) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    QByteArray sent;
    int number = 0;
    // Every block sent also goes into sent, so each client's bytes can be located in the one
    // reference stream.
    auto send = [&](int blocks) {
        for (int k = 0; k < blocks; ++k, ++number) {
            sent += block(number);
            sendBlock(*source, block(number));
        }
    };
    std::vector<std::unique_ptr<TestSocket>> clients;
    std::vector<QByteArray> got;
    send(15);
    // Clients join after 15, 20 and 25 blocks, each reading its first block before the next one
    // connects.
    for (int k = 0; k < 3; ++k) { // each joins a little later
        clients.push_back(std::make_unique<TestSocket>(monitor->streamPort()));
        get(*clients.back());
        got.push_back(clients.back()->read(1000));
        send(5);
    }
    send(20);
    qsizetype previousStart = 0;
    for (size_t k = 0; k < clients.size(); ++k) {
        // A new client starts at the oldest block held; it then gets every byte from there on, up
        // to the kMinQueuedBlocks it is kept behind the source. Nobody's bytes go to another.
        const qsizetype start = sent.indexOf(got[k].left(1000));
        ASSERT_GE(start, previousStart) << k;
        EXPECT_EQ(start % 1000, 0) << k;
        // The server keeps kMinQueuedBlocks back from the source, so bytes are expected only up to
        // that distance from the end.
        const qsizetype upTo = sent.size() - TFormOffline::kMinQueuedBlocks * 1000;
        got[k] += clients[k]->read(upTo - start - got[k].size());
        EXPECT_EQ(got[k], sent.mid(start, upTo - start)) << k;
        previousStart = start;
    }
    // Received bytes equal the stream bytes sent, with the handshake left out.
    EXPECT_EQ(monitor->receivedTotal(), sent.size());
}

TEST_F(OfflineMonitor, StalledClientIsDroppedAloneWhenAWholeHistoryBehind) {
    TOfflineOptions options = fastOptions();
    options.stuckClientMs = 60000; // only its backlog can drop it
    open(options);
    auto source = connectSource(ladio("audio/mpeg"));
    TestSocket stalled(monitor->streamPort(), 4096);
    get(stalled);
    TestSocket reading(monitor->streamPort());
    get(reading);
    ASSERT_TRUE(waitFor([&] { return monitor->serving(); }));

    // A history's worth of blocks more than the stalled client's socket buffers hold.
    const int size = 8192;
    QByteArray sent, got;
    // Each round the reading client drains what it can with a 5 ms wait, so only the stalled
    // client falls a history behind.
    for (int i = 0; i < 180; ++i) {
        sent += block(i, size);
        sendBlock(*source, block(i, size));
        got += reading.read(1 << 20, 5);
    }
    EXPECT_TRUE(stalled.closedByPeer());
    // The reading client never lost a byte and goes on.
    got += reading.read(sent.size() - TFormOffline::kMinQueuedBlocks * size - got.size());
    EXPECT_EQ(got, sent.left(got.size()));
    EXPECT_GE(got.size(), sent.size() - TFormOffline::kMinQueuedBlocks * size);
    sent += block(1000, size);
    sendBlock(*source, block(1000, size));
    // The reading client gets the next bytes right after what it already had, so dropping the
    // other client cost it nothing.
    EXPECT_EQ(reading.read(size), sent.mid(got.size(), size));
    EXPECT_TRUE(monitor->serving());
    // With the stalled client gone, the queue drains as the reading client consumes it, ending
    // well under half of capacity.
    EXPECT_LT(monitor->queuedBlocks(), TFormOffline::kQueueCapacity / 2);
}

TEST_F(OfflineMonitor, ServerKeepsTenBlocksBetweenSourceAndPlayerAndTimer3ShowsTheSpeeds) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    for (int i = 0; i < 12; ++i)
        sendBlock(*source, block(i));

    TestSocket client(monitor->streamPort());
    get(client);
    // 128-byte chunks until fewer than 10 blocks are left: the chunk that empties block 2 is the
    // 24th (24 x 128 = 3072 > 3000), then the server waits.
    QByteArray body = client.read(100000, 800);
    EXPECT_EQ(body.size(), 3072);
    EXPECT_EQ(body, (block(0) + block(1) + block(2) + block(3)).left(3072));
    // 12 blocks minus the three sent in full (0, 1 and 2) leaves 9, with block 3 partly sent: 3072
    // - 3000 = 72 bytes.
    EXPECT_EQ(monitor->queuedBlocks(), 9);

    monitor->Timer3Timer();
    const TFormOfflineState& s = monitor->state();
    EXPECT_EQ(s.LabelReceive, "93.750 kbps"); // 12000 bytes x 8 / 1024
    EXPECT_EQ(s.ProgressBarReceive, 12000);
    // 3072 bytes x 8 / 1024 = 24.000 kbps.
    EXPECT_EQ(s.LabelPlaying, "24.000 kbps");
    EXPECT_EQ(s.ProgressBarPlaying, 3072);

    // One more block: the server sends on until block 3 is used up (32 x 128 = 4096 > 4000).
    sendBlock(*source, block(12));
    body = client.read(100000, 800);
    // Sending goes on from byte 3072 to 4096, the point where block 3 is used up, so 1024 bytes
    // more.
    EXPECT_EQ(body.size(), 1024);

    // The counters start again at every tick; the bars stop at their maximum.
    monitor->Timer3Timer();
    // Only the 1024 bytes sent since the last tick count: 1024 x 8 / 1024 = 8.000 kbps.
    EXPECT_EQ(s.LabelPlaying, "8.000 kbps");
    sendBlock(*source, QByteArray(30000, 'z'));
    monitor->Timer3Timer();
    // 30000 bytes x 8 / 1024 = 234.375 kbps. The bar reads kProgressMax rather than 30000.
    EXPECT_EQ(s.LabelReceive, "234.375 kbps");
    EXPECT_EQ(s.ProgressBarReceive, TFormOffline::kProgressMax);
}

TEST_F(OfflineMonitor, TimersRunFromCreation) {
    TOfflineOptions options = fastOptions();
    options.startTimers = true;
    open(options);
    int changes = 0;
    // Counts state changes, so the test can check that the running timers also publish the state.
    QObject::connect(monitor.get(), &TFormOffline::stateChanged, [&] { ++changes; });
    auto source = connectSource(ladio("audio/mpeg"));
    for (int i = 0; i < 30; ++i)
        sendBlock(*source, block(i));
    // Timer1 trims to 20 blocks, Timer2 shows it.
    EXPECT_TRUE(waitFor([&] { return monitor->state().SpinQueue == TFormOffline::kIdleBlocks; }, 3000))
        << monitor->state().SpinQueue;
    EXPECT_GT(changes, 0);
}

// ---- web clients and the player ------------------------------------------------------------------

TEST_F(OfflineMonitor, StopDisconnectsOnlyTheWebClient) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    // Keeps the source streaming in the background for the whole test, so stopping the client can
    // be checked while data still arrives.
    PacedSender sender(*source, QByteArray(400000, 'm'), 40000, 20);
    TestSocket client(monitor->streamPort());
    get(client);
    EXPECT_FALSE(client.read(2048).isEmpty());
    ASSERT_TRUE(monitor->serving());

    // Stop ends the web client's transfer, but neither the source connection nor the queue.
    monitor->BitStopClick();
    EXPECT_FALSE(monitor->serving());
    EXPECT_TRUE(client.closedByPeer());

    // The source streams on into the queue, and a new client is served.
    const qint64 before = monitor->receivedTotal();
    // More than 4000 new bytes after Stop show the source is still read into the queue.
    EXPECT_TRUE(waitFor([&] { return monitor->receivedTotal() > before + 4000; }));
    EXPECT_TRUE(monitor->sourceConnected());
    EXPECT_FALSE(sender.failed());
    TestSocket again(monitor->streamPort());
    get(again);
    EXPECT_EQ(again.read(1024).size(), 1024);
}

struct PlayCase {
    const char* name;
    QString contentType;
    bool aacReader;
    friend void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }
};

class OfflinePlay : public OfflineMonitor, public testing::WithParamInterface<PlayCase> {};

TEST_P(OfflinePlay, PlayOpensTheStreamWithTheReaderOfItsContentType) {
    const PlayCase& c = GetParam();
    open();
    auto source = connectSource(ladio(c.contentType));
    PacedSender sender(*source, QByteArray(400000, 's'), 32000, 20);

    // Holding the player's open step keeps the play job running, so the second click lands while
    // it is busy.
    player.holdOpen(true); // the player is still buffering
    monitor->BitPlayClick();
    EXPECT_TRUE(monitor->playerJobRunning());
    monitor->BitPlayClick();
    // The second click starts nothing new and only shows this one message.
    EXPECT_EQ(messages, QStringList{"Bufferring"});
    player.holdOpen(false);

    ASSERT_TRUE(waitFor([&] { return monitor->playing(); }));
    EXPECT_EQ(player.url(), monitor->streamUrl());
    // The player is given the loopback stream URL on the monitor's own stream port.
    EXPECT_EQ(player.url(), QStringLiteral("http://127.0.0.1:%1/").arg(monitor->streamPort()));
    EXPECT_EQ(player.aacReader(), c.aacReader);
    // The player sees the source's content type in the response head, and picks its reader from
    // that.
    EXPECT_TRUE(player.responseHead().contains("Content-Type: " + c.contentType.toLatin1()));
    const qsizetype got = player.byteCount();
    EXPECT_TRUE(waitFor([&] { return player.byteCount() > got + 2000; })); // it keeps playing

    monitor->BitStopClick();
    EXPECT_FALSE(monitor->playing());
    // After Stop, the player reports nothing playing and the web side is no longer serving.
    EXPECT_EQ(player.playing(), 0);
    EXPECT_FALSE(monitor->serving());
}

INSTANTIATE_TEST_SUITE_P(ContentTypes, OfflinePlay,
                         testing::Values(PlayCase{"Aac", "audio/aac", true},
                                         // The reader test is case-sensitive, unlike the stream kind.
                                         PlayCase{"UpperCaseAac", "audio/AAC", false},
                                         PlayCase{"Mp3", "audio/mpeg", false}),
                         [](const testing::TestParamInfo<PlayCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OfflineMonitor, StopWhileThePlayerIsOpeningKeepsItSilent) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    PacedSender sender(*source, QByteArray(400000, 's'), 32000, 20);
    player.holdOpen(true);
    // Stop comes while the player is still opening; once the open completes, nothing may start
    // playing.
    monitor->BitPlayClick();
    monitor->BitStopClick();
    player.holdOpen(false);
    ASSERT_TRUE(waitFor([&] { return !monitor->playerJobRunning(); }));
    EXPECT_FALSE(monitor->playing());
    EXPECT_EQ(player.playing(), 0);
}

// ---- recording -----------------------------------------------------------------------------------

struct RecordCase {
    const char* name;
    QString contentType;
    QString extension;
    bool oggHeaderFirst;
    friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineRecord : public OfflineMonitor, public testing::WithParamInterface<RecordCase> {};

TEST_P(OfflineRecord, RecordingHoldsWhatArrivedWhileRecordWasDown) {
    const RecordCase& c = GetParam();
    open();
    auto source = connectSource(ladio(c.contentType));
    // Bytes sent before recording starts must not appear in the file.
    sendBlock(*source, "before;");

    // Starting a recording creates the file at once. Its extension follows the stream kind, and
    // ".tmp" is used when the kind is not known.
    monitor->setSpeedRecordDown(true);
    const QString path = monitor->recordingPath();
    EXPECT_TRUE(path.endsWith(c.extension)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    if (c.extension != ".tmp") { // renamed, not copied
        EXPECT_FALSE(
            QFile::exists(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".tmp"));
    }
    monitor->Timer3Timer();
    // Timer3Timer shows the lamp red while recording and white once recording has stopped.
    EXPECT_EQ(monitor->state().Shape1Color, TFormOfflineState::kLampRed);

    sendBlock(*source, "during-1;");
    sendBlock(*source, "during-2;");
    monitor->setSpeedRecordDown(false);
    sendBlock(*source, "after;");
    monitor->Timer3Timer();
    EXPECT_EQ(monitor->state().Shape1Color, TFormOfflineState::kLampWhite);
    // The file holds only what arrived while recording was down; an Ogg recording starts with the
    // captured header.
    EXPECT_EQ(fileBytes(path), (c.oggHeaderFirst ? oggHeader : QByteArray()) + "during-1;during-2;");

    monitor.reset(); // the recording goes with the monitor
    EXPECT_FALSE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(StreamKinds, OfflineRecord,
                         testing::Values(RecordCase{"Mp3", "audio/mpeg", ".mp3", false},
                                         RecordCase{"Ogg", "application/ogg", ".ogg", true},
                                         RecordCase{"Aac", "audio/aac", ".aac", false},
                                         RecordCase{"Other", "text/plain", ".tmp", false}),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OfflineMonitor, RecordGroupPlayReleasesRecordAndReplaysTheFile) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    monitor->setSpeedRecordDown(true);
    const QString first = monitor->recordingPath();
    sendBlock(*source, "recorded;");

    // Pressing replay releases record and closes the file before the player opens it, so the
    // replay sees the complete file.
    monitor->setSpeedRecPlayDown(true);
    EXPECT_FALSE(monitor->state().SpeedRecordDown);
    EXPECT_TRUE(monitor->state().SpeedRecPlayDown);
    EXPECT_FALSE(monitor->recordingOpen());
    EXPECT_TRUE(monitor->replaying());
    EXPECT_EQ(player.filePath(), first);
    EXPECT_EQ(fileBytes(first), "recorded;"); // complete when the replay opens it
    sendBlock(*source, "not-recorded;");
    // After record is released, new stream bytes no longer reach the file.
    EXPECT_EQ(fileBytes(first), "recorded;");

    monitor->setSpeedRecPlayDown(false);
    EXPECT_FALSE(monitor->replaying());
    EXPECT_EQ(player.replaying(), 0);

    // Recording again stops a replay and replaces the previous file.
    monitor->setSpeedRecPlayDown(true);
    // Record pressed during a replay ends the replay and starts a new file, which deletes the
    // previous one.
    monitor->setSpeedRecordDown(true);
    EXPECT_FALSE(monitor->state().SpeedRecPlayDown);
    EXPECT_FALSE(monitor->replaying());
    EXPECT_NE(monitor->recordingPath(), first);
    EXPECT_FALSE(QFile::exists(first));
}

// ---- bad input -----------------------------------------------------------------------------------

struct BadSourceCase {
    const char* name;
    QByteArray piece; // sent again and again, up to 100 MB
    friend void PrintTo(const BadSourceCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineBadSource : public OfflineMonitor, public testing::WithParamInterface<BadSourceCase> {};

TEST_P(OfflineBadSource, IsDroppedAndTheNextSourceGetsIn) {
    open();
    TestSocket bad(monitor->sourcePort());
    qint64 sent = 0;
    // Caps the test at 100 MB, so a monitor that keeps accepting header bytes fails the check
    // rather than running forever.
    const qint64 limit = 100LL << 20;
    if (!GetParam().piece.isEmpty()) {
        QByteArray chunk;
        // Builds a chunk of about 1 MB from repeated pieces; a short send means the monitor
        // stopped reading or closed the socket.
        while (chunk.size() < (1 << 20))
            chunk += GetParam().piece;
        while (sent < limit) {
            const qint64 n = bad.sendCounting(chunk);
            sent += n;
            if (n < chunk.size()) break;
        }
        EXPECT_LT(sent, limit) << "the monitor took 100 MB of header";
    }
    // The Silent case sends nothing and is cut off after the header time-out, 1500 ms with
    // fastOptions, well within the 5000 ms wait.
    EXPECT_TRUE(bad.closedByPeer(5000));
    EXPECT_TRUE(waitFor([&] { return !monitor->sourceConnected(); }));
    auto good = connectSource(ladio("application/ogg"));
    EXPECT_EQ(monitor->streamKind(), okOgg);
}

INSTANTIATE_TEST_SUITE_P(Headers, OfflineBadSource,
                         testing::Values(BadSourceCase{"OneEndlessLine", QByteArray(4096, 'x')},
                                         BadSourceCase{"EndlessLines", "X-Junk:aaaaaaaaaaaaaaaa\r\n"},
                                         BadSourceCase{"Silent", {}}), // cut off after the header time-out
                         [](const testing::TestParamInfo<BadSourceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OfflineMonitor, ClientThatNeverReadsIsDropped) {
    TOfflineOptions options = fastOptions();
    // A client that never reads is dropped after stuckClientMs; 1000 ms here, with up to 15 s
    // allowed for it to happen.
    options.stuckClientMs = 1000;
    open(options);
    auto source = connectSource(ladio("audio/mpeg"));
    // 8 MB of fast source data fill the stuck client's socket buffers, so the server stalls on it.
    PacedSender sender(*source, QByteArray(8 << 20, 'f'), 400000, 20);
    TestSocket stuck(monitor->streamPort(), 4096);
    get(stuck);
    ASSERT_TRUE(waitFor([&] { return monitor->serving(); }));
    EXPECT_TRUE(waitFor([&] { return !monitor->serving(); }, 15000));
    EXPECT_TRUE(monitor->sourceConnected());
    TestSocket next(monitor->streamPort());
    get(next);
    EXPECT_EQ(next.read(4096).size(), 4096);
}

class OfflineClientLeaves : public OfflineMonitor, public testing::WithParamInterface<bool> {};

TEST_P(OfflineClientLeaves, MidChunkAndTheMonitorServesTheNext) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    PacedSender sender(*source, QByteArray(400000, 'c'), 40000, 20);
    {
        TestSocket client(monitor->streamPort());
        get(client);
        EXPECT_EQ(client.read(100).size(), 100); // within the first 128-byte chunk
        // Either reset the connection or let it close normally at the end of the scope; in both
        // cases the monitor stops serving and takes the next client.
        if (GetParam()) client.reset();
    }
    EXPECT_TRUE(waitFor([&] { return !monitor->serving(); }));
    EXPECT_TRUE(monitor->sourceConnected());
    TestSocket next(monitor->streamPort());
    get(next);
    EXPECT_EQ(next.read(2048).size(), 2048);
    EXPECT_FALSE(sender.failed());
}

INSTANTIATE_TEST_SUITE_P(ResetOrClose, OfflineClientLeaves, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Reset" : "Close";
                         });

TEST_F(OfflineMonitor, BadRequestsAreAnsweredOrCutOff) {
    open();
    auto source = connectSource(ladio("audio/mpeg"));
    sendBlock(*source, block(0));
    {
        TestSocket post(monitor->streamPort());
        // Methods other than GET are answered 405 and then closed.
        EXPECT_TRUE(get(post, "POST").startsWith("HTTP/1.0 405"));
        EXPECT_TRUE(post.closedByPeer());
    }
    {
        TestSocket endless(monitor->streamPort());
        // A request head that never ends is cut off rather than read without limit.
        endless.sendCounting(QByteArray(200000, 'g'));
        EXPECT_TRUE(endless.closedByPeer());
    }
    {
        TestSocket silent(monitor->streamPort());
        // A client that sends no request is closed after the header time-out, and it receives no
        // bytes.
        EXPECT_TRUE(silent.closedByPeer(5000));
        EXPECT_EQ(silent.read(1, 10), QByteArray());
    }
    // None of these requests counts as serving, so the good client that follows is accepted.
    EXPECT_FALSE(monitor->serving());
    TestSocket good(monitor->streamPort());
    EXPECT_TRUE(get(good).startsWith("HTTP/1.0 200 OK"));
}

TEST_F(OfflineMonitor, ResponseHeaderCannotBeInjectedThroughTheContentType) {
    open();
    // A lone CR sits inside the content type value.
    auto source = connectSource("Content-Type:audio/mpeg\rX-Evil: 1\r\n\r\n");
    TestSocket client(monitor->streamPort());
    const QByteArray head = get(client);
    // The lone CR is dropped, so the text after it stays in the same Content-Type line and no
    // separate header line appears.
    EXPECT_TRUE(head.contains("\r\nContent-Type: audio/mpegX-Evil: 1\r\n")) << head.constData();
}

// ---- lifetime and addresses ----------------------------------------------------------------------

TEST_F(OfflineMonitor, TeardownWithEveryPeerAttachedEnds) {
    TOfflineOptions options = fastOptions();
    options.stuckClientMs = 60000;
    open(options);
    auto source = connectSource(ladio("audio/mpeg"));
    PacedSender sender(*source, QByteArray(8 << 20, 't'), 200000, 20);
    // Playing, a stuck client and a recording are all active at once when the monitor is
    // destroyed.
    monitor->BitPlayClick();
    ASSERT_TRUE(waitFor([&] { return monitor->playing(); }));
    TestSocket stuck(monitor->streamPort(), 4096);
    get(stuck);
    monitor->setSpeedRecordDown(true);
    const QString recording = monitor->recordingPath();

    QElapsedTimer clock;
    clock.start();
    monitor.reset();
    EXPECT_LT(clock.elapsed(), 3000); // a hang guard: every wait inside is cut short
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_EQ(player.playing(), 0);
    // The background sender fails because destroying the monitor closed the source connection.
    EXPECT_TRUE(waitFor([&] { return sender.failed(); })); // the source was disconnected
    EXPECT_TRUE(stuck.closedByPeer());
}

TEST_F(OfflineMonitor, ListensOnLoopbackOnly) {
    open();
    in_addr other{};
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    // Picks the first IPv4 address that is not loopback.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK) &&
            !other.s_addr)
            other = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    freeifaddrs(list);
    // Without a second address, reachability from outside loopback cannot be tested.
    if (!other.s_addr) GTEST_SKIP() << "this machine has no address besides loopback";
    for (const quint16 port : {monitor->sourcePort(), monitor->streamPort()}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr = other;
        // A connect to either port through the other address must fail, which shows both listeners
        // are bound to loopback only.
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
        ::close(fd);
    }
}

TEST_F(OfflineMonitor, BusyPortIsASocketErrorAndLeavesTheFirstMonitorAlone) {
    open();
    // A second monitor on a port already taken throws ESocketError; these temporaries need no
    // header callback or player.
    EXPECT_THROW(TFormOffline(monitor->sourcePort(), 0, {}, nullptr), ESocketError);
    EXPECT_THROW(TFormOffline(0, monitor->streamPort(), {}, nullptr), ESocketError);
    // The first monitor still accepts a source after the failed attempts.
    auto source = connectSource(ladio("audio/mpeg"));
    EXPECT_TRUE(monitor->sourceConnected());
}
