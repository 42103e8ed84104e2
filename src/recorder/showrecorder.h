#pragma once
// The show recorder: records the finished program from the program bus whether or not the show is
// on air, as WAV, as the encoded stream or both, cut into parts when asked (partclock.h). Each part is a
// whole file named by its own start time (RecordBaseName) with a header that states what it holds; the header
// is brought up to date every kWaveHeaderRefresh while a part grows, so a crash loses at most that much.
//
// The encoded recording takes its chunks from the encoder pool's run for the main stream's
// settings (attached through TEncodedSource): on air the broadcast's own encode, off air one of the
// same settings that ends with the recording. MP3 and AAC parts are cut at whole frames at the
// WAV's cut points (framecutter.h), each named as its WAV part with its format's extension; an Ogg
// recording asks for a new chained stream kChainLead before each cut (TEncodedSource::chain) and
// begins its next part at that stream's first page, which carries the whole header.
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
// - encodedSource: set on the main thread before start(); its calls run there (start and stop).
// - isRecording(), currentFile(), failed(), lostFrames(): any thread.
#include "audio/engine/programbus.h"
#include "broadcast/chunkqueue.h"
#include "broadcast/recording.h"
#include "broadcast/streamdescription.h"
#include "recorder/framecutter.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kz {

inline constexpr int kRecorderRate = 44100;
// How far the recorder's thread may fall behind the capture before frames are lost.
inline constexpr qint64 kRecorderRingFrames = 10 * kRecorderRate;
// The encoded recording's queue: minutes of any stream, as a file is never dropped from lightly.
inline constexpr qint64 kEncodedQueueBytes = 16 * 1024 * 1024;
// How long before a cut an Ogg recording asks for its next chained stream: the request travels
// through the main thread, and the recorder reads the bus up to a poll late.
inline constexpr qint64 kChainLead = kRecorderRate / 5;

struct TRecordingPlan {
    QString folder;
    QString title;
    int splitSeconds = 0; // 0: one file
    QDateTime start;      // the wall-clock time of the first frame
    bool wave = true;     // a WAV file
    // The encoded file: the stream it records (the main stream's settings); none: no encoded file.
    std::optional<TStreamDescription> encoded = std::nullopt;
};

// Where the encoded recording's chunks come from: the encoder pool (main thread).
struct TEncodedSource {
    // Chunks of the run for the description go into the queue from now on; throws TKazaguruError
    // when the encoder cannot run.
    std::function<void(const TStreamDescription&, const std::shared_ptr<TChunkQueue>&)> attach;
    std::function<void(const std::shared_ptr<TChunkQueue>&)> detach;
    // What a decoder joining the queue's stream needs first (Ogg's header pages).
    std::function<QByteArray(const std::shared_ptr<TChunkQueue>&)> header;
    // Asks for a new chained stream with the current title (Ogg) in the run feeding the queue.
    // Called on the recorder's thread: it must only pass the request on to the main thread.
    std::function<void(const std::shared_ptr<TChunkQueue>&)> chain;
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

    TEncodedSource encodedSource;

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
    void drainEncoded();
    void placeEncoded(const TFrameCutter::TPiece& piece);
    void appendEncoded(const QByteArray& bytes);
    void openEncodedPart(const QDateTime& partStart);
    QString closeEncodedPart();
    void setCurrentFile(const QString& path);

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

    // The encoded recording (the queue is filled by the encoding thread, read by the recorder's).
    std::shared_ptr<TChunkQueue> m_encodedQueue = std::make_shared<TChunkQueue>(kEncodedQueueBytes);
    bool m_attached = false; // main thread
    std::unique_ptr<TRecordingFile> m_encodedPart;
    std::optional<TFrameCutter> m_cutter; // in parts (Ogg: also m_chains)
    bool m_chains = false;                // Ogg in parts: a chained stream per part
    bool m_chainAsked = false;            // for the coming cut
    QString m_lastEncodedPart;

    mutable std::mutex m_fileLock; // guards m_currentFile
    QString m_currentFile;

    std::mutex m_wakeLock; // guards m_stop
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kz
