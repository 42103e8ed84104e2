#pragma once
// The program's connection to the sound server: PulseAudio, or the PulseAudio service of PipeWire.
// One connection, made on first use, is shared by the device list, the captures and the playbacks
// that are alive at the same time; it goes away with its last user. The server is found as
// libpulse finds it (PULSE_SERVER, XDG_RUNTIME_DIR, the client.conf files); a server that is
// absent, refuses or does not answer within kConnectTimeoutMs gives an error, never a hang, and a
// server that is never started for us (no autospawn).
//
// Threads: shared() from any thread. libpulse runs the connection on its own mainloop thread; its
// callbacks run there with the mainloop lock held, must be short, must never take the lock
// themselves, and wake waiters with signal(). Every other use of the context or of its streams
// happens on the caller's thread inside a Lock; waitFor() and waitForOperation() need that Lock.
#include "audio/streams/stream.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

struct pa_buffer_attr;
struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace kz {

class TPulseContext {
public:
    static constexpr int kConnectTimeoutMs = 3000;
    // Any one request to the server (list the devices, open a stream) gets this long.
    static constexpr int kRequestTimeoutMs = 3000;

    // The live connection, made now if there is none or the server went away since; null with
    // *error set when the server cannot be reached.
    static std::shared_ptr<TPulseContext> shared(TAudioError* error = nullptr);

    ~TPulseContext();
    TPulseContext(const TPulseContext&) = delete;
    TPulseContext& operator=(const TPulseContext&) = delete;

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }

    // Holds the mainloop lock for its scope. Not on the mainloop thread.
    class Lock {
    public:
        explicit Lock(const TPulseContext& owner);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Under a Lock: true while the server connection is up.
    bool isReady() const;
    // Under a Lock: the server's last error as text.
    QString lastError() const;
    // Under a Lock: waits until done() holds (true) or timeoutMs passes (false). The lock is let go
    // while waiting, so the callbacks that make done() true can run; they must call signal().
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // Under a Lock: waits for an operation and releases it; false (operation cancelled, its callback
    // not called any more) when the server did not finish it in time or the connection failed.
    bool waitForOperation(pa_operation* operation, int timeoutMs = kRequestTimeoutMs);
    // From a libpulse callback on the mainloop thread: wakes every waitFor().
    void signal();

    // A new (unconnected) playback stream of 16-bit PCM in `format` on the live connection, which
    // *context receives. Null with *why set when the format cannot be played or the server cannot
    // be reached or refuses; *context is then empty.
    static pa_stream* newPlaybackStream(std::shared_ptr<TPulseContext>* context, const TAudioFormat& format,
                                        const char* name, QString* why);
    // Under a Lock: connects a stream from newPlaybackStream to `sink` ("" = the default output)
    // with the buffer sizes `attr` (latency adjusted) and waits until the server has it ready.
    // False with *why set when the server refuses or does not answer; the stream is then closed.
    // The stream's state callback must signal() (wake this wait).
    bool connectPlayback(pa_stream** stream, const QString& sink, const pa_buffer_attr& attr, QString* why);
    // Under a Lock: clears the stream's callbacks, disconnects and releases it; *stream becomes null.
    static void closeStream(pa_stream** stream);

    // Server events (a device or stream appeared, changed, went): onEvent(type, index) runs on the
    // mainloop thread, with the lock held, for each event whose facility is in `mask` (bits of
    // pa_subscription_mask_t; type is a pa_subscription_event_type_t). It must be short and must not
    // wait. Not under a Lock. Returns the id for removeSubscriber, 0 when the server refused; after
    // removeSubscriber returns, the handler is not called any more.
    using EventHandler = std::function<void(int type, uint32_t index)>;
    int addSubscriber(unsigned mask, EventHandler onEvent);
    void removeSubscriber(int id);

private:
    TPulseContext() = default;
    bool connect(TAudioError* error);
    // Under a Lock: asks the server for the events that any subscriber wants.
    bool resubscribe();

    struct Subscriber {
        unsigned mask;
        EventHandler onEvent;
    };
    std::map<int, Subscriber> m_subscribers; // under the mainloop lock
    int m_nextSubscriber = 1;

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace kz
