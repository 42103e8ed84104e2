// The programme values a broadcast's handshake carries to the offline monitor in these tests.
#pragma once

#include "broadcast/handshake.h"

namespace kz::offlinetest {

inline THandshakeValues handshakeValues(const QString& contentType) {
    THandshakeValues v;
    v.MountPoint = QStringLiteral("/live");
    v.ContentType = contentType;
    v.BitrateText = QStringLiteral("128");
    v.SampleRateText = QStringLiteral("44100");
    v.ChannelsText = QStringLiteral("2");
    v.Title = QStringLiteral("夜の番組");
    v.Password = QStringLiteral("hackme");
    v.DJ = QStringLiteral("DJ太郎");
    return v;
}

} // namespace kz::offlinetest
