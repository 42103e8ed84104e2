// What the capture path costs per 100 ms block.
//
// 1. Google Benchmark: a push stream's put + read of one block, next to two plain copies of it.
// 2. CPU time of our capture (server -> ring on the mainloop thread -> capture thread -> an empty
//    callback) next to a plain pa_simple_read loop of the same device, in the same run, in turns,
//    while a tone plays into the device. Printed per block and as a ratio.
//
// With PULSE_SERVER unset the program starts its own pulseaudio with a null sink "kztest" in a
// temporary folder, plays a tone into it from a child process and captures "kztest.monitor".
// With PULSE_SERVER set it uses that server and captures --source (default: the default source).
//
//   capture_path [--seconds S] [--rounds N] [--source NAME] [--no-capture] [benchmark flags]
#include "audio/devices/playback.h"
#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulsedevices.h"
#include "audio/streams/pushstream.h"

#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The environment is handed to posix_spawnp, so children inherit PULSE_SERVER and XDG_RUNTIME_DIR
// as main has set them.
extern char** environ;

namespace {

using namespace kz;
using Clock = std::chrono::steady_clock;

// Taken from TPulseCapture, so the push-stream benchmarks, the plain reader's fragsize and its
// read size all match our capture's block.
constexpr qint64 kBlock = TPulseCapture::kBlockBytes;

// --- 1. push stream ----------------------------------------------------------------------------

void PushStreamPutReadBlock(benchmark::State& state) {
    TPushStream stream({44100, 2});
    std::vector<char> in(kBlock, 1), out(kBlock);
    for (auto _ : state) {
        // Each put is followed by a read of the same size. Bytes processed counts one block per
        // iteration, not both directions.
        stream.put(in.data(), kBlock);
        benchmark::DoNotOptimize(stream.read(out.data(), kBlock));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(PushStreamPutReadBlock);

// The floor: the same bytes copied in and out of a buffer without a ring.
void PlainCopyBlockTwice(benchmark::State& state) {
    std::vector<char> in(kBlock, 1), middle(kBlock), out(kBlock);
    for (auto _ : state) {
        std::memcpy(middle.data(), in.data(), kBlock);
        // ClobberMemory between the copies forces the first copy to finish, so the compiler cannot
        // fold the two into one in-to-out copy.
        benchmark::ClobberMemory();
        std::memcpy(out.data(), middle.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(PlainCopyBlockTwice);

// --- 2. capture path ---------------------------------------------------------------------------

double processCpuSeconds() {
    // getrusage gives user plus system CPU for the whole process, every thread included, so the
    // mainloop and capture threads are counted. Seconds and microseconds are summed separately
    // before the division.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double cpuSeconds = 0;
    qint64 blocks = 0;
    // Returns 0 instead of dividing by zero blocks; for example, 0.05 s over 100 blocks is 500 us.
    double perBlockUs() const { return blocks ? cpuSeconds / double(blocks) * 1e6 : 0; }
};

// Counts blocks from the first one on for `seconds`, CPU time taken over the same span.
Run measure(std::atomic<qint64>& blocks, double seconds) {
    // The count starts at the first block, so connection and stream set-up CPU falls before
    // firstCpu. After 5 s without a block it measures anyway.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (blocks.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const qint64 firstBlocks = blocks.load();
    const double firstCpu = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {processCpuSeconds() - firstCpu, blocks.load() - firstBlocks};
}

Run ours(const QString& source, double seconds) {
    std::atomic<qint64> blocks{0};
    TPulseCapture capture(source);
    // The callback only increments a relaxed atomic, so nearly all measured CPU is the capture
    // machinery.
    if (!capture.start([&](char*, qint64) { blocks.fetch_add(1, std::memory_order_relaxed); })) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(capture.errorText()));
        std::exit(1);
    }
    const Run run = measure(blocks, seconds);
    // stop must come before return, because the callback holds a reference to the local blocks. It
    // also keeps this capture's threads from adding CPU to the plain run that follows.
    capture.stop();
    return run;
}

Run plain(const QString& source, double seconds) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    // In PulseAudio, uint32_t(-1) leaves each of these fields to the server. fragsize asks for
    // record fragments of one block, like ours.
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(kBlock);
    int error = 0;
    const QByteArray name = source.toUtf8();
    // A null server lets libpulse take it from the environment (PULSE_SERVER), and a null device
    // means the default source.
    pa_simple* simple = pa_simple_new(nullptr, "capture_path plain", PA_STREAM_RECORD,
                                      source.isEmpty() ? nullptr : name.constData(), "plain read",
                                      &sampleFormat, nullptr, &attr, &error);
    if (!simple) {
        std::fprintf(stderr, "pa_simple_new: %s\n", pa_strerror(error));
        std::exit(1);
    }
    std::atomic<qint64> blocks{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<char> block(kBlock);
        // pa_simple_read blocks until a whole block is there. After stop is set, join therefore
        // waits about one more block while the source keeps delivering; a read error also ends the
        // loop.
        while (!stop && pa_simple_read(simple, block.data(), kBlock, nullptr) >= 0)
            blocks.fetch_add(1, std::memory_order_relaxed);
    });
    const Run run = measure(blocks, seconds);
    stop = true;
    reader.join();
    pa_simple_free(simple);
    return run;
}

// Sorts a copy. For an even count it takes the upper middle, so {3,1,2,4} gives 3; an empty vector
// gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// --- the peers ---------------------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
    std::vector<char*> argv;
    // The pointers point into args' strings, which outlive the spawn call; the exec interface
    // takes char*.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // Only the child's stdout and stderr go to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // 0 stands for "no child"; stopChild ignores it.
    return rc == 0 ? pid : 0;
}

void stopChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Up to 200 polls of 10 ms each (2 s) after SIGTERM, then SIGKILL and a blocking wait so the
    // child is reaped.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The child that plays the tone: our playback of an endless sine until SIGTERM.
int playTone(const char* sink) {
    class Tone : public TAudioStream {
    public:
        TAudioFormat format() const override { return {44100, 2}; }
        qint64 read(char* dst, qint64 bytes) override {
            auto* out = reinterpret_cast<int16_t*>(dst);
            for (qint64 i = 0; i < bytes / 4; ++i, ++m_frame) {
                // fmod brings the growing phase back into one cycle before sin: 1000 Hz at
                // amplitude 8192.
                const auto s =
                    int16_t(8192 * std::sin(std::fmod(m_frame * 2 * M_PI * 1000 / 44100, 2 * M_PI)));
                *out++ = s;
                *out++ = s;
            }
            // Only whole 4-byte frames are written and reported.
            return bytes / 4 * 4;
        }

    private:
        qint64 m_frame = 0;
    } tone;
    // static, so the capture-less lambda, which converts to a plain handler pointer for
    // std::signal, can reach it.
    static std::atomic<bool> done{false};
    std::signal(SIGTERM, [](int) { done = true; });
    // Declared after tone, so playback is destroyed first and never reads a destroyed stream.
    TPlayback playback(&tone, QString::fromUtf8(sink));
    if (!playback.play()) {
        std::fprintf(stderr, "tone: %s\n", qPrintable(playback.errorText()));
        return 1;
    }
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

bool serverAnswers() {
    TAudioError error;
    // Listing capture devices serves as the probe; any error counts as "no server yet".
    captureDevices(&error);
    return !error.isError();
}

} // namespace

int main(int argc, char** argv) {
    // The child mode that main uses to play the tone into the null sink in a separate process.
    if (argc == 3 && std::strcmp(argv[1], "--play-tone") == 0) return playTone(argv[2]);

    double seconds = 10;
    int rounds = 3;
    bool capturePath = true;
    QString source;
    bool sourceGiven = false;
    // argv[0] plus every argument not taken here goes to Google Benchmark. A flag missing its
    // value lands here and is then rejected as unrecognised.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            // At least one round, so the medians have values.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--source" && i + 1 < argc) {
            source = QString::fromUtf8(argv[++i]);
            sourceGiven = true;
        } else if (arg == "--no-capture") {
            capturePath = false;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The Google Benchmark part runs before any sound server is started.
    if (!capturePath) return 0;

    // Our own server unless one is given.
    pid_t daemon = 0;
    std::string runtime;
    if (!std::getenv("PULSE_SERVER")) {
        char dir[] = "/tmp/kz-bench-pulse-XXXXXX";
        if (!mkdtemp(dir)) return 1;
        runtime = dir;
        // XDG_RUNTIME_DIR is set before the daemon starts, so its socket lands in the folder's
        // pulse/native, which PULSE_SERVER then names.
        setenv("XDG_RUNTIME_DIR", dir, 1);
        daemon = spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                        "--load=module-native-protocol-unix auth-anonymous=1",
                        "--load=module-null-sink sink_name=kztest"},
                       true);
        setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
        // Without --source, our capture reads the null sink's monitor, which carries the tone.
        if (!sourceGiven) source = QStringLiteral("kztest.monitor");
    }
    // Up to 10 s, polled every 100 ms, for the daemon to open its socket; a given server gets the
    // same wait.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!serverAnswers() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!serverAnswers()) {
        std::fprintf(stderr, "no sound server\n");
        stopChild(daemon);
        return 1;
    }
    // The tone is played only into our own daemon; with an outside server, the source must carry
    // sound by itself.
    const pid_t tone = daemon ? spawn({argv[0], "--play-tone", "kztest"}) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::printf("\ncapture path, source \"%s\", %d rounds of %.0f s each, CPU time of this process:\n",
                qPrintable(source.isEmpty() ? QStringLiteral("(default)") : source), rounds, seconds);
    std::vector<double> ourUs, plainUs, ratios;
    for (int r = 0; r < rounds; ++r) {
        // Each round runs ours and then plain back to back, so both see similar load. The ratio is
        // 0 when plain got no blocks.
        const Run a = ours(source, seconds);
        const Run b = plain(source, seconds);
        ourUs.push_back(a.perBlockUs());
        plainUs.push_back(b.perBlockUs());
        ratios.push_back(b.perBlockUs() > 0 ? a.perBlockUs() / b.perBlockUs() : 0);
        std::printf("  round %d: TPulseCapture %lld blocks, %.1f us/block | pa_simple_read %lld blocks, "
                    "%.1f us/block | ratio %.2f\n",
                    r + 1, (long long)a.blocks, a.perBlockUs(), (long long)b.blocks, b.perBlockUs(),
                    ratios.back());
    }
    std::printf("median: TPulseCapture %.1f us/block, pa_simple_read %.1f us/block, ratio %.2f "
                "(our overhead %.1f us per 100 ms block)\n",
                median(ourUs), median(plainUs), median(ratios), median(ourUs) - median(plainUs));
    stopChild(tone);
    stopChild(daemon);
    // Runs only after the daemon has stopped, and only for the folder made here.
    if (!runtime.empty()) std::system(("rm -rf '" + runtime + "'").c_str());
    return 0;
}
