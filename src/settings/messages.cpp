/*
 * Holds one text per key of kMessageKeys, at that key's position. Lookup compares key strings one
 * by one, so an unknown key makes text() return empty and setText() do nothing; loadFrom()
 * overwrites every slot.
 */
#include "settings/messages.h"

#include "core/ini.h"

#include <cstring>

namespace kz {

int TMessages::indexOf(const char* key) {
    for (size_t i = 0; i < kMessageKeys.size(); ++i)
        if (std::strcmp(kMessageKeys[i], key) == 0) return static_cast<int>(i);
    return -1;
}

QString TMessages::text(const char* key) const {
    const int i = indexOf(key);
    return i < 0 ? QString() : m_texts[static_cast<size_t>(i)];
}

void TMessages::setText(const char* key, const QString& text) {
    const int i = indexOf(key);
    if (i >= 0) m_texts[static_cast<size_t>(i)] = text;
}

void TMessages::loadFrom(const TIniFile& languageFile) {
    for (size_t i = 0; i < kMessageKeys.size(); ++i)
        m_texts[i] =
            languageFile.readString(QStringLiteral("String"), QString::fromLatin1(kMessageKeys[i]), {});
}

} // namespace kz
