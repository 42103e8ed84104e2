// The source handshakes, byte for byte.
#include "broadcast/handshake.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

THandshakeValues mp3Example() {
    THandshakeValues v;
    v.MountPoint = QStringLiteral("/test");
    v.ContentType = QStringLiteral("audio/mpeg");
    v.BitrateText = QStringLiteral("64");
    v.SampleRateText = QStringLiteral("22050");
    v.ChannelsText = QStringLiteral("1");
    v.Title = QStringLiteral("夜の番組");
    v.Password = QStringLiteral("hackme");
    v.DJ = QStringLiteral("DJ太郎");
    return v;
}

} // namespace

TEST(LadioHandshake, Mp3ExampleExactBytes) {
    const QByteArray expected = "SOURCE /test ICE/1.0\r\n"
                                "Content-Type:audio/mpeg\r\n"
                                "Authorization:Basic c291cmNlOmhhY2ttZQ==\r\n"
                                "ice-name:\x96\xE9\x82\xCC\x94\xD4\x91\x67\r\n"
                                "ice-bitrate:64\r\n"
                                "ice-public:0\r\n"
                                "ice-audio-info:ice-samplerate=22050;ice-bitrate=64;ice-channels=1\r\n"
                                "x-ladio-info:charset=sjis;dj=DJ%91%BE%98Y\r\n"
                                "User-Agent: Kazaguru/1.25\r\n"
                                "Connection: close\r\n"
                                "\r\n";
    EXPECT_EQ(BuildLadioHandshake(mp3Example()), expected);
}

TEST(LadioHandshake, OptionalHeadersAppearOnlyWithAValue) {
    THandshakeValues v = mp3Example();
    v.Title.clear();
    v.URL = QStringLiteral("http://example.org/");
    v.Genre = QStringLiteral("トーク");
    v.Description = QStringLiteral("desc");
    v.Public = true; // the ねとらじ-type always says ice-public:0
    const QByteArray h = BuildLadioHandshake(v);
    EXPECT_FALSE(h.contains("ice-name"));
    EXPECT_TRUE(h.contains("\r\nice-url:http://example.org/\r\nice-genre:\x83\x67\x81\x5B\x83\x4E\r\n"
                           "ice-bitrate:64\r\nice-public:0\r\nice-description:desc\r\n"));
    EXPECT_FALSE(h.contains(":\r\n")); // no header ever stands without a value
}

TEST(LadioHandshake, DjNameWithBlanksAndTripKey) {
    THandshakeValues v = mp3Example();
    v.DJ = QStringLiteral("DJ 太郎 #key");
    EXPECT_TRUE(BuildLadioHandshake(v).contains("\r\nx-ladio-info:charset=sjis;dj=DJ+%91%BE%98Y+%23key\r\n"));
}

TEST(LadioHandshake, CredentialsAreLatin1Bytes) {
    EXPECT_EQ(ReturnPassword(QStringLiteral("hackme")), QByteArray("c291cmNlOmhhY2ttZQ=="));
    EXPECT_EQ(ReturnPassword(QStringLiteral("pässwörd")), QByteArray("c291cmNlOnDkc3N39nJk"));
    EXPECT_EQ(ReturnPassword(QStringLiteral("パス")), QByteArray("source:??").toBase64());
}

TEST(ShoutcastHandshake, PasswordLineUnlessOffline) {
    THandshakeValues v;
    v.ContentType = QStringLiteral("application/ogg");
    v.BitrateText = QStringLiteral("Quality 30");
    v.Title = QStringLiteral("Night");
    v.Password = QStringLiteral("pä");
    v.IRC = QStringLiteral("#kaze");
    const QByteArray headers = "content-type:application/ogg\r\n"
                               "icy-name:Night\r\n"
                               "icy-pub:0\r\n"
                               "icy-irc:#kaze\r\n"
                               "icy-br:Quality 30\r\n"
                               "\r\n"
                               "\r\n";
    EXPECT_EQ(BuildShoutcastHandshake(v, false), "p?\r\n" + headers);
    EXPECT_EQ(BuildShoutcastHandshake(v, true), headers);
}

TEST(ShoutcastHandshake, AllExtrasInOrder) {
    THandshakeValues v;
    v.ContentType = QStringLiteral("audio/aac");
    v.BitrateText = QStringLiteral("48000");
    v.Title = QStringLiteral("T");
    v.URL = QStringLiteral("u");
    v.Genre = QStringLiteral("g");
    v.Public = true;
    v.ICQ = QStringLiteral("1");
    v.AIM = QStringLiteral("2");
    v.IRC = QStringLiteral("3");
    v.Password = QStringLiteral("pw");
    EXPECT_EQ(BuildShoutcastHandshake(v, false),
              QByteArray("pw\r\ncontent-type:audio/aac\r\nicy-name:T\r\nicy-url:u\r\n"
                         "icy-genre:g\r\nicy-pub:1\r\nicy-irc:3\r\nicy-icq:1\r\n"
                         "icy-aim:2\r\nicy-br:48000\r\n\r\n\r\n"));
}
