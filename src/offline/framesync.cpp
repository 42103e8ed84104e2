#include "offline/framesync.h"

#include "core/oggcrc.h"
#include "offline/sourceheader.h"

#include <QtEndian>

#include <cstdint>

namespace kz {

namespace {

using Result = TFrameSync::Result;

// What the bytes at one position say about a frame header there.
struct THeader {
    enum class Kind { Bad, Partial, Ok } kind = Kind::Bad;
    qsizetype length = 0;   // Ok: the frame's length, header included
    uint32_t signature = 0; // Ok: the fields the next frame must repeat
};

constexpr THeader kBad{};
constexpr THeader kPartial{THeader::Kind::Partial, 0, 0};

uint8_t byteAt(QByteArrayView d, qsizetype i) {
    return static_cast<uint8_t>(d[i]);
}

// The header fields are checked byte by byte, so that a header cut off by the end of the bytes is
// judged on what is there (Partial) rather than taken or refused blindly.
THeader mpegHeader(QByteArrayView d, qsizetype p) {
    const qsizetype n = d.size() - p;
    if (byteAt(d, p) != 0xFF) return kBad;
    if (n < 2) return kPartial;
    const uint8_t b1 = byteAt(d, p + 1);
    const int version = (b1 >> 3) & 3;   // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layerBits = (b1 >> 1) & 3; // 0: reserved, 1: III, 2: II, 3: I
    if ((b1 & 0xE0) != 0xE0 || version == 1 || layerBits == 0) return kBad;
    if (n < 3) return kPartial;
    const uint8_t b2 = byteAt(d, p + 2);
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return kBad;
    if (n < 4) return kPartial;
    if ((byteAt(d, p + 3) & 3) == 2) return kBad; // reserved emphasis

    static constexpr int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2/2.5 layers II, III
    };
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const int layer = 4 - layerBits; // 1, 2 or 3
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const qint64 bitrate = kBitrates[table][bitrateIndex] * 1000LL;
    const qint64 rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (b2 >> 1) & 1;
    qsizetype length;
    if (layer == 1)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && !mpeg1)
        length = 72 * bitrate / rate + padding; // 576 samples a frame
    else
        length = 144 * bitrate / rate + padding;
    return {THeader::Kind::Ok, length, uint32_t(b1 & 0x1E) << 8 | (b2 & 0x0C)};
}

THeader adtsHeader(QByteArrayView d, qsizetype p) {
    const qsizetype n = d.size() - p;
    if (byteAt(d, p) != 0xFF) return kBad;
    if (n < 2) return kPartial;
    const uint8_t b1 = byteAt(d, p + 1);
    if ((b1 & 0xF6) != 0xF0) return kBad; // 12 sync bits, then layer 0
    if (n < 3) return kPartial;
    const uint8_t b2 = byteAt(d, p + 2);
    if (((b2 >> 2) & 0x0F) > 12) return kBad; // sampling-frequency index
    if (n < 6) return kPartial;
    const qsizetype length = (qsizetype(byteAt(d, p + 3) & 3) << 11) | (qsizetype(byteAt(d, p + 4)) << 3) |
                             (byteAt(d, p + 5) >> 5);
    const qsizetype headerLength = (b1 & 1) ? 7 : 9; // without or with CRC
    if (length < headerLength) return kBad;
    if (n < 7) return kPartial;
    return {THeader::Kind::Ok, length, uint32_t(b1 & 0x08) << 8 | (b2 & 0xFC)};
}

// A frame at p counts when its header is plausible and the next one, at its stated length, is
// plausible and alike. Headers end up partial only at the end of the bytes: the search stops there.
template <class Parse>
TFrameSync findFrame(QByteArrayView d, qsizetype from, qsizetype headerBytes, Parse parse) {
    for (qsizetype p = std::max<qsizetype>(from, 0); p < d.size(); ++p) {
        if (byteAt(d, p) != 0xFF) continue;
        const THeader h = parse(d, p);
        if (h.kind == THeader::Kind::Bad) continue;
        if (h.kind == THeader::Kind::Partial || p + h.length + headerBytes > d.size())
            return {Result::NeedMore, p, 0};
        const THeader next = parse(d, p + h.length);
        if (next.kind == THeader::Kind::Ok && next.signature == h.signature)
            return {Result::Found, p, h.length};
    }
    return {};
}

constexpr qsizetype kOggHeaderBytes = 27;
constexpr qsizetype kOggMaxPage = kOggHeaderBytes + 255 + 255 * 255;
constexpr uint8_t kOggBeginsStream = 0x02;

THeader oggPage(QByteArrayView d, qsizetype p) {
    static constexpr char kPattern[] = "OggS";
    const qsizetype n = d.size() - p;
    for (qsizetype i = 0; i < 4; ++i) {
        if (i >= n) return kPartial;
        if (d[p + i] != kPattern[i]) return kBad;
    }
    if (n < 5) return kPartial;
    if (byteAt(d, p + 4) != 0) return kBad; // stream structure version
    if (n < 6) return kPartial;
    if (byteAt(d, p + 5) & ~0x07) return kBad; // only continued, first and last page are defined
    if (n < kOggHeaderBytes) return kPartial;
    const int segments = byteAt(d, p + 26);
    if (n < kOggHeaderBytes + segments) return kPartial;
    qsizetype length = kOggHeaderBytes + segments;
    for (int i = 0; i < segments; ++i)
        length += byteAt(d, p + kOggHeaderBytes + i);
    if (n < length) return kPartial;
    const QByteArrayView page = d.sliced(p, length);
    if (OggPageCrc(page) != qFromLittleEndian<quint32>(page.data() + 22)) return kBad;
    return {THeader::Kind::Ok, length, 0};
}

TListenerStart frameStart(const TFrameSync& s, qsizetype available, qsizetype maxFrame) {
    switch (s.result) {
    case Result::Found:
        return {s.at, false, true};
    case Result::NeedMore:
        return {s.at, false, false};
    case Result::NotFound:
        break;
    }
    // Every stretch of a real stream this long holds a frame start: these bytes are something else
    // and go out as they are. Shorter, the next bytes may still begin a frame.
    return {0, false, available >= maxFrame};
}

TListenerStart oggStart(QByteArrayView ahead, bool haveOggHeader) {
    TFrameSync page = FindOggPage(ahead);
    if (page.result == Result::NotFound) return {0, haveOggHeader, ahead.size() >= kOggMaxPage};
    if (page.result == Result::NeedMore) {
        // Not yet a whole page; if its flags are there already, they tell whether it opens the stream.
        const bool opens = page.at + 5 < ahead.size() && (byteAt(ahead, page.at + 5) & kOggBeginsStream);
        return {page.at, haveOggHeader && !opens, false};
    }
    const QByteArrayView first = ahead.sliced(page.at, page.length);
    // The stream's own header is ahead: served from its first page, it needs no second copy.
    if (OggPageBeginsStream(first) || !haveOggHeader) return {page.at, false, true};
    // The captured header stands for the stream's header pages, so any of them still ahead go.
    while (OggPageIsStreamHeader(ahead.sliced(page.at, page.length))) {
        const qsizetype after = page.at + page.length;
        page = FindOggPage(ahead, after);
        if (page.result != Result::Found) return {after, true, false};
    }
    return {page.at, true, true};
}

} // namespace

TFrameSync FindMpegAudioFrame(QByteArrayView data, qsizetype from) {
    return findFrame(data, from, 4, mpegHeader);
}

TFrameSync FindAdtsFrame(QByteArrayView data, qsizetype from) {
    return findFrame(data, from, 7, adtsHeader);
}

TFrameSync FindOggPage(QByteArrayView data, qsizetype from) {
    for (qsizetype p = std::max<qsizetype>(from, 0); p < data.size(); ++p) {
        if (data[p] != 'O') continue;
        const THeader h = oggPage(data, p);
        if (h.kind == THeader::Kind::Partial) return {Result::NeedMore, p, 0};
        if (h.kind == THeader::Kind::Ok) return {Result::Found, p, h.length};
    }
    return {};
}

bool OggPageBeginsStream(QByteArrayView page) {
    return page.size() > 5 && (byteAt(page, 5) & kOggBeginsStream);
}

bool OggPageIsStreamHeader(QByteArrayView page) {
    return OggPageBeginsStream(page) ||
           (page.size() >= 14 && qFromLittleEndian<qint64>(page.data() + 6) == 0); // granule position
}

TListenerStart PlanListenerStart(int streamKind, QByteArrayView ahead, bool haveOggHeader) {
    // The longest frames: MPEG-2.5 layer II at 160 kbit/s and 8 kHz; ADTS's 13-bit length.
    constexpr qsizetype kMpegMaxFrame = 2881 + 4, kAdtsMaxFrame = 8191 + 7;
    switch (streamKind) {
    case okMpeg:
        return frameStart(FindMpegAudioFrame(ahead), ahead.size(), kMpegMaxFrame);
    case okAac:
        return frameStart(FindAdtsFrame(ahead), ahead.size(), kAdtsMaxFrame);
    case okOgg:
        return oggStart(ahead, haveOggHeader);
    default:
        return {};
    }
}

} // namespace kz
