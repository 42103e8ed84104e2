#pragma once
// The listener statistics: while on air, once a minute (and about 5 s after going on air), the
// current, total and maximum listeners as numbers and bars, and whether the broadcast is listed
// in the directory. For a ねとらじ-type server the figures come from the directory list (when one
// is configured) or else from the server's own status JSON; for SHOUTcast from its statistics
// page. The index indicator `RadioIndex` opens the broadcast's page on the service.
//
// Threads: everything here belongs to the main thread except `KThdComp2Execute`, which runs on the
// job's thread. The job's input is fixed on the main thread before the start; every display change
// and both addresses are written on the main thread through `synchronize`.
#include "broadcast/endpoint.h"
#include "core/httpjob.h"
#include "directory/linkstyle.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace kz {

class TBroadcaster;
class TControlModel;

// The audience as the display shows it.
struct TListenerFigures {
    int current = 0;
    int total = 0;
    int max = 0;
    bool listed = false; // found in the directory list at the last pass
    bool operator==(const TListenerFigures&) const = default;
};

// Where a pass reads its figures from: the broadcast's server, and how to count on it.
struct TStatsTarget : TEndpoint {
    QString ListURL;      // the directory list; empty: none, ask the server itself
    bool Offline = false; // the broadcast goes to the offline monitor: nothing to count
};

class TListenerStats : public QObject {
    Q_OBJECT
public:
    TListenerStats(TControlModel& model, TBroadcaster& broadcaster, QObject* parent = nullptr);
    ~TListenerStats() override;

    // ---- seams ----
    // The directory list's address ([Directory] ListURL); empty when none is configured.
    std::function<QString()> ListURL;
    // Opens a web address (the desktop's browser); only http and https addresses reach it.
    std::function<void(const QString&)> OpenURL;
    // What the running broadcast is counted on; nothing while the source connection is not
    // connected. Tests point it at servers of their own.
    std::function<std::optional<TStatsTarget>()> Target;
    // The first pass after going on air comes this much later (the server needs a moment to list
    // the mount).
    int firstPassDelayMs = 5000;

    // ---- handlers ----
    // Timer8: the listener statistics, every 60 s (names table in docs/ARCHITECTURE.md)
    void Timer8Timer();
    // Off air: zeros and not listed, at once (the stop does not wait for the next pass).
    void ClearFigures();
    void KThdComp2Execute(THttpJob& job);
    // Applies one display change: slot 0 the indicator (value 1 listed, 0 not), slots 1 to 3 the
    // current, total and maximum listeners.
    void KThdComp2Synchronize(int slot, int value);
    void RadioIndexMouseEnter();
    void RadioIndexMouseLeave();
    // A click on the indicator: opens `DirectoryPageURL` while the broadcast is listed.
    void RadioIndexMouseUp();

    // ---- state ----
    // The broadcast's page on the service, from the last pass that found it; empty from each start
    // until a pass finds it.
    QString DirectoryPageURL;
    TListenerFigures Figures;
    TLinkStyle RadioIndexStyle = TLinkStyle::Plain;
    // Why the last pass read nothing (no password, no query string), or empty.
    QString LastError;
    QTimer FirstPassTimer;
    // KThdComp2: the statistics pass (names table in docs/ARCHITECTURE.md)
    THttpJob KThdComp2{TJobPriority::Lower};

signals:
    // The display changed (after a whole step, not after each slot).
    void figuresChanged();
    // A pass asked its server and has ended; `Figures` is what it left.
    void passEnded();
    void radioIndexStyleChanged();

private:
    std::optional<TStatsTarget> broadcastTarget() const;
    // Applies (slot, value) pairs on the main thread as one step.
    void apply(std::initializer_list<std::pair<int, int>> pairs);
    void setStyle(TLinkStyle style);
    void finished();

    TControlModel& m_model;
    TBroadcaster& m_broadcaster;
    bool m_clickAction = false;
    // The job's input, written before the start; its error, read after the end.
    struct Job {
        TStatsTarget target;
        bool asked = false;
        QString error;
    } m_job;
};

} // namespace kz
