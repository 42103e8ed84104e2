// The pads' mixer, pulled as its output pulls it: a pad plays its sound once from the start at its
// gain, a second start while it plays changes nothing, one at its end starts over, pads add up and
// clip at full scale, a new sound stops the pad, a sound longer than the decoded queue plays whole
// (its decoding catches up, a read it has not caught up with is silence, not the end), and every
// pulled block goes to the broadcast's queue while that is on.
#include "player/padmixer.h"
#include "unit/audio/pcmtools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kz {
namespace {

using test::Pcm;

// A sound of `frames` stereo frames, every sample `value`, as a file would deliver it.
class FlatSound : public TAudioFile {
public:
    FlatSound(qint64 frames, int16_t value) : m_frames(frames), m_value(value) {}
    TAudioFormat format() const override { return TPadMixer::kFormat; }
    qint64 length() const override { return m_frames * 4; }
    bool seek(qint64 bytes) override {
        m_position = std::clamp<qint64>(bytes / 4 * 4, 0, length());
        m_atEnd = false;
        return true;
    }
    qint64 read(char* dst, qint64 bytes) override {
        const qint64 n = std::min(bytes / 4 * 4, length() - m_position.load());
        auto* out = reinterpret_cast<int16_t*>(dst);
        std::fill(out, out + n / 2, m_value);
        m_position += n;
        m_atEnd = m_position.load() == length();
        return n;
    }

private:
    const qint64 m_frames;
    const int16_t m_value;
};

std::shared_ptr<TAudioFile> flatSound(qint64 frames, int16_t value) {
    return std::make_shared<FlatSound>(frames, value);
}

// Waits (bounded) until the decoding thread has queued what the next `frames` need.
void settle(TPadMixer& mixer, int pad, qint64 frames) {
    for (int i = 0;
         i < 2000 && mixer.isPlaying(pad) && mixer.queuedFrames(pad) < frames && !mixer.decodedAll(pad); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

TEST(PadMixer, APadPlaysItsSoundOnceAtItsGainThenTheMixerGivesSilence) {
    TPadMixer mixer;
    mixer.setSound(3, flatSound(1000, 8000));
    mixer.setGain(3, 0.25);
    EXPECT_EQ(soundingFrames(pull(mixer, 500)), 0) << "nothing before play";
    ASSERT_TRUE(mixer.play(3));
    EXPECT_TRUE(mixer.isPlaying(3));
    settle(mixer, 3, 1000);
    const Pcm out = pull(mixer, 3000);
    ASSERT_EQ(out.size(), 6000u) << "a read always fills what is asked";
    EXPECT_EQ(out.front(), 2000);
    EXPECT_EQ(out[1999], 2000);
    EXPECT_EQ(soundingFrames(out), 1000) << "the sound once, from its first frame";
    EXPECT_EQ(out[2000], 0);
    EXPECT_FALSE(mixer.isPlaying(3));
}

TEST(PadMixer, PlayWhilePlayingGoesOnAndPlayAtTheEndStartsOver) {
    TPadMixer mixer;
    mixer.setSound(1, flatSound(1000, 1000));
    mixer.setGain(1, 1.0);
    ASSERT_TRUE(mixer.play(1));
    settle(mixer, 1, 1000);
    pull(mixer, 600);
    EXPECT_TRUE(mixer.play(1));
    EXPECT_EQ(soundingFrames(pull(mixer, 1000)), 400) << "the rest of the sound, not a restart";
    EXPECT_FALSE(mixer.isPlaying(1));
    ASSERT_TRUE(mixer.play(1));
    settle(mixer, 1, 1000);
    EXPECT_EQ(soundingFrames(pull(mixer, 2000)), 1000) << "from the beginning again";
}

TEST(PadMixer, PadsAddUpAndClipAtFullScale) {
    TPadMixer mixer;
    mixer.setSound(1, flatSound(100, 20000));
    mixer.setSound(2, flatSound(200, 20000));
    mixer.setSound(9, flatSound(100, -30000));
    for (int n : {1, 2, 9})
        mixer.setGain(n, 1.0);
    for (int n : {1, 2}) {
        ASSERT_TRUE(mixer.play(n));
        settle(mixer, n, 200);
    }
    const Pcm both = pull(mixer, 200);
    EXPECT_EQ(both[0], 32767) << "20000 + 20000 clipped";
    EXPECT_EQ(both[2 * 150], 20000) << "pad 2 alone after pad 1's end";
    for (int n : {9, 1, 2}) {
        ASSERT_TRUE(mixer.play(n));
        settle(mixer, n, 100);
    }
    EXPECT_EQ(pull(mixer, 1)[0], 20000 + 20000 - 30000);
}

TEST(PadMixer, AGainChangeWhilePlayingReachesItsValueWithinOneRead) {
    TPadMixer mixer;
    mixer.setSound(4, flatSound(44100, 10000));
    mixer.setGain(4, 1.0);
    ASSERT_TRUE(mixer.play(4));
    settle(mixer, 4, 456);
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

TEST(PadMixer, ANewSoundStopsThePadAndAPadWithoutOneDoesNotPlay) {
    TPadMixer mixer;
    EXPECT_FALSE(mixer.play(1));
    EXPECT_FALSE(mixer.play(0));
    EXPECT_FALSE(mixer.play(10));
    mixer.setSound(1, flatSound(1000, 1000));
    ASSERT_TRUE(mixer.play(1));
    settle(mixer, 1, 1000);
    pull(mixer, 10);
    mixer.setSound(1, flatSound(1000, 2000));
    EXPECT_FALSE(mixer.isPlaying(1));
    EXPECT_EQ(soundingFrames(pull(mixer, 100)), 0);
    mixer.setSound(1, nullptr);
    EXPECT_FALSE(mixer.hasSound(1));
    EXPECT_FALSE(mixer.play(1));
}

TEST(PadMixer, ASoundLongerThanTheQueuePlaysWholeAndAReadAheadOfTheDecoderIsSilenceNotTheEnd) {
    TPadMixer mixer;
    const qint64 frames = qint64(TPadMixer::kFormat.rate) * TPadMixer::kQueueMs / 1000 * 3 + 123;
    mixer.setSound(2, flatSound(frames, 3000));
    mixer.setGain(2, 1.0);
    ASSERT_TRUE(mixer.play(2));
    qint64 sounding = 0;
    for (int i = 0; i < 1000 && mixer.isPlaying(2); ++i) {
        settle(mixer, 2, 4410);
        sounding += soundingFrames(pull(mixer, 4410));
    }
    EXPECT_FALSE(mixer.isPlaying(2));
    EXPECT_EQ(sounding, frames) << "every frame once, across many refills of the queue";
}

TEST(PadMixer, EveryPulledBlockGoesToTheBroadcastQueueWhileItIsOn) {
    TPadMixer mixer;
    auto queue = std::make_shared<TPushStream>(TPadMixer::kFormat);
    mixer.setBroadcast(queue);
    mixer.setSound(5, flatSound(300, 1234));
    mixer.setGain(5, 1.0);
    ASSERT_TRUE(mixer.play(5));
    settle(mixer, 5, 300);
    const Pcm heard = pull(mixer, 500);
    const Pcm onAir = test::readAll(*queue, 500 * 4, 4096);
    EXPECT_EQ(onAir, heard) << "the broadcast takes what the DJ hears, silence included";

    mixer.setBroadcastOn(false);
    ASSERT_TRUE(mixer.play(5));
    settle(mixer, 5, 300);
    EXPECT_EQ(soundingFrames(pull(mixer, 500)), 300);
    EXPECT_EQ(queue->available(), 0) << "off air: nothing offered";
}

} // namespace
} // namespace kz
