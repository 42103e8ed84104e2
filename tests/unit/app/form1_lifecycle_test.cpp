// The main window's timers: their intervals, enabled once the window shows, all stopped at teardown.
#include "app/form1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {
class NoErrors : public IErrorDisplay {
public:
    void showError(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
};
} // namespace

TEST(Form1Lifecycle, TimersRunFromTheFirstShowingToTheTeardown) {
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    NoErrors errors;
    TForm1 form(folder.path(), dialogs, errors);
    form.FormCreate();
    const struct {
        QTimer* timer;
        int interval;
        bool runsOnceShown;
    } timers[] = {
        {&form.Timer1, 1000, true},   {&form.Broadcaster.Timer2, 1000, false}, {&form.Timer3, 1000, true},
        {&form.Timer5, 60, true},     {&form.Schedule.Timer6, 900, true},      {&form.Timer8, 60000, true},
        {&form.Timer9, 5000, true},   {&form.Timer10, 1000, true},             {&form.Timer11, 30, true},
        {&form.DebugTimer, 10, false},
    };
    for (const auto& t : timers) EXPECT_FALSE(t.timer->isActive()) << "created disabled";
    form.FormShowed();
    for (const auto& t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval);
        EXPECT_EQ(t.timer->isActive(), t.runsOnceShown) << t.interval;
    }
    form.FormDestroy();
    for (const auto& t : timers) EXPECT_FALSE(t.timer->isActive());
    EXPECT_FALSE(form.Broadcaster.Timer7.isActive());
}
