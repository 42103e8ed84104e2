#pragma once
// Ogg pages and packets as a listener's demuxer sees them, for the tests of the Ogg encoders: split
// bytes into pages (checking each page's checksum) and pages into packets.
#include "core/oggcrc.h"

#include <QByteArray>
#include <QtEndian>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace kz::test {

inline constexpr quint8 kBos = 0x02, kEos = 0x04;

struct OggPage {
    quint8 flags = 0;
    qint64 granule = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    std::vector<int> segments;
    QByteArray body;
    // The page as two runs of the same input share it: everything but the serial and the checksum.
    QByteArray content() const {
        return QByteArray::number(flags) + ':' + QByteArray::number(granule) + ':' +
               QByteArray::number(sequence) + ':' + body;
    }
};

// Splits bytes into Ogg pages, checking each page's checksum; false unless the bytes are whole
// pages and nothing else.
inline bool splitPages(const QByteArray& bytes, std::vector<OggPage>& pages) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 27 || bytes.mid(at, 4) != "OggS" || b[at + 4] != 0) return false;
        OggPage page;
        page.flags = b[at + 5];
        page.granule = qFromLittleEndian<qint64>(b + at + 6);
        page.serial = qFromLittleEndian<quint32>(b + at + 14);
        page.sequence = qFromLittleEndian<quint32>(b + at + 18);
        const quint32 crc = qFromLittleEndian<quint32>(b + at + 22);
        const int count = b[at + 26];
        if (bytes.size() - at < 27 + count) return false;
        int bodyLength = 0;
        for (int i = 0; i < count; ++i) {
            page.segments.push_back(b[at + 27 + i]);
            bodyLength += page.segments.back();
        }
        const qint64 length = 27 + count + bodyLength;
        if (bytes.size() - at < length) return false;
        if (OggPageCrc(QByteArrayView(bytes).sliced(at, length)) != crc) return false;
        page.body = bytes.mid(at + 27 + count, bodyLength);
        pages.push_back(std::move(page));
        at += length;
    }
    return true;
}

inline std::vector<OggPage> pagesOf(const QByteArray& bytes) {
    std::vector<OggPage> pages;
    EXPECT_TRUE(splitPages(bytes, pages)) << "not whole Ogg pages";
    return pages;
}

// The whole packets carried by pages; `unfinished` tells whether a packet runs past the last page.
inline std::vector<QByteArray> packetsOf(const std::vector<OggPage>& pages, bool* unfinished = nullptr) {
    std::vector<QByteArray> packets;
    QByteArray packet;
    for (const OggPage& page : pages) {
        int at = 0;
        for (const int segment : page.segments) {
            packet += page.body.mid(at, segment);
            at += segment;
            if (segment < 255) packets.push_back(std::exchange(packet, {}));
        }
    }
    if (unfinished) *unfinished = !packet.isEmpty();
    return packets;
}

} // namespace kz::test
