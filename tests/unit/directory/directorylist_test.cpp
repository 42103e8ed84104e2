// The directory list: records, numbers and the own broadcast, as the service writes the list and as
// lists written elsewhere come (CR LF, stray CRs, Shift_JIS).
#include "core/codepage.h"
#include "directory/directorylist.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// The own broadcast in these cases: ladio.example, port 8000, mount "/live".
struct OwnCase {
    // Label for the case. PrintTo prints it, and the instantiation turns it into the test name.
    const char* what;
    const char* list;
    bool found;
    // Everything after found has a default, so cases that expect no match or zero counts can leave
    // them out.
    const char* pageUrl = "";
    int current = 0;
    int total = 0;
    int max = 0;
    friend void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.what; }
};

// Two records that each differ from the own broadcast in one field: the server in the first, the
// port 8010 in the second.
const char* const kOthers = "srv=other.example\nprt=8000\nmnt=/live\nCLN=90\n\n"
                            "srv=ladio.example\nprt=8010\nmnt=/live\nCLN=91\n\n";

class OwnBroadcast : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnBroadcast, IsFoundByServerPortAndMount) {
    const OwnCase& c = GetParam();
    const auto own = FindOwnBroadcast(ParseDirectoryList(QString::fromUtf8(c.list)),
                                      QStringLiteral("ladio.example"), 8000, QStringLiteral("/live"));
    // The presence check is an ASSERT, so the field checks below never dereference an empty
    // result.
    ASSERT_EQ(own.has_value(), c.found) << c.what;
    if (!own) return;
    EXPECT_EQ(own->pageUrl, QString::fromUtf8(c.pageUrl)) << c.what;
    EXPECT_EQ(own->current, c.current) << c.what;
    EXPECT_EQ(own->total, c.total) << c.what;
    EXPECT_EQ(own->max, c.max) << c.what;
}

// In "a count that is not a number", CLN=abc and MAX=-1 read 0 while CLNS=12 still counts. In
// "fields of one record…", srv and prt sit in one record and mnt in the next, so no record matches
// all three.
INSTANTIATE_TEST_SUITE_P(
    Lists, OwnBroadcast,
    ::testing::Values(
        OwnCase{"among others, with keys the program does not read",
                "srv=other.example\nprt=8000\nmnt=/live\nCLN=90\n\n"
                "nam=Show\nsrv=ladio.example\nprt=8000\nmnt=/live\nSURL=http://ladio.example/p/"
                "1\nCLN=3\nCLNS=10\n"
                "MAX=5\nBIT=64\n\n"
                "srv=ladio.example\nprt=8010\nmnt=/live\nCLN=91\n",
                true, "http://ladio.example/p/1", 3, 10, 5},
        OwnCase{"absent: only other servers and ports", kOthers, false},
        OwnCase{"the server name differs only in letter case",
                "srv=Ladio.example\nprt=8000\nmnt=/live\nCLN=3\n", false},
        OwnCase{"the mount differs only in letter case", "srv=ladio.example\nprt=8000\nmnt=/Live\nCLN=3\n",
                false},
        OwnCase{"the mount is longer", "srv=ladio.example\nprt=8000\nmnt=/live2\nCLN=3\n", false},
        OwnCase{"the port is compared as a number", "srv=ladio.example\nprt=08000\nmnt=/live\nCLN=4\n", true,
                "", 4},
        OwnCase{"a port that is not a number", "srv=ladio.example\nprt=8000x\nmnt=/live\nCLN=4\n", false},
        OwnCase{"two matches: the later one stays",
                "srv=ladio.example\nprt=8000\nmnt=/live\nSURL=http://a/\nCLN=1\nCLNS=2\nMAX=3\n\n"
                "srv=ladio.example\nprt=8000\nmnt=/live\nSURL=http://b/\nCLN=7\nCLNS=8\nMAX=9\n",
                true, "http://b/", 7, 8, 9},
        OwnCase{"missing keys read empty and 0", "mnt=/live\nsrv=ladio.example\nprt=8000\nCLN=2\n", true, "",
                2},
        OwnCase{"a key twice in a record: the first counts",
                "srv=ladio.example\nprt=8000\nmnt=/other\nmnt=/live\nCLN=2\n", false},
        OwnCase{"keys compare without case",
                "SRV=ladio.example\nPrt=8000\nMNT=/live\nsurl=http://x/\ncln=6\nClns=7\nmax=8\n", true,
                "http://x/", 6, 7, 8},
        OwnCase{"a count that is not a number reads 0, the others still count",
                "srv=ladio.example\nprt=8000\nmnt=/live\nCLN=abc\nCLNS=12\nMAX=-1\n", true, "", 0, 12, 0},
        OwnCase{"a value keeps every = after the first",
                "srv=ladio.example\nprt=8000\nmnt=/live\nSURL=http://x/?a=b&c=d\n", true,
                "http://x/?a=b&c=d"},
        OwnCase{"CR LF lines: no CR ends up in a mount or a count",
                "srv=other.example\r\nprt=8000\r\n\r\nsrv=ladio.example\r\nprt=8000\r\nmnt=/"
                "live\r\nSURL=http://x/\r\n"
                "CLN=3\r\nCLNS=10\r\nMAX=5\r\n\r\n",
                true, "http://x/", 3, 10, 5},
        OwnCase{"lone CRs end lines too",
                "srv=other.example\r\rsrv=ladio.example\rprt=8000\rmnt=/live\rCLN=3\r", true, "", 3},
        OwnCase{"runs of empty lines and no final line break",
                "\n\n\nsrv=other.example\n\n\n\nsrv=ladio.example\nprt=8000\nmnt=/live\nCLN=1", true, "", 1},
        OwnCase{"fields of one record are not taken from its neighbours",
                "srv=ladio.example\nprt=8000\n\nmnt=/live\nCLN=3\n", false},
        OwnCase{"an empty list", "", false}),
    [](const auto& info) { return test::caseName(info.param.what); });

// toAnsi turns the text into its byte form, and ParseDirectoryList decodes those bytes. The second
// record matches the mount "/夜" only if the Japanese text survives that round trip.
TEST(DirectoryList, ShiftJisListsAreDecoded) {
    const QByteArray bytes = toAnsi(QStringLiteral(
        "nam=よその番組\nsrv=ladio.example\nprt=8000\nmnt=/よそ\nCLN=9\n\n"
        "nam=夜の番組\nsrv=ladio.example\nprt=8000\nmnt=/夜\nSURL=http://ladio.example/夜\nCLN=3\n"));
    const QList<TDirectoryRecord> records = ParseDirectoryList(bytes);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].value(u"nam"), QStringLiteral("夜の番組"));
    const auto own = FindOwnBroadcast(records, QStringLiteral("ladio.example"), 8000, QStringLiteral("/夜"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pageUrl, QStringLiteral("http://ladio.example/夜"));
    EXPECT_EQ(own->current, 3);
}

TEST(DirectoryList, RecordsKeepTheirFieldsInOrder) {
    const QList<TDirectoryRecord> records =
        ParseDirectoryList(QStringLiteral("a=1\nflag\nb=x=y\n\n\n\nc=\n"));
    ASSERT_EQ(records.size(), 2);
    using F = QPair<QString, QString>;
    EXPECT_EQ(records[0].fields(), (QList<F>{{"a", "1"}, {"flag", ""}, {"b", "x=y"}}));
    EXPECT_EQ(records[1].fields(), (QList<F>{{"c", ""}}));
    // A key the record lacks reads as a null QString, not as an error.
    EXPECT_EQ(records[1].value(u"missing"), QString());
}

// Only ASCII digits with blanks around them are read. Signs, a decimal point, trailing letters and
// full-width digits all read 0. 999999999 is read but 1000000000 reads 0. The bound is on the
// value, not the digit count, because "0000000000007" still reads 7.
TEST(DirectoryList, NumbersAreDecimalCountsOrZero) {
    const std::pair<const char*, int> cases[] = {
        {"3", 3},          {"08000", 8000},
        {" 12 ", 12},      {"", 0},
        {"abc", 0},        {"12a", 0},
        {"-5", 0},         {"+5", 0},
        {"1.5", 0},        {"999999999", 999999999},
        {"1000000000", 0}, {"0000000000007", 7},
        {"0", 0},          {"１２", 0}, // full-width digits are not digits here
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadDirectoryNumber(QString::fromUtf8(text)), value) << '"' << text << '"';
}

} // namespace
} // namespace kz
