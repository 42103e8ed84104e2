#include "broadcast/endpoint.h"
#include "core/messagetexts.h"
#include "settings/controlmodel.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

const char* const kPin =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:32:10";

struct ValidateCase {
    const char* what;
    int serverType;
    const char* host;
    int port;
    const char* mount;
    bool tls;
    const char* pinText;
    const char* expected; // the text with the key's own words: "KEY|argument", or "" when valid
    friend void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.what; }
};

class EndpointValidate : public ::testing::TestWithParam<ValidateCase> {
protected:
    // The language files' lookup, showing which key was asked for and what was put into it.
    void SetUp() override {
        m_previous = MessageTexts::install([](const char* key) { return QString::fromLatin1(key) + "|%1"; });
    }
    void TearDown() override { MessageTexts::install(m_previous); }
    MessageTexts::Lookup m_previous;
};

TEST_P(EndpointValidate, NamesWhatKeepsTheAddressFromBeingMade) {
    const ValidateCase& c = GetParam();
    TEndpoint server;
    server.ServerType = c.serverType;
    server.Host = QString::fromUtf8(c.host);
    server.Port = c.port;
    server.Mount = QString::fromUtf8(c.mount);
    server.Trust = TrustFromSettings(c.tls, QString::fromUtf8(c.pinText));
    EXPECT_EQ(server.validate(QString::fromUtf8(c.pinText)).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EndpointValidate,
    ::testing::Values(
        ValidateCase{"a complete icecast endpoint", kIcecastServer, "radio.example", 8000, "/live", false, "",
                     ""},
        ValidateCase{"TLS pinned with a pasted fingerprint", kIcecastServer, "::1", 443, "/live", true, kPin,
                     ""},
        ValidateCase{"SHOUTcast needs no mount", kShoutcastServer, "sc.example", 8000, "", false, "", ""},
        ValidateCase{"an empty host", kIcecastServer, "", 8000, "/live", false, "",
                     "MSG_ENDPOINT_NO_HOST|%1"},
        ValidateCase{"a host of blanks", kIcecastServer, "  ", 8000, "/live", false, "",
                     "MSG_ENDPOINT_NO_HOST|%1"},
        ValidateCase{"port 0", kIcecastServer, "radio.example", 0, "/live", false, "",
                     "MSG_ENDPOINT_BAD_PORT|0"},
        ValidateCase{"port 65536", kShoutcastServer, "radio.example", 65536, "", false, "",
                     "MSG_ENDPOINT_BAD_PORT|65536"},
        ValidateCase{"port 65535 is the last", kIcecastServer, "radio.example", 65535, "/live", false, "",
                     ""},
        ValidateCase{"a mount without its slash", kIcecastServer, "radio.example", 8000, "live", false, "",
                     "MSG_ENDPOINT_BAD_MOUNT|live"},
        ValidateCase{"an empty icecast mount", kIcecastServer, "radio.example", 8000, "", false, "",
                     "MSG_ENDPOINT_BAD_MOUNT|"},
        ValidateCase{
            "a fingerprint one digit short", kIcecastServer, "radio.example", 8000, "/live", true,
            "00112233445566778899aabbccddeeff0123456789abcdeffedcba987654321",
            "MSG_ENDPOINT_BAD_FINGERPRINT|00112233445566778899aabbccddeeff0123456789abcdeffedcba987654321"},
        ValidateCase{"a key pin is no fingerprint", kIcecastServer, "radio.example", 8000, "/live", true,
                     "sha256//AAAA=", "MSG_ENDPOINT_BAD_FINGERPRINT|sha256//AAAA="},
        ValidateCase{"a stale pin is not read without TLS", kIcecastServer, "radio.example", 8000, "/live",
                     false, "not a fingerprint", ""}),
    [](const auto& info) { return test::caseName(info.param.what); });

TEST(EndpointTrust, IsThePinOnlyWhenTlsIsOnAndTheTextIsAFingerprint) {
    const QByteArray pin = *ParseFingerprint(QString::fromLatin1(kPin));
    EXPECT_EQ(TrustFromSettings(true, QString::fromLatin1(kPin)), (TTlsTrust{true, pin}));
    EXPECT_EQ(TrustFromSettings(true, u' ' + QString::fromLatin1(kPin) + u' '), (TTlsTrust{true, pin}));
    EXPECT_EQ(TrustFromSettings(true, QString()), (TTlsTrust{true, {}}));
    // Not a fingerprint: the system's authorities still decide, never "any certificate".
    EXPECT_EQ(TrustFromSettings(true, QStringLiteral("00:11")), (TTlsTrust{true, {}}));
    EXPECT_EQ(TrustFromSettings(false, QString::fromLatin1(kPin)), (TTlsTrust{false, {}}));
}

TEST(EndpointFromTheForm, TakesTheServerFieldsAndTheTlsSettings) {
    TControlModel model;
    TMainForm& f = model.Form1;
    f.EditServer.setText(QStringLiteral("::1"));
    f.SpinPort.setValue(8443);
    f.EditPassword.setText(QStringLiteral("pw"));
    f.EditMount.setText(QStringLiteral("/live"));
    f.GroupRadioType.setItemIndex(kShoutcastServer);
    EXPECT_EQ(FormEndpoint(model).origin(), "http://[::1]:8443");
    EXPECT_FALSE(FormEndpoint(model).Trust.Tls);

    f.CheckTls.setChecked(true);
    f.EditTlsFingerprint.setText(QString::fromLatin1(kPin).toLower());
    const TEndpoint e = FormEndpoint(model);
    EXPECT_EQ(e.origin(), "https://[::1]:8443");
    EXPECT_EQ(e.ServerType, kShoutcastServer);
    EXPECT_EQ(e.Password, QStringLiteral("pw"));
    EXPECT_EQ(e.Mount, QStringLiteral("/live"));
    EXPECT_EQ(FormatFingerprint(e.Trust.PinnedSha256), QString::fromLatin1(kPin));
    // The pin stays a setting of its own: hidden, but kept and held with the server's fields.
    EXPECT_FALSE(f.EditTlsFingerprint.visible());
}

} // namespace
} // namespace kz
