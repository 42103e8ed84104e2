#include "audio/inputs/callfeeder.h"

#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulseevents.h"
#include "audio/streams/mixerstream.h"
#include "audio/streams/pushstream.h"

namespace kz {

namespace {

constexpr TAudioFormat kCallFormat{16000, 1};
// Captured in stereo and made mono here: servers downmix differently (PulseAudio averages the
// channels, PipeWire adds them up), and the call must come in at one level on both.
constexpr TAudioFormat kCaptureFormat{16000, 2};
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A few hundred milliseconds at most between the call and the mix, whatever the clocks do.
constexpr qint64 kLatencyBoundBytes = 16000 * 2 * 400 / 1000;
constexpr qint64 kLatencyKeepBytes = 16000 * 2 * 200 / 1000;

// In place: frame i of the mono result overwrites bytes that frame i of the input has been read from.
qint64 averageToMono(char* block, qint64 length) {
    auto* samples = reinterpret_cast<int16_t*>(block);
    const qint64 frames = length / 4;
    for (qint64 i = 0; i < frames; ++i)
        samples[i] = int16_t((int(samples[2 * i]) + int(samples[2 * i + 1])) / 2);
    return frames * 2;
}

std::optional<TSinkInfo> sinkNamed(const QList<TSinkInfo>& sinks, const QString& name) {
    for (const TSinkInfo& sink : sinks)
        if (sink.name == name) return sink;
    return std::nullopt;
}

} // namespace

TCallFeeder::TCallFeeder(std::shared_ptr<TMixerStream> callMixer) : m_mixer(std::move(callMixer)) {}

TCallFeeder::~TCallFeeder() {
    stop();
}

QStringList TCallFeeder::ParsePrograms(const QString& setting) {
    QStringList programs;
    for (const QString& part : setting.split(u','))
        if (const QString name = part.trimmed(); !name.isEmpty()) programs << name;
    return programs;
}

bool TCallFeeder::IsCallProgram(const QStringList& programs, const QString& processBinary,
                                const QString& applicationName) {
    for (const QString& program : programs)
        if ((!processBinary.isEmpty() && processBinary.compare(program, Qt::CaseInsensitive) == 0) ||
            (!applicationName.isEmpty() && applicationName.compare(program, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

bool TCallFeeder::captureEnded() const {
    return m_capture && !m_capture->running();
}

bool TCallFeeder::start(const QStringList& programs, TAudioError* error) {
    stop();
    m_programs = programs;
    const QString sinkName = QString::fromLatin1(kSinkName);
    auto sinks = pulse::listSinks(error);
    if (!sinks) return false;
    std::optional<TSinkInfo> ours = sinkNamed(*sinks, sinkName);
    if (!ours) {
        const auto module = pulse::loadModule(
            QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=%1 sink_properties=device.description=Kazaguru-call").arg(sinkName),
            error);
        if (!module) return false;
        m_module = *module;
        sinks = pulse::listSinks(error);
        if (sinks) ours = sinkNamed(*sinks, sinkName);
        if (!ours) {
            if (error && sinks) error->message = QStringLiteral("the call output did not appear");
            releaseSink();
            return false;
        }
    } else {
        // Left behind by an earlier run: ours to unload when done.
        m_module = ours->ownerModule;
    }
    m_sink = ours->index;

    m_stream = std::make_shared<TPushStream>(kCallFormat);
    m_stream->capLatency(kLatencyBoundBytes, kLatencyKeepBytes);
    m_capture = std::make_unique<TPulseCapture>(ours->monitorSource,
                                                TCaptureOptions{kCaptureFormat, "Kazaguru call input"});
    TPushStream* stream = m_stream.get();
    if (!m_capture->start(
            [stream](char* block, qint64 length) { stream->put(block, averageToMono(block, length)); })) {
        if (error) error->message = m_capture->errorText();
        m_capture.reset();
        m_stream.reset();
        releaseSink();
        return false;
    }
    m_mixer->addChannel(m_stream);
    // A call that starts now is taken as soon as the server tells of its stream, not at the next
    // check of the timer.
    m_events = std::make_unique<TPulseEvents>(TPulseEvents::SinkInputs, false,
                                              [this](const QList<TPulseEvents::Event>&) { scan(nullptr); });
    scan(nullptr);
    return true;
}

int TCallFeeder::scan(TAudioError* error) {
    if (!running()) return 0;
    const auto streams = pulse::listSinkInputs(error);
    if (!streams) return -1;
    // Streams that ended are no longer ours to put back.
    QHash<uint32_t, QString> stillThere;
    for (const TSinkInputInfo& s : *streams)
        if (m_movedFrom.contains(s.index)) stillThere.insert(s.index, m_movedFrom.value(s.index));
    m_movedFrom = stillThere;

    std::optional<QList<TSinkInfo>> sinks;
    int moved = 0;
    for (const TSinkInputInfo& s : *streams) {
        if (s.sink == m_sink || !IsCallProgram(m_programs, s.processBinary, s.applicationName)) continue;
        if (!sinks) sinks = pulse::listSinks(error);
        QString from;
        if (sinks)
            for (const TSinkInfo& sink : *sinks)
                if (sink.index == s.sink) from = sink.name;
        if (!pulse::moveSinkInput(s.index, m_sink, error)) continue;
        m_movedFrom.insert(s.index, from);
        ++moved;
    }
    return moved;
}

void TCallFeeder::stop() {
    m_events.reset();
    if (m_capture) m_capture->stop();
    m_capture.reset();
    if (m_stream) m_mixer->removeChannel(m_stream);
    m_stream.reset();
    releaseSink();
}

void TCallFeeder::releaseSink() {
    if (!m_movedFrom.isEmpty()) {
        // The call goes on where it was heard before (the default output when that one is gone).
        const auto sinks = pulse::listSinks();
        const auto streams = pulse::listSinkInputs();
        const auto fallback = pulse::defaultSinkName();
        if (sinks && streams) {
            for (const TSinkInputInfo& s : *streams) {
                if (!m_movedFrom.contains(s.index) || s.sink != m_sink) continue;
                std::optional<TSinkInfo> back = sinkNamed(*sinks, m_movedFrom.value(s.index));
                if ((!back || back->index == m_sink) && fallback) back = sinkNamed(*sinks, *fallback);
                for (const TSinkInfo& other : *sinks)
                    if (!back || back->index == m_sink) back = other;
                if (back && back->index != m_sink) pulse::moveSinkInput(s.index, back->index);
            }
        }
        m_movedFrom.clear();
    }
    if (m_module != kNone) pulse::unloadModule(m_module);
    m_module = kNone;
    m_sink = 0;
}

} // namespace kz
