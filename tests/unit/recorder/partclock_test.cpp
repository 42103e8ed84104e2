#include "recorder/partclock.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

struct TCutCase {
    const char* start; // local time, "HH:mm:ss.zzz"
    int split;
    qint64 firstCutMs;
};

class FirstCut : public ::testing::TestWithParam<TCutCase> {};

TEST_P(FirstCut, FromTheStartTime) {
    const auto& c = GetParam();
    const QDateTime start(QDate(2026, 3, 14),
                          QTime::fromString(QString::fromLatin1(c.start), "HH:mm:ss.zzz"));
    ASSERT_TRUE(start.isValid()) << c.start;
    EXPECT_EQ(FirstCutMs(start, c.split), c.firstCutMs) << c.start << " split " << c.split;
}

INSTANTIATE_TEST_SUITE_P(PartClock, FirstCut,
                         ::testing::Values(
                             // On the hour.
                             TCutCase{"10:00:00.000", 3600, 3600000}, TCutCase{"10:59:59.000", 3600, 1000},
                             TCutCase{"10:30:00.250", 3600, 1799750},
                             // On the quarter and other lengths that divide the hour (the minutes count too).
                             TCutCase{"10:07:30.000", 900, 450000}, TCutCase{"10:45:00.000", 900, 900000},
                             TCutCase{"10:00:05.000", 10, 5000}, TCutCase{"10:00:09.999", 10, 1},
                             TCutCase{"10:17:00.000", 1200, 180000}, TCutCase{"10:00:00.400", 1, 600},
                             // Lengths that do not divide the hour: from the start, whatever the clock says.
                             TCutCase{"10:00:05.000", 7, 7000}, TCutCase{"10:59:59.000", 7000, 7000000},
                             TCutCase{"10:12:34.567", 1000, 1000000},
                             // Parts off.
                             TCutCase{"10:00:05.000", 0, 0}, TCutCase{"10:00:05.000", -10, 0}));

TEST(PartClock, WhichLengthsCutOnTheClock) {
    for (const int split : {1, 2, 10, 60, 300, 900, 1200, 1800, 3600})
        EXPECT_TRUE(CutsOnClock(split)) << split;
    for (const int split : {0, -60, 7, 7000, 7200, 86400})
        EXPECT_FALSE(CutsOnClock(split)) << split;
}

} // namespace
} // namespace kz
