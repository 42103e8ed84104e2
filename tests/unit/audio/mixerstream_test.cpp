// The mixer: conversion of sources of any rate and channel count to 44100 Hz stereo (length, level,
// frequency), sums with clamping, silence where sources have nothing, and sources removed while
// another thread reads.
#include "audio/streams/mixerstream.h"
#include "pcmtools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kz;
using namespace kz::test;

namespace {

constexpr qint64 kBlock = 17640; // 100 ms at 44100 Hz stereo

struct ConversionCase {
    int rate;
    int channels;
    friend void PrintTo(const ConversionCase& c, std::ostream* os) {
        *os << c.rate << " Hz, " << (c.channels == 1 ? "mono" : "stereo");
    }
};

class MixerStreamConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(MixerStreamConversion, OneSecondToneKeepsLengthLevelAndFrequencyOnBothChannels) {
    const auto [rate, channels] = GetParam();
    TMixerStream mixer;
    auto source =
        std::make_shared<PcmSource>(TAudioFormat{rate, channels}, makeTone(1000, rate, channels, rate));
    ASSERT_TRUE(mixer.addChannel(source));

    std::vector<char> block(kBlock);
    Pcm out;
    for (int i = 0; i < 13; ++i) {
        std::fill(block.begin(), block.end(), char(0x55)); // what the mixer leaves unwritten shows
        ASSERT_EQ(mixer.read(block.data(), kBlock), kBlock) << "block " << i;
        const auto* s = reinterpret_cast<const std::int16_t*>(block.data());
        out.insert(out.end(), s, s + kBlock / 2);
    }
    EXPECT_EQ(source->framesRead(), rate); // the whole source went through

    const Pcm left = channelOf(out, 2, 0), right = channelOf(out, 2, 1);
    EXPECT_EQ(left, right);
    const auto [first, last] = soundExtent(left, -30);
    // The converter's filter delay (a few dozen frames) may stay inside it when the source runs dry.
    EXPECT_LE(first, 64u);
    EXPECT_NEAR(double(last - first), 44100.0, 100.0);
    EXPECT_EQ(peakAbs(slice(left, last + 64, left.size())), 0) << "silence after the source ran dry";

    const Pcm middle = slice(left, 4410, 35280);
    EXPECT_NEAR(sineLevelDb(middle), -12.0, 0.5);
    EXPECT_NEAR(sineLevelDb(slice(right, 4410, 35280)), -12.0, 0.5);
    EXPECT_NEAR(peakFrequency(middle, 44100), 1000.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MixerStreamConversion,
    ::testing::Values(ConversionCase{16000, 1}, ConversionCase{44100, 2}, ConversionCase{44100, 1},
                      ConversionCase{22050, 2}, ConversionCase{48000, 2}, ConversionCase{8000, 1}),
    [](const auto& info) {
        return QStringLiteral("Rate%1Ch%2").arg(info.param.rate).arg(info.param.channels).toStdString();
    });

TEST(MixerStream, EmptyMixerGivesSilenceOfTheAskedLengthInWholeFrames) {
    TMixerStream mixer;
    std::vector<char> block(kBlock, char(0x55));
    EXPECT_EQ(mixer.read(block.data(), kBlock), kBlock);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](char c) { return c == 0; }));
    EXPECT_EQ(mixer.read(block.data(), 10), 8); // a part of a frame is not read
    EXPECT_EQ(mixer.read(block.data(), 0), 0);
}

TEST(MixerStream, SumsSourcesWithClampingAndSilenceWhereOneRunsDry) {
    struct Case {
        std::int16_t a, b, sum;
    };
    for (const Case c : {Case{1000, 2000, 3000}, Case{-1000, 400, -600}, Case{30000, 30000, 32767},
                         Case{-30000, -30000, -32768}}) {
        TMixerStream mixer;
        // a runs dry after 100 frames, b after 1000; the read asks for 2000.
        ASSERT_TRUE(mixer.addChannel(std::make_shared<PcmSource>(TAudioFormat{}, Pcm(200, c.a))));
        ASSERT_TRUE(mixer.addChannel(std::make_shared<PcmSource>(TAudioFormat{}, Pcm(2000, c.b))));
        Pcm out(4000, 0x5555);
        ASSERT_EQ(mixer.read(reinterpret_cast<char*>(out.data()), 8000), 8000);
        EXPECT_EQ(out[0], c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(out[199], c.sum);
        EXPECT_EQ(out[200], c.b);
        EXPECT_EQ(out[1999], c.b);
        EXPECT_EQ(out[2000], 0);
        EXPECT_EQ(out[3999], 0);
    }
}

TEST(MixerStream, RefusesNullDuplicateAndUnconvertibleSources) {
    TMixerStream mixer;
    TAudioError error;
    EXPECT_FALSE(mixer.addChannel(nullptr, &error));
    EXPECT_TRUE(error.isError());
    auto source = std::make_shared<PcmSource>(TAudioFormat{}, Pcm{});
    EXPECT_TRUE(mixer.addChannel(source));
    EXPECT_FALSE(mixer.addChannel(source));
    EXPECT_FALSE(mixer.addChannel(std::make_shared<PcmSource>(TAudioFormat{44100, 0}, Pcm{})));
    EXPECT_FALSE(mixer.addChannel(std::make_shared<PcmSource>(TAudioFormat{0, 2}, Pcm{})));
    EXPECT_EQ(mixer.channelCount(), 1);
    EXPECT_TRUE(mixer.removeChannel(source));
    EXPECT_FALSE(mixer.removeChannel(source));
    EXPECT_EQ(mixer.channelCount(), 0);
}

// A source that notices being read after its removal returned, or being freed on the reading thread.
class WatchedSource : public TAudioStream {
public:
    WatchedSource(std::atomic<int>* misuse, std::thread::id owner, TAudioFormat format)
        : m_misuse(misuse), m_owner(owner), m_format(format) {}
    ~WatchedSource() override {
        if (std::this_thread::get_id() != m_owner) ++*m_misuse;
    }
    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override {
        // Slow, so that removals often come while a read is inside it.
        if (removed) ++*m_misuse;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (removed) ++*m_misuse;
        std::memset(dst, 1, size_t(bytes));
        return bytes;
    }
    std::atomic<bool> removed{false};

private:
    std::atomic<int>* m_misuse;
    std::thread::id m_owner;
    TAudioFormat m_format;
};

TEST(MixerStream, SourcesAddedAndRemovedWhileAnotherThreadReads) {
    TMixerStream mixer;
    std::atomic<int> misuse{0};
    std::atomic<bool> done{false};
    std::atomic<qint64> reads{0};
    std::thread reader([&] {
        std::vector<char> block(kBlock);
        while (!done) {
            if (mixer.read(block.data(), kBlock) != kBlock) ++misuse;
            ++reads;
        }
    });
    auto steady = std::make_shared<WatchedSource>(&misuse, std::this_thread::get_id(), TAudioFormat{});
    ASSERT_TRUE(mixer.addChannel(steady));
    for (int i = 0; i < 100; ++i) {
        // Alternately a source that needs no conversion and one that does.
        auto source = std::make_shared<WatchedSource>(&misuse, std::this_thread::get_id(),
                                                      i % 2 ? TAudioFormat{16000, 1} : TAudioFormat{});
        ASSERT_TRUE(mixer.addChannel(source));
        const qint64 before = reads;
        while (reads < before + 2)
            std::this_thread::yield(); // let it be read
        ASSERT_TRUE(mixer.removeChannel(source));
        source->removed = true;
        source.reset(); // the mixer holds no reference any more: freed here, on this thread
    }
    done = true;
    reader.join();
    EXPECT_EQ(misuse.load(), 0);
    EXPECT_EQ(mixer.channelCount(), 1);
}

} // namespace
