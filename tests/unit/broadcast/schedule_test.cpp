// The scheduled start and end, driven with a set clock.
#include "broadcast/broadcaster.h"
#include "broadcast/schedule.h"
#include "core/dialogs.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingstable.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace kz;

namespace {

class ScheduleTest : public ::testing::Test {
protected:
    ScheduleTest() : broadcaster(model, messages, dialogs), schedule(model, broadcaster) {
        ApplySettingDefaults(model);
        server.listen(QHostAddress::LocalHost, 0);
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(server.serverPort());
        f.EditMount.setText(QStringLiteral("/test"));
        f.CheckReconnect.setChecked(true);
        schedule.setClock([this] { return now; });
        schedule.ResetPickers();
    }
    void setStart(const QDateTime& t) {
        f.AutoStartDatePicker.setDateTime(t);
        f.AutoStartTimePicker.setDateTime(t);
        f.CheckAutoStart.setChecked(true);
    }
    void setEnd(const QDateTime& t) {
        f.AutoEndDatePicker.setDateTime(t);
        f.AutoEndTimePicker.setDateTime(t);
        f.CheckAutoEnd.setChecked(true);
    }

    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(21, 0, 0, 0));
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster;
    TSchedule schedule;
    QTcpServer server;
};

} // namespace

TEST_F(ScheduleTest, StartsDuringTheMatchingSecondOnly) {
    setStart(QDateTime(QDate(2026, 12, 13), QTime(21, 0, 0)));
    now = QDateTime(QDate(2026, 12, 13), QTime(20, 59, 59, 999));
    schedule.Timer6Timer();
    EXPECT_FALSE(broadcaster.isActive());
    now = QDateTime(QDate(2026, 12, 13), QTime(21, 0, 0, 999)); // milliseconds do not matter
    schedule.Timer6Timer();
    EXPECT_TRUE(broadcaster.isActive());
    EXPECT_TRUE(f.CheckAutoStart.checked()); // the switch stays on after it acted
}

TEST_F(ScheduleTest, StartAndEndInTheSameSecondStartThenStop) {
    setStart(now);
    setEnd(now);
    int stops = 0;
    QObject::connect(&broadcaster, &TBroadcaster::stopped, [&] { ++stops; });
    schedule.Timer6Timer();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(broadcaster.isActive());
    EXPECT_TRUE(broadcaster.StopRequested);
    EXPECT_FALSE(broadcaster.Timer7.isActive()); // a scheduled end never reconnects
}

TEST_F(ScheduleTest, EndWhileIdleLeavesTheProgramIdle) {
    setEnd(now);
    schedule.Timer6Timer();
    EXPECT_FALSE(broadcaster.isActive());
    EXPECT_TRUE(f.BitStart.enabled());
    EXPECT_EQ(f.LabelStatus.caption(), QStringLiteral("状態"));
}

TEST_F(ScheduleTest, StartTimeWhileOnAirDoesNothing) {
    broadcaster.BitStartClick();
    ASSERT_TRUE(broadcaster.isActive());
    setStart(now);
    f.EditMount.setText({}); // a second start would ask for a mount point
    schedule.Timer6Timer();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(broadcaster.isActive());
}

TEST_F(ScheduleTest, PickersStartAtTheCurrentTimeWithTheSwitchesOff) {
    f.CheckAutoStart.setChecked(true);
    schedule.ResetPickers();
    EXPECT_FALSE(f.CheckAutoStart.checked());
    EXPECT_EQ(f.AutoEndTimePicker.dateTime(), now);
}
