#pragma once
// The scheduled start and end: a check every 900 ms that starts or stops the broadcast when the
// clock matches the pickers to the second.
//
// Threads: main thread only.
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace kz {

class TBroadcaster;
class TControlModel;

class TSchedule : public QObject {
    Q_OBJECT
public:
    TSchedule(TControlModel& model, TBroadcaster& broadcaster, QObject* parent = nullptr);

    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // At program start: both switches off, every picker at the current date and time.
    void ResetPickers();
    // Timer6: the scheduled start and stop (names table in docs/ARCHITECTURE.md)
    void Timer6Timer();

    QTimer Timer6;

private:
    TControlModel& m_model;
    TBroadcaster& m_broadcaster;
    std::function<QDateTime()> m_now;
};

} // namespace kz
