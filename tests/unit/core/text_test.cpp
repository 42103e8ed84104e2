// Byte-level text helpers: code page, form encoding, field splitting, DES crypt, text files.
#include "core/codepage.h"
#include "core/descrypt.h"
#include "core/formurlencode.h"
#include "core/splitfields.h"
#include "core/textfile.h"

#include <gtest/gtest.h>

using namespace kz;

TEST(CodePage, ConvertsToCp932WithQuestionMarkForTheRest) {
    const struct {
        const char16_t* text;
        QByteArray expected;
    } cases[] = {
        {u"DJ太郎", QByteArray("DJ\x91\xBE\x98Y")},
        {u"カザグル", QByteArray("\x83\x4A\x83\x55\x83\x4F\x83\x8B")},
        {u"ｶﾅ", QByteArray("\xB6\xC5")}, // half-width katakana are single bytes
        {u"a😀b", QByteArray("a?b")},     // outside CP932, one "?" per character
        {u"é", QByteArray("?")},
        {u"", QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toAnsi(QString::fromUtf16(c.text)), c.expected) << c.expected.toHex().constData();
}

TEST(CodePage, DecodesCp932AndReplacesBrokenBytes) {
    EXPECT_EQ(fromAnsi(QByteArray("DJ\x91\xBE\x98Y")), QStringLiteral("DJ太郎"));
    EXPECT_EQ(fromAnsi(QByteArray("a\x81")), QStringLiteral("a?")); // truncated double-byte character
    EXPECT_EQ(fromAnsi(QByteArray("\xA0z")), QStringLiteral("?z")); // byte not used by CP932
}

TEST(CodePage, AsciiAndLatin1Forms) {
    EXPECT_EQ(toAscii7(QStringLiteral("pässwörd")), QByteArray("p?ssw?rd"));
    EXPECT_EQ(toLatin1Bytes(QStringLiteral("pässwörd")), QByteArray("p\xE4ssw\xF6rd"));
    EXPECT_EQ(toLatin1Bytes(QStringLiteral("パス")), QByteArray("??"));
}

TEST(FormUrlEncode, KeepsTheSafeMarksAndEncodesTheRest) {
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"}, {"a b", "a+b"},
        {"#&=+/%~:", "%23%26%3D%2B%2F%25%7E%3A"}, {"\x91\xBE\x98Y", "%91%BE%98Y"},
        {QByteArray("\x00\xFF", 2), "%00%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormUrlEncode(c.in), c.out);
}

TEST(SplitFields, KeepsEmptyFields) {
    EXPECT_EQ(SplitFields(QStringLiteral(":"), QStringLiteral("a::b:")), QStringList({"a", "", "b", ""}));
    EXPECT_EQ(SplitFields(QStringLiteral("<>"), QStringLiteral("x<>y")), QStringList({"x", "y"}));
    EXPECT_EQ(SplitFields(QStringLiteral(":"), QString()), QStringList({""}));
    EXPECT_EQ(SplitFields(QString(), QStringLiteral("a:b")), QStringList({"a:b"}));
}

TEST(DesCrypt, MatchesTheTraditionalAlgorithm) {
    // Known values of the traditional crypt(3).
    EXPECT_EQ(DesCrypt("istrip", "st"), QByteArray("stJ/WG5qp963c"));
    EXPECT_EQ(DesCrypt("", "H."), QByteArray());
    // Keys are cut to 8 bytes.
    EXPECT_EQ(DesCrypt("12345678ignored", "ab"), DesCrypt("12345678", "ab"));
    // "_" is not in the salt alphabet; the classic algorithm gives it the value of "e".
    EXPECT_EQ(DesCrypt("abc", "_b").mid(2), DesCrypt("abc", "eb").mid(2));
    EXPECT_EQ(DesCrypt("abc", "_b").size(), 13);
}

TEST(TextFile, DetectsEncodings) {
    EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF"
                             "abc"),
              QStringLiteral("abc"));
    EXPECT_EQ(decodeTextFile(QByteArray("\xFF\xFE"
                                        "a\0b\0",
                                        6)),
              QStringLiteral("ab"));
    EXPECT_EQ(decodeTextFile(QStringLiteral("カザ").toUtf8()), QStringLiteral("カザ"));
    EXPECT_EQ(decodeTextFile("\x83\x4A\x83\x55"), QStringLiteral("カザ")); // not UTF-8: CP932
}
