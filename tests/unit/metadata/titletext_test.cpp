/*
 * Checks the helpers that turn raw title bytes and strings into one display line. DecodeTitleBytes
 * reads UTF-8, with or without a byte-order mark, or a legacy multibyte encoding, and drops
 * control characters. It also joins broken lines with " / ". NormalizeTitle cuts a title to
 * kMaxTitleChars without splitting a surrogate pair. JoinArtistTitle puts " - " between artist and
 * title only when both are left after trimming.
 */
#include "metadata/titletext.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(TitleText, BytesFromFilesAndUrlsBecomeOneLine) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    const QString japanese = QStringLiteral("風車バンド - 夜の曲");
    // Every run of line breaks inside the text, blank lines included, becomes a single " / ",
    // while breaks and blanks at either end are trimmed away: "Band\r\n\r\nSong" gives "Band /
    // Song", and input of nothing but breaks gives an empty string.
    const Case cases[] = {
        {"CR LF at the end", "Band - Song\r\n", QStringLiteral("Band - Song")},
        {"LF at the end and blanks around", "  Band - Song \n\n", QStringLiteral("Band - Song")},
        {"inner LF", "Band\nSong\n", QStringLiteral("Band / Song")},
        {"inner CR LF and a blank line", "Band\r\n\r\nSong", QStringLiteral("Band / Song")},
        {"lone CR", "Band\rSong", QStringLiteral("Band / Song")},
        {"UTF-8", japanese.toUtf8(), japanese},
        {"UTF-8 Latin", QStringLiteral("Zoë Müller - Café").toUtf8(), QStringLiteral("Zoë Müller - Café")},
        {"Shift_JIS", QByteArray("\x95\x97\x8e\xd4"), QStringLiteral("風車")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + japanese.toUtf8() + "\r\n", japanese},
        {"control characters", QByteArray("A\x01\x1b[0mB\x7f\tC"), QStringLiteral("A[0mB C")},
        {"only breaks", "\r\n\r\n", QString()},
        {"empty", "", QString()},
    };
    // The case label streams into the failure message, so a failing row is named rather than shown
    // only by its bytes.
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTitleBytes(c.bytes), c.expected) << c.what;
}

TEST(TitleText, LongTitlesAreCutAtACharacterBoundary) {
    // Plain ASCII letters need one UTF-16 unit each, so 300 of them are cut to exactly
    // kMaxTitleChars units.
    EXPECT_EQ(NormalizeTitle(QString(300, u'x')), QString(kMaxTitleChars, u'x'));
    // 254 letters and then emoji (two UTF-16 units each): the 255th character is whole.
    const QString emoji = QStringLiteral("😀");
    // Counting UTF-16 units alone would put the cut inside the first emoji's surrogate pair; the
    // result keeps that emoji whole and drops only the second.
    const QString cut = NormalizeTitle(QString(254, u'a') + emoji + emoji);
    EXPECT_EQ(cut, QString(254, u'a') + emoji);
    // QChar holds one UTF-16 unit, so for this text the character count and the unit count agree.
    EXPECT_EQ(NormalizeTitle(QString(300, QChar(0x98A8))).size(), kMaxTitleChars);
}

TEST(TitleText, ArtistAndTitleDropTheDashWhenOneIsMissing) {
    struct Case {
        const char* artist;
        const char* title;
        const char* expected;
    };
    const Case cases[] = {
        {"Band", "Song", "Band - Song"}, {"", "Song", "Song"}, {"Band", "", "Band"}, {"", "", ""},
        {" ", "Song ", "Song"},
    };
    // Both parts are trimmed before joining, so a lone blank counts as missing and {" ", "Song "}
    // gives plain "Song".
    for (const Case& c : cases)
        EXPECT_EQ(JoinArtistTitle(QString::fromUtf8(c.artist), QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.expected))
            << c.artist << "|" << c.title;
}

} // namespace
} // namespace kz
