#pragma once
// The message texts of a shipped language file, for the tests of a target that defines
// KZ_SHIPPED_DATA (the data folder of the sources).
#include "core/ini.h"
#include "core/messagetexts.h"
#include "settings/messages.h"

namespace kz::test {

inline TMessages ShippedMessages(const char* file) {
    TMessages messages;
    messages.loadFrom(TIniFile::load(QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromLatin1(file)));
    return messages;
}

// For the scope, the refusals of core and the encoders speak a shipped language, as in the program.
class ShippedMessageTexts {
public:
    explicit ShippedMessageTexts(const char* file)
        : m_messages(ShippedMessages(file)),
          m_previous(MessageTexts::install([this](const char* key) { return m_messages.text(key); })) {}
    ~ShippedMessageTexts() { MessageTexts::install(m_previous); }
    ShippedMessageTexts(const ShippedMessageTexts&) = delete;
    ShippedMessageTexts& operator=(const ShippedMessageTexts&) = delete;
    const TMessages& messages() const { return m_messages; }

private:
    TMessages m_messages;
    MessageTexts::Lookup m_previous;
};

} // namespace kz::test
