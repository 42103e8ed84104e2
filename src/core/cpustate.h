#pragma once
// Per-thread processor state for number crunching in libraries built for plain SSE (the codecs,
// and our own signal processing).
//
// ClearUpperVectorState: Qt's string hashing runs 256-bit AVX code and leaves the upper halves of
// the vector registers marked in use. A thread started from such a thread inherits that mark, and
// on processors with AVX every plain SSE instruction then pays for merging the upper halves (or for
// a state transition, on older ones): libvorbis ran 25 % slower for it. Clearing the mark costs one
// instruction; the vector registers' low halves, which SSE code uses, keep their values.
//
// TFlushDenormals: while alive, denormal inputs and results count as zero (x86 DAZ and FTZ,
// AArch64 FZ); the previous mode comes back on destruction. The mode switches are memory barriers
// to the compiler, so arithmetic on values read from memory stays on its side of them. Codec analysis
// (masking curves, decaying envelopes) drifts into values far below anything audible, which as denormals cost
// many times the normal price and change nothing that can be heard.

namespace kz {

inline void ClearUpperVectorState() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) __asm__ volatile("vzeroupper");
#endif
}

class TFlushDenormals {
public:
#if defined(__x86_64__) || defined(__i386__)
    TFlushDenormals() {
        __asm__ volatile("stmxcsr %0" : "=m"(m_saved));
        unsigned flushed = m_saved | kFlushToZero | kDenormalsAreZero;
        __asm__ volatile("ldmxcsr %0" : : "m"(flushed) : "memory");
    }
    ~TFlushDenormals() {
        __asm__ volatile("ldmxcsr %0" : : "m"(m_saved) : "memory");
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_saved = 0;
#elif defined(__aarch64__)
    TFlushDenormals() {
        __asm__ volatile("mrs %0, fpcr" : "=r"(m_saved));
        __asm__ volatile("msr fpcr, %0" : : "r"(m_saved | kFlushToZero) : "memory");
    }
    ~TFlushDenormals() {
        __asm__ volatile("msr fpcr, %0" : : "r"(m_saved) : "memory");
    }

private:
    static constexpr unsigned long kFlushToZero = 1ul << 24;
    unsigned long m_saved = 0;
#else
    TFlushDenormals() = default; // no such mode known here: denormals stay as they are
#endif

public:
    TFlushDenormals(const TFlushDenormals&) = delete;
    TFlushDenormals& operator=(const TFlushDenormals&) = delete;
};

} // namespace kz
