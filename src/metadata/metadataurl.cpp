/*
 * Turns a target, a title and a charset into the bytes of the administrative GET. The text is
 * first converted to the charset's bytes by TitleBytes. The password and the mount are then
 * percent-encoded byte by byte, and the song is form-encoded.
 */
#include "metadata/metadataurl.h"

#include "core/codepage.h"
#include "core/formurlencode.h"

namespace kz {

QByteArray EncodeQueryValue(const QString& text, TTitleCharset charset) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // Encodes bytes, not characters, so a character outside ASCII gives several escapes.
    for (const char ch : TitleBytes(charset, text)) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out.append(ch);
        } else {
            out.append('%');
            // High and low nibble: a blank, 0x20, becomes "%20", and "é" in UTF-8, 0xC3 0xA9,
            // becomes "%C3%A9".
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}

QByteArray TitleCharsetName(TTitleCharset charset) {
    return charset == TTitleCharset::Utf8 ? QByteArray("UTF-8") : QByteArray("Shift_JIS");
}

QByteArray TitleBytes(TTitleCharset charset, const QString& text) {
    return charset == TTitleCharset::Utf8 ? text.toUtf8() : toAnsi(text);
}

QByteArray EncodeSong(int serverType, const QString& song, TTitleCharset charset) {
    QByteArray encoded = FormUrlEncode(TitleBytes(charset, song));
    // Type 1 is what BuildMetadataUrl passes for SHOUTcast; form encoding writes blanks as "+".
    if (serverType == 1) encoded.replace("+", "%20");
    return encoded;
}

QByteArray BuildMetadataUrl(const TMetadataTarget& t, const QString& song, TTitleCharset charset) {
    const QByteArray origin = t.origin();
    const QByteArray pass = EncodeQueryValue(t.Password, charset);
    // The SHOUTcast form carries no mount and no charset parameter.
    if (t.ServerType == kShoutcastServer)
        return origin + "/admin.cgi?pass=" + pass +
               "&id=admin&mode=updinfo&song=" + EncodeSong(1, song, charset);
    return origin + "/admin/metadata?pass=" + pass + "&mount=" + EncodeQueryValue(t.Mount, charset) +
           "&mode=updinfo&song=" + EncodeSong(0, song, charset) + "&charset=" + TitleCharsetName(charset);
}

} // namespace kz
