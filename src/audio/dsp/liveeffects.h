#pragma once
// The five live effects on the captured block: chorus, distortion, echo, gargle and reverb, by the
// effect type numbers of the effect buttons (TFXType). The capture callback carries out the
// buttons' requests with takeRequests() and then runs process() on the captured block.
//
// Order: every effect is attached with the same priority, and of equal priorities the one attached
// last runs last; so process() runs the attached effects in the order they were attached.
// Attaching an effect that is already attached changes nothing; detaching one that is not
// attached is ignored.
//
// Thread rules: construction on any thread, before capture starts; everything else on the capture
// thread only (one caller at a time, under the callback's lock). Nothing here allocates, locks or
// waits after construction: every effect and its delay lines exist from the start.
#include "audio/dsp/fxcommon.h"
#include "audio/dsp/mailboxes.h"

#include <QtGlobal>
#include <array>
#include <memory>

namespace kz {

class TLiveEffects {
public:
    static constexpr int kEffectCount = 5;
    // Blocks are converted to float and run through the effects in pieces of this many frames.
    static constexpr int kPieceFrames = 1024;

    TLiveEffects();
    ~TLiveEffects();
    TLiveEffects(const TLiveEffects&) = delete;
    TLiveEffects& operator=(const TLiveEffects&) = delete;

    // Turns an effect on (appended to the running order) or off; either way it starts again from
    // silence. False for a number that is not one of the five types.
    bool attach(int type);
    bool detach(int type);
    bool attached(int type) const;
    int attachedCount() const { return m_count; }
    // The types of the attached effects in running order; -1 fills the rest.
    std::array<int, kEffectCount> runningOrder() const;

    // The requests of the effect buttons: every attach request in ascending type order, then every
    // detach request; each request is cleared as it is taken. An attach and a detach of one type
    // between two blocks therefore leave it off.
    void takeRequests(TCallbackMailboxes& mailboxes);

    // Runs the attached effects over 16-bit stereo 44100 Hz PCM in place (whole frames; a trailing
    // partial frame is left alone). With none attached the block is not touched at all.
    void process(char* block, qint64 length);

private:
    static int slotOf(int type); // -1 for other numbers

    std::array<std::unique_ptr<fx::TLiveEffect>, kEffectCount> m_effects;
    std::array<bool, kEffectCount> m_on{};
    std::array<int, kEffectCount> m_order{}; // slots, in the order they were attached
    int m_count = 0;
    std::array<float, 2 * kPieceFrames> m_work{};
};

} // namespace kz
