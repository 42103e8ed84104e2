#pragma once
// A null output of the program's own ("kazaguru_call", "kazaguru_desktop"): other programs' streams
// are moved into it so that its monitor can be captured, and moved back to the output each came
// from when it is released. While echo is on, a loopback (module-loopback) plays the sink on every
// output a stream came from, so the DJ goes on hearing what was moved: nothing the program plays
// itself goes into the sink, so nothing of its own can loop back.
//
// What was moved is written to a record file (when one is named) as it happens, so that a run that
// did not end cleanly can be put right at the next start: Recover() moves those streams back and
// unloads the sink and its loopbacks.
//
// Threads: main thread only; every call waits for the sound server within its time limits.
#include "audio/devices/pulseintrospect.h"

#include <QHash>
#include <QString>

namespace kz {

class TOwnSink {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kLoopbackLatencyMs = 30;

    TOwnSink(QString name, QString description, QString recordFile = {});
    ~TOwnSink();
    TOwnSink(const TOwnSink&) = delete;
    TOwnSink& operator=(const TOwnSink&) = delete;

    // Loads the null sink, or takes over one of that name left behind by an earlier run.
    bool open(TAudioError* error);
    bool isOpen() const { return m_sink != kNone; }
    uint32_t index() const { return m_sink; }
    QString name() const { return m_name; }
    QString monitorSource() const { return m_name + QStringLiteral(".monitor"); }

    // Moves a playing stream here and remembers where it came from (`sinks`: the outputs now; a
    // stream on none yet came from the default output).
    bool take(const TSinkInputInfo& stream, const QList<TSinkInfo>& sinks, TAudioError* error = nullptr);
    // Holds a stream the server put here by itself (it remembers where an application's streams
    // were moved) as if it had been moved from the output `from`.
    bool adopt(const TSinkInputInfo& stream, const QString& from);
    bool holds(uint32_t stream) const { return m_movedFrom.contains(stream); }
    int heldCount() const { return int(m_movedFrom.size()); }
    // Forgets the streams that ended or now play elsewhere; returns those that play elsewhere (the
    // DJ moved them away by hand).
    QList<uint32_t> refresh(const QList<TSinkInputInfo>& streams);

    // Echo on: a loopback to each output that streams came from, at `volume` (0..1).
    void setEcho(bool on, double volume);
    // The outputs the loopbacks play on now.
    QStringList echoOutputs() const { return m_loopbacks.keys(); }

    // Streams back where they came from (the default output when that one is gone), loopbacks
    // and sink unloaded, the record file removed. Safe to call when not open.
    void release();

    // After a run that did not end cleanly: the streams of the record file back, the sink named
    // `name` and the loopbacks from its monitor unloaded, the record file removed.
    static void Recover(const QString& name, const QString& recordFile);

private:
    void remember(uint32_t stream, const QString& from);
    void addLoopback(const QString& output);
    void applyVolume();
    void writeRecord() const;

    QString m_name;
    QString m_description;
    QString m_recordFile;
    uint32_t m_sink = kNone;
    uint32_t m_module = kNone;
    bool m_echo = false;
    double m_volume = 1.0;
    QHash<uint32_t, QString> m_movedFrom; // stream index -> the name of the output it came from
    QHash<QString, uint32_t> m_loopbacks; // output name -> loopback module
};

} // namespace kz
