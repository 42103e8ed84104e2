#pragma once
// The input ring of the MP3 encoder: 2 MiB of PCM between the capture thread, which appends whole
// blocks, and the MP3 encode thread, which pulls one frame's worth at a time.
//
// Thread rules:
// - write() from one producer at a time (the capture thread); it never waits for the reader to
//   make room, only for the reader's short copy under the lock. finishInput() from any thread.
// - pull() from the consumer (the encode thread) only; it waits until its frame is there, the
//   input has ended, or interrupt() is called.
// - interrupt(), clearInterrupt(), reset(), freeSpace() and used() from any thread.
// - The buffer, both indices and both flags are guarded by m_lock (one lock for everything).
#include <QtGlobal>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kz {

class TMp3InputRing {
public:
    static constexpr qint64 kSize = 2097152; // about 11.9 s of 44100 Hz stereo 16-bit PCM

    enum class TPull {
        Data,        // the frame was filled (the last one of the input padded with zero bytes)
        End,         // the input has ended and nothing was left
        Interrupted, // interrupt() came while the pull waited; nothing was taken
    };

    TMp3InputRing();
    TMp3InputRing(const TMp3InputRing&) = delete;
    TMp3InputRing& operator=(const TMp3InputRing&) = delete;

    // Appends the block when it is shorter than the free space; otherwise drops it whole and
    // returns false (the caller does not retry: a live stream cannot wait).
    bool write(const char* data, qint64 length);
    // No more blocks will come: a waiting pull gets the rest, padded, and the pull after that End.
    void finishInput();
    // Empty ring, input open again, no interrupt pending.
    void reset();

    // Copies `length` bytes to `dest`, waiting until they are there. Once the input has ended, a
    // short rest is padded with zero bytes (Data) and an empty ring gives End.
    TPull pull(char* dest, qint64 length);
    // Makes a waiting pull, and every pull after it that would wait, return Interrupted until
    // clearInterrupt().
    void interrupt();
    void clearInterrupt();

    // Bytes a block may have at most plus one: (read - write - 1) mod kSize.
    qint64 freeSpace() const;
    qint64 used() const;

private:
    qint64 usedLocked() const { return (m_write - m_read + kSize) % kSize; }

    const std::unique_ptr<char[]> m_buffer;
    mutable std::mutex m_lock; // guards everything below and the contents of m_buffer
    std::condition_variable m_changed;
    qint64 m_write = 0; // next byte to write, modulo kSize
    qint64 m_read = 0;  // next byte to read, modulo kSize; m_write == m_read means empty
    bool m_inputFinished = false;
    bool m_interrupted = false;
};

} // namespace kz
