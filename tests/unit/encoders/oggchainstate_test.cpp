// What the Ogg encoders share: serial numbers for new streams.
#include "encoders/oggchainstate.h"

#include <gtest/gtest.h>

using namespace kz;

// Whatever the range, a serial stays in it and never repeats the one before (a player would take
// the new stream for the old one); a range of one value gives that value instead of hanging.
TEST(OggChainState, SerialsStayInTheirRangeAndNeverRepeatTheLast) {
    const struct { quint32 lowest, highest; } ranges[] = {{5, 6}, {0, 1000}, {1, 0x7FFFFFFF}, {7, 7}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(testing::Message() << range.lowest << ".." << range.highest);
        TOggChainState state(range.lowest, range.highest);
        std::optional<quint32> last;
        for (int i = 0; i < 200; ++i) {
            const quint32 serial = state.drawSerial();
            EXPECT_GE(serial, range.lowest);
            EXPECT_LE(serial, range.highest);
            if (last && range.lowest < range.highest) {
                EXPECT_NE(serial, *last) << "draw " << i;
            }
            last = serial;
        }
    }
}
