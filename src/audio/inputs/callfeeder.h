#pragma once
// The call program's audio straight from the sound server. While the call input is on, a null
// output of our own ("kazaguru_call", a module-null-sink) receives the playing streams of the
// named call programs, moved there from wherever they played; a capture of its monitor at
// 16000 Hz stereo, averaged to mono by us, feeds a push stream that is one more source of the call
// mixer. scan() looks for new streams of those programs (a call that became active) and moves them
// too; it runs when the server tells of a new playing stream, and from the caller's timer.
//
// The module is ours: loaded at start(), unloaded at stop(). One left behind by a run that did not
// end cleanly is found by the sink's name and taken over. Before it goes, the moved streams are
// put back on the output they came from (or the default output), so the call goes on being heard.
//
// Threads: start, scan, stop and the destructor on the main thread; every call waits for the
// sound server, within its time limits. The server's news of new streams arrives on the main
// thread (TPulseEvents). The capture thread of the monitor capture only appends to
// the push stream; the mixer pulls it on the engine's capture thread.
#include "audio/devices/pulseintrospect.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace kz {

class TMixerStream;
class TPulseCapture;
class TPulseEvents;
class TPushStream;

class TCallFeeder {
public:
    static constexpr const char* kSinkName = "kazaguru_call";

    explicit TCallFeeder(std::shared_ptr<TMixerStream> callMixer);
    ~TCallFeeder();
    TCallFeeder(const TCallFeeder&) = delete;
    TCallFeeder& operator=(const TCallFeeder&) = delete;

    // The program names of a comma-separated setting, trimmed, empty ones left out.
    static QStringList ParsePrograms(const QString& setting);
    // Whether a stream played by this binary or application is one of the call programs (without
    // regard to case).
    static bool IsCallProgram(const QStringList& programs, const QString& processBinary,
                              const QString& applicationName);

    // Our output, its monitor capture and the push stream in the mixer; then a first scan. False
    // with *error set (and nothing left running) when the sound server refuses.
    bool start(const QStringList& programs, TAudioError* error);
    // Moves the call programs' streams that play elsewhere to our output; the number moved now.
    // -1 with *error set when the server does not answer.
    int scan(TAudioError* error = nullptr);
    // Streams back, capture off, module unloaded. Safe to call when not running.
    void stop();
    bool running() const { return m_capture != nullptr; }
    // The monitor capture ended (the module was unloaded behind our back, the server went away).
    bool captureEnded() const;
    const std::shared_ptr<TPushStream>& stream() const { return m_stream; }

private:
    void releaseSink();

    std::shared_ptr<TMixerStream> m_mixer;
    std::shared_ptr<TPushStream> m_stream;
    std::unique_ptr<TPulseCapture> m_capture;
    std::unique_ptr<TPulseEvents> m_events; // while running
    QStringList m_programs;
    uint32_t m_sink = 0;
    uint32_t m_module = 0xFFFFFFFFu;
    QHash<uint32_t, QString> m_movedFrom; // stream index -> the name of the output it came from
};

} // namespace kz
