// Rules of the broadcast start: mount points, rates, file names, trip preview.
#include "broadcast/streamrules.h"
#include "broadcast/trip.h"
#include "core/codepage.h"
#include "core/descrypt.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kz;

// MountWithoutExtension cuts the last extension, and MountWithOggExtension appends .ogg unless the
// mount already ends in .ogg in any case, as /live.OGG shows. A "\" or ":" after the last "."
// means there is no extension, but "/" does not: /a.b/c loses ".b/c". A trailing "." is an empty
// extension, cut by the first function and kept before the appended .ogg.
TEST(MountRules, ExtensionRule) {
    const struct {
        const char* mount;
        const char* withoutExtension;
        const char* withOgg;
    } cases[] = {
        {"/live.mp3", "/live", "/live.mp3.ogg"},
        {"/live", "/live", "/live.ogg"},
        {"/live.OGG", "/live", "/live.OGG"},
        {"/a.b/c", "/a", "/a.b/c.ogg"},        // "/" does not end an extension
        {"/a.b\\c", "/a.b\\c", "/a.b\\c.ogg"}, // "\" does
        {"/a.b:c", "/a.b:c", "/a.b:c.ogg"},    // and so does ":"
        {"", "", ".ogg"},
        {"/x.", "/x", "/x..ogg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MountWithoutExtension(QString::fromUtf8(c.mount)), QString::fromUtf8(c.withoutExtension))
            << c.mount;
        EXPECT_EQ(MountWithOggExtension(QString::fromUtf8(c.mount)), QString::fromUtf8(c.withOgg)) << c.mount;
    }
}

// The rows fit a nominal kbps of 60 plus three tenths of the position: 30 gives 69, -20 gives 54,
// 100 gives 90. The text shows the position, not the rate.
TEST(StreamRates, OggNominalRateAndText) {
    const struct {
        int position;
        int nominal;
        const char* text;
    } cases[] = {
        {30, 69, "Quality 30"}, {-20, 54, "Quality -20"}, {0, 60, "Quality 0"}, {100, 90, "Quality 100"}};
    for (const auto& c : cases) {
        EXPECT_EQ(OggNominalRate(c.position), c.nominal) << c.position;
        EXPECT_EQ(OggBitrateText(c.position), QString::fromLatin1(c.text));
    }
}

// Only the flag set together with a sample rate below 44100 gives a cutoff; 44100 with the flag,
// or 22050 without it, gives 0.
TEST(StreamRates, AntiNyquistCutoff) {
    EXPECT_EQ(AntiNyquistCutoff(22050, true), 8481);
    EXPECT_EQ(AntiNyquistCutoff(16000, true), 6154);
    EXPECT_EQ(AntiNyquistCutoff(44100, true), 0);
    EXPECT_EQ(AntiNyquistCutoff(22050, false), 0);
}

// Characters barred from file names become full-width look-alikes, "\" becoming the full-width yen
// sign; other text, Japanese included, passes unchanged.
TEST(FileNames, ToSafeFileName) {
    EXPECT_EQ(ToSafeFileName(QStringLiteral("a/b:c")), QStringLiteral("a／b：c"));
    EXPECT_EQ(ToSafeFileName(QStringLiteral("\\*?\"<>|")), QStringLiteral("￥＊？”＜＞｜"));
    EXPECT_EQ(ToSafeFileName(QStringLiteral("普通の題名")), QStringLiteral("普通の題名"));
}

// The name is the folder, the trimmed title, a blank and the time in parentheses. A title that
// trims to nothing leaves the parenthesis right after the folder with no blank. Trimming covers
// tabs and full-width spaces, and a folder without a trailing slash gets one.
TEST(FileNames, RecordBaseNameNeverStartsOrEndsWithABlank) {
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    const struct {
        const char* folder;
        const char* title;
        const char* name;
    } cases[] = {
        {"/rec", "a/b:c", "/rec/a／b：c (20260304 050607)"},
        {"/rec/", "", "/rec/(20260304 050607)"},
        {"/rec/", "   ", "/rec/(20260304 050607)"},
        {"/rec/", " Night \t", "/rec/Night (20260304 050607)"},
        {"/rec/", "\xe3\x80\x80夜\xe3\x80\x80", "/rec/夜 (20260304 050607)"}, // full-width blanks
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordBaseName(QString::fromUtf8(c.folder), QString::fromUtf8(c.title), t),
                  QString::fromUtf8(c.name))
            << "title [" << c.title << "]";
}

// MakeTempFileName creates the file, empty, rather than only naming it. Two calls must give
// different names, and the test removes both files afterwards.
TEST(FileNames, MakeTempFileNameCreatesAnEmptyUniqueFile) {
    const QString a = MakeTempFileName();
    const QString b = MakeTempFileName();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("lsn")));
    EXPECT_EQ(QFileInfo(a).size(), 0);
    QFile::remove(a);
    QFile::remove(b);
}

// The result is "/", a dictionary word picked by the callback, then the time's seconds modulo
// 10000: 7 at first, and 4821 after 4814 more seconds. An empty dictionary gives an empty string.
// The callback gets the word count, 2 in the last call, and returns an index, so last picks "b".
TEST(GetMountPoint, DictionaryAndClock) {
    const auto first = [](int) { return 0; };
    // 10000 * k + 7 seconds after 1970-01-01 00:00 local time.
    const QDateTime t = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).addSecs(170000007);
    EXPECT_EQ(GetMountPoint({QStringLiteral("sakura")}, t, first), QStringLiteral("/sakura7"));
    EXPECT_EQ(GetMountPoint({QStringLiteral("sakura")}, t.addSecs(4814), first),
              QStringLiteral("/sakura4821"));
    EXPECT_EQ(GetMountPoint({}, t, first), QString());
    int asked = -1;
    const auto last = [&](int n) {
        asked = n;
        return n - 1;
    };
    EXPECT_EQ(GetMountPoint({QStringLiteral("a"), QStringLiteral("b")}, t, last), QStringLiteral("/b7"));
    EXPECT_EQ(asked, 2);
}

// "#" splits name from key, and the ten last characters of the key's DES crypt follow a ◆. For
// "key" the salt is "ey", its second and third characters, while a one-letter "k" gets "H.". A ◆
// typed in the name shows as ◇, and an empty key leaves a bare ◆.
TEST(TripPreview, Cases) {
    const QString trip = QString::fromLatin1(DesCrypt("key", "ey").right(10));
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("DJ"), QStringLiteral("DJ")},
        {QStringLiteral("DJ#key"), QStringLiteral("DJ◆") + trip},
        {QStringLiteral("DJ◆fake"), QStringLiteral("DJ◇fake")},
        {QStringLiteral("DJ#"), QStringLiteral("DJ◆")},
        {QStringLiteral("#key"), QStringLiteral("◆") + trip},
        {QStringLiteral("a#k"), QStringLiteral("a◆") + QString::fromLatin1(DesCrypt("k", "H.").right(10))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TripPreview(c.in), c.out) << c.in.toStdString();
    // A Japanese key is crypted as its CP932 bytes, cut to 8; its salt characters become ".".
    EXPECT_EQ(TripPreview(QStringLiteral("x#あいうえお")),
              QStringLiteral("x◆") +
                  QString::fromLatin1(DesCrypt(toAnsi(QStringLiteral("あいうえ")), "..").right(10)));
}
