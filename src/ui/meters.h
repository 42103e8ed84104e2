#pragma once
// Painting of the level meters, the clip lamp, the wave scopes and the spectrum plots. They only
// paint: the values come from the control model and the points from the meters' tick.
#include <QFrame>
#include <QPointF>
#include <QProgressBar>
#include <QPushButton>
#include <vector>

namespace kz::ui {

// A vertical peak meter. Its value is in tenths of a decibel (-400 = -40 dB at the bottom,
// 0 = full scale at the top); the bar is coloured by zone: above ZoneAB percent of the scale
// yellow, down to ZoneBC lime, below that blue. It is a progress bar, so the binder shows the
// model's value in it. A peak marker stays at the highest value for the hold time.
class TMusicGauge : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int kZoneAB = 92;
    static constexpr int kZoneBC = 74;
    static constexpr int kPeakHoldTicks = 10;
    // A level this close below the marker (tenths of a decibel) holds it up for another hold time.
    static constexpr int kPeakThreshold = 50;

    explicit TMusicGauge(QWidget* parent = nullptr);
    // The marker's value; minimum() when there is none.
    int peak() const { return m_peak; }
    // One meter tick: the hold runs down, and once it is over the marker falls to the level.
    void holdTick();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void takeLevel(int value);

    int m_peak;
    int m_lastLevel;
    int m_holdLeft = 0;
};

// The clip lamp: red while the model's button is down; a click puts it out.
class TClipLamp : public QPushButton {
    Q_OBJECT
public:
    explicit TClipLamp(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A wave scope: one poly-line through points already in this widget's pixels.
class TScopeView : public QFrame {
    Q_OBJECT
public:
    explicit TScopeView(QWidget* parent = nullptr);
    // The points stay owned by the caller and must live as long as this view shows them.
    void setPoints(const QPoint* points, int count, QColor color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QPoint* m_points = nullptr;
    int m_count = 0;
    QColor m_color;
};

// A spectrum plot with its axes: X is log10 of the frequency (1 to 4.35, 10 Hz to 22 kHz),
// Y the level (-100 to 0); margins 10 top, 30 bottom, 50 left, 20 right, silver grid.
class TSpectrumGrid : public QFrame {
    Q_OBJECT
public:
    static constexpr double kXMin = 1.0, kXMax = 4.35, kYMin = -100.0, kYMax = 0.0;
    static constexpr int kTop = 10, kBottom = 30, kLeft = 50, kRight = 20;

    explicit TSpectrumGrid(QWidget* parent = nullptr);
    // Points in axis units, owned by the caller as for TScopeView.
    void setPoints(const QPointF* points, int count, QColor color);
    // The plot area inside the margins, and an axis point in its pixels.
    QRectF plotArea() const;
    QPointF toPixels(QPointF axisPoint) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QPointF* m_points = nullptr;
    int m_count = 0;
    QColor m_color;
    std::vector<QPointF> m_pixels; // reused between paints
};

} // namespace kz::ui
