// The processor state the codecs and the capture thread run in.
#include "core/cpustate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kUpperHalvesInUse = 1u << 2; // the AVX state component

// The state components the processor marks in use, where it can tell (XGETBV with ECX = 1).
std::optional<unsigned> StateComponentsInUse() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return std::nullopt;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & (1u << 2))) return std::nullopt;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return low;
}

// What Qt's 256-bit string hashing leaves behind: a vector register written in full.
void MarkUpperHalvesInUse() {
    __asm__ volatile("vpcmpeqd %%ymm8, %%ymm8, %%ymm8" ::: "xmm8");
}
#endif

// The bits of value × 1, computed at run time. Bits, because with denormals-are-zero on, a
// comparison of floats would itself take a denormal for zero.
uint32_t TimesOne(float value) {
    volatile float one = 1.0f;
    return std::bit_cast<uint32_t>(value * one);
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

} // namespace

TEST(ClearUpperVectorState, ClearsTheMarkAThreadInheritsFromItsParent) {
#if defined(__x86_64__) || defined(__i386__)
    if (!__builtin_cpu_supports("avx") || !StateComponentsInUse())
        GTEST_SKIP() << "the processor cannot tell";
    MarkUpperHalvesInUse();
    if (!(*StateComponentsInUse() & kUpperHalvesInUse)) GTEST_SKIP() << "the processor keeps no mark";

    std::optional<unsigned> inherited, cleared;
    std::thread([&] {
        inherited = StateComponentsInUse();
        kz::ClearUpperVectorState();
        cleared = StateComponentsInUse();
    }).join();
    ASSERT_TRUE(inherited && cleared);
    if (*inherited & kUpperHalvesInUse) {
        EXPECT_FALSE(*cleared & kUpperHalvesInUse);
    }

    kz::ClearUpperVectorState();
    EXPECT_FALSE(*StateComponentsInUse() & kUpperHalvesInUse);
#else
    GTEST_SKIP() << "no upper vector halves on this processor";
#endif
}

TEST(TFlushDenormals, FlushesWhileAliveAndRestoresTheModeBefore) {
#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__)
    GTEST_SKIP() << "no flush-to-zero mode known on this processor";
#endif
    const float denormal = 1e-40f;
    ASSERT_EQ(TimesOne(denormal), Bits(denormal)) << "the thread should start with denormals on";
    {
        const kz::TFlushDenormals outer;
        EXPECT_EQ(TimesOne(denormal), 0u);
        {
            const kz::TFlushDenormals inner;
            EXPECT_EQ(TimesOne(denormal), 0u);
        }
        EXPECT_EQ(TimesOne(denormal), 0u) << "the inner scope restores the outer's mode";
        EXPECT_EQ(TimesOne(1e-30f), Bits(1e-30f)) << "normal numbers are untouched";
    }
    EXPECT_EQ(TimesOne(denormal), Bits(denormal));
}
