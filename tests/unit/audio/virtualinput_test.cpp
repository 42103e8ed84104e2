// Virtual inputs: the tone's level and frequency, silence, parsing the --input text, real-time pacing.
#include "audio/virtualinput.h"

#include <QElapsedTimer>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kz;

TEST(VirtualInput, ParsesSpecs) {
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("tone"))->frequency, 1000.0);
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("tone:440"))->frequency, 440.0);
    EXPECT_EQ(TVirtualInput::parse(QStringLiteral("silence"))->kind, TVirtualInput::Source::Kind::Silence);
    for (const char* bad : {"tone:", "tone:abc", "tone:0", "tone:30000", "noise", ""})
        EXPECT_FALSE(TVirtualInput::parse(QString::fromLatin1(bad))) << bad;
}

TEST(VirtualInput, ToneHasTheStatedLevelAndFrequencyAcrossBlocks) {
    const TVirtualInput::Source source = *TVirtualInput::parse(QStringLiteral("tone:1000"));
    std::vector<int16_t> a(2 * 4410), b(2 * 4410);
    TVirtualInput::render(source, 0, a.data(), 4410);
    TVirtualInput::render(source, 4410, b.data(), 4410);
    std::vector<int16_t> left;
    for (size_t i = 0; i < a.size(); i += 2) left.push_back(a[i]);
    for (size_t i = 0; i < b.size(); i += 2) left.push_back(b[i]);
    double sum = 0;
    int peak = 0, crossings = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        sum += double(left[i]) * left[i];
        peak = std::max(peak, std::abs(int(left[i])));
        if (i > 0 && left[i - 1] < 0 && left[i] >= 0) ++crossings;
    }
    const double rmsDb = 20 * std::log10(std::sqrt(sum / left.size()) / 32768.0);
    EXPECT_NEAR(20 * std::log10(peak / 32768.0), -12.0, 0.1); // -12 dBFS peak
    EXPECT_NEAR(rmsDb, -15.0, 0.1);                            // a sine's RMS is 3 dB below its peak
    EXPECT_NEAR(crossings, 200, 1);                            // 1000 Hz over 0.2 s, no jump at the block edge
    EXPECT_EQ(a[0], a[1]);                                     // both channels carry it
}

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
    while (blocks < 15) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const qint64 elapsed = t.elapsed();
    input.stop();
    EXPECT_GE(elapsed, 1450); // 15 blocks of 100 ms cannot come sooner
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(bytes.load() % 17640, 0);
}
