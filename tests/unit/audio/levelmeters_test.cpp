// The meters' tick on real blocks: gauge readings, how MeterQueue is consumed across ticks,
// starved ticks, the work skipped for hidden pages, and the spectrum of an on-bin sine against a
// DFT computed here.
#include "audio/engine/audioengine.h"
#include "audio/engine/levelmeters.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace kz;

namespace {

QByteArray constantBlock(qint64 bytes, int16_t left, int16_t right) {
    QByteArray block(bytes, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (qint64 i = 0; i < bytes / 4; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return block;
}

// Sines that complete `bin` periods in 4096 frames, left and right at their own bins.
QByteArray onBinSines(int binL, int binR, double amplitude) {
    QByteArray block(TLevelMeters::kTickBytes, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (int i = 0; i < TLevelMeters::kFrames; ++i)
        for (const auto& [c, bin] : {std::pair{0, binL}, std::pair{1, binR}})
            s[2 * i + c] =
                int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * bin * i / 4096.0)));
    return block;
}

class LevelMeters : public ::testing::Test {
protected:
    LevelMeters() {
        meters.View = [this] { return view; };
    }
    void tick() { meters.Timer5Timer(queue); }
    std::pair<int, int> gauges() const { return {f.MusicGauge1.value(), f.MusicGauge2.value()}; }

    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TAudioEngine engine{model, messages};
    TLevelMeters meters{f, engine};
    TMeterView view;
    std::deque<QByteArray> queue;
};

TEST_F(LevelMeters, PeakReadings) {
    const struct {
        int16_t left, right;
        int gauge1, gauge2;
    } cases[] = {
        {32767, -32768, 0, 0},
        {3277, -3277, -200, -200},
        {328, 0, -400, -400}, // 1 % of full scale, and silence at the bottom
        {-16384, 1, -60, -400},
    };
    for (const auto& c : cases) {
        f.MusicGauge1.setValue(-123);
        f.MusicGauge2.setValue(-123);
        queue = {constantBlock(TLevelMeters::kTickBytes, c.left, c.right)};
        tick();
        EXPECT_EQ(gauges(), std::make_pair(c.gauge1, c.gauge2)) << c.left << " " << c.right;
    }
    EXPECT_LT(TLevelMeters::GaugeValue(0), -400) << "silence lies far below the bottom of the scale";
}

TEST_F(LevelMeters, VirtualMixGaugesMoveOnlyWhileTheInternalPageShows) {
    engine.VMixPeakL = 3277;
    engine.VMixPeakR = 32767;
    queue = {constantBlock(TLevelMeters::kTickBytes, 0, 0)};
    tick();
    EXPECT_EQ(f.MusicGauge3.value(), -400);
    EXPECT_EQ(f.MusicGauge4.value(), -400);
    view.internal = true;
    queue = {constantBlock(TLevelMeters::kTickBytes, 0, 0)};
    tick();
    EXPECT_EQ(f.MusicGauge3.value(), -200);
    EXPECT_EQ(f.MusicGauge4.value(), 0);
}

// Two blocks of 17640 bytes (what the capture makes in 100 ms) over three ticks of 16384 bytes,
// then a fresh block. Each block's samples tell which bytes a tick read.
TEST_F(LevelMeters, QueueIsReadAcrossBlocksAndStarvedTicksChangeNothing) {
    QByteArray first = constantBlock(17640, 1000, 1000);
    first.replace(16384, 1256, constantBlock(1256, 3277, 3277)); // its tail reaches the second tick
    queue = {first, constantBlock(17640, 328, 328)};
    const struct {
        QByteArray push; // added before the tick
        bool starved;
        size_t blocksLeft;
        qint64 readPosition;
        int gauge;
    } ticks[] = {
        {{}, false, 2, 16384, -303},                              // inside the first block
        {{}, false, 1, 16384 - 1256, -200},                       // its tail, then the second's head
        {{}, true, 0, 0, -200},                                   // 2512 bytes left: starved, gauge stays
        {constantBlock(17640, 32767, 32767), false, 1, 16384, 0}, // a fresh block from its start
    };
    for (size_t t = 0; t < std::size(ticks); ++t) {
        const auto& e = ticks[t];
        if (!e.push.isEmpty()) queue.push_back(e.push);
        tick();
        EXPECT_EQ(meters.LastTickStarved(), e.starved) << "tick " << t;
        EXPECT_EQ(queue.size(), e.blocksLeft) << "tick " << t;
        EXPECT_EQ(meters.ReadPosition(), e.readPosition) << "tick " << t;
        EXPECT_EQ(gauges(), std::make_pair(e.gauge, e.gauge)) << "tick " << t;
    }
}

TEST_F(LevelMeters, ABlockDroppedFromAFullQueueTakesItsReadPositionAlong) {
    queue = {constantBlock(17640, 1000, 1000)};
    tick();
    ASSERT_EQ(meters.ReadPosition(), 16384);
    // The queue's limit dropped the half-read block; the next one is read from its start.
    queue.pop_front();
    QByteArray next = constantBlock(17640, 328, 328);
    next.replace(0, 4, constantBlock(4, 3277, 3277));
    queue.push_back(next);
    tick();
    EXPECT_EQ(gauges(), std::make_pair(-200, -200)) << "the first frame of the new block was read";
}

TEST_F(LevelMeters, HiddenPagesAndWindowSkipTheirWork) {
    // Scope page hidden: the meters move, no transform runs, the points stay as they were.
    const auto scopeBefore = meters.ScopePoints(0);
    queue = {onBinSines(93, 93, 10000)};
    tick();
    EXPECT_EQ(f.MusicGauge1.value(), -103);
    EXPECT_EQ(meters.SpectrumRuns(), 0u);
    EXPECT_EQ(meters.ScopePoints(0), scopeBefore);

    // Scope page showing: both channels are transformed once per tick.
    view.scope = true;
    queue = {onBinSines(93, 93, 10000)};
    tick();
    EXPECT_EQ(meters.SpectrumRuns(), 2u);
    // A starved tick draws nothing, so it transforms nothing.
    queue = {constantBlock(400, 0, 0)};
    tick();
    EXPECT_TRUE(meters.LastTickStarved());
    EXPECT_EQ(meters.SpectrumRuns(), 2u);
    EXPECT_EQ(f.MusicGauge1.value(), -103);

    // Window not showing: nothing at all, not even the queue is read.
    view.window = false;
    queue = {constantBlock(TLevelMeters::kTickBytes, 32767, 32767)};
    tick();
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(f.MusicGauge1.value(), -103);
    EXPECT_EQ(meters.SpectrumRuns(), 2u);
}

TEST_F(LevelMeters, ScopeAndSpectrumPointsOfOnBinSines) {
    view.scope = true;
    view.leftScope = QSize(300, 100);
    view.rightScope = QSize(200, 51);
    constexpr int kBinL = 93, kBinR = 1000;
    constexpr double kAmplitude = 10000;
    queue = {onBinSines(kBinL, kBinR, kAmplitude)};
    tick();
    ASSERT_FALSE(meters.LastTickStarved());

    // Scope points: across the width, the sample / 500 up from the middle.
    const QByteArray block = onBinSines(kBinL, kBinR, kAmplitude);
    const auto* s = reinterpret_cast<const int16_t*>(block.constData());
    for (int i : {0, 11, 2048, 4095}) {
        EXPECT_EQ(meters.ScopePoints(0)[i],
                  QPoint(int(std::lround(i * 300 / 4096.0)), int(std::lround(50 - s[2 * i] / 500.0))));
        EXPECT_EQ(meters.ScopePoints(1)[i],
                  QPoint(int(std::lround(i * 200 / 4096.0)), int(std::lround(25.5 - s[2 * i + 1] / 500.0))));
    }

    for (const auto& [channel, bin] : {std::pair{0, kBinL}, std::pair{1, kBinR}}) {
        // The magnitude of the Blackman-windowed block at the sine's bin, summed directly.
        std::complex<double> sum;
        for (int i = 0; i < 4096; ++i) {
            const double a = 2 * std::numbers::pi * i / 4095.0;
            const double w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
            sum += w * s[2 * i + channel] * std::polar(1.0, -2 * std::numbers::pi * bin * i / 4096.0);
        }
        const double expectedY = (20 * std::log10(std::abs(sum) / 4 + 1e-200) - 125) / 1.7;

        const auto& points = meters.SpectrumPoints(channel);
        const auto top = std::max_element(points.begin(), points.end(),
                                          [](QPointF a, QPointF b) { return a.y() < b.y(); });
        const int topBin = int(top - points.begin()) + 1;
        EXPECT_EQ(topBin, bin) << "channel " << channel;
        EXPECT_NEAR(top->y(), expectedY, 1e-6) << "channel " << channel;
        EXPECT_NEAR(top->x(), std::log10(bin * 44100.0 / 4096), 1e-12);
        // About 78 dB of a 10000 sample sine, on the plot's scale.
        EXPECT_NEAR(top->y(), (20 * std::log10(kAmplitude * 0.42 * 4096 / 2 / 4) - 125) / 1.7, 0.1);
    }
}

TEST(FFTLGridXLabel, FrequenciesOfTheAxis) {
    const struct {
        double x;
        const char* label;
    } cases[] = {{1, "10"},
                 {2, "100"},
                 {3, "1k"},
                 {std::log10(3200.0), "3.2k"},
                 {std::log10(2240.0), "2.2k"},
                 {4.35, "22.4k"},
                 {std::log10(999.4), "999"}};
    for (const auto& c : cases)
        EXPECT_EQ(TLevelMeters::FFTLGridXLabel(c.x), QString::fromLatin1(c.label)) << c.x;
}

TEST(WaveFFT, RefusesASampleCountThatIsNotAPowerOfTwo) {
    for (int n : {0, 3, 1000, 4095}) {
        try {
            TWaveFFT fft(n);
            ADD_FAILURE() << n << " was taken";
        } catch (const TKazaguruError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("サンプル数が基数の累乗ではありません"));
        }
    }
    EXPECT_EQ(TWaveFFT(4096).samples(), 4096);
}

} // namespace
