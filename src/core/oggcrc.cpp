/*
 * Computes the Ogg page checksum, a CRC-32 with polynomial 0x04C11DB7 taken most significant bit
 * first and starting at zero, from a table built at compile time.
 */
#include "core/oggcrc.h"

#include <QtEndian>
#include <array>

namespace kz {

namespace {

constexpr std::array<quint32, 256> makeTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}
constexpr std::array<quint32, 256> kTable = makeTable();

constexpr qsizetype kCrcField = 22;
constexpr qsizetype kCrcFieldEnd = 26;

} // namespace

quint32 OggPageCrc(QByteArrayView page) {
    const auto* bytes = reinterpret_cast<const uchar*>(page.data());
    quint32 crc = 0;
    for (qsizetype i = 0; i < page.size(); ++i) {
        // The checksum field, bytes 22 to 25, counts as zeros, so a page can be checked with its
        // stored value in place.
        const uchar byte = (i >= kCrcField && i < kCrcFieldEnd) ? 0 : bytes[i];
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

void StampOggPageCrc(QByteArray& page) {
    // Pages shorter than the field are left untouched; the value is stored little-endian.
    if (page.size() < kCrcFieldEnd) return;
    qToLittleEndian(OggPageCrc(page), page.data() + kCrcField);
}

} // namespace kz
