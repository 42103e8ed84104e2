#pragma once
// The servers the show goes to besides the main one: up to kMaxOtherDestinations, each a
// TOtherDestination made from its `[DestinationN]` settings. The broadcast starts them with the
// show and stops them with it; the DJ (the dialog, the remote) turns each on or off meanwhile.
//
// Threads: main thread only.
#include "broadcast/destinationstatus.h"
#include "broadcast/otherdestination.h"
#include "settings/destinationsettings.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kz {

class IBroadcastPipeline;
class TControlModel;
class TMessages;
class TThreadSyncs;

class TDestinationSet : public QObject {
    Q_OBJECT
public:
    TDestinationSet(TControlModel& model, const TMessages& messages, QObject* parent = nullptr);
    ~TDestinationSet() override;

    // Any destination is enabled: a show starting now goes to more than the main server.
    bool anyEnabled() const;
    // The show starts: every enabled destination starts, its stream made from `main`.
    void start(const TStreamDescription& main, IBroadcastPipeline* pipeline, TThreadSyncs& mainSyncs,
               std::function<QByteArray()> mainHeader);
    // The show ends: every destination stops.
    void stop();
    bool running() const { return m_running; }
    // A destination runs (connected, connecting or waiting to retry).
    bool anyRunning() const;

    // The DJ turns destination `index` (1 for [Destination1]) on or off: stored in its settings and,
    // while the show runs, started or stopped at once. False for an index without a server.
    bool setEnabled(int index, bool on);
    // The settings of a destination changed (the dialog): a running one starts again with them.
    void settingsChanged(int index);

    // Destination `index` (1 for [Destination1]).
    const TOtherDestination& destination(int index) const { return *m_destinations[size_t(index - 1)]; }
    // Moves waiting chunks into every destination's socket.
    void pump();
    // The destinations with a server, in order (index 1 first).
    std::vector<TDestinationStatus> statuses() const;
    // Of those, the ones sharing the main encoder.
    int sharingMainEncoder() const;

signals:
    // `index`: 1 for [Destination1]; `name`: "host:port/mount".
    void destinationOnAir(int index, const QString& name);
    void destinationLost(int index, const QString& name, const QString& text);
    // A state changed: for the dialog's list.
    void changed();

private:
    void startOne(int index);

    TControlModel& m_model;
    const TMessages& m_messages;
    std::array<std::unique_ptr<TOtherDestination>, kMaxOtherDestinations> m_destinations;
    bool m_running = false;
    TStreamDescription m_main;
    IBroadcastPipeline* m_pipeline = nullptr;
    TThreadSyncs* m_mainSyncs = nullptr;
    std::function<QByteArray()> m_mainHeader;
    QTimer m_tick; // once a second while running: speeds, drops, retry countdowns
};

} // namespace kz
