// Clicks and drags mapped to values at the scaling this run has (QT_SCALE_FACTOR: ctest runs this
// suite at 100, 125, 150 and 200 %). The events go through the window as the platform delivers
// them, in the screen's own pixels, so any place that mixes logical and device pixels shows here.
#include "gui/support/guitest.h"
#include "settings/controlmodel.h"
#include "ui/meters.h"

#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QWindow>

using namespace kz;

namespace {

using PointerMaths = test::ShownWindowTest;

void showPageOf(TMainWindow& w, QWidget* widget) {
    for (int i = 0; i < w.pages().count(); ++i)
        if (w.pages().widget(i)->isAncestorOf(widget)) w.pages().setCurrentIndex(i);
    QTest::qWait(20);
}

// `at` in `widget`'s pixels, as the window's position the platform reports.
QPoint inWindow(QWidget* widget, QPoint at) {
    return widget->mapTo(widget->window(), at);
}

// Where on a horizontal slider's track `value` lies: the centre of the handle there.
QPoint pointOf(const QSlider& slider, int value) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    const QRect groove =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    const QRect handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(slider.minimum(), slider.maximum(), value, span);
    return QPoint(x, slider.height() / 2);
}

// A click on the seek bar goes to the point clicked, at its start, middle and near its end: a 50 s
// track clicked half-way plays from 25 s, clicked at 92 % from 46 s (not past its end).
TEST_F(PointerMaths, SeekBarClickGoesToThePointClicked) {
    TMainWindow& w = p.window();
    auto* bar = test::bound<QSlider>(w, "YTrackBar1");
    ASSERT_NE(bar, nullptr);
    showPageOf(w, bar);
    constexpr int kLength = 50000; // ms
    // A track of 50 s, 2 s in, as the player's clock shows it.
    p.model().YTrackBar1.setRange(0, kLength);
    p.model().YTrackBar1.setPosition(2000);
    ASSERT_EQ(bar->maximum(), kLength);
    // What the bar hands to the player: where it is let go, or where a step not held put it.
    int seekedTo = -1;
    QObject::connect(bar, &QSlider::sliderReleased, bar, [&] { seekedTo = bar->sliderPosition(); });
    QObject::connect(bar, &QSlider::actionTriggered, bar, [&] {
        if (!bar->isSliderDown()) seekedTo = bar->sliderPosition();
    });
    // One pixel of the track in milliseconds: what a click can be off by.
    const int pixel = kLength / std::max(1, bar->width() - 20) + 1;
    for (const double share : {0.1, 0.5, 0.92}) {
        const int wanted = int(share * kLength);
        const QPoint at = pointOf(*bar, wanted);
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, inWindow(bar, at));
        EXPECT_NEAR(seekedTo, wanted, pixel) << "clicked at " << share * 100 << " %";
        EXPECT_FALSE(bar->isSliderDown()) << "let go: the seek happens";
        seekedTo = -1;
    }
}

// Dragging a handle moves the value by the pixels dragged, whichever way the bar reads: the seek
// bar left to right, a gain bar with its minimum at the top.
TEST_F(PointerMaths, DragMovesTheValueByThePixelsDragged) {
    TMainWindow& w = p.window();
    const struct {
        const char* name;
        QPoint drag; // logical pixels
        int sign;    // the value's direction
    } cases[] = {{"YTrackBar1", {60, 0}, +1}, {"TrackLiveBoost", {0, 30}, +1}, {"InnerMixer", {0, -20}, -1}};
    for (const auto& c : cases) {
        auto* slider = test::bound<QSlider>(w, c.name);
        ASSERT_NE(slider, nullptr) << c.name;
        showPageOf(w, slider);
        if (auto* page = qobject_cast<QScrollArea*>(w.pages().currentWidget()))
            page->ensureWidgetVisible(slider);
        QTest::qWait(20);
        if (QByteArray(c.name) == "YTrackBar1") slider->setRange(0, 50000);
        slider->setValue((slider->minimum() + slider->maximum()) / 2);
        const int before = slider->value();
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.upsideDown =
            slider->orientation() == Qt::Horizontal
                ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
                : !slider->invertedAppearance();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QRect groove =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        const int span = slider->orientation() == Qt::Horizontal ? groove.width() - handle.width()
                                                                 : groove.height() - handle.height();
        const int pixels = slider->orientation() == Qt::Horizontal ? c.drag.x() : c.drag.y();
        const double expected =
            before + c.sign * double(std::abs(pixels)) * (slider->maximum() - slider->minimum()) / span;
        QWindow* window = w.windowHandle();
        const QPoint from = inWindow(slider, handle.center());
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, from + c.drag * step / 4);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + c.drag);
        const double perPixel = double(slider->maximum() - slider->minimum()) / span;
        EXPECT_NEAR(slider->value(), expected, 2 * perPixel + 1)
            << c.name << ": from " << before << " by " << pixels << " px";
    }
}

// The clip lamp goes out where the DJ clicks it, its edges included; a click beside it does nothing.
TEST_F(PointerMaths, ClipLampTakesClicksOnItsWholeFace) {
    TMainWindow& w = p.window();
    auto* lamp = w.findChild<ui::TClipLamp*>(QStringLiteral("ClipLamp"));
    ASSERT_NE(lamp, nullptr);
    const QPoint inside[] = {lamp->rect().center(), {1, 1}, {lamp->width() - 2, lamp->height() - 2}};
    for (const QPoint at : inside) {
        p.form().Engine.ClipSeen = true;
        p.form().Meters.Timer5Timer(p.form().Broadcaster.ThreadSyncs.MeterQueue);
        ASSERT_TRUE(lamp->isChecked());
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, inWindow(lamp, at));
        EXPECT_FALSE(lamp->isChecked()) << at.x() << "," << at.y();
    }
    p.form().Engine.ClipSeen = true;
    p.form().Meters.Timer5Timer(p.form().Broadcaster.ThreadSyncs.MeterQueue);
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, inWindow(lamp, QPoint(lamp->width() + 3, 5)));
    EXPECT_TRUE(lamp->isChecked()) << "a click beside the lamp";
}

} // namespace
