/*
 * Carries out TOwnSink on top of the `pulse::` calls. `open` makes or takes over the null sink.
 * `take` and `adopt` fill `m_movedFrom` (stream to the output it came from) and rewrite the record
 * file each time. Echo adds one loopback from the sink's monitor per output named there. `release`
 * undoes all of it in a fixed order: loopbacks first, then streams given back while the sink still
 * exists, then the module unloaded and the record deleted. `Recover` does the same from the record
 * file alone, without an object.
 */
#include "audio/devices/ownsink.h"

#include <QFile>
#include <QSaveFile>

namespace kz {

namespace {

// Only the first 64 KiB of a record is read; whatever lies past it is ignored, and a line cut at
// that point parses as a shorter name.
constexpr qint64 kRecordLimit = 64 * 1024; // a record file is a few lines; more is not ours

std::optional<TSinkInfo> sinkNamed(const QList<TSinkInfo>& sinks, const QString& name) {
    for (const TSinkInfo& sink : sinks)
        if (sink.name == name) return sink;
    return std::nullopt;
}

// Each stream of `movedFrom` that still plays on `own` goes back to its output, else the default
// output, else any output that is not `own`.
void giveBack(const QHash<uint32_t, QString>& movedFrom, uint32_t own) {
    if (movedFrom.isEmpty()) return;
    const auto sinks = pulse::listSinks();
    const auto streams = pulse::listSinkInputs();
    // If either listing fails, nothing is moved and the streams stay on `own`.
    if (!sinks || !streams) return;
    const auto fallback = pulse::defaultSinkName();
    for (const TSinkInputInfo& s : *streams) {
        if (!movedFrom.contains(s.index) || s.sink != own) continue;
        // Fallback chain: the recorded output, then the default, then the first listed output that
        // is not `own`. For example, if the recorded output is gone and the default is `own`
        // itself, the loop picks the first other sink.
        std::optional<TSinkInfo> back = sinkNamed(*sinks, movedFrom.value(s.index));
        if ((!back || back->index == own) && fallback) back = sinkNamed(*sinks, *fallback);
        for (const TSinkInfo& other : *sinks)
            if (!back || back->index == own) back = other;
        if (back && back->index != own) pulse::moveSinkInput(s.index, back->index);
    }
}

QHash<uint32_t, QString> readRecord(const QString& path) {
    QHash<uint32_t, QString> moved;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return moved;
    // Each line is "index<TAB>output". Lines with no tab, a tab at the start, or a non-numeric
    // index (including the empty line after the last newline) are skipped. For a duplicate index,
    // the later line wins.
    for (const QByteArray& line : file.read(kRecordLimit).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        bool ok = false;
        const uint32_t stream = line.left(tab).toUInt(&ok);
        if (tab > 0 && ok) moved.insert(stream, QString::fromUtf8(line.mid(tab + 1)));
    }
    return moved;
}

void unloadLoopbacksOf(const QString& monitor) {
    const auto modules = pulse::listModules();
    if (!modules) return;
    // Matches only loopbacks whose argument has "source=<monitor>" as a whole space-separated
    // word.
    const QString source = QStringLiteral("source=") + monitor;
    for (const TModuleInfo& m : *modules)
        if (m.name == QLatin1String("module-loopback") && m.argument.split(u' ').contains(source))
            pulse::unloadModule(m.index);
}

} // namespace

TOwnSink::TOwnSink(QString name, QString description, QString recordFile)
    : m_name(std::move(name)), m_description(std::move(description)), m_recordFile(std::move(recordFile)) {}

TOwnSink::~TOwnSink() {
    release();
}

bool TOwnSink::open(TAudioError* error) {
    // Calling `open` again on an open sink is a no-op.
    if (isOpen()) return true;
    auto sinks = pulse::listSinks(error);
    if (!sinks) return false;
    std::optional<TSinkInfo> ours = sinkNamed(*sinks, m_name);
    if (!ours) {
        const auto module = pulse::loadModule(
            QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=%1 sink_properties=device.description=%2").arg(m_name, m_description),
            error);
        if (!module) return false;
        m_module = *module;
        // The sink is listed again because loading the module gives only the module index, not the
        // sink index.
        sinks = pulse::listSinks(error);
        if (sinks) ours = sinkNamed(*sinks, m_name);
        if (!ours) {
            // When the second listing itself failed, `error` already holds that failure, so it is
            // not overwritten.
            if (error && sinks) error->message = QStringLiteral("the output %1 did not appear").arg(m_name);
            // Unloads the module just loaded, so a failed open leaves nothing behind.
            release();
            return false;
        }
    } else {
        // Left behind by an earlier run: ours to unload when done.
        m_module = ours->ownerModule;
    }
    m_sink = ours->index;
    return true;
}

bool TOwnSink::take(const TSinkInputInfo& stream, const QList<TSinkInfo>& sinks, TAudioError* error) {
    // A stream already on this sink is not taken again.
    if (!isOpen() || stream.sink == m_sink) return false;
    QString from;
    for (const TSinkInfo& sink : sinks)
        if (sink.index == stream.sink) from = sink.name;
    // Not on an output yet (PipeWire places a new stream a moment after it appears): it was going
    // to the default output.
    if (from.isEmpty())
        if (const auto fallback = pulse::defaultSinkName(); fallback && *fallback != m_name) from = *fallback;
    // The origin is remembered only after the move succeeds.
    if (!pulse::moveSinkInput(stream.index, m_sink, error)) return false;
    remember(stream.index, from);
    return true;
}

bool TOwnSink::adopt(const TSinkInputInfo& stream, const QString& from) {
    if (!isOpen() || stream.sink != m_sink || holds(stream.index)) return false;
    remember(stream.index, from);
    return true;
}

void TOwnSink::remember(uint32_t stream, const QString& from) {
    m_movedFrom.insert(stream, from);
    writeRecord();
    // Each origin output gets one loopback. An empty origin gets none.
    if (m_echo && !from.isEmpty() && !m_loopbacks.contains(from)) {
        addLoopback(from);
        applyVolume();
    }
}

QList<uint32_t> TOwnSink::refresh(const QList<TSinkInputInfo>& streams) {
    QList<uint32_t> movedAway;
    QHash<uint32_t, QString> still;
    for (const TSinkInputInfo& s : streams) {
        if (!m_movedFrom.contains(s.index)) continue;
        if (s.sink == m_sink)
            still.insert(s.index, m_movedFrom.value(s.index));
        else
            movedAway << s.index;
    }
    // `still` is a subset of `m_movedFrom`, so equal sizes mean nothing changed and the record
    // need not be rewritten. Streams missing from `streams` (ended) are dropped without being
    // returned.
    if (still.size() != m_movedFrom.size()) {
        m_movedFrom = still;
        writeRecord();
    }
    return movedAway;
}

void TOwnSink::setEcho(bool on, double volume) {
    m_echo = on;
    // The volume is stored even when echo is off and is used by the next `applyVolume`.
    m_volume = volume;
    if (!on) {
        for (uint32_t module : std::as_const(m_loopbacks))
            pulse::unloadModule(module);
        m_loopbacks.clear();
        return;
    }
    for (const QString& from : std::as_const(m_movedFrom))
        if (!from.isEmpty() && !m_loopbacks.contains(from)) addLoopback(from);
    applyVolume();
}

void TOwnSink::addLoopback(const QString& output) {
    // Pinned both ends: the loopback must never follow a default that changes to our own sink.
    const auto module = pulse::loadModule(
        QStringLiteral("module-loopback"),
        QStringLiteral("source=%1 sink=%2 latency_msec=%3 source_dont_move=true sink_dont_move=true")
            .arg(monitorSource(), output)
            .arg(kLoopbackLatencyMs));
    // A failed load is not recorded, so a later `remember` or `setEcho` tries that output again.
    if (module) m_loopbacks.insert(output, *module);
}

// A loopback's playing stream is found by its owner module, and its volume is set there.
void TOwnSink::applyVolume() {
    if (m_loopbacks.isEmpty()) return;
    const auto streams = pulse::listSinkInputs();
    if (!streams) return;
    for (const TSinkInputInfo& s : *streams)
        for (uint32_t module : std::as_const(m_loopbacks))
            if (s.ownerModule == module) pulse::setSinkInputVolume(s.index, m_volume);
}

void TOwnSink::release() {
    // The echo setting stays for the next open.
    for (uint32_t module : std::as_const(m_loopbacks))
        pulse::unloadModule(module);
    m_loopbacks.clear();
    // Streams go back before the module is unloaded, while `m_sink` still names a live sink.
    if (isOpen()) giveBack(m_movedFrom, m_sink);
    m_movedFrom.clear();
    // A sink taken over with no owner module stays loaded.
    if (m_module != kNone) pulse::unloadModule(m_module);
    m_module = kNone;
    m_sink = kNone;
    if (!m_recordFile.isEmpty()) QFile::remove(m_recordFile);
}

void TOwnSink::writeRecord() const {
    if (m_recordFile.isEmpty()) return;
    // QSaveFile replaces the old record only on `commit`, so an interrupted write leaves the
    // previous record in place. A failed open skips the write silently.
    QSaveFile file(m_recordFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (auto it = m_movedFrom.cbegin(); it != m_movedFrom.cend(); ++it)
        file.write(QByteArray::number(it.key()) + '\t' + it.value().toUtf8() + '\n');
    file.commit();
}

void TOwnSink::Recover(const QString& name, const QString& recordFile) {
    const QHash<uint32_t, QString> moved = readRecord(recordFile);
    const auto sinks = pulse::listSinks();
    // Streams are moved back and loopbacks unloaded only if a sink called `name` still exists. The
    // record is removed either way.
    if (sinks)
        if (const auto left = sinkNamed(*sinks, name)) {
            unloadLoopbacksOf(name + QStringLiteral(".monitor"));
            giveBack(moved, left->index);
            if (left->ownerModule != kNone) pulse::unloadModule(left->ownerModule);
        }
    if (!recordFile.isEmpty()) QFile::remove(recordFile);
}

} // namespace kz
