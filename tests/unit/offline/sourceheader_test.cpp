// The offline monitor's header parsing: which line gives the content type, the stream kind rule,
// and the bounded line reader that splits the source's first bytes.
#include "broadcast/handshake.h"
#include "handshakevalues.h"
#include "offline/sourceheader.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

THandshakeValues values(const QString& contentType) {
    return offlinetest::handshakeValues(contentType);
}

QList<QByteArray> linesOf(const QByteArray& handshake) {
    TOfflineHeaderReader reader;
    EXPECT_EQ(reader.feed(handshake), TOfflineHeaderReader::Status::Complete);
    return reader.lines();
}

} // namespace

struct ParseCase {
    const char* name;
    QList<QByteArray> lines;
    QByteArray contentType;
    int kind;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ParseHeader : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHeader, FindsContentTypeAndKind) {
    const ParseCase& c = GetParam();
    const TOfflineSourceHeader h = ParseOfflineSourceHeader(c.lines);
    EXPECT_EQ(h.ContentType, c.contentType);
    EXPECT_EQ(h.StreamKind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseHeader,
    testing::Values(
        ParseCase{"LadioMp3", linesOf(BuildLadioHandshake(values("audio/mpeg"))), "audio/mpeg", okMpeg},
        ParseCase{"LadioOgg", linesOf(BuildLadioHandshake(values("application/ogg"))), "application/ogg",
                  okOgg},
        // Offline SHOUTcast sends no password line; the lower-case name is found all the same.
        ParseCase{"ShoutcastOfflineAac", linesOf(BuildShoutcastHandshake(values("audio/aacp"), true)),
                  "audio/aacp", okAac},
        // The password line of a SHOUTcast handshake is kept among the lines but names nothing.
        ParseCase{"ShoutcastWithPasswordLine", linesOf(BuildShoutcastHandshake(values("audio/mpeg"), false)),
                  "audio/mpeg", okMpeg},
        ParseCase{
            "ValueNotTrimmed", {"SOURCE / ICE/1.0", "Content-Type: audio/mpeg "}, " audio/mpeg ", okMpeg},
        ParseCase{"NameInAnyCase", {"CONTENT-TYPE:Application/OGG"}, "Application/OGG", okOgg},
        ParseCase{"FirstLineWins", {"content-type:audio/aac", "Content-Type:audio/mpeg"}, "audio/aac", okAac},
        ParseCase{"ValueKeepsLaterColons", {"Content-Type:audio/mpeg;x=a:b"}, "audio/mpeg;x=a:b", okMpeg},
        ParseCase{
            "NameMustMatchExactly", {"Content-Type :audio/mpeg", "X-Content-Type:audio/mpeg"}, "", okOther},
        ParseCase{"NoContentType", {"SOURCE /live ICE/1.0", "ice-name:x"}, "", okOther}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(OfflineStreamKind, LaterTestsWin) {
    const std::pair<const char*, int> cases[] = {
        {"audio/mpeg", okMpeg},     {"application/ogg", okOgg},
        {"audio/aac", okAac},       {"audio/aacp", okAac},
        {"AUDIO/AAC", okAac},       {"audio/ogg-aac", okOgg},
        {"video/ogg+mpeg", okMpeg}, {"audio/aac-mpeg", okMpeg},
        {"text/plain", okOther},    {"", okOther},
    };
    for (const auto& [type, kind] : cases)
        EXPECT_EQ(OfflineStreamKind(type), kind) << type;
}

TEST(OfflineHeaderReader, KeepsTheStreamBytesThatFollowTheEmptyLine) {
    // SHOUTcast ends its header with one more CR LF, which belongs to the stream as it arrives.
    const QByteArray bytes = BuildShoutcastHandshake(values("audio/mpeg"), true) + "\xFF\xFB\x90\x00";
    TOfflineHeaderReader whole;
    EXPECT_EQ(whole.feed(bytes), TOfflineHeaderReader::Status::Complete);
    EXPECT_EQ(whole.rest(), QByteArray("\r\n\xFF\xFB\x90\x00"));
    EXPECT_EQ(whole.lines().first(), "content-type:audio/mpeg");

    // Byte by byte gives the same lines and the same stream start; later bytes join the rest.
    TOfflineHeaderReader pieces;
    for (const char c : bytes)
        pieces.feed(&c, 1);
    pieces.feed("more", 4);
    EXPECT_EQ(pieces.lines(), whole.lines());
    EXPECT_EQ(pieces.takeRest(), whole.rest() + "more");
    EXPECT_TRUE(pieces.rest().isEmpty());
}

TEST(OfflineHeaderReader, LineEnds) {
    TOfflineHeaderReader reader;
    EXPECT_EQ(reader.feed("A:1\nB:2\r\nC:x\ry\r\n\n"), TOfflineHeaderReader::Status::Complete);
    EXPECT_EQ(reader.lines(), (QList<QByteArray>{"A:1", "B:2", "C:x\ry"}));
    TOfflineHeaderReader open;
    EXPECT_EQ(open.feed("A:1\r\nB:2\r\n"), TOfflineHeaderReader::Status::NeedMore);
}

TEST(OfflineHeaderReader, BoundsTheHeader) {
    using S = TOfflineHeaderReader::Status;
    const qsizetype max = TOfflineHeaderReader::kMaxHeaderBytes;

    // Exactly at the byte bound (one long line, its CR LF and the empty line) still completes.
    const QByteArray longLine = QByteArray(max - 4, 'a') + "\r\n";
    TOfflineHeaderReader atBound;
    EXPECT_EQ(atBound.feed(longLine + "\r\n"), S::Complete);
    TOfflineHeaderReader overBound;
    EXPECT_EQ(overBound.feed(QByteArray(max - 3, 'a') + "\r\n\r\n"), S::TooLarge);

    // A line that never ends is cut off however it arrives, and nothing more is taken.
    TOfflineHeaderReader endless;
    S s = S::NeedMore;
    for (int i = 0; i < 100 && s == S::NeedMore; ++i)
        s = endless.feed(QByteArray(4096, 'x'));
    EXPECT_EQ(s, S::TooLarge);
    EXPECT_EQ(endless.feed("\r\n\r\n"), S::TooLarge);
    EXPECT_TRUE(endless.rest().isEmpty());

    QByteArray lines;
    for (int i = 0; i < TOfflineHeaderReader::kMaxLines; ++i)
        lines += "X:" + QByteArray::number(i) + "\r\n";
    TOfflineHeaderReader hundred;
    EXPECT_EQ(hundred.feed(lines + "\r\n"), S::Complete);
    EXPECT_EQ(hundred.lines().size(), TOfflineHeaderReader::kMaxLines);
    TOfflineHeaderReader tooMany;
    EXPECT_EQ(tooMany.feed(lines + "X:last\r\n\r\n"), S::TooLarge);
}
