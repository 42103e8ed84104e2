#pragma once
// One stereo frame as a pair of lanes (left, right) for per-frame sample arithmetic. Both channels
// go through the same operations, so one pair carries them, and each lane computes exactly what
// scalar code would for its channel.
#include <cstdint>
#include <cstring>

namespace kz {

using SamplePair = double __attribute__((vector_size(16)));
using StoredPair = float __attribute__((vector_size(8)));
using Int16Pair = int16_t __attribute__((vector_size(4)));
using Int32Pair = int32_t __attribute__((vector_size(8)));

inline SamplePair loadPair(const int16_t* frame) {
    Int16Pair s;
    std::memcpy(&s, frame, sizeof s);
    return __builtin_convertvector(s, SamplePair);
}

// Within -32768..32767, rounded to the nearest integer with halves to the even neighbour, as a
// double. Clamping first gives the same result (the bounds are integers) and keeps x small enough
// for the sum trick: adding and taking away 1.5 x 2^52 leaves x rounded by the FPU's
// round-to-nearest-even, without a call into the maths library for each sample.
inline SamplePair roundToSample(SamplePair x) {
    constexpr double kRoundingShift = 6755399441055744.0; // 1.5 x 2^52
    const SamplePair low = {-32768.0, -32768.0}, high = {32767.0, 32767.0};
    x = x > low ? x : low; // as max and min instructions (no NaN reaches here)
    x = x < high ? x : high;
    return (x + kRoundingShift) - kRoundingShift;
}

// A pair already within the 16-bit range and integral (see roundToSample).
inline void storePair(int16_t* frame, SamplePair x) {
    const Int16Pair s = __builtin_convertvector(__builtin_convertvector(x, Int32Pair), Int16Pair);
    std::memcpy(frame, &s, sizeof s);
}

} // namespace kz
