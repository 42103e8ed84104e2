#pragma once
// TGogoTeaMemory: the MP3 encoder of a broadcast, over LAME. PCM comes in through a 2 MiB input
// ring (EncodeBlock) or from a WAV file (EncodeMode File); an encode thread of the component's own
// runs the frame loop, pulling 1152 sample frames at a time; each encoded chunk goes to OnEncoding
// (DestType Memory) or is appended to DestinationFile (DestType File).
//
// Life: idle -> Prepare -> prepared -> Start -> encoding -> idle again when the main thread handles
// the encode thread's finished (or error) notice. The thread ends a run by itself when the input
// has ended (an empty block) and every frame is out, or at once on Stop; either way the output
// ends on a whole frame. A Prepare before then is refused, so a restart waits for IsEncoding() to
// drop (without blocking the main thread).
//
// How the settings reach LAME:
// - BitRate: constant bit rate in kbps (LAME rounds to the nearest rate of the MPEG version).
// - DestSamplingRate: output rate, 0 = LAME's choice for the bit rate; LAME resamples. The input
//   rate is 44100 Hz, or SamplingRate with CustomSamplingRate, or the WAV file's rate.
// - EncodeType: Mono (LAME down-mixes the stereo input), Stereo, Joint (joint stereo), MsStereo
//   (joint stereo with mid/side forced on every frame), DualChannel.
// - UsePsyAnalize: true = LAME quality 2 (full psycho-acoustic noise shaping, slower); false =
//   quality 7 (fast; the choice for a live stream on a busy machine).
// - UseLPF: false = LAME's own low-pass is switched off (the program filters before the encoder),
//   or set to LowpassFreq when that is above 0; true = LAME's low-pass for the bit rate.
// - UseVBR, VBRLevel: LAME's default VBR mode with VBR quality VBRLevel (0 best .. 9 smallest);
//   BitRate is then not used.
// - Emphasis: the de-emphasis flag of the frame headers (none, 50/15 us, CCITT J.17).
// - Optimization and Processors are kept as settings only: LAME picks its processor code paths
//   itself and encodes on one thread, so they change nothing.
// No Xing/LAME tag frame and no ID3 tag are written: a live stream has no end to describe.
//
// Thread rules:
// - Construction and destruction: the main thread, which must run a Qt event loop (the notices
//   arrive there as queued calls to a QObject created with the component).
// - Prepare, Start, Stop, Finish, the setters and getters: the main thread, or another thread such
//   as the off-memory reader restarting the encoder on a fresh file. They are serialised by
//   m_controlLock, which guards the settings, the events, the prepared run and the results. A
//   thread waiting for IsEncoding() to drop must not hold up the main thread meanwhile.
// - EncodeBlock: the capture thread (one producer at a time). It writes the input ring under the
//   ring's lock, which the encode thread holds only to copy one frame out; it never waits for the
//   encoder to make room (a block that does not fit is dropped).
// - IsEncoding(): any thread (an atomic, written under m_controlLock; it drops only on the main
//   thread, when the run's end is handled).
// - The encode thread: pulls from the ring under the ring's lock, runs LAME, calls OnEncoding or
//   writes the file. It owns the LAME coder and the files of a run from the start message on; the
//   main thread hands them over in that message and never touches them again.
// - Messages to the encode thread (start, stop, quit) are queued under m_messageLock. Lock order:
//   m_controlLock, then m_messageLock, then the ring's lock; the encode thread never takes
//   m_controlLock.
// - OnProgress, OnError and OnFinish run on the main thread, outside the lock, so they may call
//   the component; OnEncoding runs on the encode thread.
// - Destruction asks the encode thread to quit and joins it: OnEncoding must not be waiting for
//   the main thread then (close the hand-over to the send step first).
#include "core/errors.h"
#include "encoders/mp3inputring.h"

#include <QFlags>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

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

enum class TEmphasis { NoEmph, Emph5015ms, CcittEmph };
// The ordinals are the channel-mode numbers the settings use (0 to 4).
enum class TEncodeType { Mono, Stereo, Joint, MsStereo, DualChannel };
enum class TEncodeMode { File, Memory };
enum class TUseUnit : unsigned {
    Mmx = 0x01,
    ThreeDNow = 0x02,
    Kni = 0x04,
    ExThreeDNow = 0x08,
    Spc1 = 0x10,
    Spc2 = 0x20,
};
Q_DECLARE_FLAGS(TSetOfUseUnit, TUseUnit)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSetOfUseUnit)

// TGogoTeaMemory: the MP3 encoder component over LAME (names table in docs/ARCHITECTURE.md)
class TGogoTeaMemory {
public:
    // One encoded chunk, on the encode thread.
    using TEncodingEvent = std::function<void(TGogoTeaMemory& sender, const char* data, qint64 length)>;
    // Progress every Frequency frames: frames done, AllFrames (0 for the open-ended ring input).
    using TProgressEvent = std::function<void(TGogoTeaMemory& sender, qint64 count, qint64 total)>;
    using TErrorEvent = std::function<void(TGogoTeaMemory& sender, int code)>;
    using TFinishEvent = std::function<void(TGogoTeaMemory& sender, bool aborted)>;

    // EncodeResult values besides LAME's own (negative) result codes.
    static constexpr int kResultOk = 0;
    static constexpr int kResultInputEnd = 1; // every frame of the input is out
    static constexpr int kResultFault = 10;   // output write failed, or OnEncoding threw

    static constexpr int kFrameSamples = 1152; // input sample frames per encode step

    // Raises "GOGO.DLLを初期化できません." when LAME cannot be initialised.
    TGogoTeaMemory();
    ~TGogoTeaMemory();
    // The check at program start: the MP3 encoder library initialises.
    static bool LibraryInitialises();
    TGogoTeaMemory(const TGogoTeaMemory&) = delete;
    TGogoTeaMemory& operator=(const TGogoTeaMemory&) = delete;

    // Sets LAME up with the settings (and opens the files of EncodeMode/DestType File). Refused
    // while encoding or already prepared; "設定に誤りがあります." when LAME or a file refuses.
    void Prepare();
    // Prepares first when Prepare was not called, then hands the run to the encode thread, which
    // raises itself to Priority. IsEncoding() is true from here on. Ignored while encoding.
    void Start();
    // Ends the run at once (marked aborted): LAME's last frames are flushed out, what is still in
    // the ring is not encoded. Ignored while idle.
    void Stop();
    // The end of a broadcast: the empty final block, then Stop.
    void Finish();
    // Capture thread. An empty block (or none) ends the input; returns false when the block does
    // not fit into the ring and was dropped.
    bool EncodeBlock(const char* block, qint64 length);

    bool IsEncoding() const { return m_isEncoding; }
    qint64 AllFrames() const { return get(m_allFrames); }
    int EncodeResult() const { return get(m_encodeResult); }

    // Every setting but Priority raises "エンコード中に設定は変更できません" while encoding. A
    // change after Prepare reaches the next Prepare.
    TThreadPriority Priority() const { return m_priority; }
    void setPriority(TThreadPriority priority); // takes effect at once, also while encoding
    int Frequency() const { return get(m_frequency); }
    void setFrequency(int frames); // >= 1, else "Furequencyは1以上です."
    int Processors() const { return get(m_processors); }
    void setProcessors(int count) { set(m_processors, count); }
    TEmphasis Emphasis() const { return get(m_emphasis); }
    void setEmphasis(TEmphasis emphasis) { set(m_emphasis, emphasis); }
    bool UsePsyAnalize() const { return get(m_usePsyAnalize); }
    void setUsePsyAnalize(bool on) { set(m_usePsyAnalize, on); }
    bool UseLPF() const { return get(m_useLPF); }
    void setUseLPF(bool on) { set(m_useLPF, on); }
    int LowpassFreq() const { return get(m_lowpassFreq); }
    void setLowpassFreq(int hz) { set(m_lowpassFreq, hz); }
    bool UseVBR() const { return get(m_useVBR); }
    void setUseVBR(bool on) { set(m_useVBR, on); }
    int VBRLevel() const { return get(m_vbrLevel); }
    void setVBRLevel(int level); // 0..9, else "VBRLevelは0～9の範囲です."
    bool CustomSamplingRate() const { return get(m_customSamplingRate); }
    void setCustomSamplingRate(bool on) { set(m_customSamplingRate, on); }
    int SamplingRate() const { return get(m_samplingRate); }
    void setSamplingRate(int hz) { set(m_samplingRate, hz); }
    TSetOfUseUnit Optimization() const { return get(m_optimization); }
    void setOptimization(TSetOfUseUnit units) { set(m_optimization, units); }
    TEncodeMode EncodeMode() const { return get(m_encodeMode); }
    void setEncodeMode(TEncodeMode mode) { set(m_encodeMode, mode); }
    TEncodeType EncodeType() const { return get(m_encodeType); }
    void setEncodeType(TEncodeType type) { set(m_encodeType, type); }
    int BitRate() const { return get(m_bitRate); }
    void setBitRate(int kbps) { set(m_bitRate, kbps); }
    TEncodeMode DestType() const { return get(m_destType); }
    void setDestType(TEncodeMode type) { set(m_destType, type); }
    unsigned DestSamplingRate() const { return get(m_destSamplingRate); }
    void setDestSamplingRate(unsigned hz) { set(m_destSamplingRate, hz); }
    QString SourceFile() const { return get(m_sourceFile); }
    void setSourceFile(const QString& path) { set(m_sourceFile, path); }
    QString DestinationFile() const { return get(m_destinationFile); }
    void setDestinationFile(const QString& path) { set(m_destinationFile, path); }

    // The events may be set at any time; OnEncoding is taken along by Start, so a change reaches
    // the next run.
    void setOnEncoding(TEncodingEvent event) { setEvent(m_onEncoding, std::move(event)); }
    void setOnProgress(TProgressEvent event) { setEvent(m_onProgress, std::move(event)); }
    void setOnError(TErrorEvent event) { setEvent(m_onError, std::move(event)); }
    void setOnFinish(TFinishEvent event) { setEvent(m_onFinish, std::move(event)); }

    // The encode thread's kernel thread id (for its scheduling priority; diagnostics).
    int encodeThreadId() const { return m_threadId; }

private:
    struct TRun; // one encoding run: the LAME coder, its files, its counters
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
    template <typename E> void setEvent(E& field, E event) {
        std::lock_guard guard(m_controlLock);
        field = std::move(event);
    }
    void checkNotEncoding() const;
    void prepareLocked();
    std::unique_ptr<TRun> prepareRun();
    void postMessage(TMessage message);

    // Encode thread.
    void threadMain();
    void encodeStep(std::unique_ptr<TRun>& run);
    void flushRun(TRun& run);
    bool deliver(TRun& run, const unsigned char* data, int length);
    void endRun(std::unique_ptr<TRun>& run, bool aborted);
    void applyPriority(int threadId, TThreadPriority priority) const;
    void restorePriority(int threadId) const;
    // Queued calls to the main thread.
    void noticeProgress(qint64 count, qint64 total);
    void noticeError(quint64 runId, int code);
    void noticeFinished(quint64 runId, bool aborted);

    mutable std::mutex m_controlLock; // guards the members up to m_runId

    // Settings, events, the prepared run and the results.
    int m_frequency = 100;
    int m_processors = 1;
    TEmphasis m_emphasis = TEmphasis::NoEmph;
    bool m_usePsyAnalize = false;
    bool m_useLPF = false;
    int m_lowpassFreq = 0;
    bool m_useVBR = false;
    int m_vbrLevel = 5;
    bool m_customSamplingRate = false;
    int m_samplingRate = 0;
    TSetOfUseUnit m_optimization{TUseUnit::Mmx, TUseUnit::ThreeDNow, TUseUnit::Kni, TUseUnit::ExThreeDNow};
    TEncodeMode m_encodeMode = TEncodeMode::File;
    TEncodeType m_encodeType = TEncodeType::Joint;
    int m_bitRate = 128;
    TEncodeMode m_destType = TEncodeMode::File;
    unsigned m_destSamplingRate = 0;
    QString m_sourceFile;
    QString m_destinationFile;
    TEncodingEvent m_onEncoding;
    TProgressEvent m_onProgress;
    TErrorEvent m_onError;
    TFinishEvent m_onFinish;
    qint64 m_allFrames = 0;
    int m_encodeResult = kResultOk;
    std::unique_ptr<TRun> m_prepared; // set by Prepare, handed to the thread by Start
    bool m_isPrepared = false;        // from Prepare until the run's end is handled
    quint64 m_runId = 0;              // the run whose notices change the state

    std::atomic<bool> m_isEncoding{false}; // written under m_controlLock
    std::atomic<TThreadPriority> m_priority{TThreadPriority::Idle};
    std::atomic<int> m_threadId{0};
    const int m_baseNice; // the program's nice value when the component was made

    TMp3InputRing m_ring;
    std::unique_ptr<QObject> m_notifier; // lives on the main thread; receives the notices

    std::mutex m_messageLock; // guards m_messages
    std::condition_variable m_messageArrived;
    std::deque<TMessage> m_messages;

    std::thread m_thread; // last: it starts in the constructor and uses every member above
};

} // namespace kz
