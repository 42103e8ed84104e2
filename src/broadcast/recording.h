#pragma once
// Recording files of a broadcast: the raw mix as WAV and the encoded stream as sent.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kz {

inline constexpr int kWaveHeaderSize = 44;

// The 44-byte header of 16-bit PCM WAVE at 44100 Hz stereo, for `dataBytes` bytes of samples.
QByteArray WriteWaveHeader(uint32_t dataBytes);

// Creates (or replaces) a recording file; throws TKazaguruError with the reason when it cannot.
std::unique_ptr<QFile> CreateRecordingFile(const QString& path);

// The raw recording. Created with a header that says 0 bytes (so a recording cut off by a crash
// still opens), appended to by the capture thread, and given its final sizes when closed.
//
// Threads: create and close on the main thread; append on the capture thread. The lock is only
// ever contended by the close, which comes after the encoder has stopped feeding.
class TWaveRecorder {
public:
    explicit TWaveRecorder(const QString& path); // throws TKazaguruError
    ~TWaveRecorder();
    TWaveRecorder(const TWaveRecorder&) = delete;
    TWaveRecorder& operator=(const TWaveRecorder&) = delete;

    // Capture thread. A write error stops the recording; the broadcast goes on.
    void append(const char* data, qint64 length);
    // Rewrites the header with the final sizes and closes the file.
    void close();
    QString fileName() const { return m_path; }
    qint64 dataBytes() const { return m_dataBytes.load(std::memory_order_relaxed); }
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

private:
    QString m_path;
    std::mutex m_lock; // guards m_file
    std::unique_ptr<QFile> m_file;
    std::atomic<qint64> m_dataBytes{0};
    std::atomic<bool> m_failed{false};
};

} // namespace kz
