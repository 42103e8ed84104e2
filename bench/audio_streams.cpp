// The streams of the audio layer, per 100 ms block of 44100 Hz stereo (17640 bytes). The counter
// "realtime_x" says how many times faster than real time a stream delivers its blocks.
//
// --pacing[=SECONDS] (default 60) instead runs a file: input for that long and prints the ratio of
// the elapsed monotonic time to the audio time delivered, once from the first block's start and once
// as the slope of arrival times over block numbers.
#include "audio/devices/virtualinput.h"
#include "audio/streams/decodestream.h"
#include "audio/streams/mixerstream.h"
#include "audio/streams/tempostream.h"

#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace kz;

// 4410 frames of 4 bytes each. Every benchmark reads exactly this many bytes per iteration, which
// is why setRealTimeCounter counts 0.1 s of audio per iteration.
constexpr qint64 kBlock = 17640;

// An endless sine at any rate and channel count.
class ToneSource : public TAudioStream {
public:
    explicit ToneSource(TAudioFormat format) : m_format(format) {}
    TAudioFormat format() const override { return m_format; }
    // Only whole frames are written and counted, so a trailing part-frame of dst is left
    // untouched. The indexing writes 16-bit samples, so the output matches the format only where
    // bytesPerFrame is two bytes per channel.
    qint64 read(char* dst, qint64 bytes) override {
        auto* out = reinterpret_cast<std::int16_t*>(dst);
        const qint64 frames = bytes / m_format.bytesPerFrame();
        for (qint64 i = 0; i < frames; ++i, ++m_frame) {
            // The phase comes from m_frame modulo the rate, so the sine's argument stays below one
            // second's worth however long the stream runs. Because 440 Hz is a whole number of
            // cycles per second, the wrap causes no jump.
            const auto s = std::int16_t(
                8000 * std::sin(2 * M_PI * 440.0 * double(m_frame % m_format.rate) / m_format.rate));
            for (int c = 0; c < m_format.channels; ++c)
                out[i * m_format.channels + c] = s;
        }
        return frames * m_format.bytesPerFrame();
    }

private:
    TAudioFormat m_format;
    // Frames delivered so far; read advances it once per frame and nothing resets it.
    qint64 m_frame = 0;
};

// kIsRate makes Google Benchmark divide the value by the run's CPU time. For example, 1000
// iterations give 100 s of audio, and at 0.5 s CPU that reads as 200.
void setRealTimeCounter(benchmark::State& state) {
    state.counters["realtime_x"] =
        benchmark::Counter(0.1 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Files made once with ffmpeg.
QTemporaryDir& mediaDir() {
    // A function-local static is built on the first call and lives until exit, so all benchmarks
    // and runPacing share one folder and its files. QTemporaryDir removes the folder when it is
    // destroyed.
    static QTemporaryDir dir;
    return dir;
}

QString makeFile(const QString& name, const QStringList& args) {
    const QString path = mediaDir().filePath(name);
    // A second call for the same name costs no ffmpeg run.
    if (QFile::exists(path)) return path;
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                      args + QStringList{path});
    // Returns an empty string if ffmpeg cannot start, exceeds 120 s or exits non-zero; callers
    // test isEmpty.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
    return path;
}

// 30 s of a stereo 440 Hz sine at 44100 Hz, MP3 at 192 kbit/s. That is 300 blocks, which
// BM_DecodeMp3 loops through by seeking back.
QString musicMp3() {
    return makeFile(QStringLiteral("music.mp3"),
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=30"),
                     QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                     QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")});
}

void BM_MixerRead16kMonoSource(benchmark::State& state) {
    TMixerStream mixer;
    // The mixer's only channel is a 16 kHz mono tone, unlike the 44100 Hz stereo that kBlock is
    // sized for.
    mixer.addChannel(std::make_shared<ToneSource>(TAudioFormat{16000, 1}));
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        mixer.read(block.data(), kBlock);
        // DoNotOptimize on the buffer keeps the read from being discarded as unused.
        benchmark::DoNotOptimize(block.data());
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_MixerRead16kMonoSource);

void BM_TempoReadPlus5Semitones(benchmark::State& state) {
    TTempoStream tempo(std::make_shared<ToneSource>(TAudioFormat{}));
    tempo.setPitch(5);
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        tempo.read(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_TempoReadPlus5Semitones);

void BM_DecodeMp3(benchmark::State& state) {
    const QString file = musicMp3();
    // The short-circuit keeps an empty path from ever reaching open, so a missing ffmpeg and a
    // failed open end in the same skip.
    auto stream = file.isEmpty() ? nullptr : TDecodeStream::open(file);
    if (!stream) {
        state.SkipWithError("no MP3 (is ffmpeg there?)");
        return;
    }
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        // A short read means the 30 s file has ended; seek(0) restarts it. That short block still
        // counts as one 0.1 s iteration.
        if (stream->read(block.data(), kBlock) < kBlock) stream->seek(0);
        benchmark::DoNotOptimize(block.data());
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_DecodeMp3);

int runPacing(double seconds) {
    const QString file = musicMp3();
    if (file.isEmpty()) {
        std::fprintf(stderr, "cannot make the MP3 (is ffmpeg there?)\n");
        return 1;
    }
    TVirtualInput input(*TVirtualInput::parse(QStringLiteral("file:") + file));
    // lock guards arrivals, which the input callback appends to while the polling loop below reads
    // its size.
    std::mutex lock;
    std::vector<double> arrivals;
    // start is taken before input.start, so every arrival time includes the start-up delay.
    const auto start = std::chrono::steady_clock::now();
    if (!input.start([&](char*, qint64) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::lock_guard guard(lock);
            arrivals.push_back(t);
        })) {
        std::fprintf(stderr, "%s\n", qPrintable(input.errorText()));
        return 1;
    }
    // Ten blocks per second, rounded; for example, 60 s gives 600 blocks.
    const auto blocks = size_t(std::lround(seconds * 10));
    for (;;) {
        // Polling every 50 ms can overshoot, so the resize below cuts arrivals to exactly blocks
        // entries before any statistic.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard guard(lock);
        if (arrivals.size() >= blocks) break;
    }
    input.stop();
    arrivals.resize(blocks);
    // The elapsed time at the last block against the audio delivered by then.
    const double audio = 0.1 * double(blocks);
    // Least-squares fit of arrival time against block number. sxy/sxx is seconds per block, and
    // dividing by 0.1 gives the pace relative to real time; for example, 0.1002 s per block prints
    // 1.002000.
    double meanN = 0, meanT = 0, sxy = 0, sxx = 0;
    for (size_t n = 0; n < blocks; ++n)
        meanN += double(n) / double(blocks), meanT += arrivals[n] / double(blocks);
    for (size_t n = 0; n < blocks; ++n)
        sxy += (double(n) - meanN) * (arrivals[n] - meanT), sxx += (double(n) - meanN) * (double(n) - meanN);
    double worstLate = 0;
    // Block n (from 0) is due once its audio is complete, at 0.1·(n+1) s. Early arrivals leave
    // worstLate at its floor of 0.
    for (size_t n = 0; n < blocks; ++n)
        worstLate = std::max(worstLate, arrivals[n] - 0.1 * double(n + 1));
    std::printf("file: input, %zu blocks (%.1f s of audio)\n", blocks, audio);
    // Measured from the start, this ratio includes the start-up delay, which the slope leaves out.
    std::printf("elapsed / audio at the last block: %.6f\n", arrivals.back() / audio);
    std::printf("slope of arrival times / 100 ms:   %.6f\n", sxy / sxx / 0.1);
    std::printf("latest block after its due time:   %.2f ms\n", worstLate * 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Any argument beginning with "--pacing" selects the pacing run, and it returns before
        // Google Benchmark sees the arguments. After "=", atof yields 0 for unparsable text, so
        // zero or negative values fall back to 60 s.
        if (std::strncmp(argv[i], "--pacing", 8) == 0) {
            const double seconds = argv[i][8] == '=' ? std::atof(argv[i] + 9) : 60.0;
            return runPacing(seconds > 0 ? seconds : 60.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, and any argument left over makes the program exit
    // with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
