#pragma once
// The metadata update request, built from values to bytes without a socket.
#include "broadcast/servertarget.h"

#include <QByteArray>
#include <QString>

namespace kz {

// The metadata update goes to the broadcast's own server.
using TMetadataTarget = TServerTarget;

// A password or mount point as a query value: unreserved characters and "/" stay as typed, every
// other byte (of its CP932 form) becomes %XX, so "&", "#", "+" and blanks cannot cut the request.
QByteArray EncodeQueryValue(const QString& text);

// The song as the servers expect it: CP932 bytes, form-encoded ("?" for what CP932 cannot hold);
// SHOUTcast takes blanks as "%20" rather than "+".
QByteArray EncodeSong(int serverType, const QString& song);

// "http://HOST:PORT/admin/metadata?pass=…&mount=…&mode=updinfo&song=…" or
// "http://HOST:PORT/admin.cgi?pass=…&id=admin&mode=updinfo&song=…".
QByteArray BuildMetadataUrl(const TMetadataTarget& target, const QString& song);

} // namespace kz
