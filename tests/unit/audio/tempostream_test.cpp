// The voice changer's stream: the pitch moves by the semitones asked while the duration stays, every
// read keeps its length, and fed block by block (as the capture callback feeds it) the sound comes
// out without gaps once primed.
#include "audio/streams/tempostream.h"
#include "pcmtools.h"

#include <gtest/gtest.h>

#include <deque>

using namespace kz;
using namespace kz::test;

namespace {

constexpr qint64 kBlock = 17640; // 100 ms at 44100 Hz stereo
constexpr int kRate = 44100;

struct PitchCase {
    double semitones;
    double expectedHz;
    friend void PrintTo(const PitchCase& c, std::ostream* os) {
        *os << c.semitones << " semitones, " << c.expectedHz << " Hz";
    }
};

class TempoStreamPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(TempoStreamPitch, ShiftsA440HzToneAndKeepsItsDuration) {
    const auto [semitones, expectedHz] = GetParam();
    // Two seconds of tone, then silence for as long as it is read.
    auto source = std::make_shared<PcmSource>(TAudioFormat{}, makeTone(440, kRate, 2, 2 * kRate), true);
    TTempoStream tempo(source);
    tempo.setPitch(semitones);
    EXPECT_EQ(tempo.pitch(), semitones);

    Pcm out;
    std::vector<char> block(kBlock);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(tempo.read(block.data(), kBlock), kBlock) << "block " << i;
        const auto* s = reinterpret_cast<const std::int16_t*>(block.data());
        out.insert(out.end(), s, s + kBlock / 2);
    }
    const Pcm left = channelOf(out, 2, 0);
    const auto [first, last] = soundExtent(left, -30);
    ASSERT_LT(first, last) << "no sound came out";
    EXPECT_NEAR(double(last - first) / kRate, 2.0, 2.0 * 0.02);
    const Pcm middle = slice(left, first + kRate / 4, kRate);
    EXPECT_NEAR(peakFrequency(middle, kRate), expectedHz, expectedHz * 0.02);
    EXPECT_NEAR(peakFrequency(slice(channelOf(out, 2, 1), first + kRate / 4, kRate), kRate), expectedHz,
                expectedHz * 0.02);
    EXPECT_NEAR(sineLevelDb(middle), -12.0, 2.0); // the shifter keeps the level roughly
}

INSTANTIATE_TEST_SUITE_P(Semitones, TempoStreamPitch,
                         ::testing::Values(PitchCase{12, 880}, PitchCase{-12, 220},
                                           PitchCase{5, 440 * 1.33484}, PitchCase{0, 440}),
                         [](const auto& info) {
                             const double s = info.param.semitones;
                             return (s < 0 ? "Down" : "Up") + std::to_string(int(std::abs(s)));
                         });

// Hands out only what was appended, as the live push stream does.
class QueueSource : public TAudioStream {
public:
    TAudioFormat format() const override { return {}; }
    qint64 read(char* dst, qint64 bytes) override {
        const qint64 n = std::min<qint64>(bytes / 2, qint64(m_samples.size()));
        auto* out = reinterpret_cast<std::int16_t*>(dst);
        for (qint64 i = 0; i < n; ++i) {
            out[i] = m_samples.front();
            m_samples.pop_front();
        }
        return n * 2;
    }
    void append(const Pcm& pcm) { m_samples.insert(m_samples.end(), pcm.begin(), pcm.end()); }

private:
    std::deque<std::int16_t> m_samples;
};

class TempoStreamLive : public ::testing::TestWithParam<double> {};

TEST_P(TempoStreamLive, FedBlockByBlockSoundsWithoutGapsOncePrimed) {
    auto source = std::make_shared<QueueSource>();
    TTempoStream tempo(source);
    tempo.setPitch(GetParam());
    constexpr int kBlocks = 300; // 30 s: the shifter's buffering swings slowly
    const Pcm tone = makeTone(300, kRate, 2, kBlocks * 4410);
    Pcm out;
    std::vector<char> block(kBlock);
    for (int i = 0; i < kBlocks; ++i) {
        source->append(slice(tone, size_t(i) * 8820, 8820)); // the captured block goes in...
        ASSERT_EQ(tempo.read(block.data(), kBlock), kBlock); // ...and as much comes out
        const auto* s = reinterpret_cast<const std::int16_t*>(block.data());
        out.insert(out.end(), s, s + kBlock / 2);
    }
    const Pcm left = channelOf(out, 2, 0);
    const auto [first, last] = soundExtent(left, -30);
    ASSERT_LT(first, size_t(kRate / 2)) << "priming takes too long";
    EXPECT_GE(last + 100, left.size()) << "the sound must reach the end of the last read";
    // A tone this loud is near zero for a sample or two at each crossing; a dropout, however
    // short, is a run of them.
    size_t run = 0;
    for (size_t i = first; i < left.size(); ++i) {
        run = std::abs(int(left[i])) < 64 ? run + 1 : 0;
        ASSERT_LT(run, 8u) << "gap at frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Semitones, TempoStreamLive, ::testing::Values(5.0, 12.0, -12.0, -3.0),
                         [](const auto& info) {
                             return (info.param < 0 ? "Down" : "Up") +
                                    std::to_string(int(std::abs(info.param)));
                         });

TEST(TempoStream, ResetDropsWhatTheShifterHolds) {
    auto source = std::make_shared<QueueSource>();
    TTempoStream tempo(source);
    tempo.setPitch(-3);
    std::vector<char> block(kBlock);
    for (int i = 0; i < 5; ++i) {
        source->append(makeTone(500, kRate, 2, 4410));
        tempo.read(block.data(), kBlock);
    }
    tempo.reset();
    Pcm out(kBlock / 2, 0x5555);
    ASSERT_EQ(tempo.read(reinterpret_cast<char*>(out.data()), kBlock), kBlock);
    EXPECT_EQ(peakAbs(out), 0); // nothing stale, and the source is empty
}

} // namespace
