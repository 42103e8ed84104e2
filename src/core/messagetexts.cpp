/*
 * Keeps the installed lookup in a function-local static; text falls back to the English text when
 * no lookup is installed or the lookup returns an empty string.
 */
#include "core/messagetexts.h"

#include <utility>

namespace kz {

namespace {
MessageTexts::Lookup& installed() {
    static MessageTexts::Lookup lookup;
    return lookup;
}
} // namespace

MessageTexts::Lookup MessageTexts::install(Lookup lookup) {
    return std::exchange(installed(), std::move(lookup));
}

QString MessageTexts::text(const char* key, const char* english) {
    const QString found = installed() ? installed()(key) : QString();
    return found.isEmpty() ? QString::fromUtf8(english) : found;
}

} // namespace kz
