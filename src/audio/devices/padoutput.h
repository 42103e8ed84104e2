#pragma once
// The effect pads' output: a low-latency playback stream on the sound server's default output (or
// a named sink) that pulls its source from the server's own write requests. The server asks for
// data as it plays, keeping only about kLatencyMs queued, so what the source starts to give is
// heard that soon (TPlayback keeps 150 ms queued, too late for a jingle on a key). The source must
// be cheap to read (the pad mixer mixes from memory): it is read on the connection's mainloop
// thread, inside its lock.
//
// Threads: start(), stop() and the destructor on the owner's thread. isActive() and errorText()
// from any thread. The source is read only between start() and the return of stop(): it must
// outlive that.
#include "audio/streams/stream.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

struct pa_stream;

namespace kz {

class TPulseContext;

class TPadOutput {
public:
    static constexpr int kLatencyMs = 30;

    // sink: the output's name; empty for the server's default output.
    explicit TPadOutput(TAudioStream* source, QString sink = {}, int latencyMs = kLatencyMs);
    ~TPadOutput();
    TPadOutput(const TPadOutput&) = delete;
    TPadOutput& operator=(const TPadOutput&) = delete;

    // Opens the stream; does nothing while it runs. False, with *error and errorText() set and
    // nothing running, when the server or the output cannot be reached.
    bool start(TAudioError* error = nullptr);
    void stop();
    // True from start() until stop() or until the server ends the stream (output or server gone).
    bool isActive() const;
    QString errorText() const;
    // Times the server ran out of data since construction: dropouts, a machine too busy for the
    // short queue.
    qint64 underflows() const { return m_underflows.load(); }

private:
    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    void setError(const QString& text);
    void closeStream(); // under the context's lock

    TAudioStream* const m_source;
    const QString m_sink;
    const int m_latencyMs;
    std::shared_ptr<TPulseContext> m_context;
    pa_stream* m_stream = nullptr; // under the context's lock
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_underflows{0};
    mutable std::mutex m_errorMutex; // guards m_error
    QString m_error;
};

} // namespace kz
