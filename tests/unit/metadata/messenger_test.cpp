/*
 * Checks ParseMessengerText against a table of announcement texts whose fields are separated by
 * the two characters backslash and zero. Counting from zero, field 4 must be the title and field 5
 * the artist. Fewer than seven fields means the text is rejected, and extra fields are allowed.
 * Each case's description is also its printed form and, through caseName, its test name.
 */
#include "metadata/messenger.h"
#include "support/casenames.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

struct MessengerCase {
    const char* what;
    QString text;
    bool accepted;
    const char* title;
    const char* artist;
    // gtest prints the case by its description rather than by its raw field values.
    friend void PrintTo(const MessengerCase& c, std::ostream* os) { *os << c.what; }
};

class Messenger : public ::testing::TestWithParam<MessengerCase> {};

TEST_P(Messenger, TakesTitleAndArtistFromFieldsFourAndFive) {
    const MessengerCase& c = GetParam();
    const auto track = ParseMessengerText(c.text);
    ASSERT_EQ(track.has_value(), c.accepted) << c.what;
    // A rejected text has no title or artist to compare.
    if (!track) return;
    EXPECT_EQ(track->title, QString::fromUtf8(c.title)) << c.what;
    EXPECT_EQ(track->artist, QString::fromUtf8(c.artist)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Messenger,
    ::testing::Values(MessengerCase{"seven fields",
                                    QStringLiteral("\\0Music\\01\\0{0} - {1}\\0Song\\0Artist\\0Album"), true,
                                    "Song", "Artist"},
                      MessengerCase{"six fields are not an announcement",
                                    QStringLiteral("\\0Music\\01\\0{0}\\0Song\\0Artist"), false, "", ""},
                      MessengerCase{"field four empty: no title",
                                    QStringLiteral("\\0Music\\01\\0{0}\\0\\0Artist\\0\\0"), true, "",
                                    "Artist"},
                      MessengerCase{"more fields are fine",
                                    QStringLiteral("a\\0b\\0c\\0d\\0T\\0A\\0g\\0h\\0i"), true, "T", "A"},
                      MessengerCase{"the text ends at its first NUL",
                                    QStringLiteral("\\0Music\\01\\0x\\0Song\\0Art") + QChar(u'\0') +
                                        QStringLiteral("ist\\0Album"),
                                    false, "", ""},
                      MessengerCase{"a lone backslash is text", QStringLiteral("\\0M\\01\\0x\\0A\\B\\0C\\0D"),
                                    true, "A\\B", "C"},
                      MessengerCase{"Japanese survives", QStringLiteral("\\0Music\\01\\0x\\0曲\\0歌手\\0"),
                                    true, "曲", "歌手"},
                      MessengerCase{"empty", QString(), false, "", ""}),
    [](const auto& info) { return test::caseName(info.param.what); });

} // namespace
} // namespace kz
