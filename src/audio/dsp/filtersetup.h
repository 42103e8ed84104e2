#pragma once
// The two low-pass filters of the audio path and the rules that set them from the controls and the
// broadcast: the anti-Nyquist filter on the whole mix (ChebyshevFilter1, AntiNyquistConverter) and
// the compression-noise filter on the encoder's copy (ChebyshevFilter2, EncodeLPFConverter).
//
// Thread rules: every member function runs on the main thread. The capture thread only calls
// AntiNyquistConverter / EncodeLPFConverter .Convert() and .allPass() (see TAloneConverter); the
// filters themselves are changed only through their converter's reconfigure().
#include "audio/dsp/aloneconverter.h"
#include "audio/dsp/chebyshevfilter.h"
#include "broadcast/streamdescription.h"

namespace kz {

class TControlModel;

// ---- the cut-off rules, as pure functions ----

// The anti-Nyquist cut-off for an MP3 encoder rate R: round(R / 2.6).
int AntiNyquistLowFreq(int sampleRate);
// x: B / 160 + 0.7, but 1.0 when that is 1.0 or more (B in the unit the encoder's rate uses:
// kbit/s for MP3, the nominal rate for Ogg Vorbis, bit/s for AAC, so AAC always gives 1).
double CompressionBitrateFraction(double bitrate);
// k by encoder rate: 0.6 at 44100 Hz (and above), 0.8 at 22050 Hz (and between), 0.9 below
// (16000 and 11025 Hz).
double CompressionRateFactor(int sampleRate);
// b = k * log10(5.6 x + 0.1) * 0.5.
double CompressionBaseFraction(double bitrate, int sampleRate);
// s = (7 - slider position) / 7.
double CompressionSliderFraction(int sliderPosition);
// LowFreq = round((1 - (1 - b)(1 - s)) * R / 2).
int CompressionLowFreq(double baseFraction, double sliderFraction, int sampleRate);

class TFilterSetup {
public:
    static constexpr int kAntiNyquistPoles = 6;
    static constexpr int kCompressionPoles = 4;
    static constexpr double kRipplePercent = 0.5;
    static constexpr int kEngineStartLowFreq = 5000;

    // Engine start: ChebyshevFilter1 low-pass at 5000 Hz, ChebyshevFilter2 all-pass, both
    // prepared. Loading the settings runs UseAntiNyquistClick, which replaces the first.
    explicit TFilterSetup(TControlModel& model);
    TFilterSetup(const TFilterSetup&) = delete;
    TFilterSetup& operator=(const TFilterSetup&) = delete;

    // The anti-Nyquist rule from the controls (EncType1, EncodeSRate, UseAntiNyquist); also run
    // for EncodeSRateChange, EncTypeClick and after loading the settings.
    void UseAntiNyquistClick();
    // The slider moved: a new cut-off from the b and R of the last broadcast start. The filter type
    // stays, so before any broadcast (all-pass) nothing audible changes.
    void AdvTrackLPF16Change();

    // Broadcast start, MP3 step: the anti-Nyquist filter with `cutoffHz`, or all-pass for 0 (the
    // broadcast's antiNyquistHook).
    void setAntiNyquist(int cutoffHz);
    // Broadcast start, filter set-up from the stream's kind, rate and bitrate B = d.NominalRate
    // (MP3 kbit/s; Ogg Vorbis round((q + 2) / 12 * 360); AAC bit/s), the broadcast's
    // compressionFilterHook. Returns the compression filter's cut-off in Hz, 0 while it is off.
    int setupCompressionFilter(const TStreamDescription& d);
    // Broadcast end: after MP3 with UseAntiNyquist unchecked, the anti-Nyquist filter goes off.
    void broadcastEnded(TEncoderKind kind);

    // b and R of the last broadcast start (0 before the first).
    double baseFraction() const { return m_baseFraction; }
    int encoderRate() const { return m_encoderRate; }

    // Declared before the converters, which refer to them.
    // ChebyshevFilter1: anti-aliasing, 2: compression noise (names table in docs/ARCHITECTURE.md)
    TChebyshevFilter ChebyshevFilter1;
    TChebyshevFilter ChebyshevFilter2;
    TAloneConverter AntiNyquistConverter{ChebyshevFilter1};
    TAloneConverter EncodeLPFConverter{ChebyshevFilter2};

private:
    // The anti-Nyquist rule for an MP3 encoder at `rate`; all-pass for other encoders.
    void applyAntiNyquist(bool mp3, int rate);

    TControlModel& m_model;
    double m_baseFraction = 0.0;
    int m_encoderRate = 0;
};

} // namespace kz
