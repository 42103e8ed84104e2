#include "audio/dsp/ducker.h"

#include <algorithm>
#include <cmath>

namespace kz {

namespace {
constexpr double kFloorMeanSquare = 1e-30; // -300 dBFS
} // namespace

void TDucker::configure(int sampleRate) {
    m_rate = std::max(8000, sampleRate);
    m_levelCoef = 1.0 - std::exp(-1000.0 / (kLevelTimeMs * m_rate));
    m_holdFrames = qint64(std::lround(kHoldMs * m_rate / 1000.0));
    m_meanSquare = 0;
    m_holdLeft = 0;
    m_gain = 1.0;
    m_lastGain.store(1.0f, std::memory_order_relaxed);
}

void TDucker::setDepthDb(double dB) {
    m_depthDb.store(float(std::clamp(dB, -60.0, 0.0)), std::memory_order_relaxed);
}

double TDucker::clampMs(double ms) {
    return std::clamp(ms, 1.0, 10000.0);
}

void TDucker::setAttackMs(double ms) {
    m_attackMs.store(float(clampMs(ms)), std::memory_order_relaxed);
}

void TDucker::setReleaseMs(double ms) {
    m_releaseMs.store(float(clampMs(ms)), std::memory_order_relaxed);
}

void TDucker::process(const float* sideChain, qint64 frames, float* gains) {
    if (frames <= 0) return;
    const bool on = m_enabled.load(std::memory_order_relaxed);
    const double threshold = std::pow(10.0, m_thresholdDbfs.load(std::memory_order_relaxed) / 10.0);
    const double depthDb = m_depthDb.load(std::memory_order_relaxed);
    const double depth = std::pow(10.0, depthDb / 20.0);
    // Constant dB per frame: one multiplication per frame instead of an exponential.
    const double attackFrames = clampMs(m_attackMs.load(std::memory_order_relaxed)) * m_rate / 1000.0;
    const double releaseFrames = clampMs(m_releaseMs.load(std::memory_order_relaxed)) * m_rate / 1000.0;
    // At least 1 dB per Attack or Release, so a gain left low by a depth set shallower comes back.
    const double rateDb = std::min(depthDb, -1.0) / 20.0;
    const double down = std::pow(10.0, rateDb / attackFrames);
    const double up = std::pow(10.0, -rateDb / releaseFrames);

    for (qint64 i = 0; i < frames; ++i) {
        const double l = sideChain[2 * i], r = sideChain[2 * i + 1];
        m_meanSquare += m_levelCoef * (0.5 * (l * l + r * r) - m_meanSquare);
        // Far below any threshold; in silence the decay would otherwise end in subnormal numbers,
        // which cost the FPU many times a normal operation on every frame.
        if (m_meanSquare < kFloorMeanSquare) m_meanSquare = 0.0;
        if (m_meanSquare > threshold)
            m_holdLeft = m_holdFrames + 1;
        else if (m_holdLeft > 0)
            --m_holdLeft;

        if (on && m_holdLeft > 0)
            m_gain = m_gain > depth ? std::max(depth, m_gain * down) : std::min(depth, m_gain * up);
        else if (m_gain < 1.0)
            m_gain = std::min(1.0, m_gain * up);
        gains[i] = float(m_gain);
    }
    m_lastGain.store(float(m_gain), std::memory_order_relaxed);
}

void TDucker::applyGains(float* interleaved, const float* gains, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        interleaved[2 * i] *= gains[i];
        interleaved[2 * i + 1] *= gains[i];
    }
}

} // namespace kz
