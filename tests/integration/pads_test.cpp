// The effect pads against a real sound server, PulseAudio and PipeWire's PulseAudio service in
// turn: a pad's file (a tone made by ffmpeg, in a sub-folder of the sound folder) fired by a key release
// through TEffectPads plays on the null sink at the pad's volume, heard on the sink's monitor; a second key
// while it plays does not restart it, a key after its end does; hot keys off, a hot key with a modifier, a
// focused text field and an auto-repeat stay silent. A 90-second pad plays. With a real audio engine
// capturing (a silent input) and the program's WAV recording behind it, a pad fired with EffectOnAir ticked
// is in the recording as the DJ hears it, and one fired with it off is not.
#include "audio/devices/pulsecapture.h"
#include "audio/engine/audioengine.h"
#include "broadcast/recording.h"
#include "player/effectpads.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/peers.h"
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace kz {
namespace {

using test::spinEventLoop;
using test::waitUntil;

constexpr int kRate = TPulseCapture::kRate;
constexpr double kToneSeconds = 1.5;
constexpr double kToneAmplitude = 0.125;
constexpr int kThreshold = 300; // well above the null sink's silence (0), well below the tone (~4100)

std::string str(const QString& text) {
    return text.toStdString();
}

// The left channel of everything captured from the monitor.
class Recorder {
public:
    ICaptureSource::BlockCallback callback() {
        return [this](char* block, qint64 length) {
            const auto* s = reinterpret_cast<const int16_t*>(block);
            std::lock_guard guard(m_mutex);
            for (qint64 i = 0; i < length / 2; i += 2)
                m_left.push_back(s[i]);
        };
    }
    size_t size() const {
        std::lock_guard guard(m_mutex);
        return m_left.size();
    }
    std::vector<int16_t> since(size_t from) const {
        std::lock_guard guard(m_mutex);
        return {m_left.begin() + long(std::min(from, m_left.size())), m_left.end()};
    }
    // Waits until `seconds` more have been captured.
    bool waitFor(double seconds) {
        const size_t target = size() + size_t(seconds * kRate);
        return waitUntil([&] { return size() >= target; }, int(seconds * 1000) + 8000);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_left;
};

struct Burst {
    size_t from, to; // samples
    double seconds() const { return double(to - from) / kRate; }
};

// The stretches of sound. Plays are at least 400 ms apart; shorter gaps are a sine's zero
// crossings or, on a loaded machine, the null sink filling an underrun with silence.
std::vector<Burst> bursts(const std::vector<int16_t>& pcm) {
    std::vector<Burst> found;
    const size_t bridge = kRate / 7;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(int(pcm[i])) <= kThreshold) continue;
        if (!found.empty() && i - found.back().to <= bridge)
            found.back().to = i + 1;
        else
            found.push_back({i, i + 1});
    }
    return found;
}

// The RMS of the middle of a burst, clear of its edges. Runs of exact silence (an underrun's
// fill; a sine never has more than a sample or two of zero) are left out.
double rms(const std::vector<int16_t>& pcm, const Burst& b, double fromShare = 0.2, double toShare = 0.8) {
    const size_t from = b.from + size_t(double(b.to - b.from) * fromShare);
    const size_t to = b.from + size_t(double(b.to - b.from) * toShare);
    double sum = 0;
    size_t counted = 0;
    for (size_t i = from; i < to;) {
        size_t zeros = 0;
        while (i + zeros < to && pcm[i + zeros] == 0)
            ++zeros;
        if (zeros >= 8) {
            i += zeros;
            continue;
        }
        for (size_t end = i + std::max<size_t>(zeros, 1); i < end; ++i, ++counted)
            sum += double(pcm[i]) * pcm[i];
    }
    return std::sqrt(sum / double(std::max<size_t>(1, counted)));
}

class PadsTest : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        if (const QString missing = test::soundServerMissing(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << str(missing);
        ASSERT_TRUE(server.start()) << str(server.errorText());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sound/jingles"))));
        makeTone(QStringLiteral("sound/jingles/tone.flac"), kToneSeconds);
        pads.ScanSoundFolder();
        ASSERT_EQ(f.EffectComboBox1.items(), QStringList{QStringLiteral("jingles/tone.flac")});
        for (TComboBox* combo : {&f.EffectComboBox1, &f.EffectComboBox2}) {
            combo->setItemIndex(0);
            pads.EffectComboBox1Change(*combo);
        }
        f.EffectHotEnable.setChecked(true);
        ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
        ASSERT_TRUE(recorder.waitFor(0.3));
    }

    // A 1 kHz sine at 1/8 of full scale on both channels.
    void makeTone(const QString& relative, double seconds) {
        const QString sine = QStringLiteral("%1*sin(2*PI*1000*t)").arg(kToneAmplitude);
        const test::ProcessResult made = test::runProcess(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=exprs=%1|%1:s=44100:d=%2").arg(sine).arg(seconds),
             QStringLiteral("-c:a"), QStringLiteral("flac"), dir.filePath(relative)},
            60000);
        ASSERT_TRUE(made.ok()) << made.err.toStdString() << str(made.error);
    }

    void release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false,
                 bool textField = false) {
        pads.KeyReleased(key, mods, autoRepeat, textField);
    }
    // Waits until pad n has played to its end and the output has drained.
    void waitEnd(int n) {
        ASSERT_TRUE(waitUntil([&] { return !pads.isPlaying(n); }, 10000));
        ASSERT_TRUE(recorder.waitFor(0.4));
    }

    std::unique_ptr<test::SoundServer> sound = test::makeSoundServer(GetParam());
    test::SoundServer& server = *sound;
    QTemporaryDir dir;
    TControlModel model;
    TMainForm& f = model.Form1;
    TEffectPads pads{model, dir.path(), server.sinkName()};
    Recorder recorder;
    TPulseCapture capture{server.monitorName()};
};

TEST_P(PadsTest, APadPlaysAtItsVolumeAndFollowsItsBarWhilePlaying) {
    f.EffectTrackBar1.setPosition(1000);
    pads.EffectTrackBar1Change(f.EffectTrackBar1);
    f.EffectTrackBar2.setPosition(250);
    pads.EffectTrackBar1Change(f.EffectTrackBar2);
    const size_t start = recorder.size();
    release(Qt::Key_Q);
    EXPECT_TRUE(pads.isPlaying(1));
    EXPECT_EQ(f.EffectMediaPlayer1.color(), 0x00C000u) << "the player shows it playing";
    waitEnd(1);
    EXPECT_EQ(f.EffectMediaPlayer1.color(), 0u) << "and stopped after its end";
    release(Qt::Key_W);
    waitEnd(2);
    // Pad 1 again, its bar moved to half halfway through.
    release(Qt::Key_Q);
    spinEventLoop(int(kToneSeconds * 500));
    f.EffectTrackBar1.setPosition(500);
    pads.EffectTrackBar1Change(f.EffectTrackBar1);
    waitEnd(1);

    const std::vector<int16_t> heard = recorder.since(start);
    const std::vector<Burst> b = bursts(heard);
    ASSERT_EQ(b.size(), 3u);
    const double full = rms(heard, b[0]);
    EXPECT_NEAR(20 * std::log10(full * std::sqrt(2.0) / 32767), 20 * std::log10(kToneAmplitude), 1.0)
        << "1000 is the file's own level";
    EXPECT_NEAR(rms(heard, b[1]) / full, 0.25, 0.02);
    EXPECT_NEAR(rms(heard, b[2], 0.1, 0.4) / full, 1.0, 0.05);
    EXPECT_NEAR(rms(heard, b[2], 0.7, 0.95) / full, 0.5, 0.03) << "the bar acts while the pad plays";
}

TEST_P(PadsTest, AKeyWhileThePadPlaysDoesNotRestartItAKeyAfterItsEndDoes) {
    const size_t start = recorder.size();
    release(Qt::Key_Q);
    spinEventLoop(500);
    ASSERT_TRUE(pads.isPlaying(1));
    release(Qt::Key_Q);
    waitEnd(1);
    release(Qt::Key_Q);
    waitEnd(1);

    const std::vector<Burst> b = bursts(recorder.since(start));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0].seconds(), kToneSeconds, 0.05) << "one tone, not one cut short and started again";
    EXPECT_NEAR(b[1].seconds(), kToneSeconds, 0.05);
}

TEST_P(PadsTest, KeysThatMustNotFireStaySilent) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> key;
    };
    const Case cases[] = {
        {"hot keys off", [&] { f.EffectHotEnable.setChecked(false); }, [&] { release(Qt::Key_Q); }},
        {"a hot key with a modifier", [&] { f.EffectHotKey1.setText(QStringLiteral("Ctrl+Q")); },
         [&] { release(Qt::Key_Q, Qt::ControlModifier); }},
        {"a text field has the focus", [] {}, [&] { release(Qt::Key_Q, Qt::NoModifier, false, true); }},
        {"an auto-repeat", [] {}, [&] { release(Qt::Key_Q, Qt::NoModifier, true); }},
        {"a press", [] {}, [&] { pads.KeyPressed(Qt::Key_Q); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.EffectHotEnable.setChecked(true);
        f.EffectHotKey1.setText(QStringLiteral("Q"));
        c.prepare();
        const size_t start = recorder.size();
        c.key();
        EXPECT_FALSE(pads.isPlaying(1));
        ASSERT_TRUE(recorder.waitFor(0.4));
        EXPECT_TRUE(bursts(recorder.since(start)).empty());
    }
    // The same pad, set up the same way, sounds with a plain Q.
    f.EffectHotEnable.setChecked(true);
    const size_t start = recorder.size();
    release(Qt::Key_Q);
    waitEnd(1);
    EXPECT_EQ(bursts(recorder.since(start)).size(), 1u);
}

TEST_P(PadsTest, ANinetySecondPadPlays) {
    makeTone(QStringLiteral("sound/long.flac"), 90);
    pads.ScanSoundFolder();
    f.EffectComboBox3.setItemIndex(int(f.EffectComboBox3.items().indexOf(QStringLiteral("long.flac"))));
    ASSERT_NO_THROW(pads.EffectComboBox1Change(f.EffectComboBox3)) << "no length limit";
    const size_t start = recorder.size();
    pads.PlayEffect(3);
    ASSERT_TRUE(recorder.waitFor(2.0));
    EXPECT_TRUE(pads.isPlaying(3));
    pads.StopEffect(3);
    EXPECT_FALSE(pads.isPlaying(3));
    const std::vector<Burst> b = bursts(recorder.since(start));
    ASSERT_FALSE(b.empty());
    EXPECT_GT(b.front().seconds(), 1.5) << "it streams on past its first decoded chunks";
}

// The pads beside a real audio engine: its capture (a silent input) mixes the pads' queue into the
// broadcast mix, which the program's WAV recorder writes.
class PadsOnAirTest : public PadsTest {
protected:
    void SetUp() override {
        PadsTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        wave = std::make_unique<TWaveRecorder>(dir.filePath(QStringLiteral("onair.wav")));
        engine.encoderTarget = [this](const char* block, qint64 length) { wave->append(block, length); };
        ASSERT_TRUE(engine.setInputOverride(QStringLiteral("silence")));
        engine.EngineStart(QString());
        engine.Filters.UseAntiNyquistClick();
        pads.setBroadcast(engine.PadsPushStream);
        engine.CaptureStart();
        ASSERT_TRUE(waitUntil([&] { return wave->dataBytes() > 0; }, 5000)) << "the capture runs";
    }
    void TearDown() override { engine.EngineStop(); }

    // The left channel of the recording so far.
    std::vector<int16_t> recorded() {
        engine.EngineStop();
        wave->close();
        QFile file(wave->fileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pcm = file.readAll().mid(kWaveHeaderSize);
        const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
        std::vector<int16_t> left;
        for (qsizetype i = 0; i + 1 < pcm.size() / 2; i += 2)
            left.push_back(s[i]);
        return left;
    }

    TMessages messages;
    TAudioEngine engine{model, messages};
    std::unique_ptr<TWaveRecorder> wave;
};

TEST_P(PadsOnAirTest, APadIsInTheRecordingAsTheDJHearsItAndNotWhileOffAir) {
    EXPECT_TRUE(f.EffectOnAir.checked()) << "on air by default";
    f.EffectTrackBar1.setPosition(1000);
    pads.EffectTrackBar1Change(f.EffectTrackBar1);
    const size_t start = recorder.size();
    pads.PlayEffect(1);
    waitEnd(1);
    f.EffectOnAir.setChecked(false);
    pads.EffectOnAirClick();
    pads.PlayEffect(1);
    waitEnd(1);
    ASSERT_TRUE(recorder.waitFor(0.6)); // the broadcast's queue holds up to 0.4 s more

    const std::vector<int16_t> heard = recorder.since(start);
    const std::vector<Burst> dj = bursts(heard);
    ASSERT_EQ(dj.size(), 2u) << "the DJ hears both";
    const std::vector<int16_t> onAir = recorded();
    const std::vector<Burst> b = bursts(onAir);
    ASSERT_EQ(b.size(), 1u) << "only the one fired on air is in the recording";
    EXPECT_NEAR(b[0].seconds(), kToneSeconds, 0.05) << "whole, without gaps";
    EXPECT_NEAR(20 * std::log10(rms(onAir, b[0]) / rms(heard, dj[0])), 0.0, 0.5)
        << "at the pad's volume, as the DJ hears it";
}

INSTANTIATE_TEST_SUITE_P(Servers, PadsTest, ::testing::ValuesIn(test::kSoundServers),
                         [](const auto& info) { return info.param.toStdString(); });
INSTANTIATE_TEST_SUITE_P(Servers, PadsOnAirTest, ::testing::ValuesIn(test::kSoundServers),
                         [](const auto& info) { return info.param.toStdString(); });

} // namespace
} // namespace kz
