// The stream a destination asks for, made from the window's encoder settings, and the checks that
// turn settings which make no stream or no address into the DJ's words for that destination alone.
#include "broadcast/otherdestination.h"
#include "broadcast/streamchoice.h"
#include "settings/controlmodel.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

// Each case asks DescribeStream for one format at one rate, and made says whether a description
// comes back. MP3 and Ogg Vorbis keep kbps as NominalRate (128 stays 128), while AAC is expected
// in bits per second (64 gives 64000). An empty contentType skips that check, so the AAC rows test
// only the rate.
TEST(StreamChoice, EachFormatTakesTheRatesItCanMake) {
    TControlModel model;
    struct Case {
        TEncoderKind kind;
        std::optional<int> kbps;
        bool made;
        const char* contentType;
        int nominal;
    } const cases[] = {
        {ekMP3, 128, true, "audio/mpeg", 128},
        {ekMP3, 100, false, "", 0},
        {ekAAC, 64, true, "", 64000},
        {ekAAC, 65, false, "", 0},
        {ekOggVorbis, 75, true, "application/ogg", 75},
        {ekOggVorbis, 8, false, "", 0},
        {ekOggVorbis, 90, true, "application/ogg", 90},
        {ekOggVorbis, 128, false, "", 0},
    };
    for (const Case& c : cases) {
        // The trace prints a missing rate as -1; every row here sets one.
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.kbps.value_or(-1));
        const auto d = DescribeStream(model.Form1, c.kind, c.kbps);
        // has_value must match made before any field is read, so a refused row reaches the
        // continue below and never dereferences d.
        ASSERT_EQ(d.has_value(), c.made);
        if (!d) continue;
        EXPECT_EQ(d->Kind, c.kind);
        if (*c.contentType) {
            EXPECT_EQ(d->ContentType.toStdString(), c.contentType);
        }
        EXPECT_EQ(d->NominalRate, c.nominal);
    }
    // Without a rate: the window's own for that format.
    const auto aac = DescribeStream(model.Form1, ekAAC);
    ASSERT_TRUE(aac);
    // The expected rate is the window's AAC combo text read as kbps and scaled by 1000, the same
    // units as the 64000 row above.
    EXPECT_EQ(aac->NominalRate, model.Form1.ComboAACBit.selectedText().toInt() * 1000);
}

// SameStream decides whether two destinations can share one encoder. Two descriptions made from
// equal inputs compare equal, while a different rate, format or channel setting makes them
// unequal.
TEST(StreamChoice, OnlyEqualStreamsShareAnEncoder) {
    TControlModel model;
    const auto mp3 = DescribeStream(model.Form1, ekMP3, 128);
    EXPECT_TRUE(SameStream(*mp3, *DescribeStream(model.Form1, ekMP3, 128)));
    EXPECT_FALSE(SameStream(*mp3, *DescribeStream(model.Form1, ekMP3, 64)));
    EXPECT_FALSE(SameStream(*mp3, *DescribeStream(model.Form1, ekAAC, 128)));
    // mp3 was described before this change, so the description made after it differs from mp3 only
    // in the channel setting.
    model.Form1.EncodeChannel.setItemIndex(1 - model.Form1.EncodeChannel.itemIndex()); // mono <-> stereo
    EXPECT_FALSE(SameStream(*mp3, *DescribeStream(model.Form1, ekMP3, 128)));
}

// Each case starts from good() and changes one field. said holds a word the error must contain,
// and an empty said means a plan must be made.
TEST(OtherDestinationPlan, SettingsThatMakeNoStreamOrAddressAreRefusedWithTheReason) {
    TControlModel model;
    const TStreamDescription main = *DescribeStream(model.Form1, ekMP3, 128);
    // good is a lambda rather than one shared object, so each case gets a fresh setting that its
    // change cannot carry into the next case.
    const auto good = [] {
        TDestinationSetting s;
        s.Enabled = true;
        s.Server = QStringLiteral("127.0.0.1");
        s.Port = 8000;
        s.Mountpoint = QStringLiteral("/b");
        return s;
    };
    struct Case {
        const char* name;
        std::function<void(TDestinationSetting&)> change;
        const char* said; // a word of the reason; empty: a plan is made
    } const cases[] = {
        {"good", [](TDestinationSetting&) {}, ""},
        {"no server", [](TDestinationSetting& s) { s.Server = QStringLiteral("  "); }, "address"},
        {"port 0", [](TDestinationSetting& s) { s.Port = 0; }, "65535"},
        {"port 70000", [](TDestinationSetting& s) { s.Port = 70000; }, "70000"},
        {"mount without slash", [](TDestinationSetting& s) { s.Mountpoint = QStringLiteral("live"); }, "/"},
        {"short fingerprint",
         [](TDestinationSetting& s) {
             s.Tls = true;
             s.TlsFingerprint = QStringLiteral("AB:CD");
         },
         "64"},
        {"wma", [](TDestinationSetting& s) { s.Format = QStringLiteral("wma"); }, "wma"},
        {"flac at a rate",
         [](TDestinationSetting& s) {
             s.Format = QStringLiteral("flac");
             s.Bitrate = QStringLiteral("128");
         },
         "128"},
        {"mp3 at 100", [](TDestinationSetting& s) { s.Bitrate = QStringLiteral("100"); }, "100"},
        {"rate not a number", [](TDestinationSetting& s) { s.Bitrate = QStringLiteral("fast"); }, "fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDestinationSetting s = good();
        c.change(s);
        QString error;
        // plan returns an empty optional and fills error when it refuses. The error is printed on
        // a mismatch, so an unexpected refusal shows its reason.
        const auto plan = TOtherDestination::plan(s, model, main, error);
        EXPECT_EQ(plan.has_value(), !*c.said) << error.toStdString();
        if (*c.said) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
        }
    }
    // Nothing asked for: the main stream itself, so the main encoder serves it.
    QString error;
    // good() names no format or rate, so the plan falls back to main. SameStream must hold, yet
    // the stream carries the destination's own mount point /b.
    const auto same = TOtherDestination::plan(good(), model, main, error);
    ASSERT_TRUE(same);
    EXPECT_TRUE(SameStream(same->stream, main));
    EXPECT_EQ(same->stream.MountPoint, QStringLiteral("/b"));
}

} // namespace
