// The meters in the window: what of them the tick sees as showing (the window, the scope and
// internal pages, docked or floated), the clip lamp's click, the gauges' peak hold, and the
// loudness panel beside them.
#include "gui/support/guiprogram.h"
#include "gui/support/guitest.h"
#include "ui/loudnesspanel.h"
#include "ui/meters.h"

#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace kz;

namespace {

TEST(MetersInTheWindow, TheTickSeesThePagesThatShowDockedOrFloated) {
    test::TGuiProgram p;
    TMainWindow& w = p.window();
    w.show();
    p.form().Timer5.stop(); // the test ticks itself
    TLevelMeters& meters = p.form().Meters;
    ASSERT_TRUE(meters.View);
    QTabWidget& pages = w.pages();
    const auto seen = [&] {
        const TMeterView v = meters.View();
        return std::tuple{v.window, v.scope, v.internal};
    };

    pages.setCurrentIndex(0);
    EXPECT_EQ(seen(), std::tuple(true, false, false));
    pages.setCurrentIndex(4);
    EXPECT_EQ(seen(), std::tuple(true, false, true));
    pages.setCurrentIndex(3);
    EXPECT_EQ(seen(), std::tuple(true, true, false));
    EXPECT_EQ(meters.View().leftScope, w.findChild<QWidget*>(QStringLiteral("PaintBox1"))->size());

    // Floated, the scope page shows whichever tab is current; the internal page shows beside it.
    test::Click(w.findChild<QPushButton*>(QStringLiteral("FloatBtn")));
    QWidget* internal = nullptr;
    for (int i = 0; i < pages.count(); ++i)
        if (pages.widget(i)->property("tag").toInt() == 4) internal = pages.widget(i);
    ASSERT_NE(internal, nullptr);
    pages.setCurrentWidget(internal);
    EXPECT_EQ(seen(), std::tuple(true, true, true));

    // A tick on the floated page makes its points; the hidden window stops every tick.
    QByteArray loud(TLevelMeters::kTickBytes, '\x7f');
    p.form().Broadcaster.ThreadSyncs.MeterQueue = {loud};
    meters.Timer5Timer(p.form().Broadcaster.ThreadSyncs.MeterQueue);
    EXPECT_EQ(meters.SpectrumRuns(), 2u);
    w.hide();
    EXPECT_EQ(std::get<0>(seen()), false);
    p.form().Broadcaster.ThreadSyncs.MeterQueue = {loud};
    meters.Timer5Timer(p.form().Broadcaster.ThreadSyncs.MeterQueue);
    EXPECT_EQ(p.form().Broadcaster.ThreadSyncs.MeterQueue.size(), 1u);
    EXPECT_EQ(meters.SpectrumRuns(), 2u);
}

TEST(MetersInTheWindow, ClipLampLightsWithTheModelAndAClickPutsItOut) {
    test::TGuiProgram p;
    TMainWindow& w = p.window();
    w.show();
    auto* lamp = w.findChild<ui::TClipLamp*>(QStringLiteral("ClipLamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->isEnabled());
    p.form().Engine.ClipSeen = true;
    p.form().Meters.Timer5Timer(p.form().Broadcaster.ThreadSyncs.MeterQueue);
    EXPECT_TRUE(lamp->isChecked());
    test::Click(lamp);
    EXPECT_FALSE(p.model().ClipLamp.down());
    EXPECT_FALSE(lamp->isChecked());
    EXPECT_FALSE(p.form().Engine.ClipSeen.load());
    test::Click(lamp);
    EXPECT_FALSE(lamp->isChecked()) << "a click on a dark lamp leaves it dark";
}

// In the window the levels come through the binder from the program's meters, as on air.
TEST(MusicGauge, PeakHoldsInTheWindowWhereTheBinderSetsTheLevel) {
    test::TGuiProgram p;
    TMainWindow& w = p.window();
    w.show();
    p.form().Timer5.stop(); // the test ticks itself
    auto* gauge = w.findChild<ui::TMusicGauge*>(QStringLiteral("MusicGauge1"));
    ASSERT_NE(gauge, nullptr);
    const auto tick = [&](int level) {
        p.model().MusicGauge1.setValue(level);
        emit p.form().Meters.ticked(false);
    };
    tick(-60);
    ASSERT_EQ(gauge->value(), -60);
    EXPECT_EQ(gauge->peak(), -60);
    // The tick that brought the peak is the first of its hold.
    for (int t = 1; t < ui::TMusicGauge::kPeakHoldTicks - 1; ++t) {
        tick(-300 - t);
        EXPECT_EQ(gauge->peak(), -60) << "held at tick " << t;
    }
    tick(-350);
    EXPECT_EQ(gauge->peak(), -350) << "falls to the level after the hold";
}

TEST(MusicGauge, PeakMarkerHoldsThenFalls) {
    ui::TMusicGauge gauge;
    const struct {
        int value; // set before the tick; 1 = no change
        int ticks; // hold ticks then
        int peak;  // the marker after them
    } steps[] = {
        {-100, 0, -100}, {-300, 9, -100}, // held for the hold time
        {1, 1, -300},                     // then down to the level
        {-50, 5, -50},   {-90, 9, -50},   // within the threshold: held again from here
        {1, 1, -90},     {-400, 10, -400},
    };
    for (const auto& s : steps) {
        if (s.value != 1) gauge.setValue(s.value);
        for (int t = 0; t < s.ticks; ++t)
            gauge.holdTick();
        EXPECT_EQ(gauge.peak(), s.peak) << s.value;
    }
}

// The panel shows the program's loudness as the watch measured it ("—" before), with the target
// from the model as a dashed red line at its level and the short-term plot at the tone's level.
TEST(MetersInTheWindow, LoudnessPanelShowsTheFiguresThePlotAndTheTarget) {
    test::TGuiProgram p;
    TMainWindow& w = p.window();
    w.show();
    p.form().Timer5.stop(); // the test ticks itself
    auto* panel = w.findChild<ui::TLoudnessPanel*>(QStringLiteral("LoudnessPanel"));
    ASSERT_NE(panel, nullptr);
    TLevelMeters& meters = p.form().Meters;
    auto& queue = p.form().Broadcaster.ThreadSyncs.MeterQueue;
    const auto tick = [&] {
        queue = {QByteArray(TLevelMeters::kTickBytes, '\0')};
        meters.Timer5Timer(queue);
    };
    tick();
    EXPECT_EQ(panel->readout().integrated, QStringLiteral("—"));

    // 4 s of a -20 dBFS sine on the program bus, as the capture thread publishes it.
    TProgramBus& bus = p.form().Engine.ProgramBus;
    std::vector<int16_t> block(2 * 4410);
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 4410; ++i)
            block[size_t(2 * i)] = block[size_t(2 * i + 1)] = int16_t(
                std::lrint(3276.7 * std::sin(2 * std::numbers::pi * 1000.0 * (b * 4410 + i) / 44100)));
        bus.publish(block.data(), 4410);
    }
    ASSERT_TRUE(test::waitUntil([&] { return p.form().Loudness.measuredUpTo() >= bus.framesPublished(); }));
    p.form().Model.Form1.LoudnessTarget.setValue(-30);
    for (int i = 0; i < TLoudnessReadoutMaker::kHistoryTicks; ++i) // the plot moves once a second
        tick();
    const TLoudnessReadout& r = panel->readout();
    EXPECT_NEAR(r.integrated.toDouble(), -20.0, 0.2) << r.integrated.toStdString();
    EXPECT_NEAR(r.shortTerm.toDouble(), -20.0, 0.3) << r.shortTerm.toStdString();
    EXPECT_EQ(r.targetLufs, -30);

    const QImage image = panel->grab().toImage();
    const QRect plot = panel->plotArea();
    ASSERT_GT(plot.height(), 20) << "room for the plot beside the meters";
    const auto rowHas = [&](int y, auto isColour) {
        for (int x = plot.left(); x <= plot.right(); ++x)
            if (isColour(QColor(image.pixel(x, y)))) return true;
        return false;
    };
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 100; };
    const auto green = [](QColor c) { return c.green() > 200 && c.red() < 100; };
    EXPECT_TRUE(rowHas(panel->plotY(-30), red)) << "the target line";
    EXPECT_FALSE(rowHas(panel->plotY(-10), red));
    EXPECT_TRUE(rowHas(panel->plotY(-20), green)) << "the tone in the plot";
}

} // namespace
