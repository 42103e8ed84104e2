#include "ui/meters.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kz::ui {
namespace {

constexpr int kZoneAB = 92; // percent of the scale where zone A (top) begins
constexpr int kZoneBC = 74; // and where zone B begins
const QColor kZoneA(Qt::yellow);
const QColor kZoneB(0x00, 0xFF, 0x00); // lime
const QColor kZoneC(0x00, 0x80, 0xFF);

constexpr double kXMin = 1.0, kXMax = 4.35, kYMin = -100.0, kYMax = 0.0;
constexpr int kTop = 10, kBottom = 30, kLeft = 50, kRight = 20;

} // namespace

TMusicGauge::TMusicGauge(QWidget* parent) : QProgressBar(parent) {
    setOrientation(Qt::Vertical);
    setTextVisible(false);
    setRange(-400, 0);
    setValue(-400);
}

void TMusicGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), Qt::black);
    const int span = std::max(1, maximum() - minimum());
    const double fraction = std::clamp(double(value() - minimum()) / span, 0.0, 1.0);
    const int lit = int(std::lround(fraction * r.height()));
    // Zones by height from the bottom, dimmed where the level does not reach.
    for (int y = 0; y < r.height(); ++y) {
        const int percent = (y + 1) * 100 / r.height();
        QColor c = percent > kZoneAB ? kZoneA : percent > kZoneBC ? kZoneB : kZoneC;
        if (y >= lit) c = c.darker(500);
        p.setPen(c);
        p.drawLine(r.left(), r.bottom() - y, r.right(), r.bottom() - y);
    }
    if (!isEnabled()) p.fillRect(rect(), QColor(128, 128, 128, 128));
}

TScopeView::TScopeView(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

void TScopeView::setSamples(QVector<qint16> samples) {
    m_samples = std::move(samples);
    update();
}

void TScopeView::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect r = contentsRect();
    const int mid = r.center().y();
    p.setPen(QColor(0, 96, 0));
    p.drawLine(r.left(), mid, r.right(), mid);
    if (m_samples.size() < 2) return;
    QPainterPath path;
    for (qsizetype i = 0; i < m_samples.size(); ++i) {
        const double x = r.left() + double(i) * (r.width() - 1) / double(m_samples.size() - 1);
        const double y = mid - double(m_samples[i]) / 32768.0 * (r.height() / 2.0);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.setPen(Qt::green);
    p.drawPath(path);
}

TSpectrumGrid::TSpectrumGrid(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void TSpectrumGrid::setLevels(QVector<double> levels) {
    m_levels = std::move(levels);
    update();
}

QString TSpectrumGrid::xLabel(double x) {
    const double hz = std::pow(10.0, x);
    return hz >= 1000.0 ? QStringLiteral("%1k").arg(hz / 1000.0, 0, 'g', 3)
                        : QString::number(std::lround(hz));
}

void TSpectrumGrid::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect plot = rect().adjusted(kLeft, kTop, -kRight, -kBottom);
    if (plot.width() < 2 || plot.height() < 2) return;
    const auto px = [&](double x) { return plot.left() + (x - kXMin) / (kXMax - kXMin) * plot.width(); };
    const auto py = [&](double y) { return plot.top() + (kYMax - y) / (kYMax - kYMin) * plot.height(); };

    p.setPen(QColor(0xC0, 0xC0, 0xC0)); // silver
    for (double x = 1.0; x <= kXMax; x += 1.0)
        p.drawLine(QPointF(px(x), plot.top()), QPointF(px(x), plot.bottom()));
    for (double y = kYMin; y <= kYMax; y += 20.0)
        p.drawLine(QPointF(plot.left(), py(y)), QPointF(plot.right(), py(y)));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(plot);
    const QFontMetrics fm(font());
    for (double x = 1.0; x <= kXMax; x += 1.0) {
        const QString text = xLabel(x);
        p.drawText(QPointF(px(x) - fm.horizontalAdvance(text) / 2.0, plot.bottom() + fm.ascent() + 4), text);
    }
    for (double y = kYMin; y <= kYMax; y += 20.0) {
        const QString text = QString::number(int(y));
        p.drawText(QPointF(plot.left() - fm.horizontalAdvance(text) - 6, py(y) + fm.ascent() / 2.0), text);
    }
    if (m_levels.size() < 2) return;
    QPainterPath path;
    for (qsizetype i = 0; i < m_levels.size(); ++i) {
        const double x = kXMin + (kXMax - kXMin) * double(i) / double(m_levels.size() - 1);
        const QPointF point(px(x), py(std::clamp(m_levels[i], kYMin, kYMax)));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(Qt::blue);
    p.drawPath(path);
}

} // namespace kz::ui
