// What servers report about their listeners: the SHOUTcast statistics page, icecast's status JSON,
// and the two addresses they are asked at.
#include "directory/serverstats.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// One statistics page and the three counts expected from it; a count that cannot be read stays 0.
struct ScanCase {
    const char* what;
    const char* page;
    int current;
    int total;
    int max;
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.what; }
};

class ShoutcastScan : public ::testing::TestWithParam<ScanCase> {};

// current comes from CURRENTLISTENERS, total from REPORTEDLISTENERS and max from PEAKLISTENERS;
// MAXLISTENERS is not read, as the first row has 32 there and expects max 9.
TEST_P(ShoutcastScan, ReadsTheThreeTags) {
    const ScanCase& c = GetParam();
    const TServerCounts counts = ScanShoutcastStats(QByteArray(c.page));
    EXPECT_EQ(counts.current, c.current) << c.what;
    EXPECT_EQ(counts.total, c.total) << c.what;
    EXPECT_EQ(counts.max, c.max) << c.what;
}

// From the expected results: tags match with their case and only the first occurrence counts; the
// value must be unsigned digits closed by "</" with at most eight digits, so "123456789", "many",
// "-2" and a value with no closing tag read 0, while blanks around the digits are accepted.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShoutcastScan,
    ::testing::Values(
        ScanCase{"a statistics page",
                 "<?xml version=\"1.0\" standalone=\"yes\" "
                 "?><SHOUTCASTSERVER><CURRENTLISTENERS>4</CURRENTLISTENERS>"
                 "<PEAKLISTENERS>9</PEAKLISTENERS><MAXLISTENERS>32</MAXLISTENERS>"
                 "<REPORTEDLISTENERS>7</REPORTEDLISTENERS></SHOUTCASTSERVER>",
                 4, 7, 9},
        ScanCase{"a log-in page has none of the tags", "<html><body>Password:<input></body></html>", 0, 0, 0},
        ScanCase{"eight digits fit", "<CURRENTLISTENERS>12345678</CURRENTLISTENERS>", 12345678, 0, 0},
        ScanCase{"nine digits leave no room for </", "<CURRENTLISTENERS>123456789</CURRENTLISTENERS>", 0, 0,
                 0},
        ScanCase{"a value that is not a count",
                 "<CURRENTLISTENERS>many</CURRENTLISTENERS><PEAKLISTENERS>-2</PEAKLISTENERS>", 0, 0, 0},
        ScanCase{"the first occurrence counts",
                 "<CURRENTLISTENERS>1</CURRENTLISTENERS><CURRENTLISTENERS>2</CURRENTLISTENERS>", 1, 0, 0},
        ScanCase{"tags compare with their case", "<currentlisteners>5</currentlisteners>", 0, 0, 0},
        ScanCase{"a page cut after the tag", "<PEAKLISTENERS>5", 0, 0, 0},
        ScanCase{"blanks around the value", "<REPORTEDLISTENERS> 6 </REPORTEDLISTENERS>", 0, 6, 0},
        ScanCase{"an empty value", "<CURRENTLISTENERS></CURRENTLISTENERS>", 0, 0, 0},
        ScanCase{"an empty page", "", 0, 0, 0}),
    [](const auto& info) { return test::caseName(info.param.what); });

TEST(StatsUrls, AreBuiltByteForByte) {
    TEndpoint sc{.ServerType = kShoutcastServer,
                 .Host = QStringLiteral("sc.example"),
                 .Port = 8000,
                 .Password = QStringLiteral("pw")};
    // The admin.cgi request with the password and mode=viewxml is the one whose answer is scanned
    // by ScanShoutcastStats.
    EXPECT_EQ(BuildShoutcastStatsUrl(sc), "http://sc.example:8000/admin.cgi?pass=pw&mode=viewxml");
    // "&", "#" and blanks cannot cut the query; the password goes as its CP932 bytes.
    sc.Port = 8010;
    sc.Password = QStringLiteral("a&b#c d=パ");
    EXPECT_EQ(BuildShoutcastStatsUrl(sc),
              "http://sc.example:8010/admin.cgi?pass=a%26b%23c+d%3D%83p&mode=viewxml");
    // The icecast status address needs only host and port; no password goes into it.
    const TEndpoint ice{.Host = QStringLiteral("127.0.0.1"), .Port = 8000};
    EXPECT_EQ(BuildIcecastStatusUrl(ice), "http://127.0.0.1:8000/status-json.xsl");
}

// A bare name or address is accepted, non-ASCII labels included; the empty string is refused.
TEST(StatsUrls, TakeOnlyPlainHostNames) {
    for (const char* host : {"radio.example", "127.0.0.1", "host-1", "ラジオ.example"})
        EXPECT_TRUE(IsPlainHost(QString::fromUtf8(host))) << host;
    // Each of these would send the request, and the password, somewhere else.
    for (const char* host : {"", "evil.example/x?", "a@evil.example", "a b", "a#b", "a\\b", "a\rb"})
        EXPECT_FALSE(IsPlainHost(QString::fromUtf8(host))) << host;
}

// The source whose listenurl path equals the mount is chosen regardless of the host in listenurl;
// listeners gives current, listener_peak gives max, and total is left 0.
TEST(IcecastStatus, TheOwnMountGivesCurrentAndPeak) {
    const QByteArray two = R"({"icestats":{"admin":"x","source":[
        {"listenurl":"http://icecast.local:8000/other","listeners":9,"listener_peak":12},
        {"listenurl":"http://icecast.local:8000/live","listeners":2,"listener_peak":5,"title":"T"}]}})";
    TServerCounts counts;
    // The result says whether the answer was understood; the counts come back through the pointer.
    ASSERT_TRUE(ParseIcecastStatus(two, QStringLiteral("/live"), &counts));
    EXPECT_EQ(counts.current, 2);
    EXPECT_EQ(counts.max, 5);
    EXPECT_EQ(counts.total, 0);

    // One source is an object; the host in listenurl is whatever icecast calls itself.
    const QByteArray one =
        R"({"icestats":{"source":{"listenurl":"http://localhost:1/夜","listeners":1,"listener_peak":1}}})";
    ASSERT_TRUE(ParseIcecastStatus(one, QStringLiteral("/夜"), &counts));
    EXPECT_EQ(counts.current, 1);

    // A mount the server does not list, or no source at all: nobody listens.
    for (const QByteArray& json : {two, QByteArray(R"({"icestats":{"host":"x"}})")}) {
        // Presetting 7 proves that the parser writes zeros instead of leaving earlier values.
        counts = {7, 7, 7};
        ASSERT_TRUE(ParseIcecastStatus(json, QStringLiteral("/gone"), &counts));
        EXPECT_EQ(counts.current, 0);
        EXPECT_EQ(counts.max, 0);
    }
}

// A matching source with a string or negative value still parses and reads 0, but an answer that
// is not an icestats object, or a source without listener_peak, is refused.
TEST(IcecastStatus, OddValuesReadZeroAndOtherAnswersAreRefused) {
    const QByteArray odd =
        R"({"icestats":{"source":{"listenurl":"http://h/live","listeners":"3","listener_peak":-4}}})";
    TServerCounts counts{7, 7, 7};
    ASSERT_TRUE(ParseIcecastStatus(odd, QStringLiteral("/live"), &counts));
    EXPECT_EQ(counts.current, 0);
    EXPECT_EQ(counts.max, 0);
    for (const char* answer : {"", "<html>Not found</html>", "[]", R"({"other":{}})", R"({"icestats":[]})",
                               R"({"icestats":{"source":{"listenurl":"http://h/live","listeners":1}})"})
        EXPECT_FALSE(ParseIcecastStatus(QByteArray(answer), QStringLiteral("/live"), &counts)) << answer;
}

} // namespace
} // namespace kz
