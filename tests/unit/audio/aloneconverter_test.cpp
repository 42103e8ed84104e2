// The converter that drives a filter block by block: lengths, the bypass while the filter changes,
// and that the capture thread never waits for the main thread.
#include "audio/dsp/aloneconverter.h"
#include "core/errors.h"
#include "unit/audio/dsptools.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace kz;
using namespace kz::dsptest;

namespace {

void lowPass(TChebyshevFilter& f, int cutoff) {
    f.setFilterType(ftLowPass);
    f.setNumberOfPoles(6);
    f.setRipple(0.5);
    f.setLowFreq(cutoff);
}

bool sameBytes(const TConverted& c, const Pcm& pcm) {
    return c.length == byteSize(pcm) && std::memcmp(c.data, bytes(pcm), c.length) == 0;
}

TEST(AloneConverter, FiltersWholeFramesAndKeepsAPartialOne) {
    TChebyshevFilter filter;
    lowPass(filter, 5000);
    TAloneConverter converter(filter);
    converter.Prepare();
    EXPECT_FALSE(converter.allPass());

    Pcm block = sine(12000, 0.5, kBlockFrames);
    TConverted c = converter.Convert(bytes(block), kBlockBytes);
    EXPECT_EQ(c.length, kBlockBytes);
    EXPECT_FALSE(sameBytes(c, block)); // 12 kHz is well into the stop band
    EXPECT_NE(c.data, bytes(block));

    // Half a frame waits for the rest; over time, output equals input in length.
    c = converter.Convert(bytes(block), 6);
    EXPECT_EQ(c.length, 4);
    c = converter.Convert(bytes(block), 2);
    EXPECT_EQ(c.length, 4);
    c = converter.Convert(bytes(block), 0);
    EXPECT_EQ(c.length, 0);
}

TEST(AloneConverter, AllPassGivesTheBlockBackBitExact) {
    TChebyshevFilter filter; // all-pass when created
    TAloneConverter converter(filter);
    converter.Prepare();
    EXPECT_TRUE(converter.allPass());
    const Pcm block = sine(15000, 0.9, kBlockFrames);
    EXPECT_TRUE(sameBytes(converter.Convert(bytes(block), kBlockBytes), block));
}

TEST(AloneConverter, ARefusedChangeIsReportedAndClearsTheBypass) {
    TChebyshevFilter filter;
    TAloneConverter converter(filter);
    try {
        converter.reconfigure([](TChebyshevFilter& f) { lowPass(f, 22050); });
        FAIL() << "a cut-off at half the rate was accepted";
    } catch (const TKazaguruError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cut-off frequency should be less than half of sample rate"));
    }
    EXPECT_FALSE(converter.bypass());
    // Nothing is lost meanwhile: blocks pass as they are.
    const Pcm block = sine(15000, 0.5, kBlockFrames);
    EXPECT_TRUE(sameBytes(converter.Convert(bytes(block), kBlockBytes), block));
    // And a good change filters again.
    converter.reconfigure([](TChebyshevFilter& f) { lowPass(f, 5000); });
    EXPECT_FALSE(sameBytes(converter.Convert(bytes(block), kBlockBytes), block));
}

TEST(AloneConverterBypass, ConvertNeverWaitsWhileTheMainThreadReconfigures) {
    TChebyshevFilter filter;
    lowPass(filter, 5000);
    TAloneConverter converter(filter);
    converter.Prepare();
    const Pcm block = sine(12000, 0.5, kBlockFrames);

    std::mutex m;
    std::condition_variable cv;
    bool inside = false, converted = false;
    int passedThrough = 0;

    std::thread capture([&] {
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return inside; });
        }
        // The main thread holds the converter's lock now; every one of these must come back.
        for (int i = 0; i < 1000; ++i) {
            const TConverted c = converter.Convert(bytes(block), kBlockBytes);
            if (c.data == bytes(block) && c.length == kBlockBytes) ++passedThrough;
        }
        std::lock_guard lock(m);
        converted = true;
        cv.notify_all();
    });

    bool finishedInTime = false;
    converter.reconfigure([&](TChebyshevFilter& f) {
        f.setLowFreq(3000);
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        // Only a Convert that waited for this lock could keep the other thread from finishing.
        finishedInTime = cv.wait_for(lock, std::chrono::seconds(20), [&] { return converted; });
    });
    capture.join();
    EXPECT_TRUE(finishedInTime);
    EXPECT_EQ(passedThrough, 1000);
    EXPECT_FALSE(converter.bypass());

    // Passed-through blocks were not kept: the next output is exactly the next block.
    EXPECT_EQ(converter.Convert(bytes(block), kBlockBytes).length, kBlockBytes);
}

TEST(AloneConverterBypass, RacingReconfigurationsGiveWholeBlocks) {
    TChebyshevFilter filter;
    lowPass(filter, 5000);
    TAloneConverter converter(filter);
    converter.Prepare();
    const Pcm block = sine(9000, 0.5, kBlockFrames);

    std::atomic<bool> stop{false};
    std::atomic<int> filtered{0}, passed{0}, wrong{0}, converts{0};
    std::thread capture([&] {
        std::vector<char> copy(kBlockBytes);
        while (!stop) {
            const TConverted c = converter.Convert(bytes(block), kBlockBytes);
            if (c.length != kBlockBytes)
                ++wrong;
            else if (c.data == bytes(block))
                ++passed;
            else
                ++filtered;
            std::memcpy(copy.data(), c.data, c.length); // the capture thread reads what it got
            ++converts;
        }
    });
    // Keep changing the filter while the capture thread converts (bounded in time), then let it
    // filter at least once more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; (i < 300 || converts < 300) && std::chrono::steady_clock::now() < deadline; ++i)
        converter.reconfigure([&](TChebyshevFilter& f) { f.setLowFreq(i % 2 ? 4000 : 6000); });
    const int before = filtered;
    while (filtered == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    capture.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(filtered, 0);
}

} // namespace
