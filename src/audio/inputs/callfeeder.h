#pragma once
// The call program's audio straight from the sound server. While the call input is on, a null
// output of our own ("kazaguru_call") receives the playing streams of the named call programs and
// of the streams the DJ picked as the call (a browser tab), moved there from wherever they played;
// a capture of its monitor at 48000 Hz stereo (wideband calls stay wideband; the call mixer makes
// the mono of the call port, at one level on every server) feeds a push stream that is one more
// source of the call mixer. scan() looks for new call streams and moves them too; it runs when the
// server tells of a new playing stream, and from the caller's timer.
// While hearing is on, the sink is also played on the outputs the call came from (see TOwnSink),
// so the DJ hears the partner as before while the partner hears the mix-minus.
//
// A stream the DJ moves away from our output by hand is theirs: it is never taken again while
// the feeder runs. The module is ours: loaded at start(), unloaded at stop(); one left behind by
// a run that did not end cleanly is taken over. Before it goes, the moved streams are put back on
// the output they came from (or the default output), so the call goes on being heard.
//
// Threads: start, scan, stop and the destructor on the main thread; every call waits for the
// sound server, within its time limits. The server's news of new streams arrives on the main
// thread (TPulseEvents). The capture thread of the monitor capture only appends to
// the push stream; the mixer pulls it on the engine's capture thread.
#include "audio/devices/ownsink.h"
#include "audio/devices/pulseintrospect.h"

#include <QSet>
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

    static constexpr TAudioFormat kCaptureFormat{48000, 2};

    explicit TCallFeeder(std::shared_ptr<TMixerStream> callMixer, QString recordFile = {});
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
    // The call heard on the outputs it came from, at `volume` (0..1); off: only in the mix.
    void setHearing(bool on, double volume);
    QStringList hearingOutputs() const { return m_sink.echoOutputs(); }
    // Streams to take as the call whatever program plays them (by stream index), from now on.
    void pick(uint32_t stream);
    // Whether the DJ took this stream back by hand.
    bool declined(uint32_t stream) const { return m_declined.contains(stream); }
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
    std::shared_ptr<TMixerStream> m_mixer;
    std::shared_ptr<TPushStream> m_stream;
    std::unique_ptr<TPulseCapture> m_capture;
    std::unique_ptr<TPulseEvents> m_events; // while running
    QStringList m_programs;
    TOwnSink m_sink;
    QSet<uint32_t> m_declined; // moved back by the DJ: left alone
    QSet<uint32_t> m_picked;   // chosen by the DJ as the call
};

} // namespace kz
