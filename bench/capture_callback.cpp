// What the capture callback costs per captured block of 100 ms (17640 bytes): "sources:0" as the
// program starts (the live input only; the player, call and virtual-mix mixers have nothing to
// give), "sources:1" with every source of the mix fed (player, call input, virtual mix). The
// "x real time" counter is 100 ms divided by the CPU time one block takes. "marked:1" starts the
// loop with the upper halves of the vector registers marked in use, as a capture thread inherits
// them from a main thread that has hashed strings with Qt; the callback must cost the same.
// The programme's path has three ring taps on the bus as the meters, the loudness watch and the
// recorder have, drained every few blocks inside the timing as their threads would. "limiter:1"
// turns the limiter on (a new setup's default) for a live input that reaches full scale (it works
// all the time), "limiter:2" for the same input 6 dB lower (it never has to act).
#include "audio/engine/audioengine.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace kz;

namespace {

constexpr int kFrames = 4410;
constexpr qint64 kBytes = 4LL * kFrames;

std::vector<int16_t> music(double phase) {
    std::vector<int16_t> pcm(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t = double(i) / 44100 + phase;
        const double v =
            0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 3100 * t);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(v * 32767);
    }
    return pcm;
}

enum class Extra { None, VoiceChanger, Effects, AntiNyquist, Everything };

void runCallback(benchmark::State& state, int limiter) {
    const auto extra = static_cast<Extra>(state.range(0));
    const bool fed = state.range(1) != 0;
    const bool marked = state.range(2) != 0;
    TControlModel model;
    TMessages messages;
    TAudioEngine engine(model, messages);
    engine.deviceLister = [] { return QList<TAudioDevice>(); };
    engine.captureFactory = [](const QString&) { return nullptr; };
    qint64 encoded = 0;
    engine.encoderTarget = [&](const char*, qint64 n) { encoded += n; };
    engine.EngineStart(QString());
    TMainForm& f = model.Form1;
    f.CheckLimiter.setChecked(limiter != 0);
    engine.MasterStageChange();
    std::vector<std::unique_ptr<TRingTap>> taps;
    for (int i = 0; i < 3; ++i) {
        taps.push_back(std::make_unique<TRingTap>(10 * kFrames));
        engine.addTap(*taps.back());
    }
    std::vector<int16_t> drained(2 * kFrames);
    int blocks = 0;
    f.SpeedMute.setDown(true);
    f.InternalInButton.setDown(true);
    engine.PlayerPlaying = fed;
    if (extra == Extra::AntiNyquist || extra == Extra::Everything) f.EncodeSRate.setItemIndex(1); // 22050 Hz
    engine.Filters.UseAntiNyquistClick();
    if (extra == Extra::VoiceChanger || extra == Extra::Everything) {
        for (TSpeedButton* b : {&f.SpeedVCLive, &f.SpeedVCInt, &f.SpeedVCSkype, &f.SpeedVCVMix})
            b->setDown(true);
        for (auto& p : engine.Mailboxes.PendingPitch)
            p = 1.5;
    }
    if (extra == Extra::Effects || extra == Extra::Everything)
        for (int type : {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb})
            engine.Mailboxes.PendingFXAdd[type] = true;

    // The other three sources: push streams on the graph's mixers, refilled before each block.
    std::vector<std::shared_ptr<TPushStream>> sources;
    if (fed)
        for (TMixerStream* mixer : {engine.InternalMixerStream.get(), engine.VMixMixerStream.get()}) {
            sources.push_back(std::make_shared<TPushStream>());
            mixer->addChannel(sources.back());
        }
    const std::vector<int16_t> other = music(0.37);
    const std::vector<int16_t> call(kFrames * 16000 / 44100, 3000);
    std::vector<int16_t> live = music(0);
    if (limiter == 2)
        for (int16_t& x : live)
            x = int16_t(x / 2);
    std::vector<int16_t> block(live.size());
#if defined(__x86_64__)
    if (marked && __builtin_cpu_supports("avx"))
        __asm__ volatile("vpcmpeqd %%ymm8, %%ymm8, %%ymm8" ::: "xmm8");
#else
    if (marked) state.SkipWithError("no upper vector halves on this processor");
#endif
    for (auto _ : state) {
        // Feeding the sources is a few copies; it stays inside the timing (pausing costs more).
        block = live;
        for (auto& s : sources)
            s->put(reinterpret_cast<const char*>(other.data()), kBytes);
        if (fed)
            engine.SkypePushStream->put(reinterpret_cast<const char*>(call.data()), qint64(call.size()) * 2);
        engine.CaptureCallback(reinterpret_cast<char*>(block.data()), kBytes);
        engine.ListenPushStream->clear();
        if (++blocks % 5 == 0)
            for (auto& tap : taps)
                while (tap->ring().read(drained.data(), kFrames).frames > 0) {
                }
    }
    // Google Benchmark divides a rate by the CPU time: 100 ms of audio per block over its CPU time.
    state.counters["x real time"] =
        benchmark::Counter(0.1 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(encoded / std::max<int64_t>(1, state.iterations())) +
                   " bytes to the encoder");
    engine.EngineStop();
}

void BM_CaptureCallback(benchmark::State& state) {
    runCallback(state, 0);
}

void BM_CaptureCallbackLimiter(benchmark::State& state) {
    runCallback(state, int(state.range(3)));
}

} // namespace

// Without the limiter the names are those of the builds before it, so the two compare.
BENCHMARK(BM_CaptureCallback)
    ->ArgNames({"extra", "sources", "marked"})
    ->ArgsProduct({{int(Extra::None), int(Extra::VoiceChanger), int(Extra::Effects), int(Extra::AntiNyquist),
                    int(Extra::Everything)},
                   {0, 1},
                   {0}})
    ->Args({int(Extra::Effects), 1, 1})
    ->Args({int(Extra::Everything), 1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureCallbackLimiter)
    ->ArgNames({"extra", "sources", "marked", "limiter"})
    ->ArgsProduct({{int(Extra::None)}, {0, 1}, {0}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
