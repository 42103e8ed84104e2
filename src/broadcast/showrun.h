#pragma once
// TShowRun: the show as the DJ and the listeners see it. It begins the first time a start (by the
// DJ or the schedule) gets on air and lasts until the DJ stops or a lost connection is not retried.
// A connection lost on the way and made again is a drop; the time between is off air.
//
// Threads: main thread only.
#include <QDateTime>
#include <QString>
#include <optional>

namespace kz {

class TShowRun {
public:
    struct TGap {
        QDateTime from, to;
        qint64 seconds() const { return from.secsTo(to); }
    };

    // A connection got on air; returns the off-air time it ends, when the show was on air before.
    std::optional<TGap> onAir(const QDateTime& now);
    // A connection was lost, or an attempt failed, and a retry waits. `reason` says why.
    void retrying(const QDateTime& now, const QString& reason);
    // Nothing more follows: the DJ stopped, or no retry waits.
    void end();

    // The show has been on air and is not over.
    bool running() const { return m_start.isValid(); }
    // A retry waits (the show may not have got on air yet).
    bool isRetrying() const { return m_offSince.isValid(); }
    QDateTime start() const { return m_start; }
    QDateTime offAirSince() const { return m_offSince; }
    const QString& reason() const { return m_reason; }
    int drops() const { return m_drops; }
    // Off air since the show began, the present gap included.
    qint64 offAirSeconds(const QDateTime& now) const;

private:
    QDateTime m_start;
    QDateTime m_offSince;
    QString m_reason;
    int m_drops = 0;
    qint64 m_offAirSeconds = 0; // the gaps that have ended
};

} // namespace kz
