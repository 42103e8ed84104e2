// The loudness meter measured from the outside: EBU Tech 3341 style tones, true peaks between the
// samples, a music-like signal against ffmpeg's ebur128 filter, what is empty until measured, the
// reset, the history for the plot and the memory of a long show.
#include "audio/dsp/loudnessmeter.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kz;

namespace {

using Pcm = std::vector<int16_t>; // interleaved stereo

double dbToAmplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

int16_t toSample(double v) {
    return static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
}

// A sine on both channels; `amplitude` 1.0 is full scale.
Pcm sine(int rate, double hz, double amplitude, double seconds, double phase = 0.0) {
    const size_t frames = static_cast<size_t>(std::lround(seconds * rate));
    Pcm pcm(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            toSample(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase));
    return pcm;
}

Pcm silence(int rate, double seconds) {
    return Pcm(2 * static_cast<size_t>(std::lround(seconds * rate)), 0);
}

// Fed in blocks of an odd size, so that blocks straddle the meter's whole seconds.
void feed(TLoudnessMeter& meter, const Pcm& pcm, qint64 blockFrames = 1234) {
    const qint64 frames = static_cast<qint64>(pcm.size() / 2);
    for (qint64 at = 0; at < frames; at += blockFrames)
        meter.feed(pcm.data() + 2 * at, std::min(blockFrames, frames - at));
}

struct ToneCase {
    int rate;
    double dbfs;
    friend void PrintTo(const ToneCase& c, std::ostream* os) {
        *os << c.rate << " Hz, " << c.dbfs << " dBFS";
    }
};

class LoudnessTone : public ::testing::TestWithParam<ToneCase> {};

// A 1 kHz sine on both channels reads as its level in dBFS: integrated, momentary and short-term.
TEST_P(LoudnessTone, SineReadsItsLevel) {
    const ToneCase c = GetParam();
    TLoudnessMeter meter(c.rate);
    feed(meter, sine(c.rate, 1000, dbToAmplitude(c.dbfs), 20));
    const TLoudnessSnapshot s = meter.snapshot();
    ASSERT_TRUE(s.integrated && s.momentary && s.shortTerm && s.range);
    EXPECT_NEAR(*s.integrated, c.dbfs, 0.1);
    EXPECT_NEAR(*s.momentary, c.dbfs, 0.1);
    EXPECT_NEAR(*s.shortTerm, c.dbfs, 0.1);
    EXPECT_LT(*s.range, 0.5); // a steady tone has no range
}

INSTANTIATE_TEST_SUITE_P(Tech3341, LoudnessTone,
                         ::testing::Values(ToneCase{44100, -23}, ToneCase{44100, -33}, ToneCase{48000, -23},
                                           ToneCase{48000, -33}));

struct PeakCase {
    const char* name;
    int rate;
    double hz; // 0: a quarter of the rate
    double amplitude;
    double phase;
    double dbtp;
};

class LoudnessTruePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(LoudnessTruePeak, ReadsThePeakBetweenTheSamples) {
    const PeakCase c = GetParam();
    TLoudnessMeter meter(c.rate);
    feed(meter, sine(c.rate, c.hz > 0 ? c.hz : c.rate / 4.0, c.amplitude, 2, c.phase));
    const TLoudnessSnapshot s = meter.snapshot();
    ASSERT_TRUE(s.truePeak);
    EXPECT_NEAR(*s.truePeak, c.dbtp, 0.3);
}

// The fs/4 sine at 45 degrees has every sample at +-0.5 (-6 dBFS) while its waveform reaches 0.707.
INSTANTIATE_TEST_SUITE_P(
    Sines, LoudnessTruePeak,
    ::testing::Values(PeakCase{"997Hz44k", 44100, 997, dbToAmplitude(-1), 0, -1.0},
                      PeakCase{"997Hz48k", 48000, 997, dbToAmplitude(-1), 0, -1.0},
                      PeakCase{"quarterRate44k", 44100, 0, std::sqrt(0.5), std::numbers::pi / 4, -3.0},
                      PeakCase{"quarterRate48k", 48000, 0, std::sqrt(0.5), std::numbers::pi / 4, -3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoudnessMeter, RefusesOtherRates) {
    EXPECT_THROW(TLoudnessMeter(22050), TKazaguruError);
    EXPECT_THROW(TLoudnessMeter(0), TKazaguruError);
}

// Which values a signal has given after a while: none until the window it needs is full, none for
// digital silence, and no integrated value below the absolute gate.
struct MeasuredCase {
    const char* name;
    double dbfs; // below -200: digital silence
    double seconds;
    double silenceAfter;
    bool momentary, shortTerm, integrated, range, truePeak;
};

class LoudnessUntilMeasured : public ::testing::TestWithParam<MeasuredCase> {};

TEST_P(LoudnessUntilMeasured, EmptyUntilMeasured) {
    const MeasuredCase c = GetParam();
    constexpr int rate = 48000;
    TLoudnessMeter meter(rate);
    feed(meter, c.dbfs < -200 ? silence(rate, c.seconds) : sine(rate, 1000, dbToAmplitude(c.dbfs), c.seconds),
         480);
    feed(meter, silence(rate, c.silenceAfter), 480);
    const TLoudnessSnapshot s = meter.snapshot();
    EXPECT_EQ(s.momentary.has_value(), c.momentary);
    EXPECT_EQ(s.shortTerm.has_value(), c.shortTerm);
    EXPECT_EQ(s.integrated.has_value(), c.integrated);
    EXPECT_EQ(s.range.has_value(), c.range);
    EXPECT_EQ(s.truePeak.has_value(), c.truePeak);
    for (const std::optional<double>& v : {s.momentary, s.shortTerm, s.integrated, s.range, s.truePeak})
        if (v) {
            EXPECT_TRUE(std::isfinite(*v));
        }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LoudnessUntilMeasured,
    ::testing::Values(MeasuredCase{"silence", -300, 10, 0, false, false, false, false, false},
                      MeasuredCase{"first300ms", -23, 0.3, 0, false, false, false, false, true},
                      MeasuredCase{"oneSecond", -23, 1, 0, true, false, true, false, true},
                      MeasuredCase{"threeAndAHalfSeconds", -23, 3.5, 0, true, true, true, true, true},
                      // Measurable, but under the -70 LUFS gate: never integrated.
                      MeasuredCase{"belowTheGate", -80, 5, 0, true, true, false, false, true},
                      // The windows empty again once they hold only silence; the show's values stay.
                      MeasuredCase{"silenceAfterTone", -23, 5, 0.5, false, true, true, true, true},
                      MeasuredCase{"longSilenceAfterTone", -23, 5, 3, false, false, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoudnessMeter, ResetStartsIntegratedOver) {
    constexpr int rate = 44100;
    TLoudnessMeter meter(rate);
    feed(meter, sine(rate, 1000, dbToAmplitude(-13), 10));
    meter.reset();
    // One block after the reset: the windows ran on, the program measurement starts empty.
    feed(meter, sine(rate, 1000, dbToAmplitude(-33), 0.1), 4410);
    TLoudnessSnapshot s = meter.snapshot();
    ASSERT_TRUE(s.momentary);
    EXPECT_GT(*s.momentary, -20); // still mostly the loud part
    EXPECT_FALSE(s.integrated);
    EXPECT_FALSE(s.range);

    feed(meter, sine(rate, 1000, dbToAmplitude(-33), 10));
    s = meter.snapshot();
    ASSERT_TRUE(s.integrated && s.truePeak);
    EXPECT_NEAR(*s.integrated, -33, 0.1); // the loud part would lift it to about -16
    EXPECT_NEAR(*s.truePeak, -33, 0.3);
}

// A reset asked for between blocks from another thread is carried out by the next feed.
TEST(LoudnessMeter, ResetFromAnotherThread) {
    constexpr int rate = 48000;
    TLoudnessMeter meter(rate);
    feed(meter, sine(rate, 1000, dbToAmplitude(-10), 5));
    std::thread([&] { meter.reset(); }).join();
    feed(meter, sine(rate, 1000, dbToAmplitude(-30), 5));
    ASSERT_TRUE(meter.snapshot().integrated);
    EXPECT_NEAR(*meter.snapshot().integrated, -30, 0.1);
}

// The UI and the remote read while the measuring thread feeds: every snapshot they see is one the
// meter published whole (under ThreadSanitizer this also shows the copy is guarded).
TEST(LoudnessMeter, ReadersSeeWholeSnapshotsWhileItMeasures) {
    constexpr int rate = 48000;
    TLoudnessMeter meter(rate);
    const Pcm tone = sine(rate, 1000, dbToAmplitude(-23), 8);
    std::atomic<bool> done{false};
    int seen = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const TLoudnessSnapshot s = meter.snapshot();
            // The tone alone was fed: whatever is measured reads it.
            for (const std::optional<double>& v : {s.momentary, s.shortTerm, s.integrated}) {
                if (v) {
                    EXPECT_NEAR(*v, -23, 0.2);
                }
            }
            if (s.shortTerm) {
                EXPECT_TRUE(s.momentary && s.integrated && s.range) << "a snapshot torn apart";
            }
            for (const std::optional<double>& v : meter.shortTermHistory()) {
                if (v) {
                    EXPECT_NEAR(*v, -23, 0.2);
                }
            }
            ++seen;
        }
    });
    feed(meter, tone, 480);
    done.store(true);
    reader.join();
    EXPECT_GT(seen, 0);
    ASSERT_TRUE(meter.snapshot().shortTerm);
}

TEST(LoudnessMeter, HistoryKeepsOneShortTermValuePerSecond) {
    constexpr int rate = 44100;
    TLoudnessMeter meter(rate);
    feed(meter, sine(rate, 1000, dbToAmplitude(-33), 10));
    feed(meter, silence(rate, 5));
    feed(meter, sine(rate, 1000, dbToAmplitude(-23), 5.5)); // the half second is not a point yet

    std::vector<std::optional<double>> h = meter.shortTermHistory();
    ASSERT_EQ(h.size(), static_cast<size_t>(TLoudnessMeter::kHistorySeconds));
    const size_t second1 = h.size() - 20; // the point taken at the end of second 1
    for (size_t i = 0; i < second1 + 2; ++i)
        EXPECT_FALSE(h[i]) << "point " << i << " is before 3 s of audio";
    for (size_t sec = 3; sec <= 10; ++sec) {
        ASSERT_TRUE(h[second1 + sec - 1]) << "second " << sec;
        EXPECT_NEAR(*h[second1 + sec - 1], -33, 0.1) << "second " << sec;
    }
    // The silence fills the 3 s window at second 13: nothing measured until the tone comes back.
    for (size_t sec = 13; sec <= 15; ++sec)
        EXPECT_FALSE(h[second1 + sec - 1]) << "second " << sec;
    // Second 16's window holds one second of the tone and two of silence.
    ASSERT_TRUE(h[second1 + 15]);
    EXPECT_NEAR(*h[second1 + 15], -23 + 10 * std::log10(1.0 / 3), 0.2);
    ASSERT_TRUE(h.back());
    EXPECT_NEAR(*h.back(), -23, 0.1);

    // Five more minutes: the ring has gone round and holds the tone alone.
    feed(meter, sine(rate, 1000, dbToAmplitude(-23), 300), 44100);
    h = meter.shortTermHistory();
    for (size_t i = 0; i < h.size(); ++i) {
        ASSERT_TRUE(h[i]) << "point " << i;
        EXPECT_NEAR(*h[i], -23, 0.1) << "point " << i;
    }
}

// A music-like signal: triads with an attack and decay per chord, sections at different levels,
// a little noise, the channels a little apart.
Pcm musicLike(int rate, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    Pcm pcm(2 * frames);
    const double chords[][3] = {
        {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    const double sectionDb[] = {-18, -24, -14, -28, -20, -16}; // five seconds each
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.004);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int chord = static_cast<int>(t / 1.25) % 4;
        const double sinceChord = std::fmod(t, 1.25);
        const double envelope = std::min(1.0, sinceChord / 0.02) * std::exp(-1.6 * sinceChord);
        const double gain = dbToAmplitude(sectionDb[std::min<size_t>(static_cast<size_t>(t / 5), 5)]);
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            const double f = chords[chord][n];
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                const double a = 1.0 / (harmonic * harmonic);
                left += a * std::sin(2 * std::numbers::pi * f * harmonic * t);
                right += a * std::sin(2 * std::numbers::pi * f * harmonic * t + 0.3 * harmonic);
            }
        }
        pcm[2 * i] = toSample(gain * 0.4 * envelope * left + noise(random));
        pcm[2 * i + 1] = toSample(gain * 0.4 * envelope * right + noise(random));
    }
    return pcm;
}

bool writeWav(const QString& path, const Pcm& pcm, int rate) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto u32 = [&](quint32 v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const quint32 dataBytes = static_cast<quint32>(pcm.size() * 2);
    file.write("RIFF");
    u32(36 + dataBytes);
    file.write("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate) * 4);
    u16(4);
    u16(16);
    file.write("data");
    u32(dataBytes);
    file.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
    return file.error() == QFileDevice::NoError;
}

TEST(LoudnessMeter, AgreesWithFfmpeg) {
    constexpr int rate = 44100;
    const Pcm pcm = musicLike(rate, 30);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("music.wav"));
    ASSERT_TRUE(writeWav(wav, pcm, rate));

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-nostats", "-v", "info", "-i", wav,
                                            "-af", "ebur128=framelog=verbose", "-f", "null", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg did not finish";
    const QString out = QString::fromUtf8(ffmpeg.readAllStandardError());
    ASSERT_EQ(ffmpeg.exitCode(), 0) << out.toStdString();
    const QString summary = out.mid(out.lastIndexOf(QStringLiteral("Summary:")));
    const QRegularExpressionMatch i =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).match(summary);
    const QRegularExpressionMatch lra =
        QRegularExpression(QStringLiteral("LRA:\\s+([0-9.]+) LU")).match(summary);
    ASSERT_TRUE(i.hasMatch() && lra.hasMatch()) << out.toStdString();

    TLoudnessMeter meter(rate);
    feed(meter, pcm, 4410);
    const TLoudnessSnapshot s = meter.snapshot();
    ASSERT_TRUE(s.integrated && s.range);
    EXPECT_NEAR(*s.integrated, i.captured(1).toDouble(), 0.5);
    EXPECT_NEAR(*s.range, lra.captured(1).toDouble(), 1.0);
    EXPECT_GT(*s.range, 3.0) << "the fixture should have a range worth comparing";
}

long residentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A long show does not grow the meter: half an hour of a short music-like loop, fed fast.
TEST(LoudnessMeter, LongShowKeepsMemoryBounded) {
    constexpr int rate = 44100;
    constexpr int kMinutes = 30;
    const Pcm loop = musicLike(rate, 10);
    const qint64 loopFrames = static_cast<qint64>(loop.size() / 2);
    TLoudnessMeter meter(rate);
    for (int i = 0; i < 6; ++i) // warm up: a minute, every buffer allocated
        meter.feed(loop.data(), loopFrames);
    const long before = residentBytes();
    ASSERT_GT(before, 0);
    for (int i = 6; i < kMinutes * 6; ++i)
        meter.feed(loop.data(), loopFrames);
    const long growth = residentBytes() - before;
    // Every gated block kept in a list would be about 0.6 MB by now.
    EXPECT_LT(growth, 256L << 10) << "grew by " << growth << " bytes";
    ASSERT_TRUE(meter.snapshot().integrated);
}

} // namespace
