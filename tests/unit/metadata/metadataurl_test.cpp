/*
 * Checks BuildMetadataUrl byte for byte for both server types. Type 0 uses /admin/metadata with a
 * mount and a charset parameter; type 1 uses /admin.cgi with id=admin and no charset. The table
 * covers how blanks, +, &, = and # are escaped, how the song is encoded in Shift_JIS or UTF-8, and
 * empty songs. A second test encodes a non-ASCII mount and password in the station's charset. For
 * type 0 it also checks that the mount in the URL decodes to exactly the bytes on the handshake's
 * SOURCE line.
 */
#include "metadata/metadataurl.h"
#include "support/casenames.h"

#include "broadcast/handshake.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

struct UrlCase {
    const char* what;
    int serverType;
    const char* password;
    const char* mount;
    const char* song; // UTF-8
    const char* expected;
    // Shift_JIS is the default, so only the UTF-8 cases name a charset.
    TTitleCharset charset = TTitleCharset::ShiftJis;
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.what; }
};

class MetadataUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MetadataUrl, IsBuiltByteForByte) {
    const UrlCase& c = GetParam();
    // Host and port are fixed, so the expected URLs differ only in path, password, mount and song.
    const TMetadataTarget target{.ServerType = c.serverType,
                                 .Host = QStringLiteral("radio.example"),
                                 .Port = 8000,
                                 .Password = QString::fromUtf8(c.password),
                                 .Mount = QString::fromUtf8(c.mount)};
    EXPECT_EQ(BuildMetadataUrl(target, QString::fromUtf8(c.song), c.charset), QByteArray(c.expected))
        << c.what;
}

// In the song, a blank becomes + for type 0 and %20 for type 1. A literal + always becomes %2B, so
// the server cannot read it back as a blank. In the password and mount a blank is %20 for both
// types, and the slash in the mount stays unescaped. A character Shift_JIS cannot hold goes as an
// escaped ?.
INSTANTIATE_TEST_SUITE_P(
    BothServerTypes, MetadataUrl,
    ::testing::Values(
        UrlCase{"blanks become + for the Icecast-style server", 0, "pw", "/live", "Artist - Song",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=Artist+-+Song&charset=Shift_JIS"},
        UrlCase{"blanks become %20 for SHOUTcast", 1, "pw", "/live", "Artist - Song",
                "http://radio.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=Artist%20-%20Song"},
        UrlCase{"a + in the title cannot turn into a blank", 0, "pw", "/live", "A+B",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=A%2BB&charset=Shift_JIS"},
        UrlCase{"a + stays %2B for SHOUTcast too", 1, "pw", "/live", "A+B C",
                "http://radio.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=A%2BB%20C"},
        UrlCase{"& and = cannot cut the query", 0, "pw", "/live", "Tom & Jerry=1",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=Tom+%26+Jerry%3D1&charset=Shift_JIS"},
        UrlCase{"Japanese goes as Shift_JIS bytes (the second byte of \xe3\x82\xa2 is a plain A)", 0, "pw",
                "/live", "\xe6\x9b\xb2\xe3\x82\xa2",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=%8B%C8%83A&charset=Shift_JIS"},
        UrlCase{"what Shift_JIS cannot hold becomes ?", 1, "pw", "/live", "Caf\xc3\xa9",
                "http://radio.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=Caf%3F"},
        UrlCase{"an empty song is sent empty", 0, "pw", "/live", "",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=&charset=Shift_JIS"},
        UrlCase{"an empty song for SHOUTcast", 1, "pw", "/live", "",
                "http://radio.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song="},
        UrlCase{"a password with &, # and a blank stays one value", 0, "a&b#c d", "/my live", "",
                "http://radio.example:8000/admin/metadata?pass=a%26b%23c%20d&mount=/"
                "my%20live&mode=updinfo&song=&charset=Shift_JIS"},
        UrlCase{"UTF-8 for the Icecast-style server, named in the query", 0, "pw", "/live",
                "Zo\xc3\xab - \xe5\xa4\x9c",
                "http://radio.example:8000/admin/metadata?pass=pw&mount=/"
                "live&mode=updinfo&song=Zo%C3%AB+-+%E5%A4%9C&charset=UTF-8",
                TTitleCharset::Utf8},
        UrlCase{
            "UTF-8 bytes as they are for SHOUTcast", 1, "pw", "/live", "Caf\xc3\xa9 \xe5\xa4\x9c",
            "http://radio.example:8000/admin.cgi?pass=pw&id=admin&mode=updinfo&song=Caf%C3%A9%20%E5%A4%9C",
            TTitleCharset::Utf8},
        UrlCase{"a SHOUTcast password with + and =", 1, "p+w=", "/live", "x",
                "http://radio.example:8000/admin.cgi?pass=p%2Bw%3D&id=admin&mode=updinfo&song=x"}),
    [](const auto& info) { return test::caseName(info.param.what); });

// The server knows a station's mount by the bytes its handshake sent, in the station's charset: a
// title update naming the mount (and the password) in another charset is refused as an unknown
// mount. Shift_JIS stations keep the bytes they always sent.
TEST(MetadataUrlOfAJapaneseMount, NamesTheMountAndPasswordInTheStationsCharset) {
    // The same mount, password and song give different bytes per charset. In Shift_JIS, a trail
    // byte that is a plain letter stays unescaped, as in %83p.
    const struct {
        const char* what;
        int serverType;
        TTitleCharset charset;
        const char* expected;
    } cases[] = {
        {"UTF-8 station on an Icecast-style server", 0, TTitleCharset::Utf8,
         "http://radio.example:8000/admin/metadata?pass=%E3%83%91%E3%82%B9&mount=/"
         "%E3%83%A9%E3%82%B8%E3%82%AA&mode=updinfo&song=%E5%A4%9C&charset=UTF-8"},
        {"Shift_JIS station on an Icecast-style server (a trail byte may be a plain letter)", 0,
         TTitleCharset::ShiftJis,
         "http://radio.example:8000/admin/metadata?pass=%83p%83X&mount=/"
         "%83%89%83W%83I&mode=updinfo&song=%96%E9&charset=Shift_JIS"},
        {"UTF-8 station on SHOUTcast", 1, TTitleCharset::Utf8,
         "http://radio.example:8000/admin.cgi?pass=%E3%83%91%E3%82%B9&id=admin&mode=updinfo&song=%E5%A4%9C"},
        {"Shift_JIS station on SHOUTcast", 1, TTitleCharset::ShiftJis,
         "http://radio.example:8000/admin.cgi?pass=%83p%83X&id=admin&mode=updinfo&song=%96%E9"},
    };
    const QString mount = QStringLiteral("/ラジオ");
    const TMetadataTarget base{.Host = QStringLiteral("radio.example"),
                               .Port = 8000,
                               .Password = QStringLiteral("パス"),
                               .Mount = mount};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMetadataTarget target = base;
        target.ServerType = c.serverType;
        const QByteArray url = BuildMetadataUrl(target, QStringLiteral("夜"), c.charset);
        EXPECT_EQ(url.toStdString(), c.expected);
        // Type 1 puts no mount in its URL, so only type 0 is compared with the handshake.
        if (c.serverType != 0) continue;

        // The mount named in the update is the one on the handshake's SOURCE line, byte for byte.
        THandshakeValues v;
        v.MountPoint = mount;
        // The handshake is built in the same charset as the update, so both encode the mount the
        // same way.
        v.Utf8Text = c.charset == TTitleCharset::Utf8;
        const QByteArray handshake = BuildLadioHandshake(v);
        // The SOURCE line is everything before the handshake's first CR LF.
        const QByteArray sourceLine = handshake.left(handshake.indexOf("\r\n"));
        // 7 is the length of "&mount=", so from points at the mount's first byte, and the value
        // runs up to the next &.
        const qsizetype from = url.indexOf("&mount=") + 7;
        // Percent-decoding turns the value back into raw bytes, which the handshake sends
        // unescaped between "SOURCE " and " ICE/1.0".
        const QByteArray named =
            QByteArray::fromPercentEncoding(url.mid(from, url.indexOf('&', from) - from));
        EXPECT_EQ(sourceLine.toStdString(), ("SOURCE " + named + " ICE/1.0").toStdString());
    }
}

} // namespace
} // namespace kz
