/*
 * Turns the encoder settings, the slider and each broadcast's stream description into cut-offs for
 * the two converters' filters. The cut-offs come from the pure rule functions. TFilterSetup reads
 * the controls through m_model and changes a filter only inside its converter's reconfigure().
 * setupCompressionFilter stores b and R, and AdvTrackLPF16Change reuses them. Before the first
 * broadcast start both are 0, so a slider move then gives a cut-off of 0.
 */
#include "audio/dsp/filtersetup.h"

#include "settings/controlmodel.h"

#include <cmath>

namespace kz {

// ---- the rules ----

int AntiNyquistLowFreq(int sampleRate) {
    // Example: 32000 Hz gives 32000 / 2.6 = 12307.7, which rounds to 12308 Hz.
    return static_cast<int>(std::nearbyint(sampleRate / 2.6));
}

double CompressionBitrateFraction(double bitrate) {
    // Example: 32 kbit/s gives 0.2 + 0.7 = 0.9, and 128 kbit/s gives 1.5, which is clamped to 1.0.
    const double x = bitrate / 160.0 + 0.7;
    return x >= 1.0 ? 1.0 : x;
}

double CompressionRateFactor(int sampleRate) {
    if (sampleRate >= 44100) return 0.6;
    if (sampleRate >= 22050) return 0.8;
    return 0.9;
}

double CompressionBaseFraction(double bitrate, int sampleRate) {
    const double x = CompressionBitrateFraction(bitrate);
    // Example: x = 1 at 44100 Hz gives log10(5.7) = 0.7559, so b = 0.6 * 0.7559 * 0.5 = 0.2268.
    const double y = std::log10(5.6 * x + 0.1);
    return CompressionRateFactor(sampleRate) * y * 0.5;
}

double CompressionSliderFraction(int sliderPosition) {
    // Position 7 gives s = 0 (the lowest cut-off, set by b alone), and position 0 gives s = 1 (the
    // cut-off at R / 2).
    return (7 - sliderPosition) / 7.0;
}

int CompressionLowFreq(double baseFraction, double sliderFraction, int sampleRate) {
    // Example: b = 0.2268, s = 0 and R = 44100 give 0.2268 * 22050 = 5000 Hz, while s = 1 gives
    // 22050 Hz whatever b is.
    return static_cast<int>(
        std::nearbyint((1.0 - (1.0 - baseFraction) * (1.0 - sliderFraction)) * sampleRate / 2.0));
}

// ---- the filters ----

TFilterSetup::TFilterSetup(TControlModel& model) : m_model(model) {
    // The second filter gets no cut-off here; it first gets one in setupCompressionFilter.
    ChebyshevFilter1.setFilterType(ftLowPass);
    ChebyshevFilter1.setNumberOfPoles(kAntiNyquistPoles);
    ChebyshevFilter1.setRipple(kRipplePercent);
    ChebyshevFilter1.setLowFreq(kEngineStartLowFreq);
    ChebyshevFilter2.setFilterType(ftAllPass);
    ChebyshevFilter2.setNumberOfPoles(kCompressionPoles);
    ChebyshevFilter2.setRipple(kRipplePercent);
    // Both converters are prepared only after their filters' type, poles and ripple are set.
    AntiNyquistConverter.Prepare();
    EncodeLPFConverter.Prepare();
}

void TFilterSetup::applyAntiNyquist(bool mp3, int rate) {
    const bool useAntiNyquist = m_model.Form1.UseAntiNyquist.checked();
    // The filter starts each pass as all-pass, so every case the condition rejects ends all-pass.
    AntiNyquistConverter.reconfigure([&](TChebyshevFilter& f) {
        f.setFilterType(ftAllPass);
        // A rate of 0 or less, or exactly 44100 Hz, leaves the filter all-pass.
        if (mp3 && rate > 0 && rate != 44100 && useAntiNyquist) {
            f.setFilterType(ftLowPass);
            f.setLowFreq(AntiNyquistLowFreq(rate));
        }
    });
}

void TFilterSetup::UseAntiNyquistClick() {
    const TMainForm& f = m_model.Form1;
    // EncType1 being checked is taken as the MP3 encoder.
    applyAntiNyquist(f.EncType1.checked(), f.EncodeSRate.selectedText().toInt());
}

void TFilterSetup::setAntiNyquist(int cutoffHz) {
    AntiNyquistConverter.reconfigure([&](TChebyshevFilter& f) {
        // A cut-off of 0 or less selects all-pass and keeps the earlier cut-off.
        f.setFilterType(cutoffHz > 0 ? ftLowPass : ftAllPass);
        if (cutoffHz > 0) f.setLowFreq(cutoffHz);
    });
}

int TFilterSetup::setupCompressionFilter(const TStreamDescription& d) {
    const TMainForm& f = m_model.Form1;
    const double bitrate = d.NominalRate;
    // Non-MP3 streams use R = 44100 in the compression rule and always turn the anti-Nyquist
    // filter off.
    int rate = 44100;
    if (d.Kind == ekMP3) {
        rate = d.SampleRate;
        applyAntiNyquist(true, rate);
    } else {
        applyAntiNyquist(false, rate);
    }
    // R and b are kept for AdvTrackLPF16Change.
    m_encoderRate = rate;
    m_baseFraction = CompressionBaseFraction(bitrate, rate);
    const int lowFreq =
        CompressionLowFreq(m_baseFraction, CompressionSliderFraction(f.AdvTrackLPF16.position()), rate);
    const bool useLPF = f.EncodeUseLPF.checked();
    EncodeLPFConverter.reconfigure([&](TChebyshevFilter& filter) {
        filter.setFilterType(useLPF ? ftLowPass : ftAllPass);
        // The cut-off is written even when the filter is all-pass.
        filter.setLowFreq(lowFreq);
    });
    // The caller gets 0 while the compression filter is off.
    return useLPF ? lowFreq : 0;
}

void TFilterSetup::AdvTrackLPF16Change() {
    const int lowFreq = CompressionLowFreq(
        m_baseFraction, CompressionSliderFraction(m_model.Form1.AdvTrackLPF16.position()), m_encoderRate);
    // Only the cut-off changes here; the filter type stays as setupCompressionFilter left it.
    EncodeLPFConverter.reconfigure([&](TChebyshevFilter& filter) { filter.setLowFreq(lowFreq); });
}

void TFilterSetup::broadcastEnded(TEncoderKind kind) {
    // With UseAntiNyquist checked, the filter set by the control rule stays in place.
    if (kind == ekMP3 && !m_model.Form1.UseAntiNyquist.checked()) setAntiNyquist(0);
}

} // namespace kz
