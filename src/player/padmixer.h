#pragma once
// The effect pads' own mixer: nine voices, each a sound decoded whole into memory and played from
// its start with its own gain, summed into one 44100 Hz stereo stream that the pads' output pulls.
// Starting a pad only resets its read position, so it sounds with the output's next request.
//
// Threads: setClip, play, stop and setGain on the owner's thread (the main thread); read() on the
// puller's thread (the output's mainloop thread), at the same time. One mutex guards the voices;
// the owner holds it only to swap a pointer or set a flag, and a clip it replaces is freed after
// it lets go, so read() never waits long and never frees memory. isPlaying and hasClip from any
// thread.
#include "audio/streams/stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {

class TPadMixer : public TAudioStream {
public:
    static constexpr int kPads = 9;
    static constexpr TAudioFormat kFormat{44100, 2};
    // Interleaved stereo samples in kFormat.
    using Clip = std::vector<int16_t>;

    TAudioFormat format() const override { return kFormat; }
    // Always fills the whole frames asked for: the sum of the playing pads, or silence.
    qint64 read(char* dst, qint64 bytes) override;

    // Pads are numbered 1..kPads; other numbers do nothing. A new clip (null: none) stops the pad.
    void setClip(int pad, std::shared_ptr<const Clip> clip);
    bool hasClip(int pad) const;
    // Starts the pad from the beginning unless it is playing; false when it has no clip.
    bool play(int pad);
    void stop(int pad);
    // True from play() until the clip has been read to its end, or stop().
    bool isPlaying(int pad) const;
    // Linear gain 0..1 (clamped); takes effect from the next read, also while the pad plays.
    void setGain(int pad, double gain);
    double gain(int pad) const;

private:
    struct Voice {
        std::shared_ptr<const Clip> clip;
        size_t position = 0; // in samples
        bool playing = false;
        float gain = 1.0f;
        float appliedGain = 1.0f; // where the last read ended; a change ramps from it over one read
    };
    static bool valid(int pad) { return pad >= 1 && pad <= kPads; }

    mutable std::mutex m_lock;
    std::array<Voice, kPads> m_voices;
};

} // namespace kz
