// Where a listener joining a running stream may start: MPEG audio frames, ADTS frames, Ogg pages,
// and the start plan built on them.
#include "offline/framesync.h"
#include "offline/sourceheader.h"
#include "streambytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kz;
using namespace kz::offlinetest;
using Result = TFrameSync::Result;

namespace {

using Finder = std::function<TFrameSync(QByteArrayView, qsizetype)>;
// Each finder is wrapped as a Finder so that one SyncCase table and one test body can drive all
// three formats; the second argument is the offset where the search begins.
const Finder kMpeg = [](QByteArrayView d, qsizetype from) { return FindMpegAudioFrame(d, from); };
const Finder kAdts = [](QByteArrayView d, qsizetype from) { return FindAdtsFrame(d, from); };
const Finder kOgg = [](QByteArrayView d, qsizetype from) { return FindOggPage(d, from); };

} // namespace

// Recomputing the checksum field with withCrc must give back each captured page unchanged, so
// these pages are valid and the Ogg cases below can rely on them.
TEST(OggChecksum, MatchesRealPages) {
    for (const QByteArray& page : {kOggFirstPage, kOggAudioPage1, kOggAudioPage2})
        EXPECT_EQ(withCrc(page), page);
}

// One search case: at is the expected offset, -1 for NotFound, and for NeedMore it is where the
// unfinished candidate begins (junk(50) + "fffb" waits at 50).
struct SyncCase {
    const char* name;
    Finder find;
    QByteArray data;
    Result result;
    qsizetype at;
    // Only compared when the case expects Found, so NeedMore and NotFound cases leave it at 0.
    qsizetype length = 0; // checked when Found
    // Makes gtest print only the case name on failure, not the whole byte array.
    friend void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }
};

class FrameSync : public testing::TestWithParam<SyncCase> {};

TEST_P(FrameSync, FindsTheFirstConfirmedFrame) {
    const SyncCase& c = GetParam();
    const TFrameSync s = c.find(c.data, 0);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.at, c.at);
    if (c.result == Result::Found) {
        EXPECT_EQ(s.length, c.length);
        // Searching on from the frame finds the same frame; from one byte on, not the same.
        EXPECT_EQ(c.find(c.data, s.at).at, s.at);
        EXPECT_NE(c.find(c.data, s.at + 1).at, s.at);
    }
}

// Worked offsets: in FalseSyncSkipped the 10 junk bytes, the 4 lone header bytes and 500 more junk
// bytes put the real frames at 10 + 4 + 500 = 514. PaddedFrame starts at the second frame of
// mp3Frames(3), which is 418 bytes long, one more than the first. In NextFrameAtAnotherRate the
// first frame is not confirmed, and the search waits at 417, where its follower begins.
INSTANTIATE_TEST_SUITE_P(
    Mpeg, FrameSync,
    testing::Values(
        SyncCase{"AtTheStart", kMpeg, mp3Frames(3), Result::Found, 0, 417},
        SyncCase{"InsideGarbage", kMpeg, junk(100) + mp3Frames(3), Result::Found, 100, 417},
        SyncCase{"PaddedFrame", kMpeg, mp3Frames(3).mid(417), Result::Found, 0, 418},
        // A header whose next frame does not follow at its length is no frame.
        SyncCase{"FalseSyncSkipped", kMpeg, junk(10) + hex("fffb9000") + junk(500) + mp3Frames(2),
                 Result::Found, 514, 417},
        // The first frame's follower is at another sample rate; only that follower is left to confirm.
        SyncCase{"NextFrameAtAnotherRate", kMpeg, mpegFrame("fffb9000", 417) + mpegFrame("fffb9400", 384),
                 Result::NeedMore, 417},
        SyncCase{"Mpeg2LayerIIIHalfLength", kMpeg,
                 junk(3) + mpegFrame("fff38000", 208) + mpegFrame("fff38000", 208), Result::Found, 3, 208},
        SyncCase{"Mpeg1LayerII", kMpeg, mpegFrame("fffda400", 576) + mpegFrame("fffda400", 576),
                 Result::Found, 0, 576},
        SyncCase{"HeaderSplitAtTheEnd", kMpeg, junk(50) + hex("fffb"), Result::NeedMore, 50},
        SyncCase{"NextHeaderNotYetThere", kMpeg, junk(7) + mp3Frames(1), Result::NeedMore, 7},
        SyncCase{"BitrateIndex15", kMpeg, mpegFrame("fffbf000", 417) + mpegFrame("fffbf000", 417),
                 Result::NotFound, -1},
        SyncCase{"FreeFormat", kMpeg, mpegFrame("fffb0000", 417) + mpegFrame("fffb0000", 417),
                 Result::NotFound, -1},
        SyncCase{"SampleRateIndex3", kMpeg, mpegFrame("fffb9c00", 417) + mpegFrame("fffb9c00", 417),
                 Result::NotFound, -1},
        SyncCase{"ReservedVersion", kMpeg, mpegFrame("ffeb9000", 417) + mpegFrame("ffeb9000", 417),
                 Result::NotFound, -1},
        SyncCase{"ReservedEmphasis", kMpeg, mpegFrame("fffb9002", 417) + mpegFrame("fffb9002", 417),
                 Result::NotFound, -1},
        SyncCase{"AdtsIsNoMpegAudio", kMpeg, adtsFrame(300) + adtsFrame(300), Result::NotFound, -1}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// In FalseSyncSkipped the 200-byte frame is followed by junk, so it is not confirmed. The frame at
// 200 + 40 = 240 is confirmed by the 10-byte frame at 540. NextHeaderNotYetThere waits at 0
// because only 6 bytes of the follower's header have arrived.
INSTANTIATE_TEST_SUITE_P(
    Adts, FrameSync,
    testing::Values(
        SyncCase{"InsideGarbage", kAdts, junk(33) + adtsFrame(371) + adtsFrame(380), Result::Found, 33, 371},
        SyncCase{"FalseSyncSkipped", kAdts, adtsFrame(200) + junk(40) + adtsFrame(300) + adtsFrame(10),
                 Result::Found, 240, 300},
        SyncCase{"NextAtAnotherRate", kAdts, adtsFrame(300) + adtsFrame(300, 3), Result::NeedMore, 300},
        SyncCase{"HeaderSplitAtTheEnd", kAdts, junk(9) + adtsFrame(300).left(5), Result::NeedMore, 9},
        SyncCase{"NextHeaderNotYetThere", kAdts, adtsFrame(300) + adtsFrame(300).left(6), Result::NeedMore,
                 0},
        SyncCase{"FrequencyIndex13", kAdts, adtsFrame(300, 13) + adtsFrame(300, 13), Result::NotFound, -1},
        SyncCase{"LengthShorterThanItsHeader", kAdts, adtsFrame(5) + junk(300), Result::NotFound, -1},
        SyncCase{"MpegAudioIsNoAdts", kAdts, mp3Frames(4), Result::NotFound, -1}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// FirstPageInsideGarbage finds the 58-byte first page after the 2-byte CR LF. DamagedPageSkipped
// cuts a page after 28 bytes and adds one stray byte, so the next page is found at 28 + 1 = 29.
INSTANTIATE_TEST_SUITE_P(
    Ogg, FrameSync,
    testing::Values(SyncCase{"FirstPageInsideGarbage", kOgg, "\r\n" + kOggFirstPage + kOggAudioPage1,
                             Result::Found, 2, 58},
                    // "OggS" alone is no page: a page counts when its checksum is right.
                    SyncCase{"DamagedPageSkipped", kOgg, kOggAudioPage1.left(28) + "x" + kOggAudioPage2,
                             Result::Found, 29, 29},
                    SyncCase{"OtherVersion", kOgg, kOggAudioPage1.left(4) + '\x01' + kOggAudioPage1.mid(5),
                             Result::NotFound, -1},
                    SyncCase{"PatternSplitAtTheEnd", kOgg, junk(12) + "Og", Result::NeedMore, 12},
                    SyncCase{"PageNotYetWhole", kOgg, junk(5) + kOggFirstPage.left(40), Result::NeedMore, 5},
                    SyncCase{"NoPattern", kOgg, junk(500) + "OgS", Result::NotFound, -1}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// Only the first page begins the stream. The first page and the later header page both count as
// stream header, and an audio page counts as neither.
TEST(OggPage, TellsTheStreamHeaderFromAudio) {
    EXPECT_TRUE(OggPageBeginsStream(kOggFirstPage));
    EXPECT_TRUE(OggPageIsStreamHeader(kOggFirstPage));
    EXPECT_FALSE(OggPageBeginsStream(oggHeaderPage()));
    EXPECT_TRUE(OggPageIsStreamHeader(oggHeaderPage()));
    EXPECT_FALSE(OggPageBeginsStream(kOggAudioPage1));
    EXPECT_FALSE(OggPageIsStreamHeader(kOggAudioPage1));
}

// ahead holds the bytes buffered in front of the joining listener. haveOggHeader tells whether a
// stream header has been captured. start is the expected plan, given in the order skip,
// sendOggHeader, settled.
struct StartCase {
    const char* name;
    int kind;
    QByteArray ahead;
    bool haveOggHeader;
    TListenerStart start;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class ListenerStart : public testing::TestWithParam<StartCase> {};

TEST_P(ListenerStart, Plan) {
    const StartCase& c = GetParam();
    // Only the three fields below are compared, so other members of TListenerStart are left
    // unchecked.
    const TListenerStart s = PlanListenerStart(c.kind, c.ahead, c.haveOggHeader);
    EXPECT_EQ(s.skip, c.start.skip);
    EXPECT_EQ(s.sendOggHeader, c.start.sendOggHeader);
    EXPECT_EQ(s.settled, c.start.settled);
}

// The 300 junk bytes of Mp3NotYetSure leave the plan unsettled, while 4000 junk bytes settle it
// with nothing skipped. In OggAmongHeaderPages the skip of 32 passes the 3 junk bytes and the
// header page and lands on the first audio page. OggNoPageYet already plans to send the captured
// header but is not settled. OtherKind is settled at once with skip 0, even though its bytes begin
// five bytes into a frame.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ListenerStart,
    testing::Values(
        StartCase{"Mp3MidFrame", okMpeg, junk(211) + mp3Frames(3), false, {211, false, true}},
        // Too few bytes to tell: the plan waits, and would relay them as they are.
        StartCase{"Mp3NotYetSure", okMpeg, junk(300), false, {0, false, false}},
        StartCase{"NotMp3AtAll", okMpeg, junk(4000), false, {0, false, true}},
        StartCase{"AacMidFrame", okAac, junk(90) + adtsFrame(371) + adtsFrame(371), false, {90, false, true}},
        // An early Ogg listener: the stream's own header, without the SHOUTcast header's CR LF and
        // without a second, captured copy.
        StartCase{
            "OggFromTheFirstPage", okOgg, "\r\n" + kOggFirstPage + kOggAudioPage1, true, {2, false, true}},
        StartCase{"OggLate", okOgg, junk(17) + kOggAudioPage1 + kOggAudioPage2, true, {17, true, true}},
        // Joined between the header pages: the captured header replaces the ones still ahead.
        StartCase{
            "OggAmongHeaderPages", okOgg, junk(3) + oggHeaderPage() + kOggAudioPage1, true, {32, true, true}},
        StartCase{"OggLateNothingCaptured", okOgg, junk(17) + kOggAudioPage1, false, {17, false, true}},
        StartCase{"OggNoPageYet", okOgg, junk(100), true, {0, true, false}},
        StartCase{"OtherKind", okOther, mp3Frames(3).mid(5), false, {0, false, true}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
