#include "player/tagtext.h"

#include "core/codepage.h"

#include <QStringDecoder>

namespace kz {

bool looksLikeCp932(const QByteArray& bytes) {
    bool commonLead = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue; // ASCII, half-width katakana
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (!lead || i + 1 >= bytes.size()) return false;
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
        if (c >= 0xF0 && c <= 0xF9) return false; // user-defined characters
        commonLead = commonLead || c <= 0x9F;
        ++i;
    }
    if (!commonLead) return false;
    // The structure is right; the converter also knows which codes are assigned. Each fault it
    // meets becomes one more "?" than the input had.
    const QString text = fromAnsi(bytes);
    if (text.count(QLatin1Char(kReplacementChar)) != bytes.count(kReplacementChar)) return false;
    for (const QChar ch : text)
        if (ch.unicode() >= 0xE000 && ch.unicode() <= 0xF8FF) return false;
    return true;
}

QString decodeLatin1TagText(const QByteArray& bytes) {
    return looksLikeCp932(bytes) ? fromAnsi(bytes) : QString::fromLatin1(bytes);
}

QString decodeUnmarkedTagText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return decodeLatin1TagText(bytes);
}

} // namespace kz
