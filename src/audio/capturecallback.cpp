// The capture callback: one captured block in, one mixed block out to the monitor, the encoder
// and the meters. Runs on the capture thread only (see audioengine.h).
#include "audio/audioengine.h"

#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

// Halves go to the even neighbour (the default rounding mode), then the 16-bit range.
inline int16_t clamp16(double x) {
    const double r = std::nearbyint(x);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

void grow(std::vector<int16_t>& buffer, qint64 samples) {
    if (qint64(buffer.size()) < samples) buffer.resize(size_t(samples));
}

} // namespace

void TAudioEngine::pullSource(TVoiceSource source, bool changerOn, TTempoStream& tempo, TAudioStream& plain,
                              std::vector<int16_t>& into, qint64 length) {
    std::memset(into.data(), 0, size_t(length));
    char* dst = reinterpret_cast<char*>(into.data());
    if (!changerOn) {
        plain.read(dst, length);
        return;
    }
    takePitch(source, tempo);
    tempo.read(dst, length);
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
    std::memset(m_o.data(), 0, size_t(length));

    // The live voice changer reads the captured block back through its tempo stream.
    for (TVoiceSource s : {TVoiceSource::Live, TVoiceSource::Internal, TVoiceSource::Skype, TVoiceSource::VMix})
        if (!changerDown(s)) m_changerOn[size_t(s)] = false;
    if (f.SpeedVCLive.down() && LivePushStream && LiveTempoStream) {
        takePitch(TVoiceSource::Live, *LiveTempoStream);
        LivePushStream->put(block, length);
        LiveTempoStream->read(block, length);
    }
    if (SkypeMixerStream)
        pullSource(TVoiceSource::Skype, f.SpeedVCSkype.down(), *SkypeTempoStream, *SkypeMixerStream, m_s, length);
    if (InternalMixerStream)
        pullSource(TVoiceSource::Internal, f.SpeedVCInt.down(), *InternalTempoStream, *InternalMixerStream, m_p,
                   length);
    if (VMixMixerStream)
        pullSource(TVoiceSource::VMix, f.SpeedVCVMix.down(), *VMixTempoStream, *VMixMixerStream, m_v, length);
    const bool playerPlaying = PlayerPlaying.load();

    mix(reinterpret_cast<int16_t*>(block), samples / 2);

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

    int peak[2] = {0, 0};
    for (qint64 i = 0; i < frames * 2; ++i) {
        const int side = int(i & 1);
        const double p = m_p[size_t(i)] * playerOn;
        const int16_t l = clamp16(live[i] * liveGain + (1 - b) * m_s[size_t(i)]);
        live[i] = l;
        const int16_t v = clamp16(m_v[size_t(i)] * vmixGain);
        m_v[size_t(i)] = v;
        peak[side] = std::max(peak[side], std::abs(int(v)));
        m_o[size_t(i)] = clamp16((p * playerInMix + l + v) * master[side]);
        m_p[size_t(i)] = clamp16(p * playerListening);
    }
    VMixPeakL = peak[0];
    VMixPeakR = peak[1];
}

void TAudioEngine::monitorAndFeed(const char* block, qint64 length) {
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
