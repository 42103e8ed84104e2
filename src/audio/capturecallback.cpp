// The capture callback: one captured block in, one mixed block out to the monitor, the encoder
// and the meters. Runs on the capture thread only (see audioengine.h).
#include "audio/audioengine.h"

#include "core/cpustate.h"

#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

// Rounds to the nearest integer, halves to the even neighbour, within -32768..32767. Clamping
// first gives the same result (the bounds are integers) and keeps x small enough for the sum trick:
// adding and taking away 1.5 x 2^52 leaves x rounded by the FPU's round-to-nearest-even, without
// a call into the maths library for each of the 35280 samples of a block.
inline int16_t clamp16(double x) {
    constexpr double kRoundingShift = 6755399441055744.0; // 1.5 x 2^52
    const double c = std::min(std::max(x, -32768.0), 32767.0);
    return static_cast<int16_t>((c + kRoundingShift) - kRoundingShift);
}

void grow(std::vector<int16_t>& buffer, qint64 samples) {
    if (qint64(buffer.size()) < samples) buffer.resize(size_t(samples));
}

// What a source did not deliver counts as silence.
void fillRest(char* buffer, qint64 got, qint64 length) {
    if (got < 0) got = 0;
    if (got < length) std::memset(buffer + got, 0, size_t(length - got));
}

bool reachesFullScale(const char* block, qint64 length) {
    const auto* s = reinterpret_cast<const int16_t*>(block);
    bool full = false;
    for (qint64 i = 0; i < length / 2; ++i) full |= s[i] == 32767 || s[i] == -32768;
    return full;
}

} // namespace

void TAudioEngine::pullSource(TVoiceSource source, bool changerOn, TTempoStream* tempo, TAudioStream* plain,
                              std::vector<int16_t>& into, qint64 length) {
    char* dst = reinterpret_cast<char*>(into.data());
    if (!tempo || !plain) { // no graph: silence
        fillRest(dst, 0, length);
    } else if (!changerOn) {
        fillRest(dst, plain->read(dst, length), length);
    } else {
        takePitch(source, *tempo);
        fillRest(dst, tempo->read(dst, length), length);
    }
}

void TAudioEngine::takePitch(TVoiceSource source, TTempoStream& tempo) {
    bool& wasOn = m_changerOn[size_t(source)];
    // Whatever the shifter held from an earlier spell is stale now.
    if (!wasOn) tempo.reset();
    wasOn = true;
    std::atomic<double>& pending = Mailboxes.pitch(source);
    if (const double ratio = pending.load(); ratio > 0) {
        tempo.setPitch(TTempoStream::semitonesForRatio(ratio));
        pending = TCallbackMailboxes::kNone;
    }
}

bool TAudioEngine::CaptureCallback(char* block, qint64 length) {
    // The effects, filters and resamplers are plain SSE code: three times slower when the capture
    // thread has inherited the upper-vector mark (see core/cpustate.h).
    ClearUpperVectorState();
    std::lock_guard lock(CallbackLock);
    TMainForm& f = m_model.Form1;
    length -= length % 4;
    if (length < 0) length = 0;

    // Effects act on the captured data before the mix; the buttons' requests take effect from
    // the next block on.
    m_effects.process(block, length);
    m_effects.takeRequests(Mailboxes);

    if (const double volume = Mailboxes.PendingMonitorVolume.load(); volume >= 0 && f.SpeedMonitor.down()) {
        if (MonitorPlayback) MonitorPlayback->setVolume(volume);
        Mailboxes.PendingMonitorVolume = TCallbackMailboxes::kNone;
    }

    const qint64 samples = length / 2;
    for (auto* buffer : {&m_p, &m_s, &m_v, &m_o}) grow(*buffer, std::max<qint64>(samples, 2));

    // The live voice changer reads the captured block back through its tempo stream.
    for (TVoiceSource s : {TVoiceSource::Live, TVoiceSource::Internal, TVoiceSource::Skype, TVoiceSource::VMix})
        if (!changerDown(s)) m_changerOn[size_t(s)] = false;
    if (f.SpeedVCLive.down() && LivePushStream && LiveTempoStream) {
        takePitch(TVoiceSource::Live, *LiveTempoStream);
        LivePushStream->put(block, length);
        LiveTempoStream->read(block, length);
    }
    pullSource(TVoiceSource::Skype, f.SpeedVCSkype.down(), SkypeTempoStream.get(), SkypeMixerStream.get(), m_s,
               length);
    pullSource(TVoiceSource::Internal, f.SpeedVCInt.down(), InternalTempoStream.get(), InternalMixerStream.get(),
               m_p, length);
    pullSource(TVoiceSource::VMix, f.SpeedVCVMix.down(), VMixTempoStream.get(), VMixMixerStream.get(), m_v, length);
    const bool playerPlaying = PlayerPlaying.load();

    mix(reinterpret_cast<int16_t*>(block), samples / 2);
    if (MixMinusOn.load(std::memory_order_relaxed) && MixMinusPushStream) mixMinus(samples);

    if (playerPlaying && ListenPushStream) ListenPushStream->put(reinterpret_cast<const char*>(m_p.data()), length);

    const char* mixed = reinterpret_cast<const char*>(m_o.data());
    if (Filters.AntiNyquistConverter.allPass()) {
        monitorAndFeed(mixed, length);
    } else {
        const TConverted converted = Filters.AntiNyquistConverter.Convert(mixed, length);
        if (converted.length > 0 && converted.length < kMaxConvertedLength)
            monitorAndFeed(converted.data, converted.length);
    }
    return true;
}

bool TAudioEngine::changerDown(TVoiceSource source) const {
    const TMainForm& f = m_model.Form1;
    const TSpeedButton* toggles[] = {&f.SpeedVCLive, &f.SpeedVCInt, &f.SpeedVCSkype, &f.SpeedVCVMix};
    return toggles[int(source)]->down();
}

void TAudioEngine::mix(int16_t* live, qint64 frames) {
    TMainForm& f = m_model.Form1;
    // The gains, read once per block. Vertical bars have their minimum at the top.
    const double b = (127 - f.InnerMixer.value()) / 254.0;
    const double liveBoost = (1000 - f.TrackLiveBoost.value()) / 100.0;
    const double playerInMix = f.InternalVolume2.value() / 100.0;
    const double playerListening = f.InternalVolume.value() / 100.0 * 2;
    const double master[2] = {(1000 - f.MasterL.value()) / 100.0, (1000 - f.MasterR.value()) / 100.0};
    const double vmixGain = -f.VMixMixer.value() / 100.0;
    const double liveOn = f.SpeedMute.down() ? 1 : 0;
    const double playerOn = f.InternalInButton.down() ? 1 : 0;
    const double liveGain = 5 * liveOn * liveBoost * b; // the live sample counts five times

    int16_t* __restrict liveOut = live;
    int16_t* __restrict player = m_p.data();
    const int16_t* __restrict call = m_s.data();
    int16_t* __restrict vmix = m_v.data();
    int16_t* __restrict out = m_o.data();
    int peakL = 0, peakR = 0;
    // One sample of one side; the frame loop below runs it for the left and the right sample.
    const auto sample = [&](qint64 i, double masterGain, int& peak) __attribute__((always_inline)) {
        const double p = player[i] * playerOn;
        const int16_t l = clamp16(liveOut[i] * liveGain + (1 - b) * call[i]);
        liveOut[i] = l;
        const int16_t v = clamp16(vmix[i] * vmixGain);
        vmix[i] = v;
        peak = std::max(peak, std::abs(int(v)));
        out[i] = clamp16((p * playerInMix + l + v) * masterGain);
        player[i] = clamp16(p * playerListening);
    };
    for (qint64 n = 0; n < frames; ++n) {
        sample(2 * n, master[0], peakL);
        sample(2 * n + 1, master[1], peakR);
    }
    VMixPeakL = peakL;
    VMixPeakR = peakR;
}

void TAudioEngine::mixMinus(qint64 samples) {
    grow(m_mm, samples);
    const TMainForm& f = m_model.Form1;
    // The call's share of the mix, (1 - b) x call x master, taken out again.
    const double callShare = 1 - (127 - f.InnerMixer.value()) / 254.0;
    const double master[2] = {(1000 - f.MasterL.value()) / 100.0 * callShare,
                              (1000 - f.MasterR.value()) / 100.0 * callShare};
    const int16_t* __restrict out = m_o.data();
    const int16_t* __restrict call = m_s.data();
    int16_t* __restrict minus = m_mm.data();
    for (qint64 i = 0; i < samples; ++i)
        minus[i] = clamp16(out[i] - call[i] * master[i & 1]);
    MixMinusPushStream->put(reinterpret_cast<const char*>(minus), samples * 2);
}

void TAudioEngine::monitorAndFeed(const char* block, qint64 length) {
    // Once latched, the lamp needs no further look until the DJ puts it out.
    if (!ClipSeen.load(std::memory_order_relaxed) && reachesFullScale(block, length))
        ClipSeen.store(true, std::memory_order_relaxed);
    if (m_model.Form1.SpeedMonitor.down() && MonitorPushStream) MonitorPushStream->put(block, length);
    EncoderFeed(block, length);
    if (meterTarget && length > 0) meterTarget(block, length);
}

void TAudioEngine::EncoderFeed(const char* block, qint64 length) {
    if (!Filters.EncodeLPFConverter.allPass()) {
        const TConverted converted = Filters.EncodeLPFConverter.Convert(block, length);
        block = converted.data;
        length = converted.length;
    }
    if (encoderTarget && length > 0) encoderTarget(block, length);
}

} // namespace kz
