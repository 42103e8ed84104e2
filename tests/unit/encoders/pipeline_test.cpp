// The encoder pipeline with real encoders: off-memory buffering through the reader thread, the
// file starting over without a break in the stream, and the availability of the encoders.
#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "encoders/aacenc.h"
#include "encoders/encoderpipeline.h"
#include "encoders/mp3encoder.h"
#include "encoders/oggvorbisenc.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingstable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace kz;

namespace {

QString ffprobeCodec(const QByteArray& bytes, const QString& folder) {
    const QString path = folder + QStringLiteral("/probe.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

struct OggPageHead {
    uint8_t flags;
    uint32_t serial;
    uint32_t sequence;
};

// The heads of the Ogg pages from the start, walking page by page; nothing once a page does not
// follow where the previous one ended.
std::vector<OggPageHead> oggPages(const QByteArray& bytes) {
    std::vector<OggPageHead> pages;
    qsizetype at = 0;
    while (at + 27 <= bytes.size() && bytes.mid(at, 4) == "OggS") {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const int segments = p[26];
        if (at + 27 + segments > bytes.size()) break;
        qsizetype body = 0;
        for (int i = 0; i < segments; ++i)
            body += p[27 + i];
        pages.push_back({p[5], qFromLittleEndian<quint32>(p + 14), qFromLittleEndian<quint32>(p + 18)});
        at += 27 + segments + body;
    }
    if (at != bytes.size()) pages.clear();
    return pages;
}

// The bytes are whole MPEG-1 layer III frames from the first to the last, one after another.
bool wholeMp3Frames(const QByteArray& bytes, int* count) {
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    *count = 0;
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return false;
        const int bitrate = (p[2] >> 4) & 15, rate = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
        if (bitrate == 0 || bitrate == 15 || rate == 3) return false;
        at += 144 * kKbps[bitrate] * 1000 / kRates[rate] + padding;
        ++*count;
    }
    return at == bytes.size();
}

class PipelineTest : public ::testing::Test {
protected:
    PipelineTest() : broadcaster(model, messages, dialogs), pipeline(model, broadcaster) {
        ApplySettingDefaults(model);
        pipeline.CheckAvailability();
        // Everything the encoders hand over, as a connection's queue would take it.
        out->setAccepting(true);
        broadcaster.ThreadSyncs.addQueue(out);
        broadcaster.ThreadSyncs.setDrainStep([this] {
            while (const auto chunk = out->pop())
                delivered += *chunk;
        });
    }

    std::shared_ptr<TChunkQueue> out = std::make_shared<TChunkQueue>(qint64(1) << 30);

    // Feeds `seconds` of a tone from a capture thread as fast as the encoder takes it, keeping
    // the main thread's event loop running for the hand-over.
    void feed(double seconds) {
        std::atomic<bool> done{false};
        std::thread capture([&] {
            QByteArray block(17640, Qt::Uninitialized);
            auto* s = reinterpret_cast<int16_t*>(block.data());
            for (int b = 0; b < seconds * 10; ++b) {
                for (int i = 0; i < 4410; ++i)
                    s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(8000 * std::sin((b * 4410 + i) * 0.0627));
                while (pipeline.pendingWorkerBlocks() > 8)
                    QThread::msleep(1);
                while (!pipeline.FeedEncoder(block.constData(), block.size()))
                    QThread::msleep(1);
            }
            while (pipeline.pendingWorkerBlocks() > 0)
                QThread::msleep(1);
            done = true;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        capture.join();
    }

    void run(TEncoderKind kind, const QString& file, double seconds) {
        QFile(file).open(QIODevice::WriteOnly); // the start makes the empty file before the reader runs
        TStreamDescription d;
        d.Kind = kind;
        d.NominalRate = 128;
        d.SampleRate = 44100;
        d.Encoding = DefaultEncodingSettings(kind);
        broadcaster.EncoderKind = kind;
        pipeline.configureEncoder(d, file);
        pipeline.startEncoder(d);
        feed(seconds);
        // Finish drops what the encoder has not reached yet, and the reader polls every 40 ms: wait
        // until the stream has stopped growing (a loaded machine encodes late).
        QElapsedTimer t, still;
        t.start();
        still.start();
        for (qsizetype seen = -1; still.elapsed() < 500 && t.elapsed() < 20000;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (delivered.size() != seen) {
                seen = delivered.size();
                still.restart();
            }
        }
        headerBeforeEnd = pipeline.OggHeader();
        pipeline.finishEncoder(kind, true);
        // The reader's last reads, handed over as it stopped.
        while (const auto chunk = out->pop())
            delivered += *chunk;
    }

    QTemporaryDir dir;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster;
    TEncoderPipeline pipeline;
    QByteArray delivered;
    QByteArray headerBeforeEnd; // the main stream's header as the last run ended
};

} // namespace

TEST_F(PipelineTest, OffMemoryDeliversTheFilesBytesInOrder) {
    for (TEncoderKind kind : {ekMP3, ekOggVorbis}) {
        delivered.clear();
        const QString file = dir.filePath(QStringLiteral("lsn%1.tmp").arg(kind));
        run(kind, file, 3);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        EXPECT_GT(bytes.size(), 6000); // more than the Ogg header alone
        EXPECT_EQ(delivered, bytes) << "kind " << kind;
        EXPECT_EQ(pipeline.offMemoryReader().restarts(), 0);
    }
    // A listener joining the off-memory stream late gets its header all the same.
    EXPECT_FALSE(headerBeforeEnd.isEmpty());
    EXPECT_TRUE(delivered.startsWith(headerBeforeEnd));
    EXPECT_TRUE(pipeline.OggHeader().isEmpty()) << "no header once the stream has ended";
}

TEST_F(PipelineTest, TheFileStartsOverWithoutABreakInTheStream) {
    pipeline.offMemoryReader().setRestartBytes(40 * 1024);
    run(ekMP3, dir.filePath(QStringLiteral("mp3.tmp")), 8); // 128 kbps: about 128 kB
    EXPECT_GE(pipeline.offMemoryReader().restarts(), 1);
    int frames = 0;
    EXPECT_TRUE(wholeMp3Frames(delivered, &frames)) << "no byte lost or repeated where the file started over";
    EXPECT_GE(frames, 8 * 38); // 38.3 frames a second

    delivered.clear();
    pipeline.offMemoryReader().setRestartBytes(16 * 1024);
    run(ekOggVorbis, dir.filePath(QStringLiteral("ogg.tmp")), 8);
    EXPECT_GE(pipeline.offMemoryReader().restarts(), 1);
    const std::vector<OggPageHead> pages = oggPages(delivered);
    ASSERT_GT(pages.size(), 5u) << "the delivered bytes are whole pages from start to end";
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].serial, pages[0].serial) << "one logical stream throughout";
        EXPECT_EQ(pages[i].sequence, i);
    }
    EXPECT_EQ(ffprobeCodec(delivered, dir.path()), QStringLiteral("vorbis"));
}

TEST_F(PipelineTest, MissingVorbisLibrariesLeaveMp3AndStayThatWay) {
    TMainForm& f = model.Form1;
    f.EncType2.setChecked(true); // as a saved setting would
    pipeline.replaceEncoder(std::make_unique<TOggVorbisEnc>(QStringList{QStringLiteral("libnothere.so.0")}));
    messages.setText("MSG_NOT_AVAILABLE", QStringLiteral("Not available"));
    pipeline.CheckAvailability();
    EXPECT_FALSE(f.EncType2.enabled());
    EXPECT_TRUE(f.EncType1.checked());
    EXPECT_EQ(f.VorbisPanel.caption(), QStringLiteral("Not available"));
    EXPECT_EQ(broadcaster.AvailableEncoders.count(ekOggVorbis), 0u);
    // A broadcast ending enables the controls again, but never an encoder that is not there.
    broadcaster.EnableControls(false);
    broadcaster.EnableControls(true);
    EXPECT_FALSE(f.EncType2.enabled());
    EXPECT_TRUE(f.EncType1.enabled());
    EXPECT_EQ(f.EncType3.enabled(), broadcaster.AvailableEncoders.count(ekAAC) == 1);
}

TEST_F(PipelineTest, HeAacWithoutItsLibraryIsGreyedAndLcChosen) {
    TMainForm& f = model.Form1;
    f.ComboAACType.setItemIndex(0); // a saved HE choice
    pipeline.replaceEncoder(std::make_unique<TAACEnc>(QStringLiteral("libfdk-aac-missing.so.2")));
    pipeline.CheckAvailability();
    EXPECT_FALSE(f.ComboAACType.itemEnabled(0));
    EXPECT_EQ(f.ComboAACType.itemIndex(), 1);
    EXPECT_TRUE(f.ComboAACType.hint().contains(QStringLiteral("libfdk-aac")))
        << f.ComboAACType.hint().toStdString();
}

TEST(LameLowpassFreq, FollowsTheCompressionFilterWithHeadroom) {
    const struct {
        int cutoffHz, outputRate, expected;
    } cases[] = {
        {0, 44100, -1},        // the program's filter is off: LAME's own low-pass stays off
        {12300, 44100, 15990}, // 128 kbps at 44.1 kHz with the slider in the middle
        {15384, 44100, 19999}, // just under the 20 kHz ceiling
        {15385, 44100, -1},    // at the ceiling: nothing left worth cutting
        {9000, 22050, -1},     // 11.7 kHz is past the output's Nyquist frequency
        {7000, 22050, 9100},   {6000, 16000, 7800}, {6500, 16000, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LameLowpassFreq(c.cutoffHz, c.outputRate), c.expected)
            << c.cutoffHz << " Hz at " << c.outputRate;
}

TEST_F(PipelineTest, Mp3StartHandsLameTheLowpassOfTheCompressionFilter) {
    for (const int cutoff : {12300, 0}) {
        pipeline.compressionFilterHook = [cutoff](const TStreamDescription&) { return cutoff; };
        TStreamDescription d;
        d.Kind = ekMP3;
        d.NominalRate = 128;
        d.SampleRate = 44100;
        broadcaster.EncoderKind = ekMP3;
        pipeline.configureEncoder(d, QString());
        pipeline.setupCompressionFilter(d);
        pipeline.startEncoder(d);
        auto& mp3 = dynamic_cast<TMp3Encoder&>(*pipeline.mainEncoder()).component();
        EXPECT_EQ(mp3.LowpassFreq(), LameLowpassFreq(cutoff, 44100));
        pipeline.finishEncoder(ekMP3, true);
    }
}
