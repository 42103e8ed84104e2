// What a failed connection to the server says: the address tried and, for the common failures, the
// reason in the language of the window; anything else keeps the system's words.
#include "broadcast/socketerrortext.h"
#include "settings/messages.h"
#include "support/shippedmessages.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

bool hasJapanese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; });
}

TEST(SocketErrorText, TheCommonFailuresNameTheAddressInTheWindowsLanguage) {
    const QString system = QStringLiteral("Some system words");
    const QString address = AddressText(QStringLiteral("radio.example"), 8000);
    ASSERT_EQ(address, QStringLiteral("radio.example:8000"));
    for (const char* file : {"English.lng", "Japanese.lng"}) {
        SCOPED_TRACE(file);
        const TMessages messages = test::ShippedMessages(file);
        const bool japanese = std::string(file) == "Japanese.lng";
        QStringList seen;
        for (const auto error : {QAbstractSocket::ConnectionRefusedError, QAbstractSocket::HostNotFoundError,
                                 QAbstractSocket::SocketTimeoutError, QAbstractSocket::NetworkError,
                                 QAbstractSocket::RemoteHostClosedError}) {
            SCOPED_TRACE(int(error));
            const QString text = SocketErrorText(messages, error, address, system, 15);
            EXPECT_TRUE(text.contains(address)) << text.toStdString();
            EXPECT_FALSE(text.contains(system)) << text.toStdString();
            EXPECT_FALSE(text.contains(u'%')) << "every place holder filled: " << text.toStdString();
            EXPECT_EQ(hasJapanese(text), japanese) << text.toStdString();
            EXPECT_FALSE(seen.contains(text)) << "each failure says its own reason";
            seen << text;
        }
        EXPECT_TRUE(SocketErrorText(messages, QAbstractSocket::SocketTimeoutError, address, system, 15)
                        .contains(QStringLiteral("15")));
        // A rarer failure: the system's own words, with the address.
        EXPECT_EQ(SocketErrorText(messages, QAbstractSocket::SslHandshakeFailedError, address, system, 15),
                  address + QStringLiteral(": ") + system);
    }
    // Without a language file the address and the system's words still say it.
    EXPECT_EQ(SocketErrorText(TMessages(), QAbstractSocket::ConnectionRefusedError, address, system, 15),
              address + QStringLiteral(": ") + system);
}

TEST(SocketErrorText, AnIpv6AddressKeepsItsPortApart) {
    EXPECT_EQ(AddressText(QStringLiteral("::1"), 8000), QStringLiteral("[::1]:8000"));
    EXPECT_EQ(AddressText(QStringLiteral("127.0.0.1"), 8000), QStringLiteral("127.0.0.1:8000"));
}

} // namespace
} // namespace kz
