// What the filters and the live effects cost on the capture thread. A 100 ms block (17640 bytes)
// has a budget of 100 ms; the figures say how small a share of it each piece takes.
#include "audio/dsp/aloneconverter.h"
#include "audio/dsp/chebyshevfilter.h"
#include "audio/dsp/liveeffects.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace kz;

namespace {

constexpr int kFrames = 4410; // 100 ms
constexpr qint64 kBytes = 4LL * kFrames;

std::vector<int16_t> music() {
    std::vector<int16_t> pcm(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t = double(i) / 44100;
        const double v = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                         0.2 * std::sin(2 * std::numbers::pi * 3100 * t) +
                         0.1 * std::sin(2 * std::numbers::pi * 9500 * t);
        pcm[2 * i] = static_cast<int16_t>(v * 32767);
        pcm[2 * i + 1] = static_cast<int16_t>(-v * 32767);
    }
    return pcm;
}

void lowPass(TChebyshevFilter& f, int poles) {
    f.setFilterType(ftLowPass);
    f.setNumberOfPoles(poles);
    f.setRipple(0.5);
    f.setLowFreq(6630);
}

// Items are samples of one channel: the rate reads as samples per second per channel.
void BM_Chebyshev(benchmark::State& state) {
    TChebyshevFilter f;
    lowPass(f, static_cast<int>(state.range(0)));
    f.init();
    std::vector<int16_t> pcm = music();
    for (auto _ : state) {
        f.process(reinterpret_cast<char*>(pcm.data()), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Chebyshev)->Arg(6)->Arg(4);

void BM_AloneConverterConvert(benchmark::State& state) {
    TChebyshevFilter f;
    lowPass(f, static_cast<int>(state.range(0)));
    TAloneConverter converter(f);
    converter.Prepare();
    const std::vector<int16_t> pcm = music();
    for (auto _ : state) {
        const TConverted c = converter.Convert(reinterpret_cast<const char*>(pcm.data()), kBytes);
        benchmark::DoNotOptimize(c.data);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AloneConverterConvert)->Arg(6)->Arg(4);

void BM_LiveEffect(benchmark::State& state) {
    TLiveEffects fx;
    fx.attach(static_cast<int>(state.range(0)));
    std::vector<int16_t> pcm = music();
    const std::vector<int16_t> source = pcm;
    for (auto _ : state) {
        pcm = source; // keep feeding music, not the effect's own output
        fx.process(reinterpret_cast<char*>(pcm.data()), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LiveEffect)
    ->Arg(fxChorus)
    ->Arg(fxDistortion)
    ->Arg(fxEcho)
    ->Arg(fxGargle)
    ->Arg(fxReverb)
    ->ArgName("type");

} // namespace

BENCHMARK_MAIN();
