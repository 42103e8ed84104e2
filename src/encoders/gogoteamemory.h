#pragma once
// TGogoTeaMemory: the MP3 encoder of a broadcast, over LAME. PCM comes in through a 2 MiB input
// ring (EncodeBlock); an encode thread of the component's own runs the frame loop, pulling 1152
// sample frames at a time, and hands each encoded chunk to OnEncoding.
//
// Life: idle -> Prepare -> prepared -> Start -> encoding -> idle again when the encode thread has
// delivered the run's last bytes. The thread ends a run by itself when the input has ended (an
// empty block) and every frame is out, at once on Stop, or when OnEncoding throws; either way the
// output ends on a whole frame. IsEncoding() drops on the encode thread itself, so nobody needs an
// event loop to see the end; waitEnded() waits for it. A Prepare before then is refused.
//
// How the settings reach LAME:
// - BitRate: constant bit rate in kbps (LAME rounds to the nearest rate of the MPEG version).
// - DestSamplingRate: output rate, 0 = LAME's choice for the bit rate; LAME resamples the 44100 Hz
//   input.
// - EncodeType: Mono (LAME down-mixes the stereo input) or Joint (joint stereo).
// - UsePsyAnalize: true = LAME quality 2 (full psycho-acoustic noise shaping, slower); false =
//   quality 7 (fast; the choice for a live stream on a busy machine).
// - LowpassFreq: LAME's low-pass in Hz; 0 or less switches it off (the program filters before the
//   encoder).
// No Xing/LAME tag frame and no ID3 tag are written: a live stream has no end to describe.
//
// Thread rules:
// - Prepare, Start, Stop, Finish, waitEnded, the setters and getters: the main thread, or another
//   thread such as the off-memory reader restarting the encoder. They are serialised by
//   m_controlLock, which guards the settings, OnEncoding and the prepared run.
// - EncodeBlock: the capture thread (one producer at a time). It writes the input ring under the
//   ring's lock, which the encode thread holds only to copy one frame out; it never waits for the
//   encoder to make room (a block that does not fit is dropped).
// - IsEncoding(): any thread. It rises in Start and drops on the encode thread once the run's last
//   chunk has left OnEncoding; both under m_endLock, which waitEnded waits on.
// - The encode thread: pulls from the ring under the ring's lock, runs LAME, calls OnEncoding. It
//   owns the LAME coder of a run from the start message on; Start hands it over in that message.
// - Messages to the encode thread (start, stop, quit) are queued under m_messageLock. Lock order:
//   m_controlLock, then m_messageLock, then the ring's lock; m_endLock is taken alone. The encode
//   thread never takes m_controlLock.
// - Destruction asks the encode thread to quit and joins it: OnEncoding must not be waiting for
//   another thread then (close the hand-over to the send step first).
#include "core/errors.h"
#include "encoders/mp3inputring.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kz {

// Every refusal and failure of the MP3 encoder.
// EGogoTeaError: the MP3 encoder component's refusals (names table in docs/ARCHITECTURE.md)
class EGogoTeaError : public TKazaguruError {
public:
    using TKazaguruError::TKazaguruError;
};

// Scheduling priority of the encode thread while it encodes: a nice value relative to the
// program's own (Idle +20, Lowest +10, Lower +5, Normal 0, Higher -5, Highest -10,
// TimeCritical -20, within -20..19). Linux lets an ordinary user raise a nice value but not lower
// it again; a refused change is ignored.
enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

enum class TEncodeType { Mono, Joint };

// TGogoTeaMemory: the MP3 encoder component over LAME (names table in docs/ARCHITECTURE.md)
class TGogoTeaMemory {
public:
    // One encoded chunk, on the encode thread.
    using TEncodingEvent = std::function<void(TGogoTeaMemory& sender, const char* data, qint64 length)>;

    static constexpr int kFrameSamples = 1152; // input sample frames per encode step

    // Raises "GOGO.DLLを初期化できません." when LAME cannot be initialised.
    TGogoTeaMemory();
    ~TGogoTeaMemory();
    // The check at program start: the MP3 encoder library initialises.
    static bool LibraryInitialises();
    TGogoTeaMemory(const TGogoTeaMemory&) = delete;
    TGogoTeaMemory& operator=(const TGogoTeaMemory&) = delete;

    // Sets LAME up with the settings. Refused while encoding or already prepared;
    // "設定に誤りがあります." when LAME refuses.
    void Prepare();
    // Prepares first when Prepare was not called, then hands the run to the encode thread, which
    // raises itself to Priority. IsEncoding() is true from here on. Ignored while encoding.
    void Start();
    // Ends the run at once: LAME's last frames are flushed out, what is still in the ring is not
    // encoded. Ignored while idle.
    void Stop();
    // The end of a broadcast: the empty final block, then Stop.
    void Finish();
    // Capture thread. An empty block (or none) ends the input; returns false when the block does
    // not fit into the ring and was dropped.
    bool EncodeBlock(const char* block, qint64 length);

    bool IsEncoding() const { return m_isEncoding; }
    // Waits up to `ms` for IsEncoding() to drop; true when it has.
    bool waitEnded(int ms) const;

    // Every setting but Priority raises "エンコード中に設定は変更できません" while encoding. A
    // change after Prepare reaches the next Prepare.
    TThreadPriority Priority() const { return m_priority; }
    void setPriority(TThreadPriority priority); // takes effect at once, also while encoding
    bool UsePsyAnalize() const { return get(m_usePsyAnalize); }
    void setUsePsyAnalize(bool on) { set(m_usePsyAnalize, on); }
    int LowpassFreq() const { return get(m_lowpassFreq); }
    void setLowpassFreq(int hz) { set(m_lowpassFreq, hz); }
    TEncodeType EncodeType() const { return get(m_encodeType); }
    void setEncodeType(TEncodeType type) { set(m_encodeType, type); }
    int BitRate() const { return get(m_bitRate); }
    void setBitRate(int kbps) { set(m_bitRate, kbps); }
    unsigned DestSamplingRate() const { return get(m_destSamplingRate); }
    void setDestSamplingRate(unsigned hz) { set(m_destSamplingRate, hz); }

    // May be set at any time; Start takes it along, so a change reaches the next run.
    void setOnEncoding(TEncodingEvent event);

    // The encode thread's kernel thread id (for its scheduling priority; diagnostics).
    int encodeThreadId() const { return m_threadId; }

private:
    struct TRun; // one encoding run: the LAME coder and its buffers
    struct TMessage {
        enum class TKind { Start, Stop, Quit } kind;
        std::unique_ptr<TRun> run; // Start: the prepared run
    };

    template <typename T> T get(const T& field) const {
        std::lock_guard guard(m_controlLock);
        return field;
    }
    template <typename T, typename V> void set(T& field, const V& value) {
        std::lock_guard guard(m_controlLock);
        checkNotEncoding();
        field = value;
    }
    void checkNotEncoding() const;
    void prepareLocked();
    std::unique_ptr<TRun> prepareRun();
    void postMessage(TMessage message);

    // Encode thread.
    void threadMain();
    void encodeStep(std::unique_ptr<TRun>& run);
    void flushRun(TRun& run);
    void deliver(TRun& run, const unsigned char* data, int length);
    void endRun(std::unique_ptr<TRun>& run);
    void applyPriority(int threadId, TThreadPriority priority) const;

    mutable std::mutex m_controlLock; // guards the members up to m_prepared

    bool m_usePsyAnalize = false;
    int m_lowpassFreq = 0;
    TEncodeType m_encodeType = TEncodeType::Joint;
    int m_bitRate = 128;
    unsigned m_destSamplingRate = 0;
    TEncodingEvent m_onEncoding;
    std::unique_ptr<TRun> m_prepared; // set by Prepare, handed to the thread by Start

    mutable std::mutex m_endLock; // guards m_runId; m_isEncoding is written under it
    mutable std::condition_variable m_ended;
    quint64 m_runId = 0; // the run whose end drops IsEncoding()
    std::atomic<bool> m_isEncoding{false};

    std::atomic<TThreadPriority> m_priority{TThreadPriority::Idle};
    std::atomic<int> m_threadId{0};
    const int m_baseNice; // the program's nice value when the component was made

    TMp3InputRing m_ring;

    std::mutex m_messageLock; // guards m_messages
    std::condition_variable m_messageArrived;
    std::deque<TMessage> m_messages;

    std::thread m_thread; // last: it starts in the constructor and uses every member above
};

} // namespace kz
