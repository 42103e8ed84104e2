#pragma once
// Recording files of a broadcast: the raw mix as WAV and the encoded stream as sent. A recording
// is never on the sending path: a file that cannot be written stops recording, keeps what it got
// and leaves the broadcast alone.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kz {

inline constexpr int kWaveHeaderSize = 44;

// How often a growing raw recording's header is brought up to date: a recording cut off by a
// crash or a power cut reads as what it held this long before.
inline constexpr std::chrono::milliseconds kWaveHeaderRefresh{2000};

// The 44-byte header of 16-bit PCM WAVE at 44100 Hz stereo, for `dataBytes` bytes of samples.
QByteArray WriteWaveHeader(uint32_t dataBytes);

// A recording file written straight to the system, without a buffer of our own, so that a failed
// write is known at the block that hit it and what was written whole is on disk.
//
// Threads: one writer at a time (the owner serialises appends and the close); syncHeader() may
// run beside append() (it writes at the start, append() at the end) but never beside the close;
// failed() and size() from any thread.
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
    // Puts what was appended so far on the disk, then `header` at the start, so that a header on
    // disk never states more than the disk holds. False when either fails.
    bool syncHeader(const QByteArray& header);

    QString fileName() const { return m_path; }
    // Bytes written in whole blocks (a header written by append included).
    qint64 size() const { return m_size.load(std::memory_order_acquire); }
    bool failed() const { return m_errno.load(std::memory_order_relaxed) != 0; }
    // The system's reason for the failure; empty while there is none.
    QString errorText() const;

private:
    QString m_path;
    int m_fd = -1;
    std::atomic<qint64> m_size{0};
    std::atomic<int> m_errno{0};
};

// The raw recording. Created with a header that says 0 bytes, appended to by the capture thread,
// brought up to date every `refresh` while it grows (so a recording cut off by a crash or a power
// cut reads as what it held shortly before), and given the sizes of what it holds when closed. A
// header-only recording is removed at the close.
//
// Threads: create and close on the main thread; append on the capture thread; the header's
// refresh on a thread of its own (kz-recording), never the capture thread, which must not wait on
// the disk's flush; failed() and dataBytes() anywhere. m_lock guards appends and the close; the
// refresh does not take it (see TRecordingFile::syncHeader) and ends before the close.
class TWaveRecorder {
public:
    // Throws TKazaguruError.
    explicit TWaveRecorder(const QString& path, std::chrono::milliseconds refresh = kWaveHeaderRefresh);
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
    void refreshHeaders(std::chrono::milliseconds every);
    void stopRefresh();

    std::mutex m_lock; // guards the writes and the close of m_file
    TRecordingFile m_file;
    std::mutex m_refreshLock; // guards m_stopRefresh
    std::condition_variable m_refreshWake;
    bool m_stopRefresh = false;
    std::thread m_refresher;
};

} // namespace kz
