#pragma once
// The internal player's channel: one open file, decoded ahead on a thread of its own into a bounded
// ring, so that the capture thread, which pulls the player's mixer, only ever takes what is ready:
// no disk or network read, no decoder call and no lock on the capture thread. While stopped it
// gives nothing (the mixer adds silence), as a stopped channel in a mixer does.
//
// Threads: open, play, stop, seek and the destructor on the owner's thread (the main thread);
// read() on the one puller's thread (the capture thread, through the mixer); position, length,
// ended and isPlaying on any thread.
#include "audio/streams/audiofile.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kz {

class TPushStream;

class TPlayerSource : public TAudioStream {
public:
    // How far the decoder runs ahead of the puller.
    static constexpr int kAheadMs = 1500;

    // Null with *error set when the file cannot be opened.
    static std::shared_ptr<TPlayerSource> open(const QString& path, TAudioError* error = nullptr);
    ~TPlayerSource() override; // ends the decoder thread
    TPlayerSource(const TPlayerSource&) = delete;
    TPlayerSource& operator=(const TPlayerSource&) = delete;

    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override;

    void play() { m_playing.store(true); }
    void stop() { m_playing.store(false); }
    bool isPlaying() const { return m_playing.load(); }
    // Moves to `bytes` (whole frames; past the end of a known length: the end); what was decoded
    // ahead is dropped by the next read.
    void seek(qint64 bytes);

    // Bytes the puller has taken since the start of the file (or the last seek's target).
    qint64 position() const;
    // Bytes of the whole file; -1 when the decoder does not know.
    qint64 length() const { return m_length; }
    // The decoder has reached the file's end (or failed for good) and every byte has been taken.
    bool ended() const { return m_ended.load(); }
    double bytesToSeconds(qint64 bytes) const;
    qint64 secondsToBytes(double seconds) const;

private:
    TPlayerSource(std::unique_ptr<TAudioFile> file);
    void decodeLoop();

    std::unique_ptr<TAudioFile> m_file; // the decoder thread's
    const TAudioFormat m_format;
    const qint64 m_length;
    std::unique_ptr<TPushStream> m_ring;
    std::thread m_thread;
    std::mutex m_mutex; // the decoder's put against a seek's new generation
    std::condition_variable m_wake;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_decodeEnded{false};
    std::atomic<bool> m_ended{false};
    // A seek: the owner raises m_requested (under m_mutex); the puller empties the ring and
    // answers with m_cleared; the decoder then moves and answers with m_handled.
    std::atomic<qint64> m_seekTarget{0};
    std::atomic<quint64> m_requested{0};
    std::atomic<quint64> m_cleared{0};
    std::atomic<quint64> m_handled{0};
    std::atomic<qint64> m_taken{0}; // bytes taken since the last seek target
};

} // namespace kz
