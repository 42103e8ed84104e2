// Small pieces of encoded streams for the offline monitor's tests: MPEG audio and ADTS frames with
// filler bodies, and real Ogg Vorbis pages.
#pragma once

#include "core/oggcrc.h"

#include <QByteArray>

#include <algorithm>

namespace kz::offlinetest {

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Filler that holds no sync byte (0xFF) and no "O".
inline QByteArray junk(int n) {
    return QByteArray(std::max(n, 0), '\x55');
}

// An MPEG audio frame: its 4 header bytes and filler up to `length`.
inline QByteArray mpegFrame(const char* header, int length) {
    return hex(header) + junk(length - 4);
}
// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 418 with the padding bit.
inline QByteArray mp3Frames(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += i % 2 ? mpegFrame("fffb9200", 418) : mpegFrame("fffb9000", 417);
    return out;
}

// An ADTS frame: MPEG-4 AAC LC, 44.1 kHz, stereo, no CRC, of `length` bytes, header included.
inline QByteArray adtsFrame(int length, int rateIndex = 4) {
    QByteArray h = hex("fff1000000001ffc"); // sync, layer 0, no CRC; full buffer
    h.resize(7);
    h[2] = char(0x40 | rateIndex << 2);     // profile LC
    h[3] = char(0x80 | (length >> 11 & 3)); // two channels; length bits 12-11
    h[4] = char(length >> 3 & 0xFF);
    h[5] = char((length & 7) << 5 | 0x1F);
    return h + junk(length - 7);
}

// Real Ogg Vorbis pages (ffmpeg, bit-exact): the stream's first page and two audio pages.
inline const QByteArray kOggFirstPage =
    hex("4f67675300020000000000000000000000000000000011dac164011e01766f72626973000000"
        "0001401f000000000000b0360000000000009901");
inline const QByteArray kOggAudioPage1 = hex("4f676753000000010000000000000000000003000000eabbcb83010100");
inline const QByteArray kOggAudioPage2 = hex("4f676753000000020000000000000000000004000000afd24876010100");

// The page with its checksum made right (after a test changed its bytes).
inline QByteArray withCrc(QByteArray page) {
    StampOggPageCrc(page);
    return page;
}
// A stream header page that does not open the stream: granule position 0, no flags.
inline QByteArray oggHeaderPage() {
    QByteArray page = kOggAudioPage1;
    page.replace(6, 8, QByteArray(8, '\0'));
    return withCrc(page);
}

} // namespace kz::offlinetest
