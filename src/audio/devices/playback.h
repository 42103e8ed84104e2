#pragma once
// Plays a stream on an output device of the sound server: the default output, or a named sink.
// The stream may have any rate and channel count; the server converts. A thread of the playback
// pulls from the stream as the device needs it (about 150 ms ahead) and applies the volume. When
// the stream runs dry the device gets silence and keeps running, so a push stream that is fed
// again later plays on at once.
//
// Threads: play(), stop() and the destructor on the owner's thread. setVolume(), volume() and
// isActive() from any thread (atomics). While playing, the source is pulled only by the playback
// thread: it must outlive play() until stop() (or the destructor) has returned.
#include "audio/streams/stream.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pa_stream;

namespace kz {

class TPulseContext;

class TPlayback {
public:
    static constexpr int kLatencyMs = 150;

    // sink: the output's name; empty for the server's default output.
    explicit TPlayback(TAudioStream* source, QString sink = {});
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // Starts playing; does nothing while already playing. False, with *error and errorText() set and
    // nothing running, when the output cannot be opened or the stream's format cannot be played.
    bool play(TAudioError* error = nullptr);
    void stop();
    // True while playing, until stop() or until the server ends the stream.
    bool isActive() const;

    // 0..1 (clamped), applied from the next pull on.
    void setVolume(double volume);
    double volume() const { return m_volume.load(); }

    QString errorText() const;

private:
    static void onState(pa_stream* stream, void* self);
    void setError(const QString& text);
    void playLoop();
    void closeStream();
    bool sleepUnlessStopped(int ms);

    TAudioStream* const m_source;
    const QString m_sink;
    std::shared_ptr<TPulseContext> m_context;
    pa_stream* m_stream = nullptr; // under the context's lock
    std::vector<char> m_buffer;    // the playback thread's pull buffer
    qint64 m_lowWater = 0;         // below this much queued on the server, silence is written
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false}; // the server ended the stream
    std::atomic<double> m_volume{1.0};
    std::mutex m_stopMutex; // pairs with m_stopWake
    std::condition_variable m_stopWake;
    mutable std::mutex m_errorMutex; // guards m_error
    QString m_error;
};

} // namespace kz
