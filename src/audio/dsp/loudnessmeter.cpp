#include "audio/dsp/loudnessmeter.h"

#include "core/errors.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <ebur128.h>

namespace kz {

namespace {

constexpr unsigned kChannels = 2;

ebur128_state* openState(int rate, int mode) {
    ebur128_state* state = ebur128_init(kChannels, static_cast<unsigned long>(rate), mode);
    if (!state) throw TKazaguruError(QStringLiteral("The loudness meter cannot start."));
    return state;
}

// libebur128 answers -inf (or an error) where nothing was measured.
std::optional<double> measured(int rc, double value) {
    if (rc != EBUR128_SUCCESS || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

struct TLoudnessMeter::TStates {
    // Momentary and short-term run on their own state so that a reset leaves them alone.
    ebur128_state* window = nullptr;
    // Integrated, range and true peak; made anew on a reset.
    ebur128_state* program = nullptr;
    ~TStates() {
        if (window) ebur128_destroy(&window);
        if (program) ebur128_destroy(&program);
    }
};

TLoudnessMeter::TLoudnessMeter(int sampleRate) : m_rate(sampleRate), m_states(std::make_unique<TStates>()) {
    if (sampleRate != 44100 && sampleRate != 48000)
        throw TKazaguruError(
            QStringLiteral("The loudness meter measures 44100 or 48000 Hz, not %1 Hz.").arg(sampleRate));
    m_states->window = openState(m_rate, EBUR128_MODE_S);
    restartProgram();
}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::restartProgram() {
    // Histograms rather than block lists: memory does not grow with the length of the show.
    ebur128_state* fresh = openState(m_rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                                 EBUR128_MODE_HISTOGRAM);
    if (m_states->program) ebur128_destroy(&m_states->program);
    m_states->program = fresh;
    m_framesSinceReset = 0;
}

void TLoudnessMeter::feed(const int16_t* samples, qint64 frames) {
    if (m_resetWanted.exchange(false, std::memory_order_acq_rel)) restartProgram();
    // Split at whole seconds so that each history point is the short-term loudness at that second.
    while (frames > 0) {
        const qint64 part = std::min(frames, m_rate - m_framesIntoSecond);
        feedPart(samples, part);
        samples += kChannels * part;
        frames -= part;
        m_framesIntoSecond += part;
        if (m_framesIntoSecond == m_rate) {
            m_framesIntoSecond = 0;
            const std::optional<double> value = shortTermNow();
            std::lock_guard guard(m_lock);
            m_history[m_historyNext] =
                value ? std::optional<float>(static_cast<float>(*value)) : std::nullopt;
            m_historyNext = (m_historyNext + 1) % kHistorySeconds;
        }
    }
    publish();
}

void TLoudnessMeter::feedPart(const int16_t* samples, qint64 frames) {
    ebur128_add_frames_short(m_states->window, samples, static_cast<size_t>(frames));
    ebur128_add_frames_short(m_states->program, samples, static_cast<size_t>(frames));
    m_framesFed += frames;
    m_framesSinceReset += frames;
    // The filters ring on after the sound stops, so libebur128 reads a tail of digital silence as
    // a very low loudness: count the silent frames to know when a window holds nothing.
    qint64 last = 2 * frames - 1;
    while (last >= 0 && samples[last] == 0)
        --last;
    m_silentFrames = last < 0 ? m_silentFrames + frames : frames - 1 - last / 2;
}

std::optional<double> TLoudnessMeter::shortTermNow() {
    // Before 3 s the window is partly the zeros libebur128 starts with: not a measurement.
    if (m_framesFed < 3LL * m_rate || m_silentFrames >= 3LL * m_rate) return std::nullopt;
    double value = 0;
    const int rc = ebur128_loudness_shortterm(m_states->window, &value);
    return measured(rc, value);
}

void TLoudnessMeter::publish() {
    TLoudnessSnapshot s;
    double value = 0;
    if (m_framesFed >= 4LL * m_rate / 10 && m_silentFrames < 4LL * m_rate / 10) {
        const int rc = ebur128_loudness_momentary(m_states->window, &value);
        s.momentary = measured(rc, value);
    }
    s.shortTerm = shortTermNow();
    int rc = ebur128_loudness_global(m_states->program, &value);
    s.integrated = measured(rc, value);
    if (s.integrated && m_framesSinceReset >= 3LL * m_rate) {
        rc = ebur128_loudness_range(m_states->program, &value);
        s.range = measured(rc, value);
    }
    double peak = 0;
    for (unsigned channel = 0; channel < kChannels; ++channel) {
        double p = 0;
        if (ebur128_true_peak(m_states->program, channel, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    if (peak > 0) s.truePeak = 20.0 * std::log10(peak);

    std::lock_guard guard(m_lock);
    m_published = s;
}

TLoudnessSnapshot TLoudnessMeter::snapshot() const {
    std::lock_guard guard(m_lock);
    return m_published;
}

std::vector<std::optional<double>> TLoudnessMeter::shortTermHistory() const {
    std::array<std::optional<float>, kHistorySeconds> ring;
    int next = 0;
    {
        std::lock_guard guard(m_lock);
        ring = m_history;
        next = m_historyNext;
    }
    std::vector<std::optional<double>> out;
    out.reserve(kHistorySeconds);
    for (int i = 0; i < kHistorySeconds; ++i) {
        const std::optional<float>& v = ring[(next + i) % kHistorySeconds];
        out.push_back(v ? std::optional<double>(*v) : std::nullopt);
    }
    return out;
}

} // namespace kz
