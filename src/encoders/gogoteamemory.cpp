#include "encoders/gogoteamemory.h"

#include "core/errorpath.h"
#include "core/messagetexts.h"

#include <QFile>
#include <QObject>
#include <lame/lame.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kz {

namespace {

// The component's refusals, in the chosen language.
EGogoTeaError refusal(const char* key, const char* english) {
    return EGogoTeaError(MessageTexts::text(key, english));
}
EGogoTeaError changeWhileEncoding() {
    return refusal("MSG_MP3_CHANGE_WHILE_ENCODING",
                   "The MP3 encoder's settings cannot change while it encodes.");
}
EGogoTeaError frequencyTooSmall() {
    return refusal("MSG_MP3_FREQUENCY_TOO_SMALL",
                   "The MP3 encoder's output frequency must be 1 frame or more.");
}
EGogoTeaError vbrLevelOutOfRange() {
    return refusal("MSG_MP3_VBR_LEVEL_RANGE", "The MP3 encoder's VBR level must be from 0 to 9.");
}
EGogoTeaError cannotInitialise() {
    return refusal("MSG_MP3_CANNOT_INITIALISE", "The MP3 encoder (LAME, libmp3lame) cannot be initialised.");
}
EGogoTeaError badSettings() {
    return refusal("MSG_MP3_BAD_SETTINGS", "The MP3 encoder (LAME) refused these settings.");
}

constexpr int kInputRate = 44100;
constexpr int kQualityWithPsy = 2;    // LAME's near-best: full noise shaping and psycho-acoustics
constexpr int kQualityWithoutPsy = 7; // LAME's fast setting
// LAME's own advice for the output buffer of one call: 1.25 * samples + 7200.
// LAME's bound for the output of one encode call of a frame.
constexpr int kMp3FrameBound = TGogoTeaMemory::kFrameSamples * 5 / 4 + 7200;
// Frames encoded in one step at most, when they are waiting already.
constexpr int kFramesPerStep = 8;
constexpr int kMp3BufferSize = kMp3FrameBound * kFramesPerStep;

// LAME reports to standard error by default; the component reports through its results instead.
void ignoreLameReport(const char*, va_list) {}

struct TLameCloser {
    void operator()(lame_global_flags* coder) const { lame_close(coder); }
};

// A file descriptor closed with its owner.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    TFd(TFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~TFd() { reset(); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Reads up to `length` bytes, going on after short reads; the count read (less at the end of the
// file), or -1 on an error.
qint64 readFully(int fd, char* dest, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, dest + done, size_t(length - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool writeFully(int fd, const unsigned char* data, qint64 length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, size_t(length));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= put;
    }
    return true;
}

quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const unsigned char* p) {
    return quint16(p[0] | p[1] << 8);
}

// A RIFF WAVE file of 16-bit PCM, positioned at its first sample.
struct TWaveSource {
    TFd fd;
    int channels = 0;
    int rate = 0;
    qint64 dataBytes = -1; // -1: up to the end of the file (a header written before the length was known)
};

std::optional<TWaveSource> openWave(const QString& path) {
    TWaveSource source;
    source.fd = TFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!source.fd) return std::nullopt;
    unsigned char header[12];
    if (readFully(source.fd.get(), reinterpret_cast<char*>(header), 12) != 12 ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int bits = 0;
    for (;;) {
        unsigned char chunk[8];
        if (readFully(source.fd.get(), reinterpret_cast<char*>(chunk), 8) != 8) return std::nullopt;
        const quint32 size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (size != 0 && size != 0xFFFFFFFFu) source.dataBytes = size;
            break;
        }
        qint64 skip = qint64(size) + (size & 1); // chunks are padded to an even length
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[16];
            if (size < 16 || readFully(source.fd.get(), reinterpret_cast<char*>(format), 16) != 16)
                return std::nullopt;
            const quint16 tag = le16(format);
            if (tag != 1 && tag != 0xFFFE) return std::nullopt; // PCM, or PCM in the extensible layout
            source.channels = le16(format + 2);
            source.rate = int(le32(format + 4));
            bits = le16(format + 14);
            skip -= 16;
        }
        if (::lseek(source.fd.get(), skip, SEEK_CUR) < 0) return std::nullopt;
    }
    if (bits != 16 || source.channels < 1 || source.channels > 2 || source.rate <= 0) return std::nullopt;
    return source;
}

// The PCM of the input is little-endian; LAME takes the machine's own order.
void toNativeOrder(short* samples, size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i) {
            const auto v = static_cast<unsigned short>(samples[i]);
            samples[i] = static_cast<short>(static_cast<unsigned short>(v << 8 | v >> 8));
        }
    } else {
        (void)samples;
        (void)count;
    }
}

MPEG_mode lameMode(TEncodeType type) {
    switch (type) {
    case TEncodeType::Mono:
        return MONO;
    case TEncodeType::Stereo:
        return STEREO;
    case TEncodeType::Joint:
    case TEncodeType::MsStereo:
        return JOINT_STEREO;
    case TEncodeType::DualChannel:
        return DUAL_CHANNEL;
    }
    return JOINT_STEREO;
}

int lameEmphasis(TEmphasis emphasis) {
    switch (emphasis) {
    case TEmphasis::NoEmph:
        return 0;
    case TEmphasis::Emph5015ms:
        return 1;
    case TEmphasis::CcittEmph:
        return 3;
    }
    return 0;
}

int niceOffset(TThreadPriority priority) {
    switch (priority) {
    case TThreadPriority::Idle:
        return 20;
    case TThreadPriority::Lowest:
        return 10;
    case TThreadPriority::Lower:
        return 5;
    case TThreadPriority::Normal:
        return 0;
    case TThreadPriority::Higher:
        return -5;
    case TThreadPriority::Highest:
        return -10;
    case TThreadPriority::TimeCritical:
        return -20;
    }
    return 0;
}

int currentNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0); // on Linux: the calling thread
    return errno == 0 ? nice : 0;
}

} // namespace

struct TGogoTeaMemory::TRun {
    quint64 id = 0;
    std::unique_ptr<lame_global_flags, TLameCloser> coder;
    TFd output;                // DestType File
    TEncodingEvent onEncoding; // DestType Memory
    TFd source;                // EncodeMode File
    qint64 sourceLeft = -1;    // bytes of the source still to read; -1: up to the end of the file
    int channels = 2;
    qint64 allFrames = 0;
    int frequency = 100;
    qint64 count = 0;
    std::vector<short> pcm;
    std::vector<unsigned char> mp3;
};

bool TGogoTeaMemory::LibraryInitialises() {
    std::unique_ptr<lame_global_flags, TLameCloser> probe(lame_init());
    return probe != nullptr;
}

TGogoTeaMemory::TGogoTeaMemory() : m_baseNice(currentNice()), m_notifier(std::make_unique<QObject>()) {
    // LAME is linked in; what can fail is making a coder.
    std::unique_ptr<lame_global_flags, TLameCloser> probe(lame_init());
    if (!probe) throw cannotInitialise();
    m_thread = std::thread([this] { threadMain(); });
}

TGogoTeaMemory::~TGogoTeaMemory() {
    postMessage({TMessage::TKind::Quit, nullptr});
    m_thread.join();
    // A prepared run that never started closes its coder and files with m_prepared; notices still
    // queued go with m_notifier.
}

void TGogoTeaMemory::checkNotEncoding() const {
    if (m_isEncoding) throw changeWhileEncoding();
}

void TGogoTeaMemory::Prepare() {
    std::lock_guard guard(m_controlLock);
    prepareLocked();
}

void TGogoTeaMemory::prepareLocked() {
    if (m_isEncoding || m_isPrepared) throw changeWhileEncoding();
    auto run = prepareRun();
    m_ring.reset();
    m_allFrames = run->allFrames;
    m_prepared = std::move(run);
    m_isPrepared = true;
}

std::unique_ptr<TGogoTeaMemory::TRun> TGogoTeaMemory::prepareRun() {
    auto run = std::make_unique<TRun>();
    run->coder.reset(lame_init());
    if (!run->coder) throw cannotInitialise();
    lame_global_flags* const coder = run->coder.get();
    lame_set_errorf(coder, ignoreLameReport);
    lame_set_debugf(coder, ignoreLameReport);
    lame_set_msgf(coder, ignoreLameReport);

    int inputRate = m_customSamplingRate ? m_samplingRate : kInputRate;
    if (m_encodeMode == TEncodeMode::File) {
        auto source = openWave(m_sourceFile);
        if (!source) {
            m_encodeResult = kResultFault;
            throw badSettings();
        }
        inputRate = source->rate;
        run->channels = source->channels;
        run->source = std::move(source->fd);
        run->sourceLeft = source->dataBytes;
        const qint64 frameBytes = qint64(kFrameSamples) * run->channels * 2;
        if (source->dataBytes >= 0) run->allFrames = (source->dataBytes + frameBytes - 1) / frameBytes;
    }

    // LAME's setters refuse values it cannot use (a rate that is no MPEG rate, say) with a negative
    // result; the first refusal, or that of lame_init_params, becomes EncodeResult.
    int result = 0;
    const auto check = [&result](int r) {
        if (r < 0 && result == 0) result = r;
    };
    check(lame_set_in_samplerate(coder, inputRate));
    check(lame_set_num_channels(coder, run->channels));
    if (m_destSamplingRate > 0)
        check(lame_set_out_samplerate(coder, int(std::min<unsigned>(m_destSamplingRate, INT_MAX))));
    check(lame_set_quality(coder, m_usePsyAnalize ? kQualityWithPsy : kQualityWithoutPsy));
    if (m_useVBR) {
        check(lame_set_VBR(coder, vbr_default));
        check(lame_set_VBR_q(coder, m_vbrLevel));
    } else {
        check(lame_set_VBR(coder, vbr_off));
        check(lame_set_brate(coder, m_bitRate));
    }
    if (!m_useLPF) check(lame_set_lowpassfreq(coder, m_lowpassFreq > 0 ? m_lowpassFreq : -1));
    check(lame_set_emphasis(coder, lameEmphasis(m_emphasis)));
    check(lame_set_mode(coder, lameMode(m_encodeType)));
    if (m_encodeType == TEncodeType::MsStereo) check(lame_set_force_ms(coder, 1));
    check(lame_set_bWriteVbrTag(coder, 0));
    lame_set_write_id3tag_automatic(coder, 0);
    if (result == 0) result = std::min(lame_init_params(coder), 0);
    m_encodeResult = result;
    if (result < 0) throw badSettings();

    if (m_destType == TEncodeMode::File) {
        run->output = TFd(::open(QFile::encodeName(m_destinationFile).constData(),
                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (!run->output) {
            m_encodeResult = kResultFault;
            throw badSettings();
        }
    }
    run->pcm.resize(size_t(kFrameSamples) * size_t(run->channels));
    run->mp3.resize(kMp3BufferSize);
    return run;
}

void TGogoTeaMemory::Start() {
    std::lock_guard guard(m_controlLock);
    if (m_isEncoding) return;
    if (!m_isPrepared) prepareLocked();
    m_encodeResult = kResultOk;
    m_prepared->id = ++m_runId;
    m_prepared->frequency = m_frequency;
    m_prepared->onEncoding = m_onEncoding;
    m_isEncoding = true;
    postMessage({TMessage::TKind::Start, std::move(m_prepared)});
}

void TGogoTeaMemory::Stop() {
    if (m_isEncoding) postMessage({TMessage::TKind::Stop, nullptr});
}

void TGogoTeaMemory::Finish() {
    EncodeBlock(nullptr, 0);
    Stop();
}

bool TGogoTeaMemory::EncodeBlock(const char* block, qint64 length) {
    if (!block || length <= 0) {
        m_ring.finishInput();
        return true;
    }
    return m_ring.write(block, length);
}

void TGogoTeaMemory::postMessage(TMessage message) {
    {
        std::lock_guard guard(m_messageLock);
        m_messages.push_back(std::move(message));
        // Under the message lock, so that the thread cannot clear it between taking the messages
        // and waiting for input: a pull waiting for PCM must see every message at once.
        m_ring.interrupt();
    }
    m_messageArrived.notify_one();
}

// ---- Encode thread ----

void TGogoTeaMemory::threadMain() {
    pthread_setname_np(pthread_self(), "kz-encoder");
    m_threadId = int(::gettid());
    std::unique_ptr<TRun> run;
    for (;;) {
        std::deque<TMessage> messages;
        {
            std::unique_lock lock(m_messageLock);
            if (!run) m_messageArrived.wait(lock, [this] { return !m_messages.empty(); });
            messages.swap(m_messages);
            m_ring.clearInterrupt();
        }
        for (TMessage& message : messages) {
            switch (message.kind) {
            case TMessage::TKind::Start:
                if (run) break; // already encoding: the second run is dropped with the message
                run = std::move(message.run);
                applyPriority(m_threadId, m_priority);
                noticeProgress(0, run->allFrames);
                break;
            case TMessage::TKind::Stop:
                if (run) {
                    // LAME's chunks do not end on frame boundaries; the flush completes the last
                    // frame, so that whatever follows (a restarted run) starts on a clean frame.
                    flushRun(*run);
                    endRun(run, true);
                }
                break;
            case TMessage::TKind::Quit:
                if (run) endRun(run, true);
                return;
            }
        }
        if (run) encodeStep(run);
    }
}

void TGogoTeaMemory::encodeStep(std::unique_ptr<TRun>& run) {
    TRun& r = *run;
    char* const pcm = reinterpret_cast<char*>(r.pcm.data());
    const qint64 frameBytes = qint64(r.pcm.size() * sizeof(short));
    TMp3InputRing::TPull pulled;
    if (r.source) {
        // The same contract as the ring: a short last frame is padded, the pull after it ends.
        const qint64 want = r.sourceLeft < 0 ? frameBytes : std::min(frameBytes, r.sourceLeft);
        const qint64 got = std::max<qint64>(readFully(r.source.get(), pcm, want), 0);
        if (r.sourceLeft > 0) r.sourceLeft -= got;
        std::memset(pcm + got, 0, size_t(frameBytes - got));
        pulled = got > 0 ? TMp3InputRing::TPull::Data : TMp3InputRing::TPull::End;
    } else {
        pulled = m_ring.pull(pcm, frameBytes);
    }
    if (pulled == TMp3InputRing::TPull::Interrupted) return; // a message is waiting

    lame_global_flags* const coder = r.coder.get();
    unsigned char* const mp3 = r.mp3.data();
    const int mp3Size = int(r.mp3.size());
    int result = kResultOk;
    try {
        if (pulled == TMp3InputRing::TPull::End) {
            const int n = lame_encode_flush(coder, mp3, mp3Size);
            result = n < 0 ? n : deliver(r, mp3, n) ? kResultInputEnd : kResultFault;
        } else {
            // Frames that are already waiting in the ring are encoded in the same step and handed
            // over as one chunk: each hand-over wakes the main thread and waits for the send, and
            // a captured block holds about four frames.
            int total = 0;
            for (int frame = 0;; ++frame) {
                toNativeOrder(r.pcm.data(), r.pcm.size());
                const int n = r.channels == 2
                                  ? lame_encode_buffer_interleaved(coder, r.pcm.data(), kFrameSamples,
                                                                   mp3 + total, mp3Size - total)
                                  : lame_encode_buffer(coder, r.pcm.data(), r.pcm.data(), kFrameSamples,
                                                       mp3 + total, mp3Size - total);
                if (n < 0) {
                    result = n;
                    break;
                }
                total += n;
                ++r.count;
                if (r.count % r.frequency == 0) noticeProgress(r.count, r.allFrames);
                if (r.source || frame + 1 >= kFramesPerStep || mp3Size - total < kMp3FrameBound ||
                    m_ring.used() < frameBytes || m_ring.pull(pcm, frameBytes) != TMp3InputRing::TPull::Data)
                    break;
            }
            if (result == kResultOk && !deliver(r, mp3, total)) result = kResultFault;
            if (result == kResultOk) return;
        }
    } catch (...) {
        result = kResultFault; // thrown by OnEncoding; it must not end the process
    }
    if (pulled == TMp3InputRing::TPull::End) ++r.count;

    if (result == kResultOk) {
        if (r.count % r.frequency == 0) noticeProgress(r.count, r.allFrames);
        return;
    }
    if (result == kResultInputEnd) {
        // Open-ended input has no total: the frames done stand for it.
        const qint64 total = r.allFrames > 0 ? r.allFrames : r.count;
        noticeProgress(total, total);
    } else {
        noticeError(r.id, result);
    }
    endRun(run, result != kResultInputEnd);
}

void TGogoTeaMemory::flushRun(TRun& run) {
    try {
        const int n = lame_encode_flush(run.coder.get(), run.mp3.data(), int(run.mp3.size()));
        if (n > 0) deliver(run, run.mp3.data(), n);
    } catch (...) {
        // The run ends anyway; a failing OnEncoding has nothing left to lose.
    }
}

bool TGogoTeaMemory::deliver(TRun& run, const unsigned char* data, int length) {
    if (length <= 0) return true; // LAME often holds its output back for a call or two
    if (run.output) return writeFully(run.output.get(), data, length);
    if (run.onEncoding) run.onEncoding(*this, reinterpret_cast<const char*>(data), length);
    return true;
}

void TGogoTeaMemory::endRun(std::unique_ptr<TRun>& run, bool aborted) {
    const quint64 id = run->id;
    run.reset(); // closes the coder and the files before the main thread hears of the end
    restorePriority(m_threadId);
    noticeFinished(id, aborted);
}

void TGogoTeaMemory::applyPriority(int threadId, TThreadPriority priority) const {
    if (threadId <= 0) return;
    const int nice = std::clamp(m_baseNice + niceOffset(priority), -20, 19);
    // Linux keeps a nice value per thread. Lowering it needs CAP_SYS_NICE or RLIMIT_NICE; without
    // them the thread keeps what it has.
    (void)::setpriority(PRIO_PROCESS, id_t(threadId), nice);
}

void TGogoTeaMemory::restorePriority(int threadId) const {
    applyPriority(threadId, TThreadPriority::Normal);
}

// ---- Notices: queued to the main thread ----

void TGogoTeaMemory::noticeProgress(qint64 count, qint64 total) {
    QMetaObject::invokeMethod(
        m_notifier.get(),
        [this, count, total] {
            guarded([&] {
                const TProgressEvent event = get(m_onProgress);
                if (event) event(*this, count, total);
            });
        },
        Qt::QueuedConnection);
}

void TGogoTeaMemory::noticeError(quint64 runId, int code) {
    QMetaObject::invokeMethod(
        m_notifier.get(),
        [this, runId, code] {
            guarded([&] {
                TErrorEvent event;
                {
                    std::lock_guard guard(m_controlLock);
                    // A notice of an earlier run must not end the run started since.
                    if (runId == m_runId) {
                        m_isEncoding = false;
                        m_isPrepared = false;
                        m_encodeResult = code;
                    }
                    event = m_onError;
                }
                if (event) event(*this, code);
            });
        },
        Qt::QueuedConnection);
}

void TGogoTeaMemory::noticeFinished(quint64 runId, bool aborted) {
    QMetaObject::invokeMethod(
        m_notifier.get(),
        [this, runId, aborted] {
            guarded([&] {
                TFinishEvent event;
                {
                    std::lock_guard guard(m_controlLock);
                    if (runId == m_runId) {
                        m_isEncoding = false;
                        m_isPrepared = false;
                    }
                    event = m_onFinish;
                }
                if (event) event(*this, aborted);
            });
        },
        Qt::QueuedConnection);
}

// ---- Settings with their own checks ----

void TGogoTeaMemory::setPriority(TThreadPriority priority) {
    m_priority = priority;
    if (m_isEncoding) applyPriority(m_threadId, priority);
}

void TGogoTeaMemory::setFrequency(int frames) {
    std::lock_guard guard(m_controlLock);
    checkNotEncoding();
    if (frames < 1) throw frequencyTooSmall();
    m_frequency = frames;
}

void TGogoTeaMemory::setVBRLevel(int level) {
    std::lock_guard guard(m_controlLock);
    checkNotEncoding();
    if (level < 0 || level > 9) throw vbrLevelOutOfRange();
    m_vbrLevel = level;
}

} // namespace kz
