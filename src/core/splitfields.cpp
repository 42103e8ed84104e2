/*
 * Splits text on a literal separator, keeping empty fields, so "a::b" gives three.
 */
#include "core/splitfields.h"

namespace kz {

QStringList SplitFields(const QString& separator, const QString& text) {
    if (separator.isEmpty()) return {text};
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

} // namespace kz
