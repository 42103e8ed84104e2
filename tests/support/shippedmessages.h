#pragma once
// The message texts of a shipped language file, for the tests of a target that defines
// KZ_SHIPPED_DATA (the data folder of the sources).
#include "core/ini.h"
#include "settings/messages.h"

namespace kz::test {

inline TMessages ShippedMessages(const char* file) {
    TMessages messages;
    messages.loadFrom(TIniFile::load(QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromLatin1(file)));
    return messages;
}

} // namespace kz::test
