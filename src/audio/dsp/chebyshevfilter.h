#pragma once
// The Chebyshev type-I low-pass that sits before the encoders (anti-Nyquist and compression-noise
// filters). It works on 16-bit stereo 44100 Hz PCM, in place.
//
// Design: the pole-pair recipe with percent ripple. The pole count is rounded up to an even number;
// each pole pair becomes one second-order section (bilinear transform, then a low-pass to low-pass
// frequency shift), and each section is scaled to unity gain at 0 Hz, so the cascade is unity at
// 0 Hz too. With this recipe the cut-off `lowFreq` is the half-power point (the gain there is
// 1/sqrt(2) of the pass-band peak); the ripple band (gain between 1 and 1/(1 - ripple/100)) ends
// a little below it. A cascade of sections rather than one long recursion keeps low cut-offs
// numerically quiet. Samples are converted to 32-bit float (full scale 1.0) and limited to
// -1..1 before they go back to 16 bits; the coefficients and the sections' state are double.
//
// Thread rules: none of its own. Its owner (TAloneConverter) calls the setters, init() and process()
// under the converter's lock; filterType() may be read from any thread.
#include <QtGlobal>
#include <array>
#include <atomic>
#include <utility>

namespace kz {

enum TFilterType : int { ftBandPass = 0, ftBandReject = 1, ftHighPass = 2, ftLowPass = 3, ftAllPass = 4 };

class TChebyshevFilter {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kMaxPoles = 20; // the recipe's limit
    // The filter converts and runs its input in pieces of at most this many bytes.
    static constexpr qint64 kChunkBytes = 24576;

    TChebyshevFilter() = default;
    TChebyshevFilter(const TChebyshevFilter&) = delete;
    TChebyshevFilter& operator=(const TChebyshevFilter&) = delete;

    // Properties; they act at the next init().
    TFilterType filterType() const { return m_type.load(std::memory_order_acquire); }
    void setFilterType(TFilterType type) { m_type.store(type, std::memory_order_release); }
    int numberOfPoles() const { return m_poles; }
    void setNumberOfPoles(int poles) { m_poles = poles; }
    double ripple() const { return m_ripple; } // percent
    void setRipple(double percent) { m_ripple = percent; }
    int lowFreq() const { return m_lowFreq; } // Hz, the low-pass cut-off
    void setLowFreq(int hz) { m_lowFreq = hz; }

    // Computes the coefficients from the properties and clears the state of both channels. Throws
    // TKazaguruError for a cut-off fraction of 0.5 or more ("Cut-off frequency should be less than
    // half of sample rate"), a cut-off of 0 or less, a pole count outside 1..20, a ripple outside
    // 0..29 % or a type other than low-pass and all-pass. After a refusal the filter passes its
    // input through unchanged until the next successful init().
    void init();
    // True once init() succeeded.
    bool prepared() const { return m_prepared; }
    // The type and section count the last successful init() set up.
    TFilterType activeType() const { return m_activeType; }
    int sectionCount() const { return m_sections; }

    // Filters 16-bit stereo interleaved samples in place; `bytes` is rounded down to whole frames.
    // All-pass (or unprepared) leaves the data untouched, bit for bit.
    void process(char* data, qint64 bytes);

    // The gain the designed filter has at `hz` (from its coefficients, for checks and the UI).
    double responseAt(double hz) const;

private:
    struct Section {
        // y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] + b1 y[n-1] + b2 y[n-2]
        double a0 = 1, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    };
    struct State {
        double s1 = 0, s2 = 0; // transposed direct form II
    };
    static constexpr int kMaxSections = kMaxPoles / 2;
    static constexpr int kChunkSamples = static_cast<int>(kChunkBytes / 2);
    using Coefficients = std::array<Section, kMaxSections>;
    using States = std::array<std::array<State, kMaxSections>, 2>;
    using Cascade = void (*)(char* data, int frames, const Coefficients& coef, States& state);

    template <int Sections>
    static void cascade(char* data, int frames, const Coefficients& coef, States& state);
    // The cascades for 1..kMaxSections sections, at index count - 1.
    template <int... Sections>
    static constexpr std::array<Cascade, sizeof...(Sections)>
    cascadesUpTo(std::integer_sequence<int, Sections...>) {
        return {&cascade<Sections + 1>...};
    }

    std::atomic<TFilterType> m_type{ftAllPass};
    int m_poles = 4;
    double m_ripple = 0.5;
    int m_lowFreq = 0;

    bool m_prepared = false;
    TFilterType m_activeType = ftAllPass;
    int m_sections = 0;
    Coefficients m_coef{};
    States m_state{};
};

} // namespace kz
