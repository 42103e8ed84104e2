#pragma once
// The show recorder: records the finished program from the program bus whether or not the show is
// on air, as WAV, cut into parts when asked (partclock.h). Each part is a whole file named by its
// own start time (RecordBaseName) with a header that states what it holds; the header is brought
// up to date every kWaveHeaderRefresh while a part grows, so a crash loses at most that much.
//
// The bus hands blocks to a TRingTap (about 10 s) that the recorder reads on its own thread; a
// gap in the frame numbers (the reader fell that far behind) is written as silence, so the parts
// keep the clock's time.
//
// Threads:
// - start(), stop(), the destructor: main thread. start() creates the first part there, so a
//   folder that is missing is told at once; every later write, cut and close is on the recorder's
//   thread (kz-recorder), never the capture thread.
// - tap(): added to the bus once (main thread); its take() runs on the capture thread.
// - onPartFinished, onFailed: called on the recorder's thread (the last part on the thread that
//   calls stop(), before stop() returns); set them before start().
// - isRecording(), currentFile(), failed(), lostFrames(): any thread.
#include "audio/engine/programbus.h"
#include "broadcast/recording.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kz {

inline constexpr int kRecorderRate = 44100;
// How far the recorder's thread may fall behind the capture before frames are lost.
inline constexpr qint64 kRecorderRingFrames = 10 * kRecorderRate;

struct TRecordingPlan {
    QString folder;
    QString title;
    int splitSeconds = 0; // 0: one file
    QDateTime start;      // the wall-clock time of the first frame
};

class TShowRecorder {
public:
    explicit TShowRecorder(std::chrono::milliseconds headerRefresh = kWaveHeaderRefresh);
    ~TShowRecorder();
    TShowRecorder(const TShowRecorder&) = delete;
    TShowRecorder& operator=(const TShowRecorder&) = delete;

    TRingTap& tap() { return m_tap; }

    // Starts recording the frames the bus publishes from now on. Throws TKazaguruError when the
    // first part cannot be created; nothing runs then. A running recording goes on unchanged.
    void start(const TRecordingPlan& plan);
    // Writes what the bus has handed over so far, closes the part and ends the thread.
    void stop();

    bool isRecording() const { return m_running.load(std::memory_order_acquire); }
    // The part being written, empty while none is.
    QString currentFile() const;
    // A write failed; the recording keeps what was written and waits for stop().
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // Frames the bus published while the ring was full (written as silence).
    std::uint64_t lostFrames() const { return m_tap.ring().lostFrames() - m_lostAtStart; }

    // A part is complete on disk: its path. The last part is reported at the stop as well.
    std::function<void(const QString& path)> onPartFinished;
    // A write failed: the text for the DJ. Once per recording.
    std::function<void(const QString& message)> onFailed;

private:
    void run();
    void drain();
    void write(const int16_t* frames, qint64 count);
    void append(const int16_t* frames, qint64 count);
    void openPart(const QDateTime& partStart);
    // Closes the part; its path, or empty when it got nothing and was removed.
    QString closePart();
    void fail(const QString& message);
    void syncHeader();
    QString partPath(const QDateTime& partStart) const;

    const std::chrono::milliseconds m_refresh;
    TRingTap m_tap{kRecorderRingFrames, false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    std::uint64_t m_lostAtStart = 0;

    // The recording thread's state (set by start() before the thread begins).
    TRecordingPlan m_plan;
    std::unique_ptr<TRecordingFile> m_part;
    qint64 m_written = 0;         // frames of the recording so far, silence for gaps included
    qint64 m_nextCut = -1;        // the frame the next part starts at, -1 without parts
    qint64 m_nextCutMs = 0;       // the same as milliseconds from the start
    bool m_haveFrame = false;     // the first frame's number is known
    std::uint64_t m_expected = 0; // the bus number the next frame should have
    qint64 m_statedBytes = 0;
    std::chrono::steady_clock::time_point m_lastSync;
    std::vector<int16_t> m_buffer;
    QString m_lastPart; // the part the thread closed at its end, told by stop()

    mutable std::mutex m_fileLock; // guards m_currentFile
    QString m_currentFile;

    std::mutex m_wakeLock; // guards m_stop
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kz
