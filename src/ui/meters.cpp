/*
 * Paints the meter widgets from values that others set: a zoned vertical gauge with a held peak
 * marker, a clip lamp, a scope polyline and a log-frequency spectrum plot. The gauge's peak logic
 * runs in two places: takeLevel on each value change, and holdTick on each meter tick, which also
 * catches values set while its signals were blocked. The scope and the spectrum keep only pointers
 * to points their caller owns and repaint when asked; the spectrum maps axis units into its plot
 * area at each paint.
 */
#include "ui/meters.h"

#include "audio/engine/levelmeters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kz::ui {
namespace {

const QColor kZoneA(Qt::yellow);
const QColor kZoneB(0x00, 0xFF, 0x00); // lime
const QColor kZoneC(0x00, 0x80, 0xFF); // the colour 16744448
const QColor kSilver(0xC0, 0xC0, 0xC0);

} // namespace

TMusicGauge::TMusicGauge(QWidget* parent) : QProgressBar(parent) {
    setOrientation(Qt::Vertical);
    setTextVisible(false);
    // The gauge starts empty at the bottom, and the peak and last level start there too, so no
    // marker shows.
    setRange(-400, 0);
    setValue(-400);
    m_peak = minimum();
    m_lastLevel = value();
    connect(this, &QProgressBar::valueChanged, this, &TMusicGauge::takeLevel);
}

void TMusicGauge::takeLevel(int value) {
    m_lastLevel = value;
    // A new high moves the marker and restarts the hold; a value within kPeakThreshold below it
    // only restarts the hold. With the peak at -100, a value of -140 holds it and -160 does not.
    if (value >= m_peak) {
        m_peak = value;
        m_holdLeft = kPeakHoldTicks;
    } else if (value >= m_peak - kPeakThreshold) {
        m_holdLeft = kPeakHoldTicks;
    }
}

void TMusicGauge::holdTick() {
    // The binder sets the level with the gauge's signals blocked: a level no signal told of counts here.
    if (value() != m_lastLevel) takeLevel(value());
    // Each tick uses one unit of hold, and the marker stays while any is left: with kPeakHoldTicks
    // at 10, the tenth tick after the last refresh lets it fall, and after that every tick does.
    if (m_holdLeft > 0 && --m_holdLeft > 0) return;
    // A fall jumps straight to the current level, with no gradual decay, and only a changed marker
    // asks for a repaint.
    if (m_peak == value()) return;
    m_peak = value();
    update();
}

void TMusicGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), Qt::black);
    if (r.height() < 1) return;
    // span is at least 1, so an empty range never divides by zero.
    const int span = std::max(1, maximum() - minimum());
    const auto rows = [&](int v) {
        const double fraction = std::clamp(double(v - minimum()) / span, 0.0, 1.0);
        // Maps a value to a count of lit rows: -200 on a 100-row bar is a fraction of 0.5, so 50
        // rows.
        return int(std::lround(fraction * r.height()));
    };
    const auto zone = [&](int y) {
        // The row's top edge as a percentage of the height picks the zone. On 100 rows, row 92 is
        // 93 percent and yellow, row 91 is 92 percent and lime, and row 73 is 74 percent and blue.
        const int percent = (y + 1) * 100 / r.height();
        return percent > kZoneAB ? kZoneA : percent > kZoneBC ? kZoneB : kZoneC;
    };
    // Zones by height from the bottom, dimmed where the level does not reach.
    const int lit = rows(value());
    for (int y = 0; y < r.height(); ++y) {
        // Unlit rows keep their zone's colour, dimmed to a fifth of its brightness, so the scale
        // still shows at silence.
        p.setPen(y < lit ? zone(y) : zone(y).darker(500));
        p.drawLine(r.left(), r.bottom() - y, r.right(), r.bottom() - y);
    }
    // The peak marker: two rows at the held peak, in its zone's colour.
    if (m_peak > minimum()) {
        // The marker sits on the peak's top lit row, clamped to at least 1 and at most the last
        // row, so both of its two rows stay inside the bar.
        const int y = std::clamp(rows(m_peak) - 1, 1, r.height() - 1);
        p.fillRect(QRect(r.left(), r.bottom() - y, r.width(), 2), zone(y));
    }
    // A disabled gauge is washed over with half-transparent grey.
    if (!isEnabled()) p.fillRect(rect(), QColor(128, 128, 128, 128));
}

TClipLamp::TClipLamp(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

// The button's own look is replaced entirely: the checked state picks the colours, and the text is
// drawn centred.
void TClipLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = isChecked();
    p.setPen(QColor(40, 40, 40));
    p.setBrush(lit ? QColor(255, 0, 0) : QColor(70, 0, 0));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(lit ? Qt::white : QColor(150, 90, 90));
    p.drawText(rect(), Qt::AlignCenter, text());
}

TScopeView::TScopeView(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

// Only the pointer is kept, and a paint reads whatever the memory holds at that moment, so points
// refilled in place need only an update().
void TScopeView::setPoints(const QPoint* points, int count, QColor color) {
    m_points = points;
    m_count = count;
    m_color = color;
    update();
}

void TScopeView::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(QColor(0, 64, 0));
    // The centre line is drawn even when there are no points.
    p.drawLine(0, height() / 2, width() - 1, height() / 2);
    if (!m_points || m_count < 2) return;
    p.setPen(m_color);
    p.drawPolyline(m_points, m_count);
}

TSpectrumGrid::TSpectrumGrid(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void TSpectrumGrid::setPoints(const QPointF* points, int count, QColor color) {
    m_points = points;
    m_count = count;
    m_color = color;
    update();
}

QRectF TSpectrumGrid::plotArea() const {
    return QRectF(rect()).adjusted(kLeft, kTop, -kRight, -kBottom);
}

QPointF TSpectrumGrid::toPixels(QPointF axisPoint) const {
    const QRectF plot = plotArea();
    // Linear in axis units: x runs from kXMin to kXMax across the width, and y is inverted so that
    // kYMax is at the top. For example, x = 2.675, midway along the axis, lands at the middle of
    // the plot's width.
    return {plot.left() + (axisPoint.x() - kXMin) / (kXMax - kXMin) * plot.width(),
            plot.top() + (kYMax - axisPoint.y()) / (kYMax - kYMin) * plot.height()};
}

void TSpectrumGrid::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRectF plot = plotArea();
    if (plot.width() < 2 || plot.height() < 2) return;
    const auto px = [&](double x) { return toPixels({x, kYMax}).x(); };
    const auto py = [&](double y) { return toPixels({kXMin, y}).y(); };

    // The decades and the steps within them, as a logarithmic axis shows them.
    p.setPen(kSilver);
    // Vertical lines at decade + log10(step): decade 1, step 2 gives 1.301. In decade 4 only steps
    // 1 and 2 stay under 4.35 (step 3 gives 4.477), and the break ends that decade.
    for (int decade = 1; decade <= 4; ++decade)
        for (int step = 1; step <= 9; ++step) {
            const double x = decade + std::log10(double(step));
            if (x > kXMax) break;
            p.drawLine(QPointF(px(x), plot.top()), QPointF(px(x), plot.bottom()));
        }
    // Horizontal lines every 20 dB, six of them from -100 to 0.
    for (double y = kYMin; y <= kYMax; y += 20.0)
        p.drawLine(QPointF(plot.left(), py(y)), QPointF(plot.right(), py(y)));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(plot);
    const QFontMetrics fm(font());
    // One label per whole decade, x from 1 to 4, centred under its line; the text comes from
    // TLevelMeters.
    for (double x = 1.0; x <= kXMax; x += 1.0) {
        const QString text = TLevelMeters::FFTLGridXLabel(x);
        p.drawText(QPointF(px(x) - fm.horizontalAdvance(text) / 2.0, plot.bottom() + fm.ascent() + 4), text);
    }
    for (double y = kYMin; y <= kYMax; y += 20.0) {
        const QString text = QString::number(int(y));
        p.drawText(QPointF(plot.left() - fm.horizontalAdvance(text) - 6, py(y) + fm.ascent() / 2.0), text);
    }
    if (!m_points || m_count < 2) return;
    // The pixel buffer is resized to the point count and kept, so once it has reached that size
    // repaints do not allocate.
    m_pixels.resize(size_t(m_count));
    for (int i = 0; i < m_count; ++i)
        m_pixels[size_t(i)] = toPixels(m_points[i]);
    // Clipping keeps points outside the axis ranges from drawing over the margins and labels.
    p.setClipRect(plot);
    p.setPen(m_color);
    p.drawPolyline(m_pixels.data(), m_count);
}

} // namespace kz::ui
