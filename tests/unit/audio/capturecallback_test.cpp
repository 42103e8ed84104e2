// The capture callback's mix, checked on exact samples: the gains of the controls, the sources
// pulled through the real mixer streams, rounding and clamping, the monitor, listen, meter and
// encoder outputs.
#include "audio/engine/audioengine.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <memory>

using namespace kz;

namespace {

// Frames are interleaved 16-bit stereo, 4 bytes each. For example, 441 frames make 1764 bytes,
// every frame holding the same left and right values.
QByteArray constantBlock(int frames, int16_t left, int16_t right) {
    QByteArray block(frames * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (int i = 0; i < frames; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return block;
}

std::pair<int16_t, int16_t> firstFrame(const QByteArray& block) {
    // A block shorter than one frame reads as (0,0), so an empty output compares as silence.
    if (block.size() < 4) return {0, 0};
    const auto* s = reinterpret_cast<const int16_t*>(block.constData());
    return {s[0], s[1]};
}

class CaptureCallbackTest : public ::testing::Test {
protected:
    // No devices are listed and no capture device is made, so EngineStart runs without hardware
    // while the encoder's bytes collect in `encoded`. The live and player buttons are down so both
    // sources enter the mix, and the meter tap is added last.
    void SetUp() override {
        engine.deviceLister = [] { return QList<TAudioDevice>(); };
        engine.captureFactory = [](const QString&) { return nullptr; };
        engine.encoderTarget = [this](const char* b, qint64 n) { encoded.append(b, n); };
        messages.setText("MSG_BUTTON_LIVEIN", QStringLiteral("Live"));
        engine.EngineStart(QString());
        engine.Filters.UseAntiNyquistClick(); // MP3 at 44100 Hz: no anti-Nyquist filter
        f.SpeedMute.setDown(true);
        f.InternalInButton.setDown(true);
        engine.addTap(meterTap);
    }

    // The meters' tap: what it got since the last look, as blocks.
    std::vector<QByteArray> metered() {
        std::vector<QByteArray> blocks;
        QByteArray block(4 * 44100, Qt::Uninitialized);
        // The ring is drained in reads of up to 44100 frames until one returns no frames. Each
        // block is cut to the frames actually read, times 4 bytes.
        for (TFrameRing::TRead r;
             (r = meterTap.ring().read(reinterpret_cast<int16_t*>(block.data()), 44100)).frames > 0;)
            blocks.push_back(block.left(r.frames * 4));
        return blocks;
    }

    // A source of constant samples on one of the graph's mixers, at the mix's own format.
    std::shared_ptr<TPushStream> feed(TMixerStream& mixer, int16_t left, int16_t right, int frames) {
        // The stream runs at the mix's format, so no conversion touches the samples. It is filled
        // once before addChannel, and it is returned so a test can check how much of it is left.
        auto source = std::make_shared<TPushStream>(TAudioFormat{44100, 2});
        const QByteArray block = constantBlock(frames, left, right);
        source->put(block.constData(), block.size());
        EXPECT_TRUE(mixer.addChannel(source));
        return source;
    }

    // Runs one captured block and returns the encoder's copy of the mix.
    QByteArray run(QByteArray captured) {
        // Clearing first keeps only this block's encoder output. `live` keeps the captured block
        // after the callback has written into it.
        encoded.clear();
        engine.CaptureCallback(captured.data(), captured.size());
        live = captured;
        return encoded;
    }

    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TAudioEngine engine{model, messages};
    QByteArray encoded;
    QByteArray live;
    TRingTap meterTap{44100};
};

TEST_F(CaptureCallbackTest, GainsOfTheControlsOnExactSamples) {
    struct Case {
        const char* name;
        int16_t live;
        int16_t skype;
        int16_t player;
        int16_t vmix;
        std::function<void(TMainForm&)> set;
        int16_t expectedOut;
        int16_t expectedLiveBlock; // live plus call, written back into the captured block
    };
    // The start values turn 1000 into 2500. The "halves" cases show rounding to even: 1 becomes
    // 2.5 and then 2, while 3 becomes 7.5 and then 8. The player, master gain and virtual mix
    // reach only the encoder's copy and never the captured block: master 2.0 gives 5000 there but
    // leaves 2500 in the block. A boost value of 1 means 9.99, so 2500 × 9.99 = 24975.
    const Case cases[] = {
        {"start values: 5 x 1.0 x 0.5", 1000, 0, 0, 0, [](TMainForm&) {}, 2500, 2500},
        {"halves round to even (2.5 -> 2)", 1, 0, 0, 0, [](TMainForm&) {}, 2, 2},
        {"halves round to even (7.5 -> 8)", 3, 0, 0, 0, [](TMainForm&) {}, 8, 8},
        {"InnerMixer at the bottom: call only, at gain 1", 1000, 800, 0, 0,
         [](TMainForm& f) { f.InnerMixer.setValue(127); }, 800, 800},
        {"InnerMixer at the top: live only", 1000, 800, 0, 0,
         [](TMainForm& f) { f.InnerMixer.setValue(-127); }, 5000, 5000},
        {"live off keeps the call", 1000, 800, 0, 0, [](TMainForm& f) { f.SpeedMute.setDown(false); }, 400,
         400},
        {"player at half in the mix", 0, 0, 1000, 0, [](TMainForm&) {}, 500, 0},
        {"player off: silent in the mix", 0, 0, 1000, 0,
         [](TMainForm& f) { f.InternalInButton.setDown(false); }, 0, 0},
        {"live clamps at 32767", 30000, 0, 0, 0, [](TMainForm&) {}, 32767, 32767},
        {"master gain 2.0", 1000, 0, 0, 0, [](TMainForm& f) { f.MasterL.setValue(800); }, 5000, 2500},
        {"live boost 9.99 x", 1000, 0, 0, 0, [](TMainForm& f) { f.TrackLiveBoost.setValue(1); }, 24975,
         24975},
        {"boosted live clamps", 2000, 0, 0, 0, [](TMainForm& f) { f.TrackLiveBoost.setValue(1); }, 32767,
         32767},
        {"virtual mix 20000 at -900", 0, 0, 0, 20000, [](TMainForm& f) { f.VMixMixer.setValue(-900); }, 32767,
         0},
        {"negative samples clamp at -32768", -30000, 0, 0, 0, [](TMainForm&) {}, -32768, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own model, texts and engine, so one case's settings do not leak
        // into the next. The fixture's engine is not used here.
        TControlModel fresh;
        TMessages texts;
        TAudioEngine e(fresh, texts);
        e.deviceLister = [] { return QList<TAudioDevice>(); };
        e.captureFactory = [](const QString&) { return nullptr; };
        QByteArray out;
        e.encoderTarget = [&](const char* b, qint64 n) { out.append(b, n); };
        e.EngineStart(QString());
        e.Filters.UseAntiNyquistClick();
        fresh.Form1.SpeedMute.setDown(true);
        fresh.Form1.InternalInButton.setDown(true);
        c.set(fresh.Form1);
        // 441 frames are 10 ms at 44100 Hz.
        constexpr int kFrames = 441;
        std::vector<std::shared_ptr<TPushStream>> sources;
        const auto add = [&](TMixerStream& mixer, int16_t value) {
            // A zero value adds no channel at all, so that mixer has nothing to pull.
            if (!value) return;
            auto s = std::make_shared<TPushStream>(TAudioFormat{44100, 2});
            const QByteArray block = constantBlock(kFrames, value, value);
            s->put(block.constData(), block.size());
            ASSERT_TRUE(mixer.addChannel(s));
            sources.push_back(s);
        };
        add(*e.SkypeMixerStream, c.skype);
        add(*e.InternalMixerStream, c.player);
        add(*e.VMixMixerStream, c.vmix);
        QByteArray captured = constantBlock(kFrames, c.live, c.live);
        e.CaptureCallback(captured.data(), captured.size());
        // Output and input are the same size in bytes, and the captured block was changed in
        // place.
        ASSERT_EQ(out.size(), captured.size());
        EXPECT_EQ(firstFrame(out).first, c.expectedOut);
        EXPECT_EQ(firstFrame(captured).first, c.expectedLiveBlock);
        // Every frame alike: the gains hold for the whole block.
        EXPECT_EQ(out, constantBlock(kFrames, firstFrame(out).first, firstFrame(out).second));
        e.EngineStop();
    }
}

TEST_F(CaptureCallbackTest, RightSideUsesMasterRight) {
    // The left channel keeps the default master, so only the right output is halved: 2500 becomes
    // 1250.
    f.MasterR.setValue(950); // 0.5
    const QByteArray out = run(constantBlock(10, 1000, 1000));
    EXPECT_EQ(firstFrame(out), std::make_pair(int16_t(2500), int16_t(1250)));
}

TEST_F(CaptureCallbackTest, MixMinusIsTheMixWithoutTheCallsShare) {
    // The call at half is 4000 to 2000 on the left and -4000 to -2000 on the right. The left
    // output is 2500 + 2000 = 4500, and the right is (2500 - 2000) / 2 = 250 under the halved
    // master.
    f.InnerMixer.setValue(0); // the call at half, the live input at 5 x 0.5
    f.MasterR.setValue(950);  // 0.5
    auto call = feed(*engine.SkypeMixerStream, 4000, -4000, 100);
    engine.MixMinusPushStream = std::make_shared<TPushStream>(TAudioFormat{44100, 2});
    engine.MixMinusOn = true;
    const QByteArray out = run(constantBlock(100, 1000, 1000));
    EXPECT_EQ(firstFrame(out), std::make_pair(int16_t(2500 + 2000), int16_t((2500 - 2000) / 2)));
    // The mix-minus copy lacks the call but still takes master right: 2500 on the left and 1250 on
    // the right, for 100 frames or 400 bytes.
    QByteArray minus(400, 0);
    ASSERT_EQ(engine.MixMinusPushStream->read(minus.data(), minus.size()), 400);
    EXPECT_EQ(firstFrame(minus), std::make_pair(int16_t(2500), int16_t(2500 / 2)));
}

TEST_F(CaptureCallbackTest, VirtualMixPeakAndPlayerListening) {
    f.VMixMixer.setValue(-900);
    auto vmix = feed(*engine.VMixMixerStream, 20000, -3000, 100);
    auto player = feed(*engine.InternalMixerStream, 1000, 1000, 100);
    engine.PlayerPlaying = true;
    run(constantBlock(100, 0, 0));
    // At -900 the virtual mix gains 9. Left 20000 clips to 32767, and right -3000 gives -27000,
    // whose magnitude is the peak.
    EXPECT_EQ(engine.VMixPeakL.load(), 32767);
    EXPECT_EQ(engine.VMixPeakR.load(), 27000);
    // The listen stream gets the player at listening level (50 -> 1.0).
    QByteArray listened(400, 0);
    // Listening takes the player at full level, 1000, not at its half share in the mix.
    EXPECT_EQ(engine.ListenPushStream->read(listened.data(), listened.size()), 400);
    EXPECT_EQ(firstFrame(listened), std::make_pair(int16_t(1000), int16_t(1000)));

    // The player switched off: silent in the mix and in the listen stream.
    f.InternalInButton.setDown(false);
    // New player audio is queued after the button goes up, so the listen stream's silence comes
    // from the button rather than from an empty source.
    auto more = feed(*engine.InternalMixerStream, 1000, 1000, 100);
    const QByteArray out = run(constantBlock(100, 0, 0));
    EXPECT_EQ(engine.ListenPushStream->read(listened.data(), listened.size()), 400);
    EXPECT_EQ(firstFrame(listened), std::make_pair(int16_t(0), int16_t(0)));
    EXPECT_EQ(firstFrame(out), std::make_pair(int16_t(0), int16_t(0)));
}

TEST_F(CaptureCallbackTest, BlockSizesAndTheMeterCopy) {
    // One frame is mixed as such.
    EXPECT_EQ(firstFrame(run(constantBlock(1, 1000, 1000))), std::make_pair(int16_t(2500), int16_t(2500)));
    // Exactly one block reaches the tap, and it holds the mixed frame.
    const std::vector<QByteArray> once = metered();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once.back(), constantBlock(1, 2500, 2500));
    // An empty block reaches neither the meters nor the encoder.
    EXPECT_TRUE(run(QByteArray()).isEmpty());
    EXPECT_TRUE(metered().empty());
    // A trailing partial frame is not mixed.
    EXPECT_EQ(run(constantBlock(2, 1000, 1000) + QByteArray(2, 'x')).size(), 8);
}

TEST_F(CaptureCallbackTest, MonitorGetsTheMixOnlyWhileOnAndTakesTheVolumeOnTheFirstBlock) {
    // A monitor value of -30 becomes volume 0.3, which TrackMonitorChange leaves in the mailbox
    // for the callback to take.
    f.TrackMonitor.setValue(-30);
    engine.TrackMonitorChange();
    run(constantBlock(100, 1000, 1000));
    EXPECT_EQ(engine.MonitorPushStream->available(), 0);
    // The pending volume waits until the monitor is on.
    EXPECT_DOUBLE_EQ(engine.Mailboxes.PendingMonitorVolume.load(), 0.3);
    f.SpeedMonitor.setDown(true);
    // With the monitor on, the block's 100 frames (400 bytes) are pushed, the volume is applied
    // and the mailbox returns to kNone.
    run(constantBlock(100, 1000, 1000));
    EXPECT_EQ(engine.MonitorPushStream->available(), 400);
    EXPECT_DOUBLE_EQ(engine.MonitorPlayback->volume(), 0.3);
    EXPECT_EQ(engine.Mailboxes.PendingMonitorVolume.load(), TCallbackMailboxes::kNone);
}

TEST_F(CaptureCallbackTest, EffectRequestsTakeEffectFromTheNextBlock) {
    // Distortion changes a sine; requested now, it acts on the block after this one.
    QByteArray sine(4 * 441, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(sine.data());
    for (int i = 0; i < 441; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(4000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    const QByteArray dry = run(sine);
    engine.Mailboxes.PendingFXAdd[fxDistortion] = true;
    // The block run in the same gap as the request is still dry, and only the one after it
    // differs.
    EXPECT_EQ(run(sine), dry);
    EXPECT_NE(run(sine), dry);
    // Attach and detach between two blocks leave it off.
    engine.Mailboxes.PendingFXRemove[fxDistortion] = true;
    run(sine);
    // Echo is added and removed within one gap, and distortion was removed just before. The third
    // run after that therefore matches the dry output again.
    engine.Mailboxes.PendingFXAdd[fxEcho] = true;
    engine.Mailboxes.PendingFXRemove[fxEcho] = true;
    run(sine);
    EXPECT_EQ(run(sine), dry);
}

TEST(CaptureCallbackHandlers, CaptionsAndTheBoostEntry) {
    TControlModel model;
    TMessages messages;
    messages.setText("MSG_BUTTON_LIVEIN", QStringLiteral("Live in"));
    messages.setText("MSG_BUTTON_PLAYER", QStringLiteral("Player"));
    TAudioEngine engine(model, messages);
    TMainForm& f = model.Form1;
    f.SpeedMute.setDown(true);
    engine.SpeedMuteClick();
    // The caption is the button's text followed by ON or OFF, taken from the down state. The
    // player button was never pressed, so it reads OFF.
    EXPECT_EQ(f.SpeedMute.caption(), QStringLiteral("Live in ON"));
    engine.InternalInButtonClick();
    EXPECT_EQ(f.InternalInButton.caption(), QStringLiteral("Player OFF"));

    // The boost's start position shows as "1" in the entry box.
    engine.TrackLiveBoostChange();
    EXPECT_EQ(f.LiveBoostValue.text(), QStringLiteral("1"));
    f.LiveBoostValue.setText(QStringLiteral("2.5"));
    QChar enter(u'\r');
    // Enter is consumed, the key being set to null, and "2.5" moves the slider to 750.
    engine.LiveBoostValueKeyPress(enter);
    EXPECT_TRUE(enter.isNull());
    EXPECT_EQ(f.TrackLiveBoost.value(), 750);
    EXPECT_EQ(f.LiveBoostValue.text(), QStringLiteral("2.5"));
    f.LiveBoostValue.setText(QStringLiteral("loud"));
    QChar again(u'\r');
    // Text that is not a number throws and leaves the slider at 750. Any key other than Enter
    // passes through unchanged.
    EXPECT_THROW(engine.LiveBoostValueKeyPress(again), std::exception);
    EXPECT_EQ(f.TrackLiveBoost.value(), 750);
    QChar other(u'7');
    engine.LiveBoostValueKeyPress(other);
    EXPECT_EQ(other, QChar(u'7'));
    // The reset puts the slider at 900, which the entry shows as "1". Higher positions mean less
    // boost: 900 is 1, 750 is 2.5 and 1 is 9.99.
    engine.BitLiveBoostClick();
    EXPECT_EQ(f.TrackLiveBoost.value(), 900);
    EXPECT_EQ(f.LiveBoostValue.text(), QStringLiteral("1"));
}

} // namespace

TEST_F(CaptureCallbackTest, BackupTakesThePlaceOfTheMixWhileOnAndFadesBack) {
    // 4410 frames are 100 ms, so each fade spans three blocks. The backup holds 20 blocks.
    constexpr int kBlock = 4410; // 100 ms; the fades take 300 ms
    const auto backup = feed(*engine.BackupMixerStream, 5000, -5000, 20 * kBlock);
    const QByteArray quiet = constantBlock(kBlock, 30, 30);
    const QByteArray mix = run(quiet);
    const int16_t mixSample = firstFrame(mix).first;
    ASSERT_GT(mixSample, 0);
    EXPECT_EQ(backup->available(), 20 * kBlock * 4) << "the backup is not used up while it is off";
    // The mix of 30 is 75 under the start values. This level is what MixPeak keeps for the
    // comparisons below.
    EXPECT_EQ(engine.MixPeak.take(), mixSample);

    // Left samples of the blocks run while the backup goes on, then off.
    const auto lefts = [](const QByteArray& pcm) {
        std::vector<int16_t> left;
        for (qsizetype i = 0; i + 4 <= pcm.size(); i += 4)
            left.push_back(*reinterpret_cast<const int16_t*>(pcm.constData() + i));
        return left;
    };
    engine.BackupOn = true;
    QByteArray fadeIn;
    // The three blocks after BackupOn fade from near the mix level up towards the backup. The
    // fourth block is the backup alone, while the peak still measures the mix.
    for (int i = 0; i < 3; ++i)
        fadeIn += run(quiet);
    EXPECT_EQ(run(quiet), constantBlock(kBlock, 5000, -5000));
    EXPECT_EQ(engine.MixPeak.take(), mixSample) << "the level is the mix's, not the backup's";
    const std::vector<int16_t> in = lefts(fadeIn);
    EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
    EXPECT_LT(in.front(), mixSample + 10);

    engine.BackupOn = false;
    QByteArray fadeOut;
    // Turned off, the fade falls back from just under 5000 over three blocks. The next block is
    // the plain mix again, and from then on the backup is no longer drained.
    for (int i = 0; i < 3; ++i)
        fadeOut += run(quiet);
    std::vector<int16_t> out = lefts(fadeOut);
    EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend()));
    EXPECT_GT(out.front(), 4980);
    EXPECT_EQ(run(quiet), mix);
    const qint64 left = backup->available();
    run(quiet);
    EXPECT_EQ(backup->available(), left) << "faded out, the backup rests";
}

// A jingle from the pads goes on air over the DJ's voice when nothing else plays (no player, no
// call, no virtual mix), and over a silent input too; with "放送に乗せる" off it stays off air.
TEST_F(CaptureCallbackTest, PadsAreHeardWhenOnlyTheLiveInputPlays) {
    constexpr int kBlock = 441; // 10 ms; the pads' queue is taken once it holds a block and 60 ms
    // The jingle is 30 blocks, 300 ms, so it outlasts the three cases.
    const QByteArray jingle = constantBlock(30 * kBlock, 3000, -3000);
    engine.PadsPushStream->put(jingle.constData(), jingle.size());
    ASSERT_EQ(engine.PadsPushStream->available(), jingle.size());

    const struct {
        const char* what;
        int16_t voice;
        bool padsOnAir;
        std::pair<int16_t, int16_t> onAir;
    } cases[] = {
        {"the voice (5 x 0.5) and the jingle", 1000, true, {2500 + 3000, 2500 - 3000}},
        {"the jingle over a silent input", 0, true, {3000, -3000}},
        {"the voice alone while the pads are kept off air", 1000, false, {2500, 2500}},
    };
    for (const auto& c : cases) {
        f.EffectOnAir.setChecked(c.padsOnAir);
        const QByteArray out = run(constantBlock(kBlock, c.voice, c.voice));
        EXPECT_EQ(firstFrame(out), c.onAir) << c.what;
        EXPECT_EQ(out, constantBlock(kBlock, c.onAir.first, c.onAir.second)) << c.what << ": every frame";
    }
}

// Talk-over: a voice on the live input lowers the player by Depth within Attack + 20 ms, holds it
// through the voice and lets it back within Release + 100 ms after the hold;
// off, the player is untouched to the sample.
TEST(CaptureCallbackTalkOver, TheVoiceLowersThePlayerAndLetsItBack) {
    const struct Case {
        const char* what;
        bool on;
        int depth, attack, release;
    } cases[] = {
        {"the defaults", true, -12, 50, 600},
        {"deep and quick", true, -20, 10, 200},
        {"slow", true, -6, 300, 1500},
        {"off", false, -12, 50, 600},
    };
    // Blocks are 10 ms long. The voice runs from block 50 to block 150, 0.5 s to 1.5 s, out of 400
    // blocks (4 s).
    constexpr int kBlock = 441, kRate = 44100;
    constexpr int kVoiceStart = 50 * kBlock, kVoiceEnd = 150 * kBlock, kBlocks = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TControlModel model;
        TMessages messages;
        TAudioEngine engine(model, messages);
        engine.deviceLister = [] { return QList<TAudioDevice>(); };
        engine.captureFactory = [](const QString&) { return nullptr; };
        QByteArray out;
        engine.encoderTarget = [&](const char* b, qint64 n) { out.append(b, n); };
        engine.EngineStart(QString());
        engine.Filters.UseAntiNyquistClick();
        TMainForm& f = model.Form1;
        f.SpeedMute.setDown(true);
        f.InternalInButton.setDown(true);
        f.CheckDucking.setChecked(c.on);
        f.DuckDepth.setValue(c.depth);
        f.DuckAttack.setValue(c.attack);
        f.DuckRelease.setValue(c.release);
        // The talk-over settings are applied before the first block runs.
        engine.MasterStageChange();
        // The player at 8000 (4000 in the mix at its half share), the call at 2000 (1000 in the mix).
        auto player = std::make_shared<TPushStream>(TAudioFormat{44100, 2}, qint64(kBlocks) * kBlock * 4);
        const QByteArray music = constantBlock(kBlocks * kBlock, 8000, 8000);
        player->put(music.constData(), music.size());
        ASSERT_TRUE(engine.InternalMixerStream->addChannel(player));
        // A 1 kHz voice at -20 dBFS after the live gain of 2.5.
        std::vector<int16_t> voice(2 * kBlocks * kBlock, 0);
        for (int i = kVoiceStart; i < kVoiceEnd; ++i)
            voice[2 * i] = voice[2 * i + 1] =
                int16_t(std::lround(1311 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
        for (int b = 0; b < kBlocks; ++b) {
            QByteArray captured(reinterpret_cast<const char*>(voice.data() + 2 * b * kBlock), kBlock * 4);
            engine.CaptureCallback(captured.data(), captured.size());
        }
        ASSERT_EQ(out.size(), qsizetype(kBlocks) * kBlock * 4);
        // The player's gain in dB at each frame: the programme less the live input's exact share.
        const auto* s = reinterpret_cast<const int16_t*>(out.constData());
        // The live share, voice × 2.5 rounded, is taken away and the rest compared with 4000. The
        // floor of 1 keeps the log finite where the player is fully lowered.
        const auto gainDb = [&](int i) {
            const double l = std::nearbyint(voice[2 * i] * 2.5);
            return 20 * std::log10(std::max(1.0, s[2 * i] - l) / 4000.0);
        };
        // With talk-over off, every frame must be exactly the live share plus 4000.
        if (!c.on) {
            for (int i = 0; i < kBlocks * kBlock; ++i)
                ASSERT_EQ(s[2 * i], std::nearbyint(voice[2 * i] * 2.5) + 4000) << i;
            continue;
        }
        const auto ms = [](int frames) { return frames * 1000.0 / kRate; };
        // This finds the first voiced frame within 1 dB of the depth, which must come no later
        // than Attack + 20 ms.
        int down = kVoiceStart;
        while (down < kVoiceEnd && gainDb(down) > c.depth + 1.0)
            ++down;
        EXPECT_LE(ms(down - kVoiceStart), c.attack + 20) << "down to the depth";
        for (int i = down; i < kVoiceEnd; i += 97)
            EXPECT_NEAR(gainDb(i), c.depth, 1.0) << "held through the voice at " << ms(i) << " ms";
        // The hold is converted from milliseconds to frames. The player must climb back above -1
        // dB within Release + 100 ms once the hold has passed.
        const int hold = int(TDucker::kHoldMs * kRate / 1000);
        int back = kVoiceEnd;
        while (back < kBlocks * kBlock && gainDb(back) < -1.0)
            ++back;
        EXPECT_LE(ms(back - kVoiceEnd - hold), c.release + 100) << "back after the hold";
        // By the last frame the player is fully back, within 0.01 dB.
        EXPECT_NEAR(gainDb(kBlocks * kBlock - 1), 0.0, 0.01);
    }
}
