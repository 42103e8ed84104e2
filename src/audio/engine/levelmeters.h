#pragma once
// The level meters, wave scopes and spectra of the main window: the 60 ms tick that reads the
// mixed blocks of MeterQueue, sets MusicGauge1..4 and makes the scope and spectrum points that the
// window paints; and the clip lamp that latches when the mix reached full scale.
//
// Threads: main thread only. It reads the engine's VMixPeakL/R and ClipSeen, which the capture
// thread writes; a torn or stale value only shows for one tick.
#include "audio/dsp/wavefft.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>

namespace kz {

class TAudioEngine;
class TMainForm;

// What of the meters the DJ can see now.
struct TMeterView {
    bool window = true;    // the main window shows
    bool scope = false;    // the "スコープ" page shows (current in its tab control, or floated)
    bool internal = false; // the "インターナル" page shows
    // The drawing areas of the two scopes, in pixels.
    QSize leftScope{286, 142};
    QSize rightScope{286, 142};
};

class TLevelMeters : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrames = 4096;
    static constexpr qint64 kTickBytes = kFrames * 4;
    static constexpr int kBins = 2047; // spectrum points 1..2047
    static constexpr int kSampleRate = 44100;

    TLevelMeters(TMainForm& form, TAudioEngine& engine, QObject* parent = nullptr);

    // Installed by the window; without one (headless) the window counts as showing and the pages
    // by the current index of Page95Control1.
    std::function<TMeterView()> View;

    // Timer5: the meters' 60 ms tick (names table in docs/ARCHITECTURE.md)
    void Timer5Timer(std::deque<QByteArray>& meterQueue);
    // A click on the clip lamp puts it out until the mix reaches full scale again.
    void ClipLampClick();

    // The points of the last tick that was not starved while the scope page showed.
    // Scopes: pixels of their drawing area. Spectra: X = log10 of the frequency, Y = the level.
    const std::array<QPoint, kFrames>& ScopePoints(int channel) const { return m_scope[channel & 1]; }
    const std::array<QPointF, kBins>& SpectrumPoints(int channel) const { return m_spectrum[channel & 1]; }
    // Transforms run so far (two per tick that made the spectra).
    quint64 SpectrumRuns() const { return m_fft.runs(); }
    bool LastTickStarved() const { return m_lastTickStarved; }
    // Bytes of the oldest block of MeterQueue taken by earlier ticks.
    qint64 ReadPosition() const { return m_readPosition; }

    // The gauge value of a peak sample: tenths of a decibel below full scale (far below -400 for
    // silence; the gauge shows its bottom).
    static int GaugeValue(int peak);
    // The plot's Y of a bin's magnitude.
    static double SpectrumLevel(double magnitude);
    // The X axis label of the spectrum plots: the frequency 10^x.
    static QString FFTLGridXLabel(double x);

signals:
    // A tick that was not starved has set the meters; `scope`: the scope and spectrum points too.
    void ticked(bool scope);

private:
    TMeterView headlessView() const;
    // Takes kTickBytes from the queue into m_buffer; false when the queue ran dry (starved).
    bool fill(std::deque<QByteArray>& queue);
    void makeScopes(const TMeterView& view);
    void makeSpectrum(int channel);

    TMainForm& m_form;
    TAudioEngine& m_engine;
    TWaveFFT m_fft{kFrames};
    std::array<int16_t, kFrames * 2> m_buffer{};
    // The oldest block while it is being read: held so that its address stays its own until the
    // queue lets it go, which tells a block dropped from the front of a full queue.
    QByteArray m_reading;
    qint64 m_readPosition = 0;
    bool m_lastTickStarved = false;
    std::array<double, kBins> m_binX{};
    std::array<std::array<QPoint, kFrames>, 2> m_scope{};
    std::array<std::array<QPointF, kBins>, 2> m_spectrum{};
};

} // namespace kz
