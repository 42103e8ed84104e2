/*
 * Starts and stops the mix-minus return on the sound server. start() clears any earlier run, then
 * finds or loads a null-sink module and a remap-source module over that sink's monitor. It points
 * a playback of the engine's mix-minus push stream at the sink and raises MixMinusOn only once
 * that playback plays. Each failure after a module is recorded unloads what was recorded. stop()
 * undoes the steps in reverse, and unload() keeps the module indexes at kNone whenever nothing is
 * held.
 */
#include "audio/inputs/mixminus.h"

#include "audio/devices/playback.h"
#include "audio/devices/pulseintrospect.h"
#include "audio/engine/audioengine.h"
#include "audio/streams/pushstream.h"

namespace kz {

namespace {

// The "no module held" mark, the same value the header's module fields start with; unload() skips
// any index equal to it.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Between the capture's clock and the null output's, a few hundred milliseconds at most.
constexpr qint64 kLatencyBoundBytes = 44100 * 4 * 400 / 1000;
// 44100 Hz with 4 bytes per frame: 400 ms is 70560 bytes and 200 ms is 35280 bytes, the two bounds
// handed to capLatency().
constexpr qint64 kLatencyKeepBytes = 44100 * 4 * 200 / 1000;

// A module of ours, left loaded or loaded now; its index, or nullopt with *error set.
std::optional<uint32_t> findOrLoad(const QList<TModuleInfo>& modules, const QString& name, const QString& key,
                                   const QString& arguments, TAudioError* error) {
    // A module is taken over only when its name matches and one space-separated argument token
    // equals the key exactly, e.g. "sink_name=kazaguru_mixminus". Otherwise a fresh module is
    // loaded.
    for (const TModuleInfo& m : modules)
        if (m.name == name && m.argument.split(u' ').contains(key)) return m.index;
    return pulse::loadModule(name, arguments, error);
}

} // namespace

TMixMinus::TMixMinus(TAudioEngine& engine) : m_engine(engine) {}

TMixMinus::~TMixMinus() {
    stop();
}

bool TMixMinus::start(TAudioError* error) {
    // start() begins from nothing, so calling it while running restarts the return instead of
    // loading the modules twice.
    stop();
    if (!m_engine.MixMinusPushStream) {
        if (error) error->message = QStringLiteral("no audio engine");
        return false;
    }
    const auto modules = pulse::listModules(error);
    if (!modules) return false;
    const QString sink = QString::fromLatin1(kSinkName), source = QString::fromLatin1(kSourceName);
    const auto sinkModule = findOrLoad(
        *modules, QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink,
        QStringLiteral("sink_name=%1 sink_properties=\"device.description='Kazaguru mix-minus output'\"")
            .arg(sink),
        error);
    if (!sinkModule) return false;
    m_sinkModule = *sinkModule;
    // The source's master is the sink's monitor, so the sink must exist first.
    const auto sourceModule = findOrLoad(
        *modules, QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + source,
        QStringLiteral(
            "master=%1.monitor source_name=%2 source_properties=\"device.description='Kazaguru mix-minus'\"")
            .arg(sink, source),
        error);
    if (!sourceModule) {
        // Only the sink index is recorded at this point, so only the sink is unloaded, even when
        // it was taken over from an earlier run.
        unload();
        return false;
    }
    m_sourceModule = *sourceModule;

    // Nobody pulls the stream while its playback is stopped.
    m_stream = m_engine.MixMinusPushStream;
    // Drops audio queued during an earlier run so the partner does not hear stale mix.
    m_stream->clear();
    m_stream->capLatency(kLatencyBoundBytes, kLatencyKeepBytes);
    // TPlayback gets a raw pointer; m_stream's shared ownership keeps the stream alive until the
    // playback is gone.
    m_playback = std::make_unique<TPlayback>(m_stream.get(), sink);
    if (!m_playback->play(error)) {
        m_playback.reset();
        m_stream.reset();
        unload();
        return false;
    }
    m_engine.MixMinusOn = true;
    return true;
}

void TMixMinus::stop() {
    // The flag drops before the playback stops and both members are released. With nothing
    // started, each step is skipped or resets an empty member.
    m_engine.MixMinusOn = false;
    if (m_playback) m_playback->stop();
    m_playback.reset();
    m_stream.reset();
    unload();
}

void TMixMinus::unload() {
    // The microphone first: it hangs on the output's monitor.
    if (m_sourceModule != kNone) pulse::unloadModule(m_sourceModule);
    if (m_sinkModule != kNone) pulse::unloadModule(m_sinkModule);
    // Both marks go back to kNone, so a second unload() unloads nothing.
    m_sourceModule = m_sinkModule = kNone;
}

} // namespace kz
