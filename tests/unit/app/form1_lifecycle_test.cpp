// The main window's timers: their intervals, enabled once the window shows, all stopped at teardown.
#include "core/errors.h"
#include "testform1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {
// Fails the test on any shown error except one mentioning the capture device, which the live input
// reports when no sound server is present.
class NoErrors : public IErrorDisplay {
public:
    // Without a sound server (as here) the live input says once that it cannot open; nothing else.
    void showError(const QString& text) override {
        if (!text.contains(QLatin1String("capture device"))) ADD_FAILURE() << text.toStdString();
    }
};
} // namespace

TEST(Form1Lifecycle, TimersRunFromTheFirstShowingToTheTeardown) {
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    NoErrors errors;
    test::TTestForm1 form(folder.path(), dialogs, errors);
    form.FormCreate();
    // Eight timers with the interval each must have; Broadcaster.Timer2 is the one not started by
    // showing the window.
    const struct {
        QTimer* timer;
        int interval;
        bool runsOnceShown;
    } timers[] = {
        {&form.Timer1, 1000, true},         {&form.Broadcaster.Timer2, 1000, false},
        {&form.Timer3, 1000, true},         {&form.Timer5, 60, true},
        {&form.Schedule.Timer6, 900, true}, {&form.Timer8, 60000, true},
        {&form.Timer9, 5000, true},         {&form.Timer10, 1000, true},
    };
    // All are inactive after FormCreate; FormShowed starts them, and FormDestroy stops all of them
    // and Broadcaster.Timer7 too.
    for (const auto& t : timers)
        EXPECT_FALSE(t.timer->isActive()) << "created disabled";
    form.FormShowed();
    for (const auto& t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval);
        EXPECT_EQ(t.timer->isActive(), t.runsOnceShown) << t.interval;
    }
    form.FormDestroy();
    for (const auto& t : timers)
        EXPECT_FALSE(t.timer->isActive());
    EXPECT_FALSE(form.Broadcaster.Timer7.isActive());
}

namespace {
// Records each requested priority and reports a refusal once refuse is set.
class RecordedPriority : public IProcessPriority {
public:
    bool refuse = false;
    std::vector<bool> asked;
    bool setHigh(bool high) override {
        asked.push_back(high);
        return !refuse;
    }
};
} // namespace

// Down then up asks for high then normal priority; a refused raise throws TKazaguruError with the
// MSG_CANT_PROCESS_PRIORITY text, while FormDestroy still asks for normal priority and raises
// nothing when refused.
TEST(Form1Lifecycle, ReliefModeFollowsTheButtonAndReportsARefusal) {
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    NoErrors errors;
    test::TTestForm1 form(folder.path(), dialogs, errors);
    form.Messages.setText("MSG_CANT_PROCESS_PRIORITY", QStringLiteral("priority refused"));
    RecordedPriority priority;
    form.setProcessPriority(&priority);
    form.Model.Form1.SpeedRelief.setDown(true);
    form.Relief.SpeedReliefClick();
    form.Model.Form1.SpeedRelief.setDown(false);
    form.Relief.SpeedReliefClick();
    EXPECT_EQ(priority.asked, std::vector<bool>({true, false}));
    priority.refuse = true;
    form.Model.Form1.SpeedRelief.setDown(true);
    try {
        form.Relief.SpeedReliefClick();
        ADD_FAILURE() << "a refusal must raise the priority error";
    } catch (const TKazaguruError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("priority refused"));
    }
    form.FormDestroy(); // back to normal, a refusal ignored
    EXPECT_EQ(priority.asked.back(), false);
}
