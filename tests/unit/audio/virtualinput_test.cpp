// Virtual inputs: the tone's level and frequency, silence, parsing the --input text, real-time pacing,
// and file inputs: looping, conversion to 44100 Hz stereo, pace, a file that cannot be opened.
#include "audio/devices/virtualinput.h"
#include "pcmtools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace kz;
using namespace kz::test;

TEST(VirtualInput, ParsesInputTexts) {
    // A bare "tone" gets the default frequency of 1000 Hz.
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("tone"))->frequency, 1000.0);
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("tone:440"))->frequency, 440.0);
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("silence"))->kind, TVirtualInput::Source::Kind::Silence);
    // Everything after "file:" is kept as the path, including the space.
    const auto file = TVirtualInput::parse(QStringLiteral("file:/music/a b.mp3"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, TVirtualInput::Source::Kind::File);
    EXPECT_EQ(file->path, QStringLiteral("/music/a b.mp3"));
    // Refused: a missing or non-numeric frequency, zero, 30000 Hz, an unknown kind, empty text,
    // "file:" with no path, and a prefix with different case.
    for (const char* bad : {"tone:", "tone:abc", "tone:0", "tone:30000", "noise", "", "file:", "File:/x.mp3"})
        EXPECT_FALSE(TVirtualInput::parse(QString::fromLatin1(bad))) << bad;
}

TEST(VirtualInput, ToneHasTheStatedLevelAndFrequencyAcrossBlocks) {
    const TVirtualInput::Source source = *TVirtualInput::parse(QStringLiteral("tone:1000"));
    // 4410 frames of two interleaved channels, 8820 samples: 0.1 s at 44100 Hz.
    std::vector<int16_t> a(2 * 4410), b(2 * 4410);
    TVirtualInput::render(source, 0, a.data(), 4410);
    // The second call starts at frame 4410, so together the two calls cover 0.2 s without a
    // restart at the seam.
    TVirtualInput::render(source, 4410, b.data(), 4410);
    std::vector<int16_t> left;
    for (size_t i = 0; i < a.size(); i += 2)
        left.push_back(a[i]);
    for (size_t i = 0; i < b.size(); i += 2)
        left.push_back(b[i]);
    double sum = 0;
    int peak = 0, crossings = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        sum += double(left[i]) * left[i];
        peak = std::max(peak, std::abs(int(left[i])));
        // Counts only upward crossings, one per cycle: 1000 Hz over 0.2 s gives 200.
        if (i > 0 && left[i - 1] < 0 && left[i] >= 0) ++crossings;
    }
    // RMS taken over all 8820 left samples, relative to full scale 32768.
    const double rmsDb = 20 * std::log10(std::sqrt(sum / left.size()) / 32768.0);
    EXPECT_NEAR(20 * std::log10(peak / 32768.0), -12.0, 0.1); // -12 dBFS peak
    EXPECT_NEAR(rmsDb, -15.0, 0.1);                           // a sine's RMS is 3 dB below its peak
    EXPECT_NEAR(crossings, 200, 1);                           // 1000 Hz over 0.2 s, no jump at the block edge
    EXPECT_EQ(a[0], a[1]);                                    // both channels carry it
}

// The callback runs on the input's own thread, so the counters it updates are atomic.
TEST(VirtualInput, BlocksArriveAtRealTimePace) {
    TVirtualInput input(*TVirtualInput::parse(QStringLiteral("silence")));
    std::atomic<int> blocks{0};
    std::atomic<qint64> bytes{0};
    QElapsedTimer t;
    t.start();
    input.start([&](const char*, qint64 length) {
        bytes += length;
        ++blocks;
    });
    // Polls every 5 ms until 15 blocks have come.
    while (blocks < 15)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const qint64 elapsed = t.elapsed();
    input.stop();
    EXPECT_GE(elapsed, 1450); // 15 blocks of 100 ms cannot come sooner
    EXPECT_LT(elapsed, 3000);
    // 17640 bytes is one block: 4410 frames × 2 channels × 2 bytes.
    EXPECT_EQ(bytes.load() % 17640, 0);
}

// --- file: inputs -------------------------------------------------------------------------------

// Collects the blocks an input delivers, with the time each arrived.
struct BlockLog {
    // Guards blocks and seconds, which the input's thread writes while the test thread reads.
    std::mutex lock;
    std::vector<Pcm> blocks;
    std::vector<double> seconds; // since `start`
    // Set when the log is built, so arrival times count from just before the input starts.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    TVirtualInput::BlockCallback callback() {
        // The lambda holds `this`, so the log must outlive every delivery.
        return [this](char* data, qint64 length) {
            // The time is taken before locking, so waiting for the lock does not delay the stamp.
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto* s = reinterpret_cast<const std::int16_t*>(data);
            std::lock_guard guard(lock);
            // length is in bytes; halved it is the count of int16 samples.
            blocks.emplace_back(s, s + length / 2);
            seconds.push_back(at);
        };
    }
    size_t count() {
        std::lock_guard guard(lock);
        return blocks.size();
    }
    // waited counts only the 5 ms sleeps, not real time; returns false once that sum exceeds
    // timeoutMs with fewer than n blocks.
    bool waitFor(size_t n, int timeoutMs) {
        for (int waited = 0; count() < n; waited += 5) {
            if (waited > timeoutMs) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Copies all blocks in arrival order under the lock into one interleaved buffer.
    Pcm joined() {
        std::lock_guard guard(lock);
        Pcm all;
        for (const Pcm& b : blocks)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

class VirtualInputFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, since these tests need ffmpeg to make their
        // files.
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    }
    // The files go in a temporary folder that goes away with the fixture.
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

TEST_F(VirtualInputFile, FileShorterThanABlockLoopsSampleForSample) {
    // 1000 frames (23 ms) of a pattern whose every frame differs, made into a WAVE file.
    Pcm pattern(2000);
    for (int i = 0; i < 1000; ++i) {
        // Left runs from -15000 to 15969 and right from 7 down to -16976, all within int16, so no
        // two frames are equal.
        pattern[size_t(2 * i)] = std::int16_t(i * 31 - 15000);
        pattern[size_t(2 * i + 1)] = std::int16_t(7 - i * 17);
    }
    QFile raw(path("pattern.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(reinterpret_cast<const char*>(pattern.data()), qint64(pattern.size() * 2));
    raw.close();
    // Wraps the raw 44100 Hz stereo s16le data in a WAVE file; the text returned is empty on
    // success and shown when it is not.
    const QString made = ffmpeg({QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"),
                                 QStringLiteral("44100"), QStringLiteral("-ac"), QStringLiteral("2"),
                                 QStringLiteral("-i"), raw.fileName(), path("loop.wav")});
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();

    TVirtualInput input(*TVirtualInput::parse(QStringLiteral("file:") + path("loop.wav")));
    BlockLog log;
    ASSERT_TRUE(input.start(log.callback())) << input.errorText().toStdString();
    ASSERT_TRUE(log.waitFor(5, 3000));
    input.stop();
    const Pcm all = log.joined();
    // Five blocks of 8820 samples each.
    ASSERT_GE(all.size(), size_t(5 * 8820));
    // With 1000 frames against 4410 per block, the file wraps about 4.4 times per block; indexing
    // modulo the 2000 samples shows that no sample is dropped or repeated at any wrap.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], pattern[i % pattern.size()]) << "frame " << i / 2;
}

TEST_F(VirtualInputFile, FileIsConvertedTo44100HzStereo) {
    // Half a second of 1 kHz at 8000 Hz mono: upsampled, on both channels, looped.
    const QString made = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=1000:sample_rate=8000:duration=0.5"),
                                 QStringLiteral("-c:a"), QStringLiteral("flac"), path("low.flac")});
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    TVirtualInput input(*TVirtualInput::parse(QStringLiteral("file:") + path("low.flac")));
    BlockLog log;
    ASSERT_TRUE(input.start(log.callback())) << input.errorText().toStdString();
    ASSERT_TRUE(log.waitFor(8, 3000));
    input.stop();
    const Pcm all = log.joined();
    const Pcm left = channelOf(all, 2, 0);
    EXPECT_EQ(left, channelOf(all, 2, 1));
    // 4410 is 0.1 s into the first pass; 26460 = 22050 + 4410 is the same point in the second.
    for (size_t from : {size_t(4410), size_t(26460)}) { // in the first pass and in the second
        const Pcm part = slice(left, from, 13230);
        EXPECT_NEAR(peakFrequency(part, 44100), 1000.0, 5.0) << from;
        // 20·log10(0.125) is about -18.06 dB.
        EXPECT_NEAR(sineLevelDb(part), 20 * std::log10(0.125), 0.5) << from; // ffmpeg's sine level
    }
    // No dropout where the file starts over: a tone this loud is near zero for a sample at most.
    size_t run = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // At that level, about 4096, the sine moves roughly 580 per sample near a crossing, so a
        // run of 4 samples under 64 can only be a gap.
        run = std::abs(int(left[i])) < 64 ? run + 1 : 0;
        ASSERT_LT(run, 4u) << "gap at frame " << i;
    }
}

TEST_F(VirtualInputFile, FileBlocksKeepRealTime) {
    const QString made = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"),
                                 QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), path("one.mp3")});
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    TVirtualInput input(*TVirtualInput::parse(QStringLiteral("file:") + path("one.mp3")));
    BlockLog log;
    ASSERT_TRUE(input.start(log.callback())) << input.errorText().toStdString();
    // 60 blocks of 0.1 s; 12 s allows twice real time.
    constexpr size_t kBlocks = 60; // six seconds
    ASSERT_TRUE(log.waitFor(kBlocks, 12000));
    input.stop();
    std::vector<double> t;
    {
        std::lock_guard guard(log.lock);
        // Only the first 60 arrivals are checked, even if more came before the stop.
        t.assign(log.seconds.begin(), log.seconds.begin() + kBlocks);
        for (size_t n = 0; n < kBlocks; ++n) {
            // Every block is 4410 stereo frames.
            ASSERT_EQ(log.blocks[n].size(), size_t(8820));
            // Block n may not arrive before (n+1) × 0.1 s, the time its own sound would end if
            // played from the start.
            EXPECT_GE(t[n], 0.1 * double(n + 1)) << "block " << n << " came before its time";
        }
    }
    // The pace is the slope of arrival time over block number (single late wake-ups barely move it).
    double meanN = 0, meanT = 0;
    for (size_t n = 0; n < kBlocks; ++n)
        meanN += double(n) / kBlocks, meanT += t[n] / kBlocks;
    double sxy = 0, sxx = 0;
    for (size_t n = 0; n < kBlocks; ++n)
        sxy += (double(n) - meanN) * (t[n] - meanT), sxx += (double(n) - meanN) * (double(n) - meanN);
    // Least-squares slope of arrival time over block number, divided by the 0.1 s a block lasts;
    // it must match within 0.2 %.
    EXPECT_NEAR(sxy / sxx / 0.1, 1.0, 0.002) << "seconds per block: " << sxy / sxx;
    EXPECT_GT(peakAbs(log.joined()), 1000) << "the file's sound, not silence";
}

// A path that cannot be opened.
TEST(VirtualInput, FileThatCannotBeOpenedDoesNotStart) {
    const auto source = TVirtualInput::parse(QStringLiteral("file:/no/such/file.mp3"));
    ASSERT_TRUE(source); // parsing does not look at the disk
    TVirtualInput input(*source);
    std::atomic<int> calls{0};
    // start reports failure itself rather than leaving it to the thread.
    EXPECT_FALSE(input.start([&](char*, qint64) { ++calls; }));
    EXPECT_FALSE(input.running());
    EXPECT_TRUE(input.errorText().contains(QStringLiteral("/no/such/file.mp3")))
        << input.errorText().toStdString();
    // Waits 150 ms, longer than one 100 ms block, so a late callback would be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(calls.load(), 0);
}
