/*
 * Each tick takes kTickBytes of 16-bit stereo from the meter queue, then sets the gauges from its
 * peaks and, while the scope page shows, builds scope and spectrum points for the window to paint.
 * Where the queue's read stands is carried between ticks in m_reading and m_readPosition. The clip
 * lamp follows the engine's ClipSeen flag: ticks only light it, and a click clears both the flag
 * and the lamp.
 */
#include "audio/engine/levelmeters.h"

#include "audio/engine/audioengine.h"
#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {
constexpr int kScopePage = 3;    // "スコープ"
constexpr int kInternalPage = 4; // "インターナル"
} // namespace

TLevelMeters::TLevelMeters(TMainForm& form, TAudioEngine& engine, QObject* parent)
    : QObject(parent), m_form(form), m_engine(engine) {
    // Bin k sits at k·44100/4096 Hz, stored as log10: k=1 is about 10.8 Hz (1.03), k=2047 about 22
    // kHz (4.34).
    for (int k = 1; k <= kBins; ++k)
        m_binX[k - 1] = std::log10(double(k) * kSampleRate / kFrames);
}

// 200·log10 gives tenths of a dB: a peak of 16384 gives −60 (−6.0 dB), 32768 gives 0; the 1e-300
// floor keeps a zero peak finite (−60000).
int TLevelMeters::GaugeValue(int peak) {
    return int(std::lround(200.0 * std::log10(double(peak) / 32768.0 + 1e-300)));
}

double TLevelMeters::SpectrumLevel(double magnitude) {
    return (20.0 * std::log10(magnitude / 4.0 + 1e-200) - 125.0) / 1.7;
}

// Rounded to the hundred and shown in thousands: x=3.342 gives about 2198 Hz, round(21.98)/10 =
// 2.2, "2.2k".
QString TLevelMeters::FFTLGridXLabel(double x) {
    const double f = std::pow(10.0, x);
    // One decimal at most: "2.2k", "1k".
    if (f >= 1000.0) return QString::number(std::round(f / 100.0) / 10.0) + u'k';
    return QString::number(std::lround(f));
}

TMeterView TLevelMeters::headlessView() const {
    TMeterView view;
    const int page = m_form.Page95Control1.itemIndex();
    view.scope = page == kScopePage;
    view.internal = page == kInternalPage;
    return view;
}

// Zeroed first; on a dry queue the bytes already taken stay consumed and the tick reports starved.
bool TLevelMeters::fill(std::deque<QByteArray>& queue) {
    char* buffer = reinterpret_cast<char*>(m_buffer.data());
    std::memset(buffer, 0, sizeof(m_buffer));
    qint64 got = 0;
    while (got < kTickBytes) {
        if (queue.empty()) return false;
        const QByteArray& oldest = queue.front();
        // The held copy shares the block's data, so its address cannot come back for another
        // block; a different address means the old front was dropped elsewhere.
        if (oldest.constData() != m_reading.constData()) { // a new oldest block: read it from its start
            m_reading = oldest;
            m_readPosition = 0;
        }
        const qint64 wanted = kTickBytes - got;
        const qint64 n = std::clamp<qint64>(oldest.size() - m_readPosition, 0, wanted);
        std::memcpy(buffer + got, oldest.constData() + m_readPosition, size_t(n));
        got += n;
        m_readPosition += n;
        // A block that ends exactly on a tick stays queued; the next tick gets n=0 and pops it
        // then.
        if (n < wanted) {
            m_reading = QByteArray();
            m_readPosition = 0;
            queue.pop_front();
        }
    }
    return true;
}

void TLevelMeters::Timer5Timer(std::deque<QByteArray>& meterQueue) {
    const TMeterView view = View ? View() : headlessView();
    if (!view.window) return;
    // Only lights the lamp; ClipLampClick is what puts it out.
    if (m_engine.ClipSeen.load(std::memory_order_relaxed)) m_form.ClipLamp.setDown(true);

    // A starved tick discards what it took and, as it draws nothing, skips the scope and FFT work.
    m_lastTickStarved = !fill(meterQueue);
    if (m_lastTickStarved) return;

    int peakL = 0, peakR = 0;
    for (int i = 0; i < kFrames; ++i) {
        // Taken as int, so −32768 counts as 32768, full scale.
        peakL = std::max(peakL, std::abs(int(m_buffer[2 * i])));
        peakR = std::max(peakR, std::abs(int(m_buffer[2 * i + 1])));
    }
    if (view.scope) {
        makeScopes(view);
        makeSpectrum(0);
        makeSpectrum(1);
    }
    m_form.MusicGauge1.setValue(GaugeValue(peakL));
    m_form.MusicGauge2.setValue(GaugeValue(peakR));
    // Gauges 3 and 4 show the engine's virtual-mix peaks, not this tick's buffer.
    if (view.internal) {
        m_form.MusicGauge3.setValue(GaugeValue(m_engine.VMixPeakL.load(std::memory_order_relaxed)));
        m_form.MusicGauge4.setValue(GaugeValue(m_engine.VMixPeakR.load(std::memory_order_relaxed)));
    }
    emit ticked(view.scope);
}

void TLevelMeters::makeScopes(const TMeterView& view) {
    const QSize sizes[2] = {view.leftScope, view.rightScope};
    for (int c = 0; c < 2; ++c) {
        const double width = sizes[c].width();
        const double middle = sizes[c].height() / 2.0;
        std::array<QPoint, kFrames>& points = m_scope[c];
        for (int i = 0; i < kFrames; ++i)
            points[i] = QPoint(int(std::lround(i / double(kFrames) * width)),
                               int(std::lround(middle - m_buffer[2 * i + c] / 500.0)));
    }
}

void TLevelMeters::makeSpectrum(int channel) {
    double* input = m_fft.input();
    for (int i = 0; i < kFrames; ++i)
        input[i] = m_buffer[2 * i + channel];
    m_fft.run();
    std::array<QPointF, kBins>& points = m_spectrum[channel];
    // Bin 0 is skipped: its frequency is 0 and has no log10 X.
    for (int k = 1; k <= kBins; ++k)
        points[k - 1] = QPointF(m_binX[k - 1], SpectrumLevel(m_fft.magnitude(k)));
}

void TLevelMeters::ClipLampClick() {
    m_engine.ClipSeen.store(false, std::memory_order_relaxed);
    m_form.ClipLamp.setDown(false);
}

} // namespace kz
