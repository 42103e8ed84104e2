#pragma once
// Recording files of a broadcast: the raw mix as WAV and the encoded stream as sent. A recording
// is never on the sending path: a file that cannot be written stops recording, keeps what it got
// and leaves the broadcast alone.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kz {

inline constexpr int kWaveHeaderSize = 44;

// The 44-byte header of 16-bit PCM WAVE at 44100 Hz stereo, for `dataBytes` bytes of samples.
QByteArray WriteWaveHeader(uint32_t dataBytes);

// A recording file written straight to the system, without a buffer of our own, so that a failed
// write is known at the block that hit it and what was written whole is on disk.
//
// Threads: one writer at a time (the owner serialises appends and the close); failed() and
// size() from any thread.
class TRecordingFile {
public:
    // Creates (or replaces) the file; throws TKazaguruError with the reason when it cannot.
    explicit TRecordingFile(const QString& path);
    ~TRecordingFile();
    TRecordingFile(const TRecordingFile&) = delete;
    TRecordingFile& operator=(const TRecordingFile&) = delete;

    // Appends a whole block; false from the first failure on (nothing more is written).
    bool append(const char* data, qint64 length);
    // Cuts off what a failed append left half written, writes `header` at the start when given,
    // and closes. A file that never got a byte is removed.
    void close(const QByteArray& header = {});
    // Closes and removes the file.
    void discard();

    QString fileName() const { return m_path; }
    // Bytes written in whole blocks (a header written by append included).
    qint64 size() const { return m_size.load(std::memory_order_relaxed); }
    bool failed() const { return m_errno.load(std::memory_order_relaxed) != 0; }
    // The system's reason for the failure; empty while there is none.
    QString errorText() const;

private:
    QString m_path;
    int m_fd = -1;
    std::atomic<qint64> m_size{0};
    std::atomic<int> m_errno{0};
};

// The raw recording. Created with a header that says 0 bytes (so a recording cut off by a crash
// still opens), appended to by the capture thread, and given the sizes of what it holds when
// closed. A header-only recording is removed at the close.
//
// Threads: create and close on the main thread; append on the capture thread; failed() and
// dataBytes() anywhere. m_lock guards the file; it is only ever contended by the close.
class TWaveRecorder {
public:
    explicit TWaveRecorder(const QString& path); // throws TKazaguruError
    ~TWaveRecorder();
    TWaveRecorder(const TWaveRecorder&) = delete;
    TWaveRecorder& operator=(const TWaveRecorder&) = delete;

    // Capture thread. A write error stops the recording (failed() turns true; the main thread
    // reports it); the broadcast goes on.
    void append(const char* data, qint64 length);
    // Rewrites the header with the sizes of what was written whole and closes the file.
    void close();
    QString fileName() const { return m_file.fileName(); }
    qint64 dataBytes() const { return std::max<qint64>(0, m_file.size() - kWaveHeaderSize); }
    bool failed() const { return m_file.failed(); }
    QString errorText() const { return m_file.errorText(); }

private:
    std::mutex m_lock; // guards the writes and the close of m_file
    TRecordingFile m_file;
};

} // namespace kz
