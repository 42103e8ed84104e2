#pragma once
// The effect pads' own mixer: nine voices, each a sound file played from its start with its own
// gain, summed into one 44100 Hz stereo stream that the pads' output pulls. A voice's file is
// decoded as it plays by the mixer's own thread ("kz-pads") into the voice's queue (about a second
// ahead), so a pad of any length costs the same to choose and to start; the first chunk is there
// within a few milliseconds of play().
//
// Every block the output pulls is also offered, as it is, to the broadcast's queue (setBroadcast),
// which the capture callback takes from: the pads are on air as the DJ hears them.
//
// Threads:
// - setSound, play, stop, setGain, setBroadcast, setBroadcastOn: the owner's thread (the main
//   thread).
// - read(): the puller's thread (the output's mainloop thread), at the same time; it is the one
//   producer of the broadcast queue.
// - The decoding thread reads the voices' files and fills their queues.
// One mutex (m_lock) guards the voices; every thread holds it only to copy a chunk, swap a pointer
// or set a flag (files are opened, read and freed outside it), so read() never waits long.
// isPlaying and hasSound from any thread.
#include "audio/streams/audiofile.h"
#include "audio/streams/pushstream.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kz {

class TPadMixer : public TAudioStream {
public:
    static constexpr int kPads = 9;
    static constexpr TAudioFormat kFormat{44100, 2};
    // How far ahead of the output a playing voice is decoded.
    static constexpr int kQueueMs = 1000;

    TPadMixer();
    ~TPadMixer() override;
    TPadMixer(const TPadMixer&) = delete;
    TPadMixer& operator=(const TPadMixer&) = delete;

    TAudioFormat format() const override { return kFormat; }
    // Always fills the whole frames asked for: the sum of the playing pads, or silence. A voice
    // whose decoding has not caught up yet is silent for that read, not ended.
    qint64 read(char* dst, qint64 bytes) override;

    // Pads are numbered 1..kPads; other numbers do nothing. A new sound (null: none) stops the pad.
    // The sound must deliver kFormat.
    void setSound(int pad, std::shared_ptr<TAudioFile> sound);
    bool hasSound(int pad) const;
    // Starts the pad from the beginning unless it is playing; false when it has no sound.
    bool play(int pad);
    void stop(int pad);
    // True from play() until the sound has been read to its end, or stop().
    bool isPlaying(int pad) const;
    // Frames decoded ahead of the output for a playing pad, and whether its file's end has been
    // met; what the decoder has done so far.
    qint64 queuedFrames(int pad) const;
    bool decodedAll(int pad) const;
    // Linear gain 0..1 (clamped); takes effect from the next read, also while the pad plays.
    void setGain(int pad, double gain);
    double gain(int pad) const;

    // The broadcast's copy of what read() mixes (null: none), in kFormat. While broadcastOn is
    // false nothing is offered.
    void setBroadcast(std::shared_ptr<TPushStream> queue);
    void setBroadcastOn(bool on) { m_broadcastOn.store(on, std::memory_order_relaxed); }

private:
    struct Voice {
        std::shared_ptr<TAudioFile> sound;
        std::vector<int16_t> queue;  // a ring of decoded samples, kQueueMs long
        uint64_t head = 0, tail = 0; // samples taken and put, running totals
        uint64_t generation = 0;     // a new start or a stop; decoding for an older one is dropped
        bool playing = false;
        bool rewind = false;  // the decoder starts from the file's beginning first
        bool decoded = false; // the decoder met the end of the file
        float gain = 1.0f;
        float appliedGain = 1.0f; // where the last read ended; a change ramps from it over one read
        uint64_t queued() const { return tail - head; }
    };
    static bool valid(int pad) { return pad >= 1 && pad <= kPads; }
    void decodeLoop();
    // One chunk for the first voice that wants one; false when none does. Called with m_lock held.
    bool decodeOne(std::unique_lock<std::mutex>& lock, std::vector<int16_t>& chunk);

    mutable std::mutex m_lock;
    std::condition_variable m_wake; // the decoder's: a pad started
    std::array<Voice, kPads> m_voices;
    std::shared_ptr<TPushStream> m_broadcast; // under m_lock
    std::atomic<bool> m_broadcastOn{true};
    bool m_quit = false; // under m_lock
    std::thread m_decoder;
};

} // namespace kz
