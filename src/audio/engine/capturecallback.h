#pragma once
// The real-time half of the audio engine: one captured block in, one block of the programme out to
// the program bus (programbus.h). It pulls the player, the call and the virtual mix through the
// engine's graph, copies the effect pads' ready mix from their queue (decoded and mixed on other
// threads; nothing of the pads is worked out here), runs the live effects and the voice changers,
// and makes the programme: the mix in doubles (talk-over ducking on the player, the pads and the
// virtual mix), the backup programme's fade, the limiter, one rounding to 16 bits, the anti-Nyquist
// filter; then the bus numbers the block and hands it to its taps (the monitor and the encoders'
// feed are the callback's own; the others are copies into rings read on other threads).
//
// Thread rules:
// - CaptureCallback and EncoderFeed: the capture thread only, one call at a time under
//   CallbackLock. They read the control model's gains and toggles (atomics) and the engine's
//   mailboxes, never wait for the main thread, log or allocate once the work buffers have grown
//   to the block size.
// - CallbackLock: the main thread takes it only for short changes the callback must not see half
//   done (the effects detached at engine stop, a tap added to or removed from the bus).
// - The engine's streams and outputs are read as the engine's thread rules allow (audioengine.h).
#include "audio/dsp/mailboxes.h"
#include "audio/dsp/samplepair.h"
#include "audio/dsp/silencelevel.h"
#include "audio/engine/programbus.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kz {

class TAudioEngine;
class TAudioStream;
class TControlModel;
class TLiveEffects;
class TTempoStream;

class TCaptureCallback {
public:
    TCaptureCallback(TAudioEngine& engine, TControlModel& model, TLiveEffects& effects);
    TCaptureCallback(const TCaptureCallback&) = delete;
    TCaptureCallback& operator=(const TCaptureCallback&) = delete;

    // One captured block (16-bit stereo), mixed in place of the capture's own data.
    // CaptureCallback, EncoderFeed: the capture thread's mix (names table in docs/ARCHITECTURE.md)
    bool CaptureCallback(char* block, qint64 length);
    // The programme's block through the compression low-pass to the encoders.
    void EncoderFeed(const char* block, qint64 length);

    std::mutex CallbackLock;

private:
    // The taps the callback serves itself, on the capture thread.
    struct TMonitorTap final : TBusTap {
        TCaptureCallback& callback;
        explicit TMonitorTap(TCaptureCallback& c) : callback(c) {}
        void take(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame) override;
    };
    struct TEncoderTap final : TBusTap {
        TCaptureCallback& callback;
        explicit TEncoderTap(TCaptureCallback& c) : callback(c) {}
        void take(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame) override;
    };

    // The per-frame arithmetic: the captured block becomes live plus call, m_program the mix
    // (unrounded, on the 16-bit scale), m_player the player at listening level. Returns the call's
    // share of the mix for each side.
    SamplePair mix(int16_t* live, qint64 frames);
    // The ducker's gain for each frame into m_duck from the live input's share; false when it is
    // 1.0 for the whole block (then the mix is the plain sum).
    bool duckGains(const int16_t* live, double liveGain, qint64 frames);
    // Pulls `length` bytes of one source through its tempo stream while its voice changer is on.
    void pullSource(TVoiceSource source, bool changerOn, TTempoStream* tempo, TAudioStream* plain,
                    std::vector<int16_t>& into, qint64 length);
    // A source's voice changer: a fresh start after a spell off, and the pending pitch.
    void takePitch(TVoiceSource source, TTempoStream& tempo);
    bool changerDown(TVoiceSource source) const;
    // The finished programme to the bus.
    void publish(const char* block, qint64 length);
    void mixMinus(qint64 samples, SamplePair callShare);
    // The mix's level for the silence detection; the backup programme in its place while wanted.
    void silenceWatch(qint64 length);
    // The limiter while it is on (bypassed while off: no look-ahead delay), and the programme
    // rounded into m_mix.
    void master(qint64 frames);
    // The effect pads' block into m_pads: a copy from their ready queue, silence while it is short or
    // EffectOnAir is off.
    void pullPads(qint64 length);

    TAudioEngine& m_engine;
    TControlModel& m_model;
    TLiveEffects& m_effects;
    // The work buffers, grown to the largest block seen: player, call, virtual mix, effect pads
    // and the finished programme; the mix-minus return while it is on.
    std::vector<int16_t> m_player, m_call, m_vmix, m_pads, m_mix;
    // The programme before rounding (interleaved, 16-bit scale), the ducker's side chain (the live
    // input, full scale 1.0) and its gain per frame.
    std::vector<double> m_program;
    std::vector<double> m_limited; // the limited programme while the limiter is switched
    bool m_limiterOn = false;      // the limiter's switch as the last block had it
    std::vector<float> m_sideChain, m_duck;
    TMonitorTap m_monitorTap{*this};
    TEncoderTap m_encoderTap{*this};
    bool m_padsPrimed = false; // the pads' queue held a block and the cushion; taken whole since
    std::vector<int16_t> m_mixMinus;
    // The backup programme's block, and its fade (300 ms either way).
    std::vector<int16_t> m_backup;
    static constexpr int kBackupFadeFrames = 44100 * 3 / 10; // 300 ms
    TBlockCrossfade m_backupFade{kBackupFadeFrames};
    std::array<bool, kVoiceSourceCount> m_changerOn{}; // the capture thread's view of the toggles
};

} // namespace kz
