/*
 * Starts and stops the broadcast on schedule. The constructor wires Timer6 to Timer6Timer, which
 * joins each date picker with its time picker and compares the result with the clock cut to whole
 * seconds. The clock is m_now, which setClock can replace. At 900 ms, a tick falls in every clock
 * second as long as ticks come on time.
 */
#include "broadcast/schedule.h"

#include "broadcast/broadcaster.h"
#include "core/errorpath.h"
#include "settings/controlmodel.h"

namespace kz {
namespace {

// The date of one picker with the time of day of the other, to the second.
QDateTime combine(const QDateTime& datePicker, const QDateTime& timePicker) {
    // Milliseconds are dropped so that the equality in Timer6Timer holds for the whole of the
    // chosen second.
    const QTime t = timePicker.time();
    return QDateTime(datePicker.date(), QTime(t.hour(), t.minute(), t.second()));
}

QDateTime toSecond(const QDateTime& dt) {
    const QTime t = dt.time();
    return QDateTime(dt.date(), QTime(t.hour(), t.minute(), t.second()));
}

} // namespace

TSchedule::TSchedule(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster),
      m_now([] { return QDateTime::currentDateTime(); }) {
    Timer6.setInterval(900);
    connect(&Timer6, &QTimer::timeout, this, [this] { guarded([this] { Timer6Timer(); }); });
}

void TSchedule::ResetPickers() {
    TMainForm& f = m_model.Form1;
    const QDateTime now = m_now();
    f.CheckAutoStart.setChecked(false);
    f.CheckAutoEnd.setChecked(false);
    for (TDateTimePicker* p :
         {&f.AutoStartDatePicker, &f.AutoStartTimePicker, &f.AutoEndDatePicker, &f.AutoEndTimePicker})
        p->setDateTime(now);
}

void TSchedule::Timer6Timer() {
    TMainForm& f = m_model.Form1;
    const QDateTime start = combine(f.AutoStartDatePicker.dateTime(), f.AutoStartTimePicker.dateTime());
    const QDateTime end = combine(f.AutoEndDatePicker.dateTime(), f.AutoEndTimePicker.dateTime());
    // Cut to the second like the pickers, so 12:00:00.450 matches a start set at 12:00:00.
    const QDateTime now = toSecond(m_now());
    // The start's errors travel on their own; the end is checked in the same tick regardless.
    if (f.CheckAutoStart.checked() && now == start && f.BitStart.enabled())
        guarded([this] { m_broadcaster.StartBroadcast(); });
    // The stop sets StopRequested before FinalBroadcast and is not wrapped in its own guarded
    // call.
    if (f.CheckAutoEnd.checked() && now == end) {
        m_broadcaster.StopRequested = true;
        m_broadcaster.FinalBroadcast();
    }
}

} // namespace kz
