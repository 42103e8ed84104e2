#include "recorder/framecutter.h"

#include <cctype>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace kz {
namespace {

// A made-up stream: real frame headers, bodies that never look like one.
struct TStream {
    QByteArray bytes;
    std::vector<qint64> frameStarts; // byte offsets
};

QByteArray mpegFrame(unsigned char b1, unsigned char b2, int length, int index) {
    QByteArray f(length, char(0x10 + index % 0x40));
    f[0] = char(0xFF);
    f[1] = char(b1);
    f[2] = char(b2);
    f[3] = char(0x44); // joint stereo
    return f;
}

QByteArray adtsFrame(int length, int index) {
    QByteArray f(length, char(0x10 + index % 0x40));
    f[0] = char(0xFF);
    f[1] = char(0xF1);                            // MPEG-4, no CRC
    f[2] = char((1 << 6) | (4 << 2));             // LC, 44100 Hz
    f[3] = char((2 << 6) | ((length >> 11) & 3)); // stereo
    f[4] = char((length >> 3) & 0xFF);
    f[5] = char(((length & 7) << 5) | 0x1F);
    f[6] = char(0xFC); // one raw block
    return f;
}

enum class TKind { Mp3At44100, Mp3At48000, Mp3At22050, AdtsAt44100 };

TStream makeStream(TKind kind, int frames, const QByteArray& lead = {}) {
    TStream s;
    s.bytes = lead;
    for (int i = 0; i < frames; ++i) {
        s.frameStarts.push_back(s.bytes.size());
        switch (kind) {
        case TKind::Mp3At44100: // MPEG-1 128 kbit/s, every third frame padded
            s.bytes += mpegFrame(0xFB, 0x90 | (i % 3 == 0 ? 2 : 0), 417 + (i % 3 == 0), i);
            break;
        case TKind::Mp3At48000: // MPEG-1 128 kbit/s
            s.bytes += mpegFrame(0xFB, 0x94, 384, i);
            break;
        case TKind::Mp3At22050: // MPEG-2 64 kbit/s
            s.bytes += mpegFrame(0xF3, 0x80, 208, i);
            break;
        case TKind::AdtsAt44100:
            s.bytes += adtsFrame(180 + i % 7, i);
            break;
        }
    }
    return s;
}

struct TCutCase {
    const char* name;
    TKind kind;
    TFraming framing;
    int frames;
    qint64 firstCutMs;
    qint64 everyMs;
    std::vector<int> framesPerPart;
    int samplesPerFrame;
    const char* lead = ""; // bytes in front of the first frame
};

// Feeds `s` in chunks of `chunk` bytes (0: all at once; -1: chunks that end where parts should
// begin) and gathers the parts.
std::vector<QByteArray> cut(const TCutCase& c, const TStream& s, int chunk, TFrameCutter& cutter) {
    std::vector<qint64> ends;
    if (chunk < 0) {
        int frame = 0;
        for (const int n : c.framesPerPart) {
            frame += n;
            if (frame < int(s.frameStarts.size())) ends.push_back(s.frameStarts[frame]);
        }
    } else {
        const qint64 step = chunk == 0 ? s.bytes.size() : chunk;
        for (qint64 at = step; at < s.bytes.size(); at += step)
            ends.push_back(at);
    }
    ends.push_back(s.bytes.size());

    std::vector<QByteArray> parts;
    const auto take = [&](const std::vector<TFrameCutter::TPiece>& pieces) {
        for (const auto& piece : pieces) {
            if (piece.startsPart || parts.empty()) parts.emplace_back();
            parts.back() += piece.bytes;
        }
    };
    qint64 at = 0;
    for (const qint64 end : ends) {
        take(cutter.push(s.bytes.constData() + at, end - at));
        at = end;
    }
    take(cutter.finish());
    return parts;
}

void PrintTo(const TCutCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameCutter : public ::testing::TestWithParam<TCutCase> {};

TEST_P(FrameCutter, CutsBeforeTheFirstFrameAtOrAfterEachCut) {
    const TCutCase& c = GetParam();
    const TStream s = makeStream(c.kind, c.frames, QByteArray(c.lead));
    ASSERT_EQ(std::accumulate(c.framesPerPart.begin(), c.framesPerPart.end(), 0), c.frames);

    // Where each part should begin: the lead bytes belong to the first.
    std::vector<qint64> expectedSizes;
    int frame = 0;
    for (std::size_t i = 0; i < c.framesPerPart.size(); ++i) {
        const qint64 begin = i == 0 ? 0 : s.frameStarts[frame];
        frame += c.framesPerPart[i];
        const qint64 end = frame < c.frames ? s.frameStarts[frame] : s.bytes.size();
        expectedSizes.push_back(end - begin);
    }

    for (const int chunk : {0, 1, 3, 5, 7, 417, 1000, -1}) {
        SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk);
        TFrameCutter cutter(c.framing, c.firstCutMs, c.everyMs);
        const std::vector<QByteArray> parts = cut(c, s, chunk, cutter);
        std::vector<qint64> sizes;
        QByteArray whole;
        for (const QByteArray& part : parts) {
            sizes.push_back(part.size());
            whole += part;
        }
        EXPECT_EQ(sizes, expectedSizes);
        EXPECT_TRUE(whole == s.bytes) << "bytes lost, doubled or reordered";
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_EQ(uchar(parts[i][0]), 0xFF) << "part " << i << " does not begin with a frame";
        EXPECT_EQ(cutter.samples(), qint64(c.frames) * c.samplesPerFrame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, FrameCutter,
    ::testing::Values(
        // 1152 samples a frame: cuts at 4410 and 8820 fall inside frames 3 and 7.
        TCutCase{"mp3", TKind::Mp3At44100, TFraming::Mpeg, 12, 100, 100, {4, 4, 4}, 1152},
        // 24 ms a frame: every cut falls on a frame's first sample, which opens the next part.
        TCutCase{"mp3 cut between frames", TKind::Mp3At48000, TFraming::Mpeg, 10, 96, 96, {4, 4, 2}, 1152},
        // MPEG-2, 576 samples a frame; a first cut unlike the later ones (cuts on the clock).
        TCutCase{"mpeg-2", TKind::Mp3At22050, TFraming::Mpeg, 9, 100, 50, {4, 2, 2, 1}, 576},
        TCutCase{"adts", TKind::AdtsAt44100, TFraming::Adts, 10, 100, 100, {5, 4, 1}, 1024},
        TCutCase{"no parts", TKind::Mp3At44100, TFraming::Mpeg, 12, 0, 100, {12}, 1152},
        // A tag in front stays with the first part and moves no cut.
        TCutCase{
            "tag in front", TKind::Mp3At44100, TFraming::Mpeg, 12, 100, 100, {4, 4, 4}, 1152, "TAG-IN-FRONT"},
        // A cut beyond the stream's end makes no empty part.
        TCutCase{"cut after the end", TKind::AdtsAt44100, TFraming::Adts, 4, 1000, 1000, {4}, 1024}),
    [](const ::testing::TestParamInfo<TCutCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(uchar(ch))) ch = '_';
        return name;
    });

TEST(FrameCutterEnds, AFrameCutShortByTheStopStaysInTheLastPart) {
    const TStream s = makeStream(TKind::Mp3At44100, 6);
    const qint64 shortBy = 100;
    TFrameCutter cutter(TFraming::Mpeg, 100, 100);
    auto pieces = cutter.push(s.bytes.constData(), s.bytes.size() - shortBy);
    QByteArray placed;
    for (const auto& piece : pieces)
        placed += piece.bytes;
    EXPECT_EQ(placed.size(), s.frameStarts[5]) << "a frame went out before its end arrived";
    const auto rest = cutter.finish();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_FALSE(rest[0].startsPart);
    EXPECT_EQ(placed + rest[0].bytes, s.bytes.left(s.bytes.size() - shortBy));
    EXPECT_EQ(cutter.samples(), 5 * 1152);
    EXPECT_EQ(cutter.rate(), 44100);
}

TEST(FrameCutterEnds, BrokenBytesBetweenFramesAreKeptAndTheCountGoesOn) {
    // Bytes that start like a header but are none (bit rate index 15), between frames 1 and 2.
    const TStream a = makeStream(TKind::Mp3At44100, 6);
    const QByteArray junk("\xFF\xFB\xF0\x00\x01\x02", 6);
    QByteArray bytes = a.bytes;
    bytes.insert(a.frameStarts[2], junk);
    TFrameCutter cutter(TFraming::Mpeg, 100, 100);
    std::vector<QByteArray> parts;
    for (const auto& piece : cutter.push(bytes.constData(), bytes.size())) {
        if (piece.startsPart || parts.empty()) parts.emplace_back();
        parts.back() += piece.bytes;
    }
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), a.frameStarts[4] + junk.size());
    EXPECT_EQ(parts[0] + parts[1], bytes);
    EXPECT_EQ(cutter.samples(), 6 * 1152);
}

} // namespace
} // namespace kz

namespace kz {
namespace {

QByteArray oggPage(bool firstPage, int bodyBytes, char fill) {
    QByteArray page("OggS", 4);
    page += char(0);
    page += char(firstPage ? 0x02 : 0);
    page += QByteArray(20, '\x01'); // granule, serial, sequence, checksum: not looked at
    const int segments = (bodyBytes + 254) / 255;
    page += char(segments);
    for (int i = 0, left = bodyBytes; i < segments; ++i, left -= 255)
        page += char(std::min(left, 255));
    return page + QByteArray(bodyBytes, fill);
}

// An Ogg stream is cut only at a chained stream's first page asked for by the recorder; a chain
// nobody asked for (a title change) stays inside its part.
TEST(FrameCutterOgg, ANewPartBeginsAtTheFirstPageOfTheChainAskedFor) {
    // Pages: stream A (first page, 2 more), a title chain B, then the asked-for chain C.
    const std::vector<QByteArray> pages{
        oggPage(true, 30, 'a'),   oggPage(false, 600, 'a'), oggPage(false, 10, 'a'), oggPage(true, 30, 'b'),
        oggPage(false, 300, 'b'), oggPage(true, 30, 'c'),   oggPage(false, 255, 'c')};
    QByteArray stream;
    for (const QByteArray& page : pages)
        stream += page;
    const qint64 chainC = stream.indexOf(pages[5]);
    for (const int chunk : {1, 7, 100}) {
        SCOPED_TRACE(chunk);
        TFrameCutter cutter(TFraming::Ogg, 10000, 10000);
        std::vector<QByteArray> parts;
        const auto take = [&](const std::vector<TFrameCutter::TPiece>& pieces) {
            for (const auto& piece : pieces) {
                if (piece.startsPart || parts.empty()) parts.emplace_back();
                parts.back() += piece.bytes;
            }
        };
        bool armed = false;
        for (qint64 at = 0; at < stream.size(); at += chunk) {
            // Armed once the title chain went by, as the recorder asks shortly before a cut.
            if (!armed && at >= chainC - 200) {
                armed = true;
                cutter.armCut();
            }
            take(cutter.push(stream.constData() + at, std::min<qint64>(chunk, stream.size() - at)));
        }
        take(cutter.finish());
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], stream.left(chainC));
        EXPECT_EQ(parts[1], stream.mid(chainC));
        EXPECT_EQ(cutter.partStartMs(), 10000);
    }
}

} // namespace
} // namespace kz
