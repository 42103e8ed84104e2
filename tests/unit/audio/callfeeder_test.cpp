// Which playing streams are the call's: the setting's list against a stream's process binary and
// application name.
#include "audio/inputs/callfeeder.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(CallFeeder, ProgramsComeFromTheCommaSeparatedSetting) {
    EXPECT_EQ(TCallFeeder::ParsePrograms(QStringLiteral(" zoom, Discord ,,teams ,")),
              (QStringList{"zoom", "Discord", "teams"}));
    EXPECT_TRUE(TCallFeeder::ParsePrograms(QStringLiteral(" , ")).isEmpty());
}

TEST(CallFeeder, AStreamIsTheCallsWhenItsBinaryOrApplicationNameIsListedWhateverTheCase) {
    const QStringList programs{"skypeforlinux", "Discord"};
    struct Case {
        const char* binary;
        const char* application;
        bool isCall;
    };
    const Case cases[] = {
        {"skypeforlinux", "", true},
        {"SKYPEFORLINUX", "Skype", true},
        {"electron", "discord", true},
        {"firefox", "Firefox", false},
        {"skype", "", false}, // a whole name, not a prefix
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCallFeeder::IsCallProgram(programs, QString::fromLatin1(c.binary),
                                             QString::fromLatin1(c.application)),
                  c.isCall)
            << c.binary << " / " << c.application;
    EXPECT_FALSE(TCallFeeder::IsCallProgram({}, QStringLiteral("zoom"), QStringLiteral("zoom")));
}

} // namespace
} // namespace kz
