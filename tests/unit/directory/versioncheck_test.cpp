/*
 * Checks what a published version file may hold and where the download page lies. ParseVersionText
 * accepts only one line of unsigned ASCII decimal, with surrounding blanks and line breaks
 * trimmed, and returns both the value and the trimmed text. DownloadPageFor keeps the scheme, host
 * and port of the version file's address and replaces the rest with a fixed page and fragment.
 */
#include "directory/versioncheck.h"
#include "support/casenames.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace kz {
namespace {

struct VersionCase {
    const char* what;
    const char* text;
    bool number;
    double value = 0;
    const char* shown = "";
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.what; }
};

class VersionText : public ::testing::TestWithParam<VersionCase> {};

// A refused text gives no value at all, so the value and text are compared only when a number was
// expected.
TEST_P(VersionText, IsADecimalNumberOrNothing) {
    const VersionCase& c = GetParam();
    const auto parsed = ParseVersionText(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.number) << c.what;
    if (!parsed) return;
    EXPECT_DOUBLE_EQ(parsed->value, c.value) << c.what;
    EXPECT_EQ(parsed->text, QString::fromUtf8(c.shown)) << c.what;
}

// "1234567.1" is refused as too long while "1.30" and "2" pass; a comma, exponent, sign, second
// point, full-width digits, a suffix or a second line are all refused.
INSTANTIATE_TEST_SUITE_P(
    PublishedFiles, VersionText,
    ::testing::Values(VersionCase{"a plain number", "1.30", true, 1.30, "1.30"},
                      VersionCase{"with a line break and blanks", " 1.30\r\n", true, 1.30, "1.30"},
                      VersionCase{"an integer", "2", true, 2, "2"}, VersionCase{"empty", "", false},
                      VersionCase{"blanks only", " \r\n", false},
                      VersionCase{"a decimal comma", "1,30", false}, VersionCase{"an exponent", "1e3", false},
                      VersionCase{"a sign", "-1.30", false}, VersionCase{"two points", "1.2.3", false},
                      VersionCase{"inf", "inf", false},
                      VersionCase{"an error page", "<html><body>404</body></html>", false},
                      VersionCase{"full-width digits", "１.３０", false},
                      VersionCase{"a beta suffix", "1.30b", false},
                      VersionCase{"too many digits", "1234567.1", false},
                      VersionCase{"a second line", "1.30\nrelease notes", false}),
    [](const auto& info) { return test::caseName(info.param.what); });

// Switches the default locale to German, which writes decimals with a comma, and restores it
// before asserting, so a failure cannot leave later tests in that locale.
TEST(VersionTextLocale, APointIsTheDecimalPointWhateverTheDesktopSays) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto parsed = ParseVersionText(QStringLiteral("1.30"));
    QLocale::setDefault(previous);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_DOUBLE_EQ(parsed->value, 1.30);
}

TEST(DownloadPage, LiesOnTheVersionFilesSite) {
    EXPECT_EQ(DownloadPageFor(QStringLiteral("https://author.example/inform/kazaguru2.ver")),
              QStringLiteral("https://author.example/?software.php#kazaguru2"));
    // User info, path, query and fragment are all dropped; the port is kept.
    EXPECT_EQ(DownloadPageFor(QStringLiteral("http://user:pw@127.0.0.1:8080/v/x.ver?q=1#f")),
              QStringLiteral("http://127.0.0.1:8080/?software.php#kazaguru2"));
    // An address that cannot be parsed, or an empty one, gives an empty page.
    EXPECT_EQ(DownloadPageFor(QStringLiteral("not an address")), QString());
    EXPECT_EQ(DownloadPageFor(QString()), QString());
}

} // namespace
} // namespace kz
