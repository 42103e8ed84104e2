#pragma once
// The checksum of an Ogg page: CRC-32 with the polynomial 0x04C11DB7, not reflected, starting
// from 0, over the whole page with its own checksum field (bytes 22 to 25) counted as zeros, so
// that a received page is checked as it is and a page built by hand is stamped after the fact.
// Pure functions; any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace kz {

quint32 OggPageCrc(QByteArrayView page);
// Writes OggPageCrc into the checksum field of a page of at least 26 bytes.
void StampOggPageCrc(QByteArray& page);

} // namespace kz
