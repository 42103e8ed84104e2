#pragma once
// Painting of the level meters, the wave scopes and the spectrum plots.
#include <QFrame>
#include <QProgressBar>
#include <QVector>

namespace kz::ui {

// A vertical peak meter. Its value is in tenths of a decibel (-400 = -40 dB at the bottom,
// 0 = full scale at the top); the bar is coloured by zone: the top 8 % yellow, down to 74 % lime,
// below that blue. It is a progress bar, so the binder shows the model's value in it.
class TMusicGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit TMusicGauge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A wave scope: one channel's samples (-32768..32767) across the width.
class TScopeView : public QFrame {
    Q_OBJECT
public:
    explicit TScopeView(QWidget* parent = nullptr);
    void setSamples(QVector<qint16> samples);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVector<qint16> m_samples;
};

// A spectrum plot with its axes: X is log10 of the frequency (1 to 4.35, 10 Hz to 22 kHz),
// Y the level in dB (-100 to 0); margins 10 top, 30 bottom, 50 left, 20 right, silver grid.
class TSpectrumGrid : public QFrame {
    Q_OBJECT
public:
    explicit TSpectrumGrid(QWidget* parent = nullptr);
    // Levels in dB, spread evenly over the X axis.
    void setLevels(QVector<double> levels);
    // The X axis label of a position: the frequency it stands for.
    static QString xLabel(double x);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVector<double> m_levels;
};

} // namespace kz::ui
