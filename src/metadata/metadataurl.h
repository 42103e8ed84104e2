#pragma once
// The metadata update request, built from values to bytes without a socket.
#include "broadcast/endpoint.h"

#include <QByteArray>
#include <QString>

namespace kz {

// The metadata update goes to the broadcast's own server.
using TMetadataTarget = TEndpoint;

// The charset of the title on the wire ([Meta] Charset); the MP3 handshake sends the mount in it
// too, and an Ogg source has both in UTF-8.
enum class TTitleCharset { Utf8, ShiftJis };

// A password or mount point as a query value: unreserved characters and "/" stay as typed, every
// other byte (of its form in the charset) becomes %XX, so "&", "#", "+" and blanks cannot cut the
// request.
QByteArray EncodeQueryValue(const QString& text, TTitleCharset charset);

// The name the Icecast-style server takes as charset= (icecast converts from it to UTF-8).
QByteArray TitleCharsetName(TTitleCharset charset);
// The title's bytes in that charset; Shift_JIS writes "?" for what it cannot hold.
QByteArray TitleBytes(TTitleCharset charset, const QString& text);

// The song as the servers expect it: its bytes form-encoded; SHOUTcast takes blanks as "%20"
// rather than "+".
QByteArray EncodeSong(int serverType, const QString& song, TTitleCharset charset);

// ORIGIN + "/admin/metadata?pass=…&mount=…&mode=updinfo&song=…&charset=…" or
// ORIGIN + "/admin.cgi?pass=…&id=admin&mode=updinfo&song=…" (SHOUTcast has no charset
// parameter: it gets the bytes as they are). The password and the mount go in the same charset as
// the song: the server knows the mount by the bytes the handshake sent.
QByteArray BuildMetadataUrl(const TMetadataTarget& target, const QString& song, TTitleCharset charset);

} // namespace kz
