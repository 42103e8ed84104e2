// The five live effects on 16-bit stereo blocks: each one's audible signature at its DirectX-8
// defaults, silence in and silence out, the running order, and the button requests.
#include "audio/dsp/liveeffects.h"
#include "unit/audio/dsptools.h"

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::dsptest;

namespace {

// Runs `pcm` through the effects in 100 ms blocks, as the capture callback does.
void run(TLiveEffects& fx, Pcm& pcm) {
    for (qint64 at = 0; at < byteSize(pcm); at += kBlockBytes)
        fx.process(bytes(pcm) + at, std::min(kBlockBytes, byteSize(pcm) - at));
}

Pcm noise(int frames, double amplitude, uint32_t seed = 1) {
    Pcm pcm(2 * static_cast<size_t>(frames));
    for (auto& s : pcm) {
        seed = seed * 1664525u + 1013904223u;
        s = toSample(amplitude * (static_cast<int32_t>(seed) / 2147483648.0));
    }
    return pcm;
}

double rms(const Pcm& pcm, int first, int count) {
    double sum = 0;
    for (int i = first; i < first + count; ++i)
        sum += double(at(pcm, i)) * at(pcm, i);
    return std::sqrt(sum / count);
}

const int kAllTypes[] = {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb};

TEST(LiveEffects, EchoReturnsAfterHalfASecondAtTheFeedbackLevel) {
    TLiveEffects fx;
    fx.attach(fxEcho);
    Pcm pcm = impulse(20000, 2 * kRate);
    run(fx, pcm);
    // Half dry at once, then the wet echoes: 1/2, 1/4, 1/8 of the impulse every 500 ms.
    const int delay = kRate / 2;
    for (const int ch : {0, 1}) {
        EXPECT_EQ(at(pcm, 0, ch), 10000);
        EXPECT_EQ(at(pcm, delay, ch), 10000);
        EXPECT_EQ(at(pcm, 2 * delay, ch), 5000);
        EXPECT_EQ(at(pcm, 3 * delay, ch), 2500);
    }
    for (int i = 1; i < 2 * kRate; ++i)
        if (i % delay) {
            ASSERT_EQ(at(pcm, i), 0) << i;
        }
}

TEST(LiveEffects, GargleModulatesAtTwentyHertz) {
    TLiveEffects fx;
    fx.attach(fxGargle);
    Pcm pcm = constant(16000, kRate);
    run(fx, pcm);
    // A 0..1 triangle, 2205 frames (50 ms) a period, starting at 0.
    for (int k = 0; k < 19; ++k) {
        EXPECT_LT(at(pcm, 2205 * k), 50) << k;
        EXPECT_GT(at(pcm, 2205 * k + 1102), 15950) << k;
        EXPECT_NEAR(at(pcm, 2205 * k + 551), 8000, 30) << k;
    }
    EXPECT_GT(amplitudeAt(pcm, 20, 0, kRate), 0.15);
    EXPECT_LT(amplitudeAt(pcm, 30, 0, kRate), 0.001);
}

TEST(LiveEffects, DistortionAddsThirdHarmonics) {
    TLiveEffects fx;
    fx.attach(fxDistortion);
    Pcm pcm = sine(600, 0.5, kRate + kBlockFrames);
    const double before =
        amplitudeAt(pcm, 1800, kBlockFrames, kRate) / amplitudeAt(pcm, 600, kBlockFrames, kRate);
    run(fx, pcm);
    const double after =
        amplitudeAt(pcm, 1800, kBlockFrames, kRate) / amplitudeAt(pcm, 600, kBlockFrames, kRate);
    EXPECT_LT(dB(before), -80);
    EXPECT_GT(dB(after), -20);
}

TEST(LiveEffects, ChorusDelaysAroundSixteenMillisecondsWithTheSidesApart) {
    TLiveEffects fx;
    fx.attach(fxChorus);
    Pcm pcm = impulse(20000, kRate / 10);
    run(fx, pcm);
    EXPECT_EQ(at(pcm, 0), 10000); // half dry
    int peak[2] = {0, 0};
    for (const int ch : {0, 1})
        for (int i = 1; i < 1400; ++i)
            if (std::abs(at(pcm, i, ch)) > std::abs(at(pcm, peak[ch], ch)) || peak[ch] == 0) peak[ch] = i;
    // 16 ms is 705.6 frames, swept by ±10 %.
    for (const int ch : {0, 1}) {
        EXPECT_GE(peak[ch], 635) << ch;
        EXPECT_LE(peak[ch], 777) << ch;
    }
    EXPECT_NE(peak[0], peak[1]); // the right LFO runs 90° ahead

    // On music it changes the sound clearly.
    TLiveEffects again;
    again.attach(fxChorus);
    Pcm tone = sine(440, 0.5, kRate), dry = tone;
    run(again, tone);
    Pcm diff(tone.size());
    for (size_t i = 0; i < tone.size(); ++i)
        diff[i] = static_cast<int16_t>((tone[i] - dry[i]) / 2);
    EXPECT_GT(rms(diff, kBlockFrames, kRate - kBlockFrames),
              0.05 * rms(dry, kBlockFrames, kRate - kBlockFrames));
}

TEST(LiveEffects, ReverbTailFallsSixtyDecibelsInAboutTheReverbTime) {
    TLiveEffects fx;
    fx.attach(fxReverb);
    // All reverb at the default mix: an impulse itself does not come through.
    Pcm click = impulse(32000, kBlockFrames);
    run(fx, click);
    EXPECT_LT(std::abs(at(click, 0)), 2000);

    // Interrupted noise: one second of it fills the room, then the tail is measured by backward
    // integration of its energy. The slope between -5 and -35 dB, times 2, is the time for 60 dB.
    fx.detach(fxReverb);
    fx.attach(fxReverb);
    Pcm pcm = noise(4 * kRate, 0.5);
    std::fill(pcm.begin() + 2 * kRate, pcm.end(), int16_t(0));
    const double in = rms(pcm, kRate / 2, kRate / 2);
    run(fx, pcm);
    const double out = rms(pcm, kRate / 2, kRate / 2);
    EXPECT_NEAR(dB(out / in), 0.0, 6.0); // about as loud as what goes in
    std::vector<double> tail(3 * kRate + 1, 0.0);
    for (int i = 3 * kRate - 1; i >= 0; --i)
        tail[i] = tail[i + 1] + double(at(pcm, kRate + i)) * at(pcm, kRate + i);
    ASSERT_GT(tail[0], 0);
    int t5 = -1, t35 = -1;
    for (int i = 0; i < 3 * kRate; ++i) {
        const double level = 10 * std::log10(tail[i] / tail[0] + 1e-30);
        if (t5 < 0 && level <= -5) t5 = i;
        if (t35 < 0 && level <= -35) t35 = i;
    }
    ASSERT_GT(t35, t5);
    const double rt60 = 2.0 * (t35 - t5) / kRate;
    EXPECT_GT(rt60, 0.8);
    EXPECT_LT(rt60, 1.2);
}

TEST(LiveEffects, SilenceStaysSilentAndTailsEndInZeros) {
    for (const int type : kAllTypes) {
        TLiveEffects fresh;
        fresh.attach(type);
        Pcm quiet = constant(0, 2 * kRate);
        run(fresh, quiet);
        EXPECT_EQ(quiet, constant(0, 2 * kRate)) << "type " << type;

        // After loud sound, silence decays to exact zeros, not to a hiss of rounding noise.
        TLiveEffects fx;
        fx.attach(type);
        Pcm loud = noise(kRate, 0.9);
        run(fx, loud);
        Pcm after = constant(0, 15 * kRate);
        run(fx, after);
        for (int i = 14 * kRate; i < 15 * kRate; ++i) {
            ASSERT_EQ(at(after, i, 0), 0) << "type " << type << " frame " << i;
            ASSERT_EQ(at(after, i, 1), 0) << "type " << type << " frame " << i;
        }
    }
}

TEST(LiveEffects, OverloadSaturatesInsteadOfWrapping) {
    // The echo of a loud constant builds up to 1.5 times it: the output must stick at the rail.
    TLiveEffects fx;
    fx.attach(fxEcho);
    Pcm pcm = constant(32000, 3 * kRate);
    run(fx, pcm);
    for (const int16_t s : pcm)
        ASSERT_GT(s, 0);
    EXPECT_EQ(at(pcm, 3 * kRate - 1), 32767);
}

TEST(LiveEffects, DetachingRestoresTheDrySignal) {
    TLiveEffects fx;
    for (const int type : kAllTypes)
        EXPECT_TRUE(fx.attach(type));
    Pcm sound = sine(440, 0.5, kRate);
    run(fx, sound);
    for (const int type : kAllTypes)
        EXPECT_TRUE(fx.detach(type));
    EXPECT_EQ(fx.attachedCount(), 0);
    Pcm block = sine(440, 0.5, kBlockFrames);
    const Pcm dry = block;
    run(fx, block);
    EXPECT_EQ(block, dry);
}

TEST(LiveEffects, RunInTheOrderTheyWereAttached) {
    // Chorus then gargle chops the chorused sound; gargle then chorus also delays the chopping.
    const Pcm input = sine(300, 0.5, kRate / 2);
    TLiveEffects chorusThenGargle, gargleThenChorus, chorusOnly, gargleOnly;
    chorusThenGargle.attach(fxChorus);
    chorusThenGargle.attach(fxGargle);
    gargleThenChorus.attach(fxGargle);
    gargleThenChorus.attach(fxChorus);
    chorusOnly.attach(fxChorus);
    gargleOnly.attach(fxGargle);
    EXPECT_EQ(chorusThenGargle.runningOrder()[0], fxChorus);
    EXPECT_EQ(chorusThenGargle.runningOrder()[1], fxGargle);
    EXPECT_EQ(chorusThenGargle.runningOrder()[2], -1);

    Pcm chained = input, reversed = input, stepwise = input;
    run(chorusThenGargle, chained);
    run(gargleThenChorus, reversed);
    run(chorusOnly, stepwise);
    run(gargleOnly, stepwise);
    int stepDiff = 0, orderDiff = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        stepDiff = std::max(stepDiff, std::abs(chained[i] - stepwise[i]));
        orderDiff = std::max(orderDiff, std::abs(chained[i] - reversed[i]));
    }
    EXPECT_LE(stepDiff, 1); // one rounding apart
    EXPECT_GT(orderDiff, 2000) << orderDiff;
}

TEST(LiveEffects, TakesTheButtonsRequests) {
    TLiveEffects fx;
    TCallbackMailboxes mail;
    // Requests of one block: attaches in ascending type order, then detaches.
    mail.PendingFXAdd[fxReverb] = true;
    mail.PendingFXAdd[fxChorus] = true;
    mail.PendingFXAdd[fxEcho] = true;
    mail.PendingFXRemove[fxEcho] = true;   // a click shorter than a block
    mail.PendingFXRemove[fxGargle] = true; // not attached: ignored
    fx.takeRequests(mail);
    const auto order = fx.runningOrder();
    EXPECT_EQ(order[0], fxChorus);
    EXPECT_EQ(order[1], fxReverb);
    EXPECT_EQ(order[2], -1);
    EXPECT_FALSE(fx.attached(fxEcho));
    for (int t = 0; t < kFXTypeCount; ++t) {
        EXPECT_FALSE(mail.PendingFXAdd[t]) << t;
        EXPECT_FALSE(mail.PendingFXRemove[t]) << t;
    }
    // Numbers of other DirectX effects are not ours.
    EXPECT_FALSE(fx.attach(1));
    EXPECT_FALSE(fx.detach(7));
    // Attaching again keeps the running order.
    fx.attach(fxChorus);
    EXPECT_EQ(fx.runningOrder()[0], fxChorus);
    EXPECT_EQ(fx.attachedCount(), 2);
}

} // namespace
