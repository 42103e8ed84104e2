// Each encoder on air: PCM blocks fed at real-time pace through the encoder hand-over, the worker
// and the send step reach a real icecast2, and a listener's capture decodes.
#include "broadcast/broadcaster.h"
#include "broadcast/chunkqueue.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "encoders/encoderpipeline.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingstable.h"
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace kz;
using namespace kz::test;

namespace {

// 100 ms of a 440 Hz (left) / 660 Hz (right) tone at -12 dBFS, continuing across blocks.
QByteArray toneBlock(qint64& frame) {
    QByteArray block(17640, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (int i = 0; i < 4410; ++i, ++frame) {
        s[2 * i] = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * frame / 44100.0));
        s[2 * i + 1] = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 660 * frame / 44100.0));
    }
    return block;
}

class EncodersOnAir : public ::testing::Test {
protected:
    EncodersOnAir() : broadcaster(model, messages, dialogs), pipeline(model, broadcaster) {
        ApplySettingDefaults(model);
        broadcaster.setPipeline(&pipeline);
        pipeline.CheckAvailability();
        previous = ErrorPath::install([this](const std::exception& e) {
            errors << errorMessage(e);
            if (dynamic_cast<const ESocketError*>(&e)) broadcaster.HandleSocketError(errorMessage(e));
        });
        TMainForm& f = model.Form1;
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.EditPassword.setText(QStringLiteral("hackme"));
        f.EditTitle.setText(QStringLiteral("Encoders"));
        f.EditMount.setText(QStringLiteral("/enc"));
    }
    ~EncodersOnAir() override {
        stopCapture();
        ErrorPath::install(previous);
    }

    // The capture thread: one block every 100 ms by the monotonic clock.
    void startCapture() {
        m_capture = std::thread([this] {
            qint64 frame = 0;
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                const QByteArray block = toneBlock(frame);
                pipeline.FeedEncoder(block.constData(), block.size());
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopCapture() {
        m_stop = true;
        if (m_capture.joinable()) m_capture.join();
    }

    StreamInfo broadcastAndListen(IcecastServer& server) {
        model.Form1.SpinPort.setValue(server.port());
        broadcaster.BitStartClick();
        EXPECT_TRUE(waitUntil([&] { return broadcaster.isOnAir(); }, 5000))
            << errors.join(", ").toStdString();
        startCapture();
        spinEventLoop(1500); // a first page or frame is on the server before the listener comes
        QString error;
        const QByteArray heard =
            captureStream(server.url(broadcaster.Description.MountPoint), 3.0, 8 << 20, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return ffprobeStreams(heard);
    }

    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster;
    TEncoderPipeline pipeline;
    QStringList errors;
    ErrorPath::Handler previous;
    std::thread m_capture;
    std::atomic<bool> m_stop{false};
};

} // namespace

TEST_F(EncodersOnAir, Mp3JointStereoAtTheTopRate) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = model.Form1;
    f.EncodeSRate.setItemIndex(0); // 44100
    f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.indexOf("320")));
    f.EncodeChannel.setItemIndex(1); // joint stereo
    const StreamInfo info = broadcastAndListen(server);
    EXPECT_EQ(info.codecName, QStringLiteral("mp3")) << info.error.toStdString();
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitRate, 320000) << "the top of the list reaches the encoder";
    broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(EncodersOnAir, OggVorbisWithItsHeaderCaptured) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    model.Form1.EncType2.setChecked(true);
    model.Form1.TrackQuality.setPosition(30);
    const StreamInfo info = broadcastAndListen(server);
    EXPECT_EQ(info.codecName, QStringLiteral("vorbis")) << info.error.toStdString();
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_TRUE(pipeline.OggHeader().startsWith("OggS"));
    EXPECT_EQ(server.sourceForMount(QStringLiteral("/enc.ogg")).value("server_type").toString(),
              QStringLiteral("application/ogg"));
    broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(EncodersOnAir, AacLowComplexity) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    model.Form1.EncType3.setChecked(true);
    model.Form1.ComboAACType.setItemIndex(1); // LC
    model.Form1.ComboAACBit.setItemIndex(11); // 128
    const StreamInfo info = broadcastAndListen(server);
    EXPECT_EQ(info.codecName, QStringLiteral("aac")) << info.error.toStdString();
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(server.sourceForMount(QStringLiteral("/enc")).value("server_type").toString(),
              QStringLiteral("audio/aac"));
    broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(EncodersOnAir, StopWithBlocksQueuedInTheOggWorkerReturnsPromptly) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    model.Form1.EncType2.setChecked(true);
    model.Form1.SpinPort.setValue(server.port());
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitUntil([&] { return broadcaster.isOnAir(); }, 5000));
    // A burst of 20 s of PCM at once: far more than the worker encodes before the stop.
    qint64 frame = 0;
    for (int i = 0; i < 200; ++i) {
        const QByteArray block = toneBlock(frame);
        pipeline.FeedEncoder(block.constData(), block.size());
    }
    QElapsedTimer t;
    t.start();
    broadcaster.BitFinalClick();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(broadcaster.isActive());
}

// The network work runs on the main thread, and a main thread can be held up (a slow dialog, a
// heavy repaint): three seconds of it lose nothing. The encoder goes on meanwhile, the connection's
// queue keeps what it made, and afterwards the listener's stream is an unbroken run of exactly what
// was encoded (a queue of its own on the encoder's run holds every chunk the encoder made, as the
// encoded recording's does).
TEST_F(EncodersOnAir, AMainThreadHeldUpForThreeSecondsLosesNoByte) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir recordings;
    TMainForm& f = model.Form1;
    f.EncodeSRate.setItemIndex(0); // 44100
    f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.indexOf("128")));
    f.SpinPort.setValue(server.port());
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitUntil([&] { return broadcaster.isOnAir(); }, 5000)) << errors.join(", ").toStdString();
    const auto made = std::make_shared<TChunkQueue>(64 << 20);
    pipeline.attachStream(broadcaster.Description, made);
    made->setAccepting(true);
    startCapture();
    spinEventLoop(1500);

    // A listener of its own process, so that the held main thread does not hold it too.
    QProcess listener;
    const QString heardPath = recordings.filePath(QStringLiteral("heard.mp3"));
    listener.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("9"),
                    QStringLiteral("-o"), heardPath, server.url(QStringLiteral("/enc")).toString()});
    ASSERT_TRUE(listener.waitForStarted(5000));
    spinEventLoop(1500);
    QThread::sleep(3); // the main thread held up
    const qint64 queuedAfter = broadcaster.sendQueue().queuedBytes();
    spinEventLoop(3000);
    listener.waitForFinished(10000);
    stopCapture();
    pipeline.detachStream(made);
    broadcaster.BitFinalClick();

    EXPECT_EQ(broadcaster.sendQueue().droppedChunks(), 0);
    EXPECT_GT(queuedAfter, 40000) << "three seconds of 128 kbit/s waited in the queue";
    QFile heardFile(heardPath);
    ASSERT_TRUE(heardFile.open(QIODevice::ReadOnly));
    const QByteArray heard = heardFile.readAll();
    QByteArray recorded;
    while (const auto chunk = made->pop())
        recorded += *chunk;
    // Over 7 s of the stream heard, and all of it one run of the recording.
    ASSERT_GT(heard.size(), 7 * 16000) << "the listener heard " << heard.size() << " bytes";
    const QByteArray probe = heard.mid(4096, 8192);
    const qsizetype at = recorded.indexOf(probe);
    ASSERT_GE(at, 0) << "the listener's stream is not in the recording";
    const qsizetype start = at - 4096;
    ASSERT_GE(start, 0);
    EXPECT_TRUE(recorded.mid(start, heard.size()) == heard)
        << "the listener's " << heard.size() << " bytes differ from the recording's run at " << start;
}
