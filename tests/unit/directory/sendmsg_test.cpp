/*
 * Checks the address BuildMessageUrl sends a message to: the target's URL followed by Pass, Main
 * and a fixed soft value, each form-encoded. The rows vary only the message text and cover line
 * breaks, query delimiters and the conversion to Shift_JIS, compared byte for byte.
 */
#include "directory/sendmsg.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

struct MessageCase {
    const char* what;
    const char* text; // UTF-8
    const char* main; // the Main value as sent
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }
};

class MessageRequest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageRequest, IsBuiltByteForByte) {
    const MessageCase& c = GetParam();
    // The target is the address and then the password, as the expected URL shows.
    const TSendMsgTarget target{QStringLiteral("http://author.example/cgi-bin/SoftMsg/message.cgi"),
                                QStringLiteral("abc12345")};
    EXPECT_EQ(BuildMessageUrl(target, QString::fromUtf8(c.text)),
              "http://author.example/cgi-bin/SoftMsg/message.cgi?Pass=abc12345&Main=" + QByteArray(c.main) +
                  "&soft=Kazaguru+1.25")
        << c.what;
}

// Every line break, whether LF, CR LF or a lone CR, goes as CR LF, and a character Shift_JIS
// cannot hold becomes "?" before it is percent-encoded.
INSTANTIATE_TEST_SUITE_P(
    Texts, MessageRequest,
    ::testing::Values(MessageCase{"an empty message", "", ""},
                      MessageCase{"blanks become +", "Thank you", "Thank+you"},
                      MessageCase{"LF lines go as CR LF", "a\nb\n", "a%0D%0Ab%0D%0A"},
                      MessageCase{"CR LF lines stay CR LF", "a\r\nb", "a%0D%0Ab"},
                      MessageCase{"a lone CR is a line break too", "a\rb", "a%0D%0Ab"},
                      MessageCase{"& = + # cannot cut the query", "a&b=c+d#e", "a%26b%3Dc%2Bd%23e"},
                      MessageCase{"Japanese goes as Shift_JIS", "ありがとう",
                                  "%82%A0%82%E8%82%AA%82%C6%82%A4"},
                      MessageCase{"what Shift_JIS cannot hold becomes ?", "Café", "Caf%3F"}),
    [](const auto& info) { return test::caseName(info.param.what); });

// The password passes through the same encoding as the text, so the "&" and the blank in it cannot
// split the query.
TEST(MessageRequestPass, IsEncodedLikeEveryOtherValue) {
    const TSendMsgTarget target{QStringLiteral("http://a.example/m.cgi"), QStringLiteral("p&w d")};
    EXPECT_EQ(BuildMessageUrl(target, QStringLiteral("x")),
              "http://a.example/m.cgi?Pass=p%26w+d&Main=x&soft=Kazaguru+1.25");
}

} // namespace
} // namespace kz
