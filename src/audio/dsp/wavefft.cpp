/*
 * Computes the magnitude spectrum of one block. The constructor allocates FFTW buffers, plans a
 * real-to-complex transform and precomputes a Blackman window. run() windows the caller's input in
 * place and executes the plan. magnitude() then reads bins 0..N/2 from the interleaved output.
 */
#include "audio/dsp/wavefft.h"

#include "core/errors.h"

#include <cmath>
#include <fftw3.h>
#include <numbers>

namespace kz {

TWaveFFT::TWaveFFT(int samples) : m_samples(samples) {
    // A power of two has one set bit, so samples & (samples - 1) clears it to zero. For example, 8
    // & 7 = 0 passes, while 12 & 11 = 8 throws.
    if (samples < 2 || (samples & (samples - 1)) != 0)
        throw TKazaguruError(QStringLiteral("サンプル数が基数の累乗ではありません"));
    m_input = fftw_alloc_real(size_t(samples));
    m_window = fftw_alloc_real(size_t(samples));
    // A real transform of N samples yields N/2 + 1 complex bins. For N = 1024 that is 513 pairs,
    // stored as 1026 doubles.
    m_output = reinterpret_cast<double*>(fftw_alloc_complex(size_t(samples / 2 + 1)));
    // FFTW_ESTIMATE plans without running trial transforms over the buffers.
    m_plan = fftw_plan_dft_r2c_1d(samples, m_input, reinterpret_cast<fftw_complex*>(m_output), FFTW_ESTIMATE);
    const double n1 = samples - 1;
    for (int i = 0; i < samples; ++i) {
        const double a = 2 * std::numbers::pi * i / n1;
        m_window[i] = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
        m_input[i] = 0;
    }
}

TWaveFFT::~TWaveFFT() {
    fftw_destroy_plan(m_plan);
    fftw_free(m_output);
    fftw_free(m_window);
    fftw_free(m_input);
}

void TWaveFFT::run() {
    for (int i = 0; i < m_samples; ++i)
        m_input[i] *= m_window[i];
    fftw_execute(m_plan);
    ++m_runs;
}

double TWaveFFT::magnitude(int k) const {
    // Bins outside 0..N/2 read as 0 rather than past the output buffer.
    if (k < 0 || k > m_samples / 2) return 0;
    const double re = m_output[2 * k], im = m_output[2 * k + 1];
    return std::sqrt(re * re + im * im);
}

} // namespace kz
