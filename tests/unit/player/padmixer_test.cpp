// The pads' mixer, pulled as its output pulls it: a pad plays its clip once from the start at its
// gain, a second start while it plays changes nothing, one at its end starts over, pads add up and
// clip at full scale, and a new clip stops the pad.
#include "player/padmixer.h"
#include "unit/audio/pcmtools.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

using test::Pcm;

// A clip of `frames` stereo frames, every sample `value`.
std::shared_ptr<const TPadMixer::Clip> flatClip(qint64 frames, int16_t value) {
    return std::make_shared<const TPadMixer::Clip>(size_t(frames * 2), value);
}

Pcm pull(TPadMixer& mixer, qint64 frames) {
    return test::readAll(mixer, frames * TPadMixer::kFormat.bytesPerFrame(), 4096);
}

// Frames of the pulled PCM that are not silent.
qint64 soundingFrames(const Pcm& pcm) {
    qint64 n = 0;
    for (size_t i = 0; i < pcm.size(); i += 2)
        n += pcm[i] != 0 || pcm[i + 1] != 0;
    return n;
}

TEST(PadMixer, APadPlaysItsClipOnceAtItsGainThenTheMixerGivesSilence) {
    TPadMixer mixer;
    mixer.setClip(3, flatClip(1000, 8000));
    mixer.setGain(3, 0.25);
    EXPECT_EQ(soundingFrames(pull(mixer, 500)), 0) << "nothing before play";
    ASSERT_TRUE(mixer.play(3));
    EXPECT_TRUE(mixer.isPlaying(3));
    const Pcm out = pull(mixer, 3000);
    ASSERT_EQ(out.size(), 6000u) << "a read always fills what is asked";
    EXPECT_EQ(out.front(), 2000);
    EXPECT_EQ(out[1999], 2000);
    EXPECT_EQ(soundingFrames(out), 1000) << "the clip once, from its first frame";
    EXPECT_EQ(out[2000], 0);
    EXPECT_FALSE(mixer.isPlaying(3));
}

TEST(PadMixer, PlayWhilePlayingGoesOnAndPlayAtTheEndStartsOver) {
    TPadMixer mixer;
    mixer.setClip(1, flatClip(1000, 1000));
    mixer.setGain(1, 1.0);
    ASSERT_TRUE(mixer.play(1));
    pull(mixer, 600);
    EXPECT_TRUE(mixer.play(1));
    EXPECT_EQ(soundingFrames(pull(mixer, 1000)), 400) << "the rest of the clip, not a restart";
    EXPECT_FALSE(mixer.isPlaying(1));
    ASSERT_TRUE(mixer.play(1));
    EXPECT_EQ(soundingFrames(pull(mixer, 2000)), 1000) << "from the beginning again";
}

TEST(PadMixer, PadsAddUpAndClipAtFullScale) {
    TPadMixer mixer;
    mixer.setClip(1, flatClip(100, 20000));
    mixer.setClip(2, flatClip(200, 20000));
    mixer.setClip(9, flatClip(100, -30000));
    for (int n : {1, 2, 9})
        mixer.setGain(n, 1.0);
    for (int n : {1, 2})
        ASSERT_TRUE(mixer.play(n));
    const Pcm both = pull(mixer, 200);
    EXPECT_EQ(both[0], 32767) << "20000 + 20000 clipped";
    EXPECT_EQ(both[2 * 150], 20000) << "pad 2 alone after pad 1's end";
    ASSERT_TRUE(mixer.play(9));
    EXPECT_EQ(pull(mixer, 1)[0], -30000);
    ASSERT_TRUE(mixer.play(1));
    ASSERT_TRUE(mixer.play(2));
    EXPECT_EQ(pull(mixer, 1)[0], 20000 + 20000 - 30000);
}

TEST(PadMixer, AGainChangeWhilePlayingReachesItsValueWithinOneRead) {
    TPadMixer mixer;
    mixer.setClip(4, flatClip(44100, 10000));
    mixer.setGain(4, 1.0);
    ASSERT_TRUE(mixer.play(4));
    pull(mixer, 100);
    mixer.setGain(4, 0.5);
    const Pcm ramp = pull(mixer, 256);
    EXPECT_GT(ramp.front(), 5000) << "no jump at the change";
    EXPECT_LT(ramp.front(), 10000);
    EXPECT_EQ(ramp.back(), 5000);
    const Pcm after = pull(mixer, 100);
    EXPECT_EQ(after.front(), 5000);
    EXPECT_EQ(after.back(), 5000);
}

TEST(PadMixer, ANewClipStopsThePadAndAPadWithoutOneDoesNotPlay) {
    TPadMixer mixer;
    EXPECT_FALSE(mixer.play(1));
    EXPECT_FALSE(mixer.play(0));
    EXPECT_FALSE(mixer.play(10));
    mixer.setClip(1, flatClip(1000, 1000));
    ASSERT_TRUE(mixer.play(1));
    pull(mixer, 10);
    mixer.setClip(1, flatClip(1000, 2000));
    EXPECT_FALSE(mixer.isPlaying(1));
    EXPECT_EQ(soundingFrames(pull(mixer, 100)), 0);
    mixer.setClip(1, nullptr);
    EXPECT_FALSE(mixer.hasClip(1));
    EXPECT_FALSE(mixer.play(1));
}

} // namespace
} // namespace kz
