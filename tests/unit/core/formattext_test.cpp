// Language-file format texts filled with integers (the on-air clock).
#include "core/formattext.h"

#include <gtest/gtest.h>

using kz::FormatIntegers;

TEST(FormatIntegers, FormsALanguageFileMayUse) {
    const struct {
        const char* format;
        std::initializer_list<long long> values;
        const char* expected;
    } cases[] = {
        {"%d時間%.2d分%.2d秒", {1, 2, 3}, "1時間02分03秒"},
        {"%d:%02d:%02d", {0, 5, 9}, "0:05:09"},
        {"%3d|%-3d|%03d", {7, 7, 7}, "  7|7  |007"},
        {"%.3d", {-5}, "-005"},
        {"%05d", {-42}, "-0042"},
        {"%2:d %0:d %d", {1, 2, 3}, "3 1 2"},
        {"100%% %d", {1}, "100% 1"},
        {"%x %X", {255, 255}, "ff FF"},
        {"%s and %d", {4}, "%s and 4"},       // not an integer form: copied as it stands
        {"%d %d %d %d", {1, 2, 3}, "1 2 3 "}, // a fourth value is not there
        {"trailing %", {1}, "trailing %"},
        {"%.2", {1}, "%.2"},
        {"", {1}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIntegers(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected))
            << c.format;
}
