#pragma once
// The spectrum of one channel's block: Blackman-windowed, transformed by FFTW without
// normalisation, magnitudes |X_k| of bins 0..N/2.
//
// Threads: construct and destroy on the main thread (FFTW's planner is not thread-safe); one
// object is used by one thread at a time.
#include <QtGlobal>

struct fftw_plan_s;

namespace kz {

class TWaveFFT {
public:
    // Refuses a sample count that is not a power of two.
    explicit TWaveFFT(int samples);
    ~TWaveFFT();
    TWaveFFT(const TWaveFFT&) = delete;
    TWaveFFT& operator=(const TWaveFFT&) = delete;

    int samples() const { return m_samples; }
    // The block to transform: `samples()` values, filled by the caller before run().
    double* input() { return m_input; }
    // Windows the input in place and transforms it.
    void run();
    // |X_k| for k = 0..samples()/2 after run().
    double magnitude(int k) const;
    // How many transforms have run.
    quint64 runs() const { return m_runs; }

private:
    int m_samples;
    double* m_input = nullptr;
    double* m_output = nullptr; // interleaved re, im
    double* m_window = nullptr;
    fftw_plan_s* m_plan = nullptr;
    quint64 m_runs = 0;
};

} // namespace kz
