/*
 * Builds every broadcast block inside the capture callback, once per captured 16-bit stereo block
 * and under CallbackLock. Effects act on the live block first. Then the call, player, virtual-mix
 * and pad sources are pulled into reused buffers, through their tempo streams while a voice
 * changer is down. mix() combines them into m_mix. The result feeds the mix-minus return, the
 * silence watch and backup fade, and the listen output. After the optional anti-Nyquist conversion
 * it reaches the monitor, the clip lamp, the encoder, the meters and the program bus.
 */
#include "audio/engine/capturecallback.h"

#include "audio/engine/audioengine.h"

#include "audio/dsp/samplepair.h"
#include "core/cpustate.h"

#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kz {

namespace {

// Buffers only grow and are reused from block to block, so steady-state blocks allocate nothing.
void grow(std::vector<int16_t>& buffer, qint64 samples) {
    if (qint64(buffer.size()) < samples) buffer.resize(size_t(samples));
}

constexpr int kCaptureRate = 44100; // the capture path's blocks (capturesource.h)

// What a source did not deliver counts as silence.
void fillRest(char* buffer, qint64 got, qint64 length) {
    // A failed read (negative count) is treated as nothing delivered. With got = -1 and length
    // 4096, all 4096 bytes are zeroed.
    if (got < 0) got = 0;
    if (got < length) std::memset(buffer + got, 0, size_t(length - got));
}

// Whole blocks of digital silence are the usual state of an idle source.
bool allZero(const int16_t* samples, qint64 count) {
    const auto* bytes = reinterpret_cast<const char*>(samples);
    const qint64 length = 2 * count;
    std::uint64_t any = 0;
    qint64 i = 0;
    // ORs whole 64-bit words; the byte loop below covers the 0..7 bytes left over.
    for (; i + 8 <= length; i += 8) { // eight bytes at a time
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        any |= word;
    }
    for (; i < length; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return any == 0;
}

bool reachesFullScale(const char* block, qint64 length) {
    const auto* s = reinterpret_cast<const int16_t*>(block);
    bool full = false;
    for (qint64 i = 0; i < length / 2; ++i)
        full |= s[i] == 32767 || s[i] == -32768;
    return full;
}

} // namespace

void TCaptureCallback::pullSource(TVoiceSource source, bool changerOn, TTempoStream* tempo,
                                  TAudioStream* plain, std::vector<int16_t>& into, qint64 length) {
    char* dst = reinterpret_cast<char*>(into.data());
    // Without the tempo stream or the plain stream the buffer is simply silence.
    if (!tempo || !plain) { // no graph: silence
        fillRest(dst, 0, length);
    } else if (!changerOn) {
        fillRest(dst, plain->read(dst, length), length);
    } else {
        // The pitch is taken before the read, so a new ratio already shapes this block.
        takePitch(source, *tempo);
        fillRest(dst, tempo->read(dst, length), length);
    }
}

void TCaptureCallback::takePitch(TVoiceSource source, TTempoStream& tempo) {
    // m_changerOn is cleared for every source whose changer button is up at the start of each
    // block. The first block after it goes down therefore resets the tempo stream.
    bool& wasOn = m_changerOn[size_t(source)];
    // Whatever the shifter held from an earlier spell is stale now.
    if (!wasOn) tempo.reset();
    wasOn = true;
    std::atomic<double>& pending = m_engine.Mailboxes.pitch(source);
    // Only a positive value counts as a waiting request. Once applied, the mailbox is set to
    // kNone, so each request is applied once.
    if (const double ratio = pending.load(); ratio > 0) {
        tempo.setPitch(TTempoStream::semitonesForRatio(ratio));
        pending = TCallbackMailboxes::kNone;
    }
}

TCaptureCallback::TCaptureCallback(TAudioEngine& engine, TControlModel& model, TLiveEffects& effects)
    : m_engine(engine), m_model(model), m_effects(effects) {}

bool TCaptureCallback::CaptureCallback(char* block, qint64 length) {
    // The effects, filters and resamplers are plain SSE code: three times slower when the capture
    // thread has inherited the upper-vector mark (see core/cpustate.h).
    ClearUpperVectorState();
    std::lock_guard lock(CallbackLock);
    TMainForm& f = m_model.Form1;
    // Trims to whole 4-byte frames (4098 becomes 4096); a negative length becomes 0.
    length -= length % 4;
    if (length < 0) length = 0;

    // Effects act on the captured data before the mix; the buttons' requests take effect from
    // the next block on.
    m_effects.process(block, length);
    m_effects.takeRequests(m_engine.Mailboxes);

    // A non-negative volume is a waiting request. While the monitor is off it stays in the mailbox
    // and is applied once the monitor is down.
    if (const double volume = m_engine.Mailboxes.PendingMonitorVolume.load();
        volume >= 0 && f.SpeedMonitor.down()) {
        if (m_engine.MonitorPlayback) m_engine.MonitorPlayback->setVolume(volume);
        m_engine.Mailboxes.PendingMonitorVolume = TCallbackMailboxes::kNone;
    }

    const qint64 samples = length / 2;
    // At least 2 samples, so data() points into storage even for an empty block.
    for (auto* buffer : {&m_player, &m_call, &m_vmix, &m_pads, &m_mix})
        grow(*buffer, std::max<qint64>(samples, 2));

    // The live voice changer reads the captured block back through its tempo stream.
    for (TVoiceSource s :
         {TVoiceSource::Live, TVoiceSource::Internal, TVoiceSource::Skype, TVoiceSource::VMix})
        if (!changerDown(s)) m_changerOn[size_t(s)] = false;
    // The live block is pushed through the live tempo stream and read back over itself, so
    // everything after this sees the pitched voice.
    if (f.SpeedVCLive.down() && m_engine.LivePushStream && m_engine.LiveTempoStream) {
        takePitch(TVoiceSource::Live, *m_engine.LiveTempoStream);
        m_engine.LivePushStream->put(block, length);
        m_engine.LiveTempoStream->read(block, length);
    }
    pullSource(TVoiceSource::Skype, f.SpeedVCSkype.down(), m_engine.SkypeTempoStream.get(),
               m_engine.SkypeMixerStream.get(), m_call, length);
    pullSource(TVoiceSource::Internal, f.SpeedVCInt.down(), m_engine.InternalTempoStream.get(),
               m_engine.InternalMixerStream.get(), m_player, length);
    pullSource(TVoiceSource::VMix, f.SpeedVCVMix.down(), m_engine.VMixTempoStream.get(),
               m_engine.VMixMixerStream.get(), m_vmix, length);
    pullPads(length);
    // Read once before mixing, so the listen output below follows the same state the mix used.
    const bool playerPlaying = m_engine.PlayerPlaying.load();

    // mix() returns the gain the call's samples received in m_mix; mixMinus subtracts the call at
    // exactly that gain.
    const SamplePair callShare = mix(reinterpret_cast<int16_t*>(block), samples / 2);
    if (m_engine.MixMinusOn.load(std::memory_order_relaxed) && m_engine.MixMinusPushStream)
        mixMinus(samples, callShare);

    silenceWatch(length);

    if (playerPlaying && m_engine.ListenPushStream)
        m_engine.ListenPushStream->put(reinterpret_cast<const char*>(m_player.data()), length);

    const char* mixed = reinterpret_cast<const char*>(m_mix.data());
    // An all-pass converter is skipped. Otherwise only a converted block with a length between 0
    // and kMaxConvertedLength (both exclusive) goes on.
    if (m_engine.Filters.AntiNyquistConverter.allPass()) {
        monitorAndFeed(mixed, length);
    } else {
        const TConverted converted = m_engine.Filters.AntiNyquistConverter.Convert(mixed, length);
        if (converted.length > 0 && converted.length < TAudioEngine::kMaxConvertedLength)
            monitorAndFeed(converted.data, converted.length);
    }
    return true;
}

void TCaptureCallback::pullPads(qint64 length) {
    char* dst = reinterpret_cast<char*>(m_pads.data());
    qint64 got = 0;
    if (TPushStream* pads = m_engine.PadsPushStream.get()) {
        const qint64 cushion =
            qint64(kCaptureRate) * TAudioEngine::kPadsCushionMs / 1000 * 4; // 16-bit stereo
        // Reading starts only once a full block plus the cushion is queued. A short read unprimes
        // it, and it waits for the cushion again.
        if (!m_padsPrimed) m_padsPrimed = pads->available() >= length + cushion;
        if (m_padsPrimed) {
            got = pads->read(dst, length);
            m_padsPrimed = got == length; // a short queue waits for the cushion again
        }
        // The queue is still read while EffectOnAir is unchecked; only the result is dropped to
        // silence.
        if (!m_model.Form1.EffectOnAir.checked()) got = 0;
    }
    fillRest(dst, got, length);
}

bool TCaptureCallback::changerDown(TVoiceSource source) const {
    const TMainForm& f = m_model.Form1;
    // Indexed by int(source), so the order of this array must follow the TVoiceSource values.
    const TSpeedButton* toggles[] = {&f.SpeedVCLive, &f.SpeedVCInt, &f.SpeedVCSkype, &f.SpeedVCVMix};
    return toggles[int(source)]->down();
}

SamplePair TCaptureCallback::mix(int16_t* live, qint64 frames) {
    TMainForm& f = m_model.Form1;
    // The gains, read once per block. Vertical bars have their minimum at the top.
    const double b = (127 - f.InnerMixer.value()) / 254.0;
    // Bars at 900 give unity, e.g. (1000 - 900) / 100 = 1.0; the same holds for MasterL and
    // MasterR.
    const double liveBoost = (1000 - f.TrackLiveBoost.value()) / 100.0;
    const double playerInMix = f.InternalVolume2.value() / 100.0;
    const double playerListening = f.InternalVolume.value() / 100.0 * 2;
    const double master[2] = {(1000 - f.MasterL.value()) / 100.0, (1000 - f.MasterR.value()) / 100.0};
    const double vmixGain = -f.VMixMixer.value() / 100.0;
    const double liveOn = f.SpeedMute.down() ? 1 : 0;
    const double playerOn = f.InternalInButton.down() ? 1 : 0;
    const double liveGain = 5 * liveOn * liveBoost * b; // the live sample counts five times

    int16_t* __restrict liveOut = live;
    int16_t* __restrict player = m_player.data();
    const int16_t* __restrict call = m_call.data();
    int16_t* __restrict vmix = m_vmix.data();
    const int16_t* __restrict pads = m_pads.data();
    int16_t* __restrict out = m_mix.data();
    const SamplePair masterGain = {master[0], master[1]};
    SamplePair peak = {0, 0};
    // When every other source is digital silence, only the live term is computed.
    if (allZero(player, 2 * frames) && allZero(call, 2 * frames) && allZero(vmix, 2 * frames) &&
        allZero(pads, 2 * frames)) {
        // The live input alone: the same sums with the silent terms left out (adding a zero
        // changes no sample), and the player's and the virtual mix's outputs stay silent.
        for (qint64 i = 0; i < 2 * frames; i += 2) {
            const SamplePair l = roundToSample(loadPair(liveOut + i) * liveGain);
            storePair(liveOut + i, l);
            storePair(out + i, roundToSample(l * masterGain));
        }
        m_engine.VMixPeakL = 0;
        m_engine.VMixPeakR = 0;
        // The call's share is masterGain × (1 - b), also on the fast path, where the call is
        // silent.
        return masterGain * (1 - b);
    }
    for (qint64 i = 0; i < 2 * frames; i += 2) { // a frame at a time, left and right side by side
        const SamplePair p = loadPair(player + i) * playerOn;
        // The live block is written back with the call mixed in at weight 1 - b.
        const SamplePair l = roundToSample(loadPair(liveOut + i) * liveGain + (1 - b) * loadPair(call + i));
        storePair(liveOut + i, l);
        const SamplePair v = roundToSample(loadPair(vmix + i) * vmixGain);
        storePair(vmix + i, v);
        // Keeps the virtual mix's largest absolute sample per side for VMixPeakL/VMixPeakR.
        const SamplePair magnitude = v < 0 ? -v : v;
        peak = peak < magnitude ? magnitude : peak;
        storePair(out + i, roundToSample((p * playerInMix + l + v + loadPair(pads + i)) * masterGain));
        // The player buffer is overwritten with the listening level, which is what the listen
        // output gets.
        storePair(player + i, roundToSample(p * playerListening));
    }
    m_engine.VMixPeakL = static_cast<int>(peak[0]);
    m_engine.VMixPeakR = static_cast<int>(peak[1]);
    return masterGain * (1 - b);
}

void TCaptureCallback::mixMinus(qint64 samples, SamplePair callShare) {
    grow(m_mixMinus, samples);
    const int16_t* __restrict out = m_mix.data();
    const int16_t* __restrict call = m_call.data();
    int16_t* __restrict minus = m_mixMinus.data();
    for (qint64 i = 0; i < samples; i += 2)
        storePair(minus + i, roundToSample(loadPair(out + i) - loadPair(call + i) * callShare));
    m_engine.MixMinusPushStream->put(reinterpret_cast<const char*>(minus), samples * 2);
}

void TCaptureCallback::silenceWatch(qint64 length) {
    const qint64 samples = length / 2;
    // The peak is offered before the backup fade, so silence detection judges the real mix and not
    // the backup.
    m_engine.MixPeak.offer(blockPeak(m_mix.data(), samples));
    const bool wanted = m_engine.BackupOn.load(std::memory_order_relaxed);
    // Work continues after BackupOn is cleared until the fade is idle, so the backup fades out
    // instead of cutting off.
    if ((!wanted && m_backupFade.idle()) || !m_engine.BackupMixerStream) return;
    grow(m_backup, samples);
    char* dst = reinterpret_cast<char*>(m_backup.data());
    fillRest(dst, m_engine.BackupMixerStream->read(dst, length), length);
    m_backupFade.apply(m_mix.data(), m_backup.data(), samples / 2, wanted);
}

void TCaptureCallback::monitorAndFeed(const char* block, qint64 length) {
    // Once latched, the lamp needs no further look until the DJ puts it out.
    if (!m_engine.ClipSeen.load(std::memory_order_relaxed) && reachesFullScale(block, length))
        m_engine.ClipSeen.store(true, std::memory_order_relaxed);
    if (m_model.Form1.SpeedMonitor.down() && m_engine.MonitorPushStream)
        m_engine.MonitorPushStream->put(block, length);
    EncoderFeed(block, length);
    if (m_engine.meterTarget && length > 0) m_engine.meterTarget(block, length);
    // length / 4 is the frame count of the 16-bit stereo block.
    m_engine.ProgramBus.publish(reinterpret_cast<const int16_t*>(block), length / 4);
}

void TCaptureCallback::EncoderFeed(const char* block, qint64 length) {
    // The converted block replaces the input; an empty result reaches no encoder.
    if (!m_engine.Filters.EncodeLPFConverter.allPass()) {
        const TConverted converted = m_engine.Filters.EncodeLPFConverter.Convert(block, length);
        block = converted.data;
        length = converted.length;
    }
    if (m_engine.encoderTarget && length > 0) m_engine.encoderTarget(block, length);
}

} // namespace kz
