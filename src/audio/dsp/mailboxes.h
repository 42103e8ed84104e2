#pragma once
// Requests from the main thread to the capture callback. The main thread writes them; the capture
// thread takes them at the start of its next block and resets them. Every one is an atomic, so
// neither side ever waits for the other.
#include <array>
#include <atomic>

namespace kz {

// The live effects by their type numbers (the numbers are also the effect buttons' tags).
// TFXType: the effect buttons' tags (names table in docs/ARCHITECTURE.md)
enum TFXType : int { fxChorus = 0, fxDistortion = 2, fxEcho = 3, fxGargle = 5, fxReverb = 8 };
inline constexpr int kFXTypeCount = 9;

// The four sources of the mix, each with its own voice changer.
// TVoiceSource::Skype: the call, any call program (names table in docs/ARCHITECTURE.md)
enum class TVoiceSource : int { Live = 0, Internal = 1, Skype = 2, VMix = 3 };
inline constexpr int kVoiceSourceCount = 4;

struct TCallbackMailboxes {
    static constexpr double kNone = -1.0;

    std::array<std::atomic<bool>, kFXTypeCount> PendingFXAdd{};
    std::array<std::atomic<bool>, kFXTypeCount> PendingFXRemove{};
    // The pitch ratio to apply per source (0.25..2.0), or kNone.
    std::array<std::atomic<double>, kVoiceSourceCount> PendingPitch{};
    // The monitor volume to apply (0.0..1.0), or kNone.
    std::atomic<double> PendingMonitorVolume{kNone};

    TCallbackMailboxes() { reset(); }
    void reset() {
        for (auto& f : PendingFXAdd)
            f = false;
        for (auto& f : PendingFXRemove)
            f = false;
        for (auto& p : PendingPitch)
            p = kNone;
        PendingMonitorVolume = kNone;
    }
    std::atomic<double>& pitch(TVoiceSource s) { return PendingPitch[static_cast<int>(s)]; }
};

} // namespace kz
