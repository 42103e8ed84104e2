/*
 * Checks that ParseFingerprint turns a SHA-style digest written as 64 hex digits into its bytes,
 * whether the digits are bare, colon-separated or space-separated and in any letter case. It also
 * checks that wrong lengths, non-hex characters, key pins and stray separators are refused.
 * FormatFingerprint's upper-case colon pairs must parse back to the same bytes.
 */
#include "core/tlstrust.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// Thirty-two bytes; every accepted spelling below must parse to exactly these.
const QByteArray kDigest =
    QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");

TEST(Fingerprint, TakesWhatADjPastes) {
    const char* const accepted[] = {
        "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210",
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:32:10",
        "00 11 22 33 44 55 66 77 88 99 aA bB cC dD eE fF 01 23 45 67 89 Ab Cd Ef fE dC bA 98 76 54 32 10",
    };
    for (const char* text : accepted) {
        const auto parsed = ParseFingerprint(QString::fromLatin1(text));
        // ASSERT rather than EXPECT, because the next line dereferences the result; streaming the
        // text makes a failure name the spelling.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, kDigest) << text;
    }
}

TEST(Fingerprint, RefusesWhatIsNotOne) {
    const char* const refused[] = {
        "",
        "00112233445566778899aabbccddeeff0123456789abcdeffedcba987654321",   // 63 digits
        "00112233445566778899aabbccddeeff0123456789abcdeffedcba98765432100", // 65 digits
        "00112233445566778899aabbccddeeff0123456789abcdeffedcba987654321g",  // not hex
        "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",              // a key pin, not a fingerprint
        "0011223344556677889-aabbccddeeff0123456789abcdeffedcba9876543210",
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseFingerprint(QString::fromLatin1(text))) << text;
}

TEST(Fingerprint, ShowsAsColonPairsAndReadsBack) {
    const QString shown = FormatFingerprint(kDigest);
    EXPECT_EQ(
        shown,
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:32:10");
    // Round trip: the formatted text must itself be an accepted spelling.
    EXPECT_EQ(ParseFingerprint(shown), kDigest);
}

} // namespace
} // namespace kz
