#include "encoders/gogoteamemory.h"

#include "core/messagetexts.h"

#include <lame/lame.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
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
EGogoTeaError cannotInitialise() {
    return refusal("MSG_MP3_CANNOT_INITIALISE", "The MP3 encoder (LAME, libmp3lame) cannot be initialised.");
}
EGogoTeaError badSettings() {
    return refusal("MSG_MP3_BAD_SETTINGS", "The MP3 encoder (LAME) refused these settings.");
}

constexpr int kInputRate = 44100;
constexpr int kInputChannels = 2;
constexpr int kQualityWithPsy = 2;    // LAME's near-best: full noise shaping and psycho-acoustics
constexpr int kQualityWithoutPsy = 7; // LAME's fast setting
// LAME's own advice for the output buffer of one call: 1.25 * samples + 7200.
constexpr int kMp3FrameBound = TGogoTeaMemory::kFrameSamples * 5 / 4 + 7200;
// Frames encoded in one step at most, when they are waiting already.
constexpr int kFramesPerStep = 8;
constexpr int kMp3BufferSize = kMp3FrameBound * kFramesPerStep;

// LAME reports to standard error by default; the component reports through its refusals instead.
void ignoreLameReport(const char*, va_list) {}

struct TLameCloser {
    void operator()(lame_global_flags* coder) const { lame_close(coder); }
};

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
    TEncodingEvent onEncoding;
    std::vector<short> pcm;
    std::vector<unsigned char> mp3;
};

bool TGogoTeaMemory::LibraryInitialises() {
    std::unique_ptr<lame_global_flags, TLameCloser> probe(lame_init());
    return probe != nullptr;
}

TGogoTeaMemory::TGogoTeaMemory() : m_baseNice(currentNice()) {
    // LAME is linked in; what can fail is making a coder.
    std::unique_ptr<lame_global_flags, TLameCloser> probe(lame_init());
    if (!probe) throw cannotInitialise();
    m_thread = std::thread([this] { threadMain(); });
}

TGogoTeaMemory::~TGogoTeaMemory() {
    postMessage({TMessage::TKind::Quit, nullptr});
    m_thread.join();
    // A prepared run that never started closes its coder with m_prepared.
}

void TGogoTeaMemory::checkNotEncoding() const {
    if (m_isEncoding) throw changeWhileEncoding();
}

void TGogoTeaMemory::setOnEncoding(TEncodingEvent event) {
    std::lock_guard guard(m_controlLock);
    m_onEncoding = std::move(event);
}

void TGogoTeaMemory::Prepare() {
    std::lock_guard guard(m_controlLock);
    prepareLocked();
}

void TGogoTeaMemory::prepareLocked() {
    if (m_isEncoding || m_prepared) throw changeWhileEncoding();
    auto run = prepareRun();
    m_ring.reset();
    m_prepared = std::move(run);
}

std::unique_ptr<TGogoTeaMemory::TRun> TGogoTeaMemory::prepareRun() {
    auto run = std::make_unique<TRun>();
    run->coder.reset(lame_init());
    if (!run->coder) throw cannotInitialise();
    lame_global_flags* const coder = run->coder.get();
    lame_set_errorf(coder, ignoreLameReport);
    lame_set_debugf(coder, ignoreLameReport);
    lame_set_msgf(coder, ignoreLameReport);

    // LAME's setters refuse values it cannot use (a rate that is no MPEG rate, say) with a negative
    // result, as does lame_init_params.
    bool refused = false;
    const auto check = [&refused](int r) { refused = refused || r < 0; };
    check(lame_set_in_samplerate(coder, kInputRate));
    check(lame_set_num_channels(coder, kInputChannels));
    if (m_destSamplingRate > 0)
        check(lame_set_out_samplerate(coder, int(std::min<unsigned>(m_destSamplingRate, INT_MAX))));
    check(lame_set_quality(coder, m_usePsyAnalize ? kQualityWithPsy : kQualityWithoutPsy));
    check(lame_set_VBR(coder, vbr_off));
    check(lame_set_brate(coder, m_bitRate));
    check(lame_set_lowpassfreq(coder, m_lowpassFreq > 0 ? m_lowpassFreq : -1));
    check(lame_set_mode(coder, m_encodeType == TEncodeType::Mono ? MONO : JOINT_STEREO));
    check(lame_set_bWriteVbrTag(coder, 0));
    lame_set_write_id3tag_automatic(coder, 0);
    if (refused || lame_init_params(coder) < 0) throw badSettings();

    run->pcm.resize(size_t(kFrameSamples) * kInputChannels);
    run->mp3.resize(kMp3BufferSize);
    return run;
}

void TGogoTeaMemory::Start() {
    std::lock_guard guard(m_controlLock);
    if (m_isEncoding) return;
    if (!m_prepared) prepareLocked();
    m_prepared->onEncoding = m_onEncoding;
    {
        std::lock_guard end(m_endLock);
        m_prepared->id = ++m_runId;
        m_isEncoding = true;
    }
    postMessage({TMessage::TKind::Start, std::move(m_prepared)});
}

void TGogoTeaMemory::Stop() {
    if (m_isEncoding) postMessage({TMessage::TKind::Stop, nullptr});
}

void TGogoTeaMemory::Finish() {
    EncodeBlock(nullptr, 0);
    Stop();
}

bool TGogoTeaMemory::waitEnded(int ms) const {
    std::unique_lock lock(m_endLock);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_isEncoding; });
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
                break;
            case TMessage::TKind::Stop:
                if (run) {
                    // LAME's chunks do not end on frame boundaries; the flush completes the last
                    // frame, so that whatever follows (a restarted run) starts on a clean frame.
                    flushRun(*run);
                    endRun(run);
                }
                break;
            case TMessage::TKind::Quit:
                if (run) endRun(run);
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
    const TMp3InputRing::TPull pulled = m_ring.pull(pcm, frameBytes);
    if (pulled == TMp3InputRing::TPull::Interrupted) return; // a message is waiting

    lame_global_flags* const coder = r.coder.get();
    unsigned char* const mp3 = r.mp3.data();
    const int mp3Size = int(r.mp3.size());
    try {
        if (pulled == TMp3InputRing::TPull::End) {
            const int n = lame_encode_flush(coder, mp3, mp3Size);
            if (n > 0) deliver(r, mp3, n);
            endRun(run);
            return;
        }
        // Frames that are already waiting in the ring are encoded in the same step and handed over
        // as one chunk: each hand-over wakes the main thread, and a captured block holds about four
        // frames.
        int total = 0;
        for (int frame = 0;; ++frame) {
            toNativeOrder(r.pcm.data(), r.pcm.size());
            const int n = lame_encode_buffer_interleaved(coder, r.pcm.data(), kFrameSamples, mp3 + total,
                                                         mp3Size - total);
            if (n < 0) {
                endRun(run); // LAME failed: the run cannot go on
                return;
            }
            total += n;
            if (frame + 1 >= kFramesPerStep || mp3Size - total < kMp3FrameBound ||
                m_ring.used() < frameBytes || m_ring.pull(pcm, frameBytes) != TMp3InputRing::TPull::Data)
                break;
        }
        deliver(r, mp3, total);
    } catch (...) {
        endRun(run); // thrown by OnEncoding; it must not end the process
    }
}

void TGogoTeaMemory::flushRun(TRun& run) {
    try {
        const int n = lame_encode_flush(run.coder.get(), run.mp3.data(), int(run.mp3.size()));
        if (n > 0) deliver(run, run.mp3.data(), n);
    } catch (...) {
        // The run ends anyway; a failing OnEncoding has nothing left to lose.
    }
}

void TGogoTeaMemory::deliver(TRun& run, const unsigned char* data, int length) {
    // LAME often holds its output back for a call or two.
    if (length > 0 && run.onEncoding) run.onEncoding(*this, reinterpret_cast<const char*>(data), length);
}

void TGogoTeaMemory::endRun(std::unique_ptr<TRun>& run) {
    const quint64 id = run->id;
    run.reset(); // closes the coder before anyone hears of the end
    applyPriority(m_threadId, TThreadPriority::Normal);
    {
        std::lock_guard lock(m_endLock);
        // An end of an earlier run must not end the run started since.
        if (id == m_runId) m_isEncoding = false;
    }
    m_ended.notify_all();
}

void TGogoTeaMemory::applyPriority(int threadId, TThreadPriority priority) const {
    if (threadId <= 0) return;
    const int nice = std::clamp(m_baseNice + niceOffset(priority), -20, 19);
    // Linux keeps a nice value per thread. Lowering it needs CAP_SYS_NICE or RLIMIT_NICE; without
    // them the thread keeps what it has.
    (void)::setpriority(PRIO_PROCESS, id_t(threadId), nice);
}

void TGogoTeaMemory::setPriority(TThreadPriority priority) {
    m_priority = priority;
    if (m_isEncoding) applyPriority(m_threadId, priority);
}

} // namespace kz
