// The encoded recording through a real encoder pool and real encoders, checked by decoding each
// file with ffmpeg.
#include "core/errors.h"
#include "encoders/encoderfactory.h"
#include "encoders/encoderpool.h"
#include "recorder/showrecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace kz {
namespace {

using namespace std::chrono_literals;

struct TDecoded {
    qint64 samples = -1; // per channel, at 44100 Hz
    QString complaints;
};

TDecoded decode(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return {};
    return {ffmpeg.readAllStandardOutput().size() / 4, QString::fromUtf8(ffmpeg.readAllStandardError())};
}

TStreamDescription streamOf(TEncoderKind kind) {
    TStreamDescription d;
    d.Kind = kind;
    d.Encoding = DefaultEncodingSettings(kind);
    d.SampleRate = 44100;
    d.NominalRate = 128;
    return d;
}

struct TEncodedCase {
    const char* name;
    TEncoderKind kind;
    bool wave;
    int split;
    std::vector<const char*> stamps; // the parts' start times, 10:00:58 + 3.5 s
    double partSlack = 1152;         // samples a middle part may differ from its second
    qint64 linkShortfall = 0;        // samples a decoder may give less at each new chained stream
};

class EncodedRecording : public ::testing::TestWithParam<TEncodedCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bus.add(recorder.tap()));
        recorder.encodedSource = {
            [this](const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& q) {
                pool.attach(d, q);
                recorderQueue = q;
            },
            [this](const std::shared_ptr<TChunkQueue>& q) { pool.detach(q); },
            [this](const std::shared_ptr<TChunkQueue>& q) { return pool.headerFor(q); },
            // The request reaches the thread that owns the pool, as the program's main thread.
            [this](const std::shared_ptr<TChunkQueue>&) { chainWanted = true; }};
        recorder.onPartFinished = [this](const QString& path) {
            std::lock_guard lock(eventsLock);
            finished << path;
        };
        recorder.onFailed = [this](const QString& message) {
            std::lock_guard lock(eventsLock);
            failures << message;
        };
    }
    void TearDown() override { pool.finishAll(); }

    TRecordingPlan plan(const TEncodedCase& c) const {
        TRecordingPlan p{dir.path(), QStringLiteral("Night Show"), c.split,
                         QDateTime(QDate(2026, 3, 14), QTime(10, 0, 58))};
        p.wave = c.wave;
        p.encoded = streamOf(c.kind);
        return p;
    }
    QString partName(const char* stamp, const char* extension) const {
        return dir.filePath(QStringLiteral("Night Show (20260314 %1)%2")
                                .arg(QString::fromLatin1(stamp), QString::fromLatin1(extension)));
    }
    // A tone on the bus and into the encoders, block by block, as the capture thread hands it over.
    void play(qint64 frames) {
        std::vector<int16_t> block;
        constexpr qint64 kBlock = 1024;
        for (qint64 sent = 0; sent < frames;) {
            const qint64 n = std::min(kBlock, frames - sent);
            block.resize(std::size_t(n) * 2);
            for (qint64 i = 0; i < n; ++i)
                block[std::size_t(i) * 2] = block[std::size_t(i) * 2 + 1] =
                    int16_t(8000 * std::sin(double(sent + i) * 0.0627));
            if (chainWanted.exchange(false))
                ++chains, pool.chain(recorderQueue, {QStringLiteral("Night Show"), {}});
            bus.publish(block.data(), n);
            pool.feed(reinterpret_cast<const char*>(block.data()), n * 4);
            sent += n;
            // About four times the program's pace: an encoder's own ring holds a fraction of a
            // second, and a block it has no room for is lost, as it would be on air.
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(300ms);
    }

    QTemporaryDir dir;
    TProgramBus bus;
    TEncoderPool pool{[](const char*, qint64) {}, [] {}, MakeEncoder};
    TShowRecorder recorder{100ms};
    std::shared_ptr<TChunkQueue> recorderQueue;
    std::atomic<bool> chainWanted{false};
    int chains = 0;
    std::mutex eventsLock;
    QStringList finished, failures;
};

// Each encoded part decodes from its first byte, is named as its WAV part, and the parts together
// hold the whole recording: nothing lost or doubled beyond the encoder's own priming and flush.
TEST_P(EncodedRecording, PartsDecodeAndAddUpToTheWhole) {
    const TEncodedCase& c = GetParam();
    const qint64 total = 3 * kRecorderRate + kRecorderRate / 2;
    recorder.start(plan(c));
    EXPECT_EQ(pool.count(), 1) << "the recording's encode runs";
    play(total);
    recorder.stop();
    EXPECT_EQ(pool.count(), 0) << "the recording's encode ends with it";
    EXPECT_EQ(pool.droppedBlocks(), 0);
    // An Ogg recording asked for a chained stream before each cut (MP3 parts need none).
    EXPECT_EQ(chains, c.kind == ekMP3 ? 0 : int(c.stamps.size()) - 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    const char* extension = StreamFormat(c.kind).extension;
    qint64 sum = 0;
    QStringList encodedParts;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
        const QString path = partName(c.stamps[i], extension);
        encodedParts << path;
        const TDecoded d = decode(path);
        ASSERT_GE(d.samples, 0) << path.toStdString() << " does not decode";
        EXPECT_TRUE(d.complaints.isEmpty()) << path.toStdString() << ": " << d.complaints.toStdString();
        EXPECT_EQ(QFile::exists(partName(c.stamps[i], ".wav")), c.wave) << c.stamps[i];
        // A cut part holds its second, give or take the frame that straddles each cut.
        if (i + 1 < c.stamps.size() && i > 0) {
            EXPECT_NEAR(double(d.samples), kRecorderRate, c.partSlack) << path.toStdString();
        }
        sum += d.samples;
    }
    // The encoder's priming and its last, padded frames: a few frames at most.
    EXPECT_GE(sum, total - c.linkShortfall * qint64(c.stamps.size() - 1));
    EXPECT_LE(sum, total + 4 * 1152);

    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*") + extension}, QDir::Files);
    EXPECT_EQ(files.size(), qsizetype(c.stamps.size()));
    QStringList told;
    for (const QString& path : finished)
        if (path.endsWith(QString::fromLatin1(extension))) told << path;
    EXPECT_EQ(told, encodedParts);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, EncodedRecording,
    ::testing::Values(TEncodedCase{"Mp3InParts", ekMP3, true, 1, {"100058", "100059", "100100", "100101"}},
                      TEncodedCase{"Mp3Only", ekMP3, false, 1, {"100058", "100059", "100100", "100101"}},
                      TEncodedCase{"Mp3OneFile", ekMP3, true, 0, {"100058"}},
                      TEncodedCase{"VorbisOneFile", ekOggVorbis, false, 0, {"100058"}},
                      // A chained stream a little before each cut; the recorder reads the bus up
                      // to a poll late, which at this test's four-fold pace is 0.2 s of program.
                      TEncodedCase{"VorbisInParts",
                                   ekOggVorbis,
                                   true,
                                   1,
                                   {"100058", "100059", "100100", "100101"},
                                   0.3 * kRecorderRate,
                                   // A decoder gives up to a short block less at the start of a link.
                                   256}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that is gone: the start says so and leaves no encode running.
TEST(EncodedRecordingStart, MissingFolderStartsNothing) {
    TEncoderPool pool{[](const char*, qint64) {}, [] {}, MakeEncoder};
    TShowRecorder recorder;
    recorder.encodedSource.attach = [&](const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& q) {
        pool.attach(d, q);
    };
    TRecordingPlan p{QStringLiteral("/nonexistent/kz-recordings"), QStringLiteral("Show"), 0,
                     QDateTime::currentDateTime()};
    p.wave = false;
    p.encoded = streamOf(ekMP3);
    EXPECT_THROW(recorder.start(p), TKazaguruError);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(pool.count(), 0);
}

} // namespace
} // namespace kz
