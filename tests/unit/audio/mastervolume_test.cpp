// The master faders (entries, Enter, the left-right link, neutral) and the link between the
// player's listening and broadcast volumes.
#include "audio/mixer/mastervolume.h"
#include "core/errors.h"
#include "settings/controlmodel.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

// Members start in declaration order, so `model` exists before `f` refers into it and before
// `masters` is built on it.
struct Masters : ::testing::Test {
    TControlModel model;
    TMainForm& f = model.Form1;
    TMasterVolume masters{model};

    // Types `text` into the entry and presses `key` there; the key as the handler left it.
    QChar type(TEdit& entry, const QString& text, QChar key = u'\r') {
        entry.setText(text);
        // Picks the handler by the entry's address; any entry that is not the left one goes to the
        // right handler.
        if (&entry == &f.MasterLValue)
            masters.MasterLValueKeyPress(key);
        else
            masters.MasterRValueKeyPress(key);
        // The handler may change `key`; a null key means it swallowed the press.
        return key;
    }
};

// The cases fit bar position = 1000 − 100 × gain: 2 gives 800, 0.25 gives 975, and 9.99 gives 1,
// the top of the bar.
TEST_F(Masters, EnterTakesTheTypedGainClampedAndTheLinkedSideFollows) {
    const struct {
        bool linked;
        bool left;
        const char* typed;
        int typedBar, otherBar;
        const char* shown;
    } cases[] = {
        {true, true, "2", 800, 800, "2"},       {true, false, "2", 800, 800, "2"},
        {false, true, "2", 800, 900, "2"},      {false, false, "0.25", 975, 900, "0.25"},
        {true, true, "20", 1, 1, "9.99"},    // above the top of the bar
        {true, true, "-3", 1000, 1000, "0"}, // below silence
        {true, true, "1e300", 1, 1, "9.99"}, // no wrap round through int
        {true, true, " 1.5 ", 850, 850, "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Both bars start at 900, which is gain 1, so an `otherBar` of 900 shows that the unlinked
        // side was left alone.
        f.MasterL.setPosition(900);
        f.MasterR.setPosition(900);
        f.MasterClip.setDown(c.linked);
        TEdit& entry = c.left ? f.MasterLValue : f.MasterRValue;
        EXPECT_TRUE(type(entry, QString::fromLatin1(c.typed)).isNull()) << "Enter is swallowed";
        EXPECT_EQ((c.left ? f.MasterL : f.MasterR).position(), c.typedBar);
        EXPECT_EQ((c.left ? f.MasterR : f.MasterL).position(), c.otherBar);
        EXPECT_EQ(entry.text(), QString::fromLatin1(c.shown));
        // Only a linked pair copies the shown text into the other entry.
        if (c.linked) {
            EXPECT_EQ((c.left ? f.MasterRValue : f.MasterLValue).text(), QString::fromLatin1(c.shown));
        }
    }
}

TEST_F(Masters, OtherKeysAndBadNumbersLeaveTheBars) {
    // A key other than Enter comes back unchanged and does not move the bar, even when the entry
    // holds a valid number.
    EXPECT_EQ(type(f.MasterLValue, QStringLiteral("2"), u'2'), QChar(u'2'));
    EXPECT_EQ(f.MasterL.position(), 900);
    // Text that does not parse throws before either bar moves.
    EXPECT_THROW(type(f.MasterLValue, QStringLiteral("abc")), TKazaguruError);
    EXPECT_EQ(f.MasterL.position(), 900);
    EXPECT_EQ(f.MasterR.position(), 900);
}

// Enter on the right bar reads only the right entry, so the left entry's 3 is ignored and 0.5 puts
// the bar at 950.
TEST_F(Masters, EnterOnTheRightBarTakesTheRightEntry) {
    f.MasterClip.setDown(false);
    f.MasterLValue.setText(QStringLiteral("3"));
    f.MasterRValue.setText(QStringLiteral("0.5"));
    QChar key(u'\r');
    masters.MasterRKeyPress(key);
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(f.MasterR.position(), 950);
    EXPECT_EQ(f.MasterL.position(), 900);
}

TEST_F(Masters, MovingABarShowsItsGainAndNeutralResetsBoth) {
    f.MasterClip.setDown(true);
    f.MasterR.setPosition(450);
    // While linked, moving one bar moves the other to the same position, and both entries show the
    // gain: 450 is 5.5.
    masters.MasterRChange();
    EXPECT_EQ(f.MasterL.position(), 450);
    EXPECT_EQ(f.MasterLValue.text(), QStringLiteral("5.5"));
    EXPECT_EQ(f.MasterRValue.text(), QStringLiteral("5.5"));

    f.MasterClip.setDown(false);
    f.MasterL.setPosition(1000);
    masters.MasterLChange();
    EXPECT_EQ(f.MasterR.position(), 450);
    EXPECT_EQ(f.MasterLValue.text(), QStringLiteral("0"));

    // Neutral sets both bars to 900 and both entries to 1, whatever the link.
    masters.MasterNClick();
    EXPECT_EQ(f.MasterL.position(), 900);
    EXPECT_EQ(f.MasterR.position(), 900);
    EXPECT_EQ(f.MasterLValue.text(), QStringLiteral("1"));
    EXPECT_EQ(f.MasterRValue.text(), QStringLiteral("1"));
}

// The cases fit a ratio set by the combine bar: at 30 the broadcast volume is twice the listening
// one, at ±70 five times the lower one (10 gives 50), and 100 is the cap.
TEST_F(Masters, PlayerVolumeLinkFollowsTheBalanceWithoutDrift) {
    const struct {
        int combine;
        bool fromListening; // InternalVolume moved (else InternalVolume2)
        int moved, other;
    } cases[] = {
        {0, true, 30, 30},   {30, true, 30, 60},    {-70, true, 30, 6},
        {70, true, 30, 100}, {70, true, 10, 50},    {30, false, 60, 30},
        {-70, false, 6, 30}, {-70, false, 40, 100}, {70, false, 100, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "c=" << c.combine << " moved=" << c.moved);
        // Each case resets both volumes to 50, so no case depends on the one before it.
        f.InternalVolume.setPosition(50);
        f.InternalVolume2.setPosition(50);
        f.InternalCombine.setPosition(c.combine);
        TTrackBar& moved = c.fromListening ? f.InternalVolume : f.InternalVolume2;
        TTrackBar& other = c.fromListening ? f.InternalVolume2 : f.InternalVolume;
        moved.setPosition(c.moved);
        c.fromListening ? masters.InternalVolumeChange() : masters.InternalVolume2Change();
        EXPECT_EQ(other.position(), c.other);
        EXPECT_EQ(moved.position(), c.moved) << "the moved bar stays where it was put";
    }
}

TEST_F(Masters, PlayerVolumesStayApartWithoutTheLinkAndWhileTheSettingsLoad) {
    f.InternalCombine.setPosition(30);
    f.CheckVolumeLink.setChecked(false);
    f.InternalVolume.setPosition(30);
    masters.InternalVolumeChange();
    EXPECT_EQ(f.InternalVolume2.position(), 50);

    f.CheckVolumeLink.setChecked(true);
    // While the settings load, neither change handler links the bars, so both keep the positions
    // they were given.
    model.LoadingSettings = true;
    masters.InternalVolumeChange();
    masters.InternalVolume2Change();
    EXPECT_EQ(f.InternalVolume.position(), 30);
    EXPECT_EQ(f.InternalVolume2.position(), 50);
}

} // namespace
