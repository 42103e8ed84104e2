/*
 * start() opens our own sink and captures its monitor into a latency-capped push stream that joins
 * the call mixer, then asks for sink-input news that runs scan(). scan() moves the playing streams
 * of the call programs, and the picked ones, onto the sink, skipping declined ones. stop() undoes
 * all of it and runs first in start() and in the destructor, so a restart begins from nothing.
 */
#include "audio/inputs/callfeeder.h"

#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulseevents.h"
#include "audio/streams/mixerstream.h"
#include "audio/streams/pushstream.h"

namespace kz {

namespace {

// A few hundred milliseconds at most between the call and the mix, whatever the clocks do.
constexpr qint64 kLatencyBoundBytes = qint64(48000) * 4 * 400 / 1000;
// The bound is 48000 × 4 bytes (16-bit stereo) × 400 ms / 1000 = 76800 bytes; the keep value
// passed with it to capLatency is half of that, 38400 bytes or 200 ms.
constexpr qint64 kLatencyKeepBytes = kLatencyBoundBytes / 2;

} // namespace

TCallFeeder::TCallFeeder(std::shared_ptr<TMixerStream> callMixer, QString recordFile)
    : m_mixer(std::move(callMixer)),
      m_sink(QString::fromLatin1(kSinkName), QStringLiteral("Kazaguru-call"), std::move(recordFile)) {}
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
    m_declined.clear();
    if (!m_sink.open(error)) return false;

    m_stream = std::make_shared<TPushStream>(kCaptureFormat);
    m_stream->capLatency(kLatencyBoundBytes, kLatencyKeepBytes);
    m_capture = std::make_unique<TPulseCapture>(m_sink.monitorSource(),
                                                TCaptureOptions{kCaptureFormat, "Kazaguru call input"});
    TPushStream* stream = m_stream.get();
    // The callback runs on the capture's own thread, so it holds the raw stream pointer; m_stream
    // keeps that stream alive until after stop() has stopped the capture.
    if (!m_capture->start([stream](char* block, qint64 length) { stream->put(block, length); })) {
        if (error) error->message = m_capture->errorText();
        m_capture.reset();
        m_stream.reset();
        m_sink.release();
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

void TCallFeeder::setHearing(bool on, double volume) {
    m_sink.setEcho(on, volume);
}

void TCallFeeder::pick(uint32_t stream) {
    m_picked.insert(stream);
    m_declined.remove(stream);
}

int TCallFeeder::scan(TAudioError* error) {
    if (!running()) return 0;
    const auto streams = pulse::listSinkInputs(error);
    if (!streams) return -1;
    // The indices refresh() returns are marked declined, so this scan and every later one leaves
    // those streams alone.
    for (uint32_t index : m_sink.refresh(*streams))
        m_declined.insert(index);

    std::optional<QList<TSinkInfo>> sinks;
    int moved = 0;
    for (const TSinkInputInfo& s : *streams) {
        if (s.sink == m_sink.index() || m_declined.contains(s.index)) continue;
        if (!m_picked.contains(s.index) && !IsCallProgram(m_programs, s.processBinary, s.applicationName))
            continue;
        // The sink list is fetched at most once per scan, and only once a stream is to be moved,
        // since take() needs it.
        if (!sinks) sinks = pulse::listSinks(error);
        if (!sinks) return -1;
        moved += m_sink.take(s, *sinks, error);
    }
    return moved;
}

void TCallFeeder::stop() {
    // The events go first, so no server news re-enters scan() during teardown; the capture stops
    // before its stream leaves the mixer.
    m_events.reset();
    if (m_capture) m_capture->stop();
    m_capture.reset();
    if (m_stream) m_mixer->removeChannel(m_stream);
    m_stream.reset();
    m_sink.release();
}

} // namespace kz
