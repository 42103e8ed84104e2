// The send path with real peers: encoded chunks handed over from a producer thread at real-time
// pace, a server that goes away and comes back, a refused source, the recordings, and a server
// too slow for the stream.
#include "broadcast/recording.h"
#include "support/programfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace kz;
using namespace kz::test;

namespace {

// An encoder stand-in on its own thread: hands `chunk` bytes of `source` (looped) over every
// `interval`, paced by the monotonic clock, and logs everything it handed over.
class PacedProducer {
public:
    PacedProducer(TThreadSyncs& syncs, QByteArray source, int chunk, std::chrono::milliseconds interval)
        : m_syncs(syncs), m_source(std::move(source)), m_chunk(chunk), m_interval(interval) {
        m_thread = std::thread([this] { run(); });
    }
    ~PacedProducer() { stop(); }
    // The producer may be waiting for the main thread to take its chunk: keep the events running.
    void stop() {
        m_stop = true;
        waitUntil([this] { return m_done.load(); }, 10000, 5);
        if (m_thread.joinable()) m_thread.join();
    }
    QByteArray handedOver() const {
        std::lock_guard lock(m_lock);
        return m_log;
    }
    qint64 handedBytes() const { return m_handed; }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        qsizetype pos = 0;
        while (!m_stop) {
            QByteArray chunk = m_source.mid(pos, m_chunk);
            pos += chunk.size();
            if (pos >= m_source.size()) pos = 0;
            if (!m_syncs.deliverEncoded(chunk.constData(), chunk.size())) break;
            {
                std::lock_guard lock(m_lock);
                m_log += chunk;
            }
            m_handed += chunk.size();
            next += m_interval;
            std::this_thread::sleep_until(next);
            if (std::chrono::steady_clock::now() > next + 10 * m_interval)
                next = std::chrono::steady_clock::now();
        }
        m_done = true;
    }
    TThreadSyncs& m_syncs;
    QByteArray m_source;
    int m_chunk;
    std::chrono::milliseconds m_interval;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_handed{0};
    mutable std::mutex m_lock;
    QByteArray m_log;
};

class SendPath : public ProgramFixture {
protected:
    SendPath() : ProgramFixture(QStringLiteral("Send path")) {
        // The stand-in encoder of each test is the only producer of encoded chunks.
        form.Broadcaster.setPipeline(nullptr);
    }
};

} // namespace

TEST_F(SendPath, ServerGoneAndBackIsReconnectedAndRecordedPerConnection) {
    QTemporaryDir recordings;
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = form.Model.Form1;
    f.SpinPort.setValue(server.port());
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(2);
    f.CheckSaveStreamMP3.setChecked(true);
    f.CheckSaveStreamWave.setChecked(true);
    f.EditSaveStream.setText(recordings.path());

    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir()) << errorTexts();
    // 64 kbps mono MP3 in 100 ms chunks of 800 bytes, and the raw mix in 17640-byte blocks.
    PacedProducer encoder(form.Broadcaster.ThreadSyncs, makeMp3(20, 22050, 64, true), 800,
                          std::chrono::milliseconds(100));
    std::atomic<bool> captureStop{false};
    std::atomic<qint64> pcmAppended{0};
    // The engine is not started here: this thread stands in for its capture on the program bus.
    std::thread capture([&] {
        const std::vector<int16_t> block(17640 / 2, 0x1010);
        while (!captureStop) {
            if (form.Broadcaster.isOnAir()) { // fed only while on air, so the files hold all of it
                form.Engine.ProgramBus.publish(block.data(), qint64(block.size() / 2));
                pcmAppended += qint64(block.size() * 2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const QByteArray first = captureStream(server.url(QStringLiteral("/live")), 2.0);
    EXPECT_TRUE(ffprobeStreams(first).ok());

    // The server goes away: the socket-error path stops the broadcast and arms the reconnect.
    QElapsedTimer t;
    t.start();
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !form.Broadcaster.isActive(); }, 5000));
    const qint64 noticed = t.elapsed();
    EXPECT_FALSE(errors.texts.isEmpty());
    EXPECT_TRUE(form.Broadcaster.Timer7.isActive());
    EXPECT_EQ(form.Broadcaster.Timer7.interval(), 2000);

    // Back after three seconds: one retry fails meanwhile, the next one connects.
    spinEventLoop(3000);
    const qint64 restarted = t.elapsed();
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(waitOnAir(6000)) << errorTexts();
    const qint64 back = t.elapsed();
    std::cout << "reconnect timings: cut noticed after " << noticed << " ms; on air again "
              << back - restarted << " ms after the server came back (retry interval 2000 ms)" << std::endl;
    EXPECT_LE(back - restarted, 5000); // the server's own start-up, then at most one retry interval

    const QByteArray second = captureStream(server.url(QStringLiteral("/live")), 2.0);
    const StreamInfo info = ffprobeStreams(second);
    EXPECT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));

    form.Broadcaster.BitFinalClick();
    captureStop = true;
    capture.join();
    encoder.stop();

    // Two connections, two pairs of files. The encoded file is the main stream's encode (the pool's
    // run, not this test's stand-in for the connection's bytes): whole, decodable MP3.
    const QStringList mp3s =
        QDir(recordings.path()).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
    const QStringList wavs =
        QDir(recordings.path()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    ASSERT_EQ(mp3s.size(), 2) << mp3s.join(", ").toStdString();
    ASSERT_EQ(wavs.size(), 2);
    for (const QString& name : mp3s) {
        const DecodeResult decoded = decodeFile(recordings.filePath(name));
        EXPECT_TRUE(decoded.ok()) << name.toStdString() << ": " << decoded.error.toStdString();
        EXPECT_GT(decoded.seconds, 1.0) << name.toStdString();
    }
    // The raw recordings read back with a standard reader and state their final sizes.
    qint64 framesRead = 0;
    for (const QString& name : wavs) {
        const ProcessResult r = runProcess(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import wave,sys\nw=wave.open(sys.argv[1])\n"
                            "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes())"),
             recordings.filePath(name)},
            10000);
        ASSERT_TRUE(r.ok()) << r.err.constData();
        const QStringList fields = QString::fromLatin1(r.out).split(u' ');
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields[0].toInt(), 2);
        EXPECT_EQ(fields[1].toInt(), 2);
        EXPECT_EQ(fields[2].toInt(), 44100);
        EXPECT_EQ(QFileInfo(recordings.filePath(name)).size(), 44 + fields[3].trimmed().toLongLong() * 4);
        framesRead += fields[3].trimmed().toLongLong();
    }
    EXPECT_EQ(framesRead * 4, pcmAppended.load());
}

// The server answers 401 and closes; the program never reads the answer but sees the close, goes
// through the socket-error path and retries at the set interval.
TEST_F(SendPath, WrongPasswordEndsInTheSocketErrorPathAndRetries) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = form.Model.Form1;
    f.SpinPort.setValue(server.port());
    f.EditPassword.setText(QStringLiteral("wrong"));
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(1);
    form.Messages.setText("MSG_SOURCE_AUTH_REFUSED", QStringLiteral("password refused"));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> attempts;
    QObject::connect(&form.Broadcaster, &TBroadcaster::connectionFailed,
                     [&] { attempts << clock.elapsed(); });
    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitUntil([&] { return !errors.texts.isEmpty(); }, 5000)) << "no socket error";
    EXPECT_EQ(errors.texts.first(), QStringLiteral("password refused")) << "the server's 401 is said as such";
    EXPECT_FALSE(form.Broadcaster.isActive());
    EXPECT_TRUE(f.BitStart.enabled());
    EXPECT_TRUE(f.LabelStatus.caption().endsWith(QStringLiteral(": password refused")))
        << "the status line counts down to the retry with the reason: "
        << f.LabelStatus.caption().toStdString();
    EXPECT_TRUE(form.Broadcaster.Timer7.isActive()); // not asked for by the DJ: the reconnect is armed
    EXPECT_TRUE(server.sourceForMount(QStringLiteral("/live")).isEmpty());
    // Every attempt fails; the retries that fail alike say nothing new.
    ASSERT_TRUE(waitUntil([&] { return attempts.size() >= 3; }, 8000)) << attempts.size();
    form.Broadcaster.CancelReconnect();
    for (size_t i = 1; i < 3; ++i) {
        const qint64 gap = attempts[i] - attempts[i - 1];
        EXPECT_GE(gap, 950) << "retry " << i;
        EXPECT_LE(gap, 2500) << "retry " << i;
    }
    EXPECT_FALSE(form.Broadcaster.isActive());
    EXPECT_EQ(errors.texts, QStringList{QStringLiteral("password refused")});
}

// icecast2's SHOUTcast-style port closes without a word on a wrong password.
TEST_F(SendPath, AShoutcastCloseRightAfterThePasswordIsSaidAsSuch) {
    IcecastOptions options;
    options.shoutcastSocket = true;
    IcecastServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = form.Model.Form1;
    f.GroupRadioType.setItemIndex(1);
    f.SpinPort.setValue(server.shoutcastPort());
    f.EditPassword.setText(QStringLiteral("wrong"));
    form.Messages.setText("MSG_SOURCE_CLOSED_AFTER_PASSWORD", QStringLiteral("closed after the password"));
    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitUntil([&] { return !errors.texts.isEmpty(); }, 5000)) << "no socket error";
    EXPECT_EQ(errors.texts.first().toStdString(), "closed after the password");
    EXPECT_FALSE(form.Broadcaster.isActive());
    form.Broadcaster.Timer7.stop();
}

TEST_F(SendPath, AMountInUseIsSaidAsSuch) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Another source holds the mount.
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(other.waitForConnected(3000));
    other.write("SOURCE /live ICE/1.0\r\nContent-Type: audio/mpeg\r\nAuthorization: " +
                basicAuth(QStringLiteral("source"), QStringLiteral("hackme")) + "\r\n\r\n");
    ASSERT_FALSE(server.waitForSource(QStringLiteral("/live"), 5000).isEmpty());

    form.Model.Form1.SpinPort.setValue(server.port());
    form.Messages.setText("MSG_SOURCE_MOUNT_IN_USE", QStringLiteral("mount in use"));
    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitUntil([&] { return !errors.texts.isEmpty(); }, 5000)) << "no socket error";
    EXPECT_EQ(errors.texts.first(), QStringLiteral("mount in use"));
    form.Broadcaster.Timer7.stop();
}

TEST_F(SendPath, ASlowServerNeverHoldsTheEncoderAndGetsWholeChunksInOrder) {
    // A server that takes 8 kB a second through a small receive buffer.
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    const int small = 16 * 1024;
    setsockopt(static_cast<int>(slow.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    QTcpSocket* peer = nullptr;
    QByteArray received;
    QObject::connect(&slow, &QTcpServer::newConnection, [&] {
        peer = slow.nextPendingConnection();
        peer->setReadBufferSize(small);
        peer->write("HTTP/1.0 200 OK\r\n\r\n"); // takes the source, then reads slowly
    });
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (peer) received += peer->read(800);
    });
    reader.start(100);
    form.Messages.setText("MSG_SEND_DROPPED", QStringLiteral("%1 is too slow"));

    form.Model.Form1.SpinPort.setValue(slow.serverPort());
    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());

    // Chunks of 4 KiB, each its own number over and over, 100 a second (400 kB/s).
    constexpr int kChunk = 4096;
    QByteArray source;
    for (qint32 i = 0; i < 400; ++i)
        for (int k = 0; k < kChunk / 4; ++k)
            source.append(reinterpret_cast<const char*>(&i), 4);
    qint64 worstLateness = 0;
    qint64 worstBacklog = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstLateness = std::max(worstLateness, tick.restart() - 20);
        worstBacklog = std::max(worstBacklog, form.Broadcaster.connection().backlog());
    });
    probe.start(20);
    PacedProducer encoder(form.Broadcaster.ThreadSyncs, source, kChunk, std::chrono::milliseconds(10));
    spinEventLoop(3000);
    const qint64 handed = encoder.handedBytes();
    encoder.stop();
    const qint64 dropped = form.Broadcaster.sendQueue().droppedBytes();
    const qint64 queued = form.Broadcaster.sendQueue().queuedBytes();
    form.Broadcaster.BitFinalClick();

    std::cout << "slow server: handed over " << handed << " bytes in 3 s, dropped " << dropped << ", queued "
              << queued << ", received " << received.size() << ", worst backlog " << worstBacklog
              << ", worst timer lateness " << worstLateness << " ms" << std::endl;
    EXPECT_GT(handed, 1024 * 1024); // never held back: most of the 1.2 MB it made
    EXPECT_GT(dropped, 0);
    EXPECT_LE(queued, 256 * 1024);
    EXPECT_LE(worstBacklog, kMaxSendBacklog + kChunk);
    EXPECT_LT(worstLateness, 250);
    EXPECT_EQ(dialogs.messages().count(QStringLiteral("127.0.0.1:%1 is too slow").arg(slow.serverPort())), 1)
        << dialogs.messages().join(u'|').toStdString();

    // What reached the server: the handshake, then whole chunks in the order they were made.
    const qsizetype body = received.indexOf("\r\n\r\n");
    ASSERT_GT(body, 0);
    const QByteArray stream = received.mid(body + 4);
    ASSERT_GT(stream.size(), 2 * kChunk);
    qint32 previous = -1;
    for (qsizetype at = 0; at + kChunk <= stream.size(); at += kChunk) {
        const QByteArray chunk = stream.mid(at, kChunk);
        qint32 number;
        std::memcpy(&number, chunk.constData(), 4);
        EXPECT_EQ(chunk, source.mid(qsizetype(number) * kChunk, kChunk)) << "a cut chunk at byte " << at;
        EXPECT_GT(number, previous) << "out of order at byte " << at;
        previous = number;
    }
}
