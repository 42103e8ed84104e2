// The MP3 rates offered, how older setting files named them, and which rate goes with which
// sample rate.
#include "settings/mp3bitrates.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

TEST(Mp3Bitrates, TheListRunsAscendingFrom8To320) {
    ASSERT_EQ(kMp3BitrateItems.front(), QStringLiteral("8"));
    ASSERT_EQ(kMp3BitrateItems.back(), QStringLiteral("320"));
    for (qsizetype i = 1; i < kMp3BitrateItems.size(); ++i)
        EXPECT_LT(kMp3BitrateItems[i - 1].toInt(), kMp3BitrateItems[i].toInt()) << i;
}

// Every position an older setting file can hold means the rate it showed then.
TEST(Mp3Bitrates, AnOldPositionKeepsItsRate) {
    const int oldShown[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 8, 16, 24};
    for (int position = 0; position < int(std::size(oldShown)); ++position) {
        EXPECT_EQ(Mp3KbpsOfOldPosition(position), oldShown[position]) << position;
        const int item = Mp3BitrateItemOf(Mp3KbpsOfOldPosition(position));
        EXPECT_EQ(kMp3BitrateItems.value(item).toInt(), oldShown[position]) << position;
    }
    for (const int outside : {-1, 12, 1000})
        EXPECT_EQ(Mp3BitrateItemOf(Mp3KbpsOfOldPosition(outside)), -1) << outside;
}

TEST(Mp3Bitrates, AnUnlistedRateTakesTheNearestItem) {
    const struct {
        int kbps;
        const char* shown;
    } cases[] = {{100, "96"}, {150, "144"}, {1, "8"}, {999, "320"}, {320, "320"}};
    for (const auto& c : cases)
        EXPECT_EQ(kMp3BitrateItems.value(Mp3BitrateItemOf(c.kbps)), QString::fromLatin1(c.shown)) << c.kbps;
}

// 44100 Hz is MPEG-1 (no 144, and the program keeps its floor of 40); 22050 and 16000 Hz are
// MPEG-2, which ends at 160.
TEST(Mp3Bitrates, WhichRateGoesWithWhichSampleRate) {
    const struct {
        int kbps;
        int rate;
        bool allowed;
    } cases[] = {{32, 44100, false},  {8, 44100, false},   {24, 44100, false}, {40, 44100, true},
                 {128, 44100, true},  {144, 44100, false}, {320, 44100, true}, {32, 22050, true},
                 {8, 16000, true},    {144, 22050, true},  {160, 16000, true}, {192, 22050, false},
                 {320, 16000, false}, {0, 44100, false},   {0, 22050, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Mp3BitrateAllowed(c.kbps, c.rate), c.allowed) << c.kbps << " at " << c.rate;
}

} // namespace
