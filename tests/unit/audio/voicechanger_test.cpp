// The voice-changer rows and the live-effect buttons, driven as the DJ does: bars moved, ratios
// typed, buttons pressed, released and clicked, Lock toggled; then what the capture callback finds
// in the mailboxes.
#include "audio/dsp/liveeffects.h"
#include "audio/dsp/voicechanger.h"
#include "core/errors.h"
#include "settings/controlmodel.h"

#include <gtest/gtest.h>

using namespace kz;

namespace {

// The key is 12·log2(ratio) with at most two decimals and trailing zeros dropped, e.g. 1.5 gives
// 7.0196, shown "+7.02", and 1.26 gives 4.001, shown "+4".
TEST(VoiceChangerText, KeyAndRatio) {
    const struct {
        double ratio;
        const char* shown;
        const char* key;
    } cases[] = {
        {1.0, "1", "0"},        {2.0, "2", "+12"},       {0.25, "0.25", "-24"}, {1.5, "1.5", "+7.02"},
        {0.5, "0.5", "-12"},    {0.99, "0.99", "-0.17"}, {1.26, "1.26", "+4"},  {0.29, "0.29", "-21.43"},
        {1.03, "1.03", "0.51"}, // a shift that begins with "0" gets no "+"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TVoiceChanger::RatioText(c.ratio), QLatin1String(c.shown)) << c.ratio;
        EXPECT_EQ(TVoiceChanger::KeyText(c.ratio), QLatin1String(c.key)) << c.ratio;
    }
}

class VoiceChangerTest : public testing::Test {
protected:
    // Members are built in order, so model and mail exist before vc is bound to them.
    TControlModel model;
    TMainForm& f = model.Form1;
    TCallbackMailboxes mail;
    TVoiceChanger vc{model, mail};

    // One voice-changer row: its three widgets, its mailbox source and its handlers as member
    // pointers, so each test drives all four rows in one loop.
    struct Row {
        TTrackBar& bar;
        TEdit& entry;
        TLabel& key;
        TVoiceSource source;
        void (TVoiceChanger::*changed)();
        void (TVoiceChanger::*keyPress)(QChar&);
        void (TVoiceChanger::*reset)();
    };
    std::vector<Row> rows() {
        return {
            {f.TrackVCLive, f.EditVCLive, f.LabelVCLiveKey, TVoiceSource::Live,
             &TVoiceChanger::TrackVCLiveChange, &TVoiceChanger::EditVCLiveKeyPress,
             &TVoiceChanger::BitVCLiveNClick},
            {f.TrackVCInt, f.EditVCInt, f.LabelVCIntKey, TVoiceSource::Internal,
             &TVoiceChanger::TrackVCIntChange, &TVoiceChanger::EditVCIntKeyPress,
             &TVoiceChanger::BitVCIntNClick},
            {f.TrackVCSkype, f.EditVCSkype, f.LabelVCSkypeKey, TVoiceSource::Skype,
             &TVoiceChanger::TrackVCSkypeChange, &TVoiceChanger::EditVCSkypeKeyPress,
             &TVoiceChanger::BitVCSkypeClick},
            {f.TrackVCVMix, f.EditVCVMix, f.LabelVCVMixKey, TVoiceSource::VMix,
             &TVoiceChanger::TrackVCVMixChange, &TVoiceChanger::EditVCVMixKeyPress,
             &TVoiceChanger::BitVCVMIXNClick},
        };
    }
    // Only `source` has a request.
    void expectOnlyRequest(TVoiceSource source, double ratio) {
        // Every other source must still hold kNone, so a row posts only to its own source.
        for (int s = 0; s < kVoiceSourceCount; ++s) {
            const double expected = s == static_cast<int>(source) ? ratio : TCallbackMailboxes::kNone;
            EXPECT_DOUBLE_EQ(mail.PendingPitch[s], expected) << s;
        }
    }
    // Each button's tag is its effect type, used as the mailbox index.
    std::vector<TSpeedButton*> effectButtons() {
        return {&f.SpeedFXChorus, &f.SpeedFXDistortion, &f.SpeedFXEcho, &f.SpeedFXGargle, &f.SpeedFXReverb};
    }
};

TEST_F(VoiceChangerTest, BarMovedRequestsTheRatioAndShowsIt) {
    for (const Row& r : rows()) {
        mail.reset();
        // Position 150 means ratio 1.5, i.e. position / 100.
        r.bar.setPosition(150);
        (vc.*r.changed)();
        expectOnlyRequest(r.source, 1.5);
        EXPECT_EQ(r.entry.text(), QStringLiteral("1.5"));
        EXPECT_EQ(r.key.caption(), QStringLiteral("+7.02"));
    }
}

TEST_F(VoiceChangerTest, TypedRatios) {
    for (const Row& r : rows()) {
        const struct {
            const char* typed;
            int position;
            const char* key;
        } cases[] = {{"3", 200, "+12"}, {"0.1", 25, "-24"}, {" 1.234 ", 123, "+3.58"}, {"1e0", 100, "0"}};
        for (const auto& c : cases) {
            mail.reset();
            r.entry.setText(QLatin1String(c.typed));
            QChar key = u'\r';
            (vc.*r.keyPress)(key);
            EXPECT_EQ(key, QChar(0)) << c.typed; // swallowed
            EXPECT_EQ(r.bar.position(), c.position) << c.typed;
            // The key is worked out from the rounded position, not the typed text: 123 gives
            // 12·log2(1.23) = 3.58.
            EXPECT_EQ(r.key.caption(), QLatin1String(c.key)) << c.typed;
            // The request is the clamped, rounded ratio, not the typed value.
            expectOnlyRequest(r.source, c.position / 100.0);
        }
    }
}

TEST_F(VoiceChangerTest, TypedTextThatIsNotANumberIsRefused) {
    f.TrackVCLive.setPosition(130);
    // Refused: letters, empty text, a comma as decimal point, and inf and nan.
    for (const char* text : {"abc", "", "1,5", "inf", "nan"}) {
        mail.reset();
        f.EditVCLive.setText(QLatin1String(text));
        QChar key = u'\r';
        // Refused text throws; the bar and the mailbox stay as they were.
        try {
            vc.EditVCLiveKeyPress(key);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const TKazaguruError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("'%1' is not a valid floating point value").arg(QLatin1String(text)));
        }
        EXPECT_EQ(f.TrackVCLive.position(), 130) << text;
        EXPECT_EQ(mail.pitch(TVoiceSource::Live), TCallbackMailboxes::kNone) << text;
    }
    // Keys other than Enter are typed normally.
    f.EditVCLive.setText(QStringLiteral("3"));
    QChar key = u'5';
    vc.EditVCLiveKeyPress(key);
    EXPECT_EQ(key, QChar(u'5'));
    EXPECT_EQ(f.TrackVCLive.position(), 130);
}

// Reset sets the bar to 100 and posts 1.0 even when the bar is already at 100.
TEST_F(VoiceChangerTest, ResetRequestsNeutralEvenAtNeutral) {
    for (const Row& r : rows()) {
        r.bar.setPosition(60);
        (vc.*r.reset)();
        EXPECT_EQ(r.bar.position(), 100);
        EXPECT_EQ(r.key.caption(), QStringLiteral("0"));
        // Cleared between the two resets so the second request is seen alone.
        mail.reset();
        (vc.*r.reset)(); // already at 100
        expectOnlyRequest(r.source, 1.0);
        EXPECT_EQ(r.entry.text(), QStringLiteral("1"));
    }
}

// With Lock unchecked the buttons act while held: pressing posts an add and turns the caption red,
// releasing posts a remove and turns it black.
TEST_F(VoiceChangerTest, HeldModePressAndRelease) {
    ASSERT_FALSE(f.CheckFXLock.checked());
    for (TSpeedButton* b : effectButtons()) {
        const int type = b->tag();
        mail.reset();
        vc.SpeedFXMouseDown(*b);
        EXPECT_TRUE(mail.PendingFXAdd[type]) << type;
        EXPECT_FALSE(mail.PendingFXRemove[type]) << type;
        EXPECT_EQ(b->fontColor(), 0xFF0000u);
        vc.SpeedFXClick(*b); // clicks do nothing more
        vc.SpeedFXMouseUp(*b);
        EXPECT_TRUE(mail.PendingFXRemove[type]) << type;
        EXPECT_EQ(b->fontColor(), 0u);
    }
    // A click shorter than one block leaves no effect on.
    TLiveEffects fx;
    fx.takeRequests(mail);
    EXPECT_EQ(fx.attachedCount(), 0);
}

TEST_F(VoiceChangerTest, LatchedModeClicks) {
    // Checking Lock only takes effect through CheckFXLockClick.
    f.CheckFXLock.setChecked(true);
    vc.CheckFXLockClick();
    int group = 1000;
    for (TSpeedButton* b : effectButtons()) {
        // Each button gets its own group from 1000 up, and allowAllUp lets it go back up, so each
        // one toggles on its own.
        EXPECT_EQ(b->groupIndex(), group++);
        EXPECT_TRUE(b->allowAllUp());
        EXPECT_FALSE(b->down());
    }
    mail.reset();
    vc.SpeedFXMouseDown(f.SpeedFXEcho);
    vc.SpeedFXMouseUp(f.SpeedFXEcho);
    // In latched mode press and release post nothing; only the click does.
    for (int t = 0; t < kFXTypeCount; ++t)
        EXPECT_FALSE(mail.PendingFXAdd[t] || mail.PendingFXRemove[t]) << t;

    // SpeedFXClick reads the button's down state to choose between add and remove.
    f.SpeedFXEcho.setDown(true); // the click latched it
    vc.SpeedFXClick(f.SpeedFXEcho);
    EXPECT_TRUE(mail.PendingFXAdd[fxEcho]);
    EXPECT_EQ(f.SpeedFXEcho.fontColor(), 0xFF0000u);
    f.SpeedFXEcho.setDown(false);
    vc.SpeedFXClick(f.SpeedFXEcho);
    EXPECT_TRUE(mail.PendingFXRemove[fxEcho]);
    EXPECT_EQ(f.SpeedFXEcho.fontColor(), 0u);
}

TEST_F(VoiceChangerTest, UncheckingLockDetachesEverything) {
    TLiveEffects fx;
    f.CheckFXLock.setChecked(true);
    vc.CheckFXLockClick();
    for (TSpeedButton* b : {&f.SpeedFXChorus, &f.SpeedFXEcho, &f.SpeedFXReverb}) {
        b->setDown(true);
        vc.SpeedFXClick(*b);
    }
    // One block's worth of requests attaches the three latched effects.
    fx.takeRequests(mail);
    ASSERT_EQ(fx.attachedCount(), 3);

    f.CheckFXLock.setChecked(false);
    vc.CheckFXLockClick();
    for (TSpeedButton* b : effectButtons()) {
        EXPECT_FALSE(b->down());
        EXPECT_EQ(b->groupIndex(), 0);
        EXPECT_EQ(b->fontColor(), 0u);
    }
    // A remove is posted for all five types, including the two never attached.
    for (const int type : {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb})
        EXPECT_TRUE(mail.PendingFXRemove[type]);
    // The removes take effect at the next block.
    fx.takeRequests(mail); // the next block
    EXPECT_EQ(fx.attachedCount(), 0);
}

} // namespace
