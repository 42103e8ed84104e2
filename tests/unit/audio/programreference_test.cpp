// The programme of a fixed show, every source in it, compared with a hash recorded from the build
// before the programme was mixed in doubles: below full scale the mix must stay sample for sample
// what it was.
#include "audio/engine/audioengine.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

using namespace kz;

namespace {

// A music-like signal with a little noise: deterministic, well below full scale.
class Source {
public:
    Source(double hz, double level, std::uint32_t seed) : m_hz(hz), m_level(level), m_seed(seed) {}
    QByteArray frames(int count, int rate, int channels) {
        QByteArray out(count * channels * 2, Qt::Uninitialized);
        auto* s = reinterpret_cast<int16_t*>(out.data());
        for (int i = 0; i < count; ++i, ++m_at) {
            const double t = double(m_at) / rate;
            m_seed = m_seed * 1664525u + 1013904223u;
            const double noise = (double(m_seed >> 16) / 65536.0 - 0.5) * 0.05;
            const double v = m_level * (0.6 * std::sin(2 * std::numbers::pi * m_hz * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * m_hz * 2.71 * t) + noise);
            for (int c = 0; c < channels; ++c)
                s[i * channels + c] = int16_t(std::lround(v * (c ? 0.8 : 1.0) * 32767));
        }
        return out;
    }

private:
    double m_hz, m_level;
    std::uint32_t m_seed;
    qint64 m_at = 0;
};

// The fixed show's programme as the encoders get it.
QByteArray runShow(bool limiter) {
    TControlModel model;
    TMessages messages;
    TAudioEngine engine(model, messages);
    engine.deviceLister = [] { return QList<TAudioDevice>(); };
    engine.captureFactory = [](const QString&) { return nullptr; };
    QByteArray programme;
    engine.encoderTarget = [&](const char* b, qint64 n) { programme.append(b, n); };
    engine.EngineStart(QString());
    engine.Filters.UseAntiNyquistClick(); // MP3 at 44100 Hz: no filter
    TMainForm& f = model.Form1;
    f.SpeedMute.setDown(true);
    f.InternalInButton.setDown(true);
    f.EffectOnAir.setChecked(true);
    // Every gain off its centre, so each product has a fraction to round.
    f.InnerMixer.setValue(23);
    f.TrackLiveBoost.setValue(870);
    f.InternalVolume2.setValue(67);
    f.MasterL.setValue(930);
    f.MasterR.setValue(885);
    f.VMixMixer.setValue(-130);
    f.CheckLimiter.setChecked(limiter);
    engine.MasterStageChange();
    engine.PlayerPlaying = true;

    const TAudioFormat stereo{44100, 2};
    auto player = std::make_shared<TPushStream>(stereo);
    auto vmix = std::make_shared<TPushStream>(stereo);
    EXPECT_TRUE(engine.InternalMixerStream->addChannel(player));
    EXPECT_TRUE(engine.VMixMixerStream->addChannel(vmix));
    Source live(220, 0.12, 1), music(330, 0.3, 2), virtualMix(523, 0.1, 3), call(180, 0.2, 4),
        pads(660, 0.1, 5);

    const int blocks[] = {441, 1024, 4410, 17, 2000};
    for (int round = 0; round < 60; ++round) {
        const int frames = blocks[round % 5];
        const QByteArray p = music.frames(frames, 44100, 2);
        const QByteArray v = virtualMix.frames(frames, 44100, 2);
        const QByteArray c = call.frames(frames * 16000 / 44100, 16000, 1);
        const QByteArray j = pads.frames(frames, 44100, 2);
        player->put(p.constData(), p.size());
        vmix->put(v.constData(), v.size());
        engine.SkypePushStream->put(c.constData(), c.size());
        engine.PadsPushStream->put(j.constData(), j.size());
        QByteArray captured = live.frames(frames, 44100, 2);
        engine.CaptureCallback(captured.data(), captured.size());
    }
    engine.EngineStop();
    return programme;
}

TEST(ProgramReference, TheMixBelowFullScaleIsBitIdenticalToTheRecordedOne) {
    const QByteArray programme = runShow(false);
    ASSERT_GT(programme.size(), 4 * 44100);
    const auto* s = reinterpret_cast<const int16_t*>(programme.constData());
    int loudest = 0;
    for (qsizetype i = 0; i < programme.size() / 2; ++i)
        loudest = std::max(loudest, std::abs(int(s[i])));
    EXPECT_GT(loudest, 8000) << "every source at a fair level";
    EXPECT_LT(loudest, 32767) << "the reference holds only below full scale";
    EXPECT_EQ(QCryptographicHash::hash(programme, QCryptographicHash::Sha256).toHex().toStdString(),
              "261778e5916cd38424932a9dd2fc9f34c803cd27bc1af965a28f5a0c0dda4e63");
}

// With the limiter on and the show below its ceiling, the programme is the same, its look-ahead later.
TEST(ProgramReference, TheLimiterBelowItsCeilingOnlyDelaysTheMix) {
    const QByteArray plain = runShow(false);
    const QByteArray limited = runShow(true);
    ASSERT_EQ(limited.size(), plain.size());
    const qsizetype delay = 4 * TLimiter(44100).latency();
    EXPECT_EQ(limited.left(delay), QByteArray(delay, '\0'));
    EXPECT_TRUE(limited.mid(delay) == plain.left(plain.size() - delay));
}

} // namespace
