/*
 * Cuts the announcement at its first NUL, splits the rest on backslash-zero and takes field 4 as
 * the title and field 5 as the artist.
 */
#include "metadata/messenger.h"

#include "core/splitfields.h"

namespace kz {

std::optional<TPlayerTrack> ParseMessengerText(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QStringList fields = SplitFields(QStringLiteral("\\0"), nul < 0 ? text : text.left(nul));
    // Six fields would already hold 4 and 5, but they still count as no announcement.
    if (fields.size() < 7) return std::nullopt;
    return TPlayerTrack{fields[4], fields[5]};
}

} // namespace kz
