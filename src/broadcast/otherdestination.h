#pragma once
// One server the show goes to besides the main one (a `[DestinationN]` section): its address and
// stream, its connection and queue, its handshake, and its own retries. It never touches the main
// broadcast: its faults stay with it and reach the set through signals. While the show runs it
// keeps trying, back-off 5 s doubling to 60 s, whatever the main server's reconnect setting says.
//
// Threads: main thread only. Its queue is filled by the encoder thread of its stream.
#include "broadcast/destination.h"
#include "broadcast/destinationstatus.h"
#include "broadcast/endpoint.h"
#include "broadcast/streamdescription.h"
#include "settings/destinationsettings.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace kz {

class IBroadcastPipeline;
class TControlModel;
class TMessages;

// The waits between attempts: the first, and the longest the doubling reaches.
inline constexpr int kFirstRetrySeconds = 5;
inline constexpr int kLongestRetrySeconds = 60;

class TOtherDestination : public QObject {
    Q_OBJECT
public:
    // `index`: 1 for [Destination1].
    TOtherDestination(int index, const TControlModel& model, const TMessages& messages,
                      QObject* parent = nullptr);
    ~TOtherDestination() override;

    // The stream this destination's settings ask for, made from the main stream `main`; nothing with
    // `error` set when the settings make no stream or no address (the DJ's words).
    struct TPlan {
        TEndpoint endpoint;
        TStreamDescription stream;
    };
    static std::optional<TPlan> plan(const TDestinationSetting& s, const TControlModel& model,
                                     const TStreamDescription& main, QString& error);

    // The show starts for this destination: its stream is attached through `streams` (`shared`:
    // the queue is fed by the main encoder instead, `mainHeader` giving its header) and it connects.
    // Settings that make no address leave it refused, with the reason, and it does not retry.
    void start(const TDestinationSetting& settings, const TStreamDescription& main,
               IBroadcastPipeline* pipeline, TThreadSyncs& mainSyncs, std::function<QByteArray()> mainHeader);
    // The show ends for it: the connection and the stream go, no retry waits.
    void stop();
    bool running() const { return m_running; }
    // Running with an address to go to (not refused by its own settings).
    bool carriesShow() const { return m_running && m_link != nullptr; }

    // Moves waiting chunks into the socket.
    void pump();
    // Once a second: speed and drops.
    void tick();

    TDestinationStatus status() const;
    const TEndpoint& endpoint() const { return m_plan.endpoint; }
    const TStreamDescription& stream() const { return m_plan.stream; }
    // The stream shares the main encoder.
    bool sharesMainEncoder() const { return m_shared; }
    // The title inside this destination's stream (a new chained Ogg stream): true when its stream
    // carries it, the main encoder's included (the main server's title put it there).
    bool chainTitle(const TStreamTags& tags) const;

signals:
    void onAir(int index, const QString& name);
    // A failure, told once: the same failure again on a retry says nothing.
    void lost(int index, const QString& name, const QString& text);
    void changed();

private:
    void connectNow();
    void connectionEstablished();
    void failed(const QString& text);
    // Settings that make no stream or address: refused with the reason, never retried.
    void refuseAtStart(const QString& why);
    void detachStream();
    QString msg(const char* key, const char* fallback) const;

    int m_index;
    const TControlModel& m_model;
    const TMessages& m_messages;
    TDestinationSetting m_settings;
    TPlan m_plan;
    IBroadcastPipeline* m_pipeline = nullptr;
    TThreadSyncs* m_mainSyncs = nullptr;
    std::function<QByteArray()> m_mainHeader;
    std::unique_ptr<TDestination> m_link;
    bool m_running = false;
    bool m_shared = false;
    bool m_attached = false;
    TDestinationState m_state = TDestinationState::Off;
    QString m_error;
    QString m_told; // the last failure told; a retry failing the same way says nothing
    int m_nextWait = kFirstRetrySeconds;
    QTimer m_retry;
    QDeadlineTimer m_retryAt;
};

} // namespace kz
