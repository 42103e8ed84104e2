/*
 * Converts a SHA-256 fingerprint between pasted text and its 32 raw bytes, and formats the bytes
 * back as upper-case hex with colons.
 */
#include "core/tlstrust.h"

namespace kz {

namespace {

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::optional<QByteArray> ParseFingerprint(const QString& text) {
    QByteArray hex;
    for (const QChar c : text) {
        if (c == u':' || c == u' ') continue;
        if (!isHexDigit(c)) return std::nullopt;
        hex.append(char(c.unicode()));
    }
    // 64 digits make 32 bytes; separators are skipped wherever they fall, so "AB:C D" counts as
    // four digits.
    if (hex.size() != 64) return std::nullopt;
    return QByteArray::fromHex(hex);
}

QString FormatFingerprint(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

} // namespace kz
