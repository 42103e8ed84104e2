#pragma once
// The sound server's news of devices and streams (outputs, inputs, playing streams, capture
// streams appearing, changing, going), delivered on the thread that made the object, a burst at a
// time: the server sends many events for one change (a new output brings its monitor), and lists
// are taken again once per burst, not once per event. Nothing is polled.
//
// Threads: construct and destroy on a thread with a Qt event loop (the main thread); `onEvents`
// runs there. The events are collected on libpulse's mainloop thread under m_mutex. After the
// destructor returns, onEvents is not called any more.
#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kz {

class TPulseContext;

class TPulseEvents {
public:
    enum Facility : unsigned {
        Sinks = 1u << 0,
        Sources = 1u << 1,
        SinkInputs = 1u << 2,
        SourceOutputs = 1u << 3,
    };
    enum class Kind { New, Change, Remove };
    struct Event {
        Facility facility;
        Kind kind;
        uint32_t index; // the server's index of the device or stream
    };
    using Handler = std::function<void(const QList<Event>& burst)>;

    // Subscribes for the facilities (bits of Facility); withChanges false leaves out the Change
    // events (volume, mute, state), which are many while a stream plays.
    TPulseEvents(unsigned facilities, bool withChanges, Handler onEvents);
    ~TPulseEvents();
    TPulseEvents(const TPulseEvents&) = delete;
    TPulseEvents& operator=(const TPulseEvents&) = delete;

    // False when the server could not be reached or refused the subscription.
    bool active() const { return m_subscriber != 0; }

private:
    void collect(Facility facility, Kind kind, uint32_t index); // mainloop thread
    void deliver();                                             // owner's thread

    Handler m_onEvents;
    bool m_withChanges;
    std::shared_ptr<TPulseContext> m_context;
    int m_subscriber = 0;
    QObject m_owner; // receives the posted bursts; queued calls die with it
    std::mutex m_mutex;
    QList<Event> m_pending; // under m_mutex; non-empty while a delivery is posted
};

} // namespace kz
