// The program itself, headless, on air to icecast2 (MP3 128k) with a music-like input the master
// faders push 6 dB over full scale. The limiter (on, ceiling -1 dBTP) keeps what listeners decode
// and the WAV recording under the ceiling with half a decibel to spare for the encoder, and its gain
// reduction shows in `status`; the integrated loudness `status` gives agrees with ffmpeg's ebur128
// on the recording.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace kz::test;

namespace {

// Sample rate of the test music, used for its frame count and for the rate and byte-rate fields of
// its WAV header.
constexpr int kRate = 44100;

// 8 s of chords with a noise bed, swelling every two seconds; its peak at -6 dBFS.
bool writeMusic(const QString& path) {
    // 8 s at 44100 Hz is 352,800 frames, and `v` holds them as interleaved left/right doubles, so
    // it has 705,600 entries.
    const int frames = 8 * kRate;
    std::vector<double> v(size_t(2 * frames));
    // A fixed seed gives the same noise bed on every run. The unsigned multiply-add wraps modulo
    // 2^32, making a plain linear congruential generator.
    std::uint32_t seed = 7;
    double pink = 0, peak = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // sin² of pi·t/2 repeats every 2 s, so the gain runs 0.35 → 1.0 (at t = 1 s) → 0.35 (at t
        // = 2 s) and again; the limiter is pushed hardest at each top.
        const double swell = 0.35 + 0.65 * std::pow(std::sin(std::numbers::pi * t / 2), 2);
        seed = seed * 1664525u + 1013904223u;
        // `seed >> 8` keeps the top 24 bits, so dividing by 2^24 gives [0, 1) and subtracting 0.5
        // centres it. The 0.97/0.03 one-pole filter smooths that white noise into a slower bed.
        pink = 0.97 * pink + 0.03 * (double(seed >> 8) / double(1 << 24) - 0.5);
        for (int c = 0; c < 2; ++c) {
            // The left channel (c = 0) carries 220 Hz and the right (c = 1) 330 Hz. Both share the
            // 554.4 Hz and 3300 Hz tones and the same noise sample.
            const double x = swell * (0.4 * std::sin(2 * std::numbers::pi * (220 + 110 * c) * t) +
                                      0.25 * std::sin(2 * std::numbers::pi * 554.4 * t) +
                                      0.2 * std::sin(2 * std::numbers::pi * 3300 * t)) +
                             4 * pink;
            v[size_t(2 * i + c)] = x;
            // The peak is taken over both channels, so the scaling below puts the single loudest
            // sample of the whole file at exactly 16384.
            peak = std::max(peak, std::abs(x));
        }
    }
    // Four bytes a frame: two channels of 16-bit samples.
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    // Scaling by 16384 / peak sets the loudest sample to half of full scale (32768), about -6
    // dBFS. The rest keep their ratios, so nothing can overflow int16.
    for (size_t i = 0; i < v.size(); ++i)
        s[i] = int16_t(std::lround(v[i] / peak * 16384));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // These write the integer's own bytes, so the header comes out little-endian, as WAV needs,
    // only on a little-endian host.
    const auto u32 = [&](quint32 x) { file.write(reinterpret_cast<const char*>(&x), 4); };
    const auto u16 = [&](quint16 x) { file.write(reinterpret_cast<const char*>(&x), 2); };
    file.write("RIFF");
    // The RIFF size counts everything after this field: "WAVE" (4) plus the fmt chunk (8 + 16)
    // plus the data chunk header (8), which is 36, plus the samples.
    u32(quint32(36 + pcm.size()));
    file.write("WAVEfmt ");
    // PCM fmt chunk: 16-byte body, format 1, 2 channels, 44100 Hz, 176,400 bytes/s, 4-byte frames,
    // 16 bits.
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    file.write("data");
    u32(quint32(pcm.size()));
    // Only the sample write is checked; a short header write is not reported.
    return file.write(pcm) == pcm.size();
}

// Holds ffmpeg's reading of one file. `error` is empty only when both values were found in the
// summary.
struct Ebur128 {
    double integrated = 0, truePeak = 0;
    QString error;
};

// ffmpeg's own measurement of a file: integrated loudness and true peak.
Ebur128 measure(const QString& path) {
    QProcess ffmpeg;
    // The ebur128 filter with peak=true adds true-peak measurement, and the null muxer discards
    // the audio. The results arrive on stderr.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-nostats", "-i", path, "-af",
                                            "ebur128=peak=true", "-f", "null", "-"});
    Ebur128 r;
    // A run longer than 60 s or a nonzero exit yields only the last 500 bytes of stderr as the
    // error.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        r.error =
            QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError().right(500));
        return r;
    }
    const QString out = QString::fromUtf8(ffmpeg.readAllStandardError());
    // The filter also logs running values, so matching starts at the last "Summary:". If that is
    // absent, lastIndexOf gives -1 and mid(-1) keeps the whole text.
    const QString summary = out.mid(out.lastIndexOf(QStringLiteral("Summary:")));
    const auto i = QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).match(summary);
    const auto p =
        QRegularExpression(QStringLiteral("True peak:\\s+Peak:\\s+(-?[0-9.inf]+) dBFS")).match(summary);
    // On a miss the text is kept for the failure message, and the fields are still set from empty
    // captures.
    if (!i.hasMatch() || !p.hasMatch()) r.error = summary;
    r.integrated = i.captured(1).toDouble();
    r.truePeak = p.captured(1).toDouble();
    return r;
}

TEST(ProgramSound, TheLimiterKeepsTheBroadcastAndTheRecordingUnderItsCeiling) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir work;
    const QString music = work.filePath(QStringLiteral("music.wav"));
    ASSERT_TRUE(writeMusic(music));
    const QString folder = work.filePath(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(folder));
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
    program.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Master 1.6 x the live input's 2.5: the -6 dBFS input reaches +6 dBFS before the limiter.
    ASSERT_TRUE(program.writeSettings(HeadlessProgram::serverSettings(
        server.port(), QStringLiteral("/loud"),
        QStringLiteral("[Volume]\nL=840\nR=840\n[Limiter]\nEnabled=1\nCeiling=-1.0\n"
                       "[Stream]\nSaveWave=1\nSaveFolder=%1\n")
            .arg(folder))));
    ASSERT_TRUE(program.start(
        {QStringLiteral("--input"), QStringLiteral("file:") + music, QStringLiteral("--start")}));
    // The last 3000 characters of the program's output, appended to failure messages.
    const auto context = [&] { return program.output().right(3000).toStdString(); };
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 15000)) << context();
    ASSERT_FALSE(server.waitForSource(QStringLiteral("/loud"), 15000).isEmpty()) << context();

    // The reduction shows while the swells pass the ceiling.
    double mostReduced = 0;
    // Twenty polls 150 ms apart cover about 3 s, more than one 2 s swell cycle, so at least one
    // swell top is sampled.
    for (int i = 0; i < 20; ++i) {
        const QJsonObject limiter = QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out)
                                        .object()
                                        .value(u"limiter")
                                        .toObject();
        EXPECT_TRUE(limiter.value(u"on").toBool());
        EXPECT_DOUBLE_EQ(limiter.value(u"ceiling").toDouble(), -1.0);
        mostReduced = std::max(mostReduced, limiter.value(u"reduction").toDouble());
        spinEventLoop(150);
    }
    // At a swell top the input is about 7 dB over the -1 ceiling; 2 dB leaves room for polls that
    // miss the top.
    EXPECT_GT(mostReduced, 2.0) << "the swells are 6 dB over";

    // What a listener decodes.
    QString error;
    const QByteArray heard = captureStream(server.url(QStringLiteral("/loud")), 8, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString heardPath = work.filePath(QStringLiteral("heard.mp3"));
    QFile heardFile(heardPath);
    ASSERT_TRUE(heardFile.open(QIODevice::WriteOnly) && heardFile.write(heard) == heard.size());
    heardFile.close();
    const Ebur128 listener = measure(heardPath);
    ASSERT_TRUE(listener.error.isEmpty()) << listener.error.toStdString();
    // The ceiling is -1 dBTP, so -0.5 allows half a decibel of overshoot from MP3 encoding and
    // decoding.
    EXPECT_LE(listener.truePeak, -0.5) << "decoded from the broadcast";

    // The recording began with the broadcast, so stopping ends it too. Waiting for `recording` to
    // fall lets the WAV be finished before it is measured.
    ASSERT_EQ(program.remote({QStringLiteral("stop")}).exitCode, 0);
    const auto status = [&] {
        return QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out).object();
    };
    ASSERT_TRUE(waitUntil([&] { return !status().value(u"recording").toBool(); }, 10000)) << context();
    const QJsonObject loudness = QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out)
                                     .object()
                                     .value(u"loudness")
                                     .toObject();
    const QStringList recorded = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    // The folder was made empty inside the temporary directory, so exactly one WAV means one
    // recording.
    ASSERT_EQ(recorded.size(), 1) << recorded.join(u' ').toStdString();
    const Ebur128 recording = measure(QDir(folder).filePath(recorded.first()));
    ASSERT_TRUE(recording.error.isEmpty()) << recording.error.toStdString();
    EXPECT_LE(recording.truePeak, -0.5) << "the recording";
    // A limiter that only lowered the level would leave peaks far under the ceiling.
    EXPECT_GE(recording.truePeak, -3.0) << "limited, not turned down";
    ASSERT_TRUE(loudness.value(u"integrated").isDouble()) << context();
    EXPECT_NEAR(loudness.value(u"integrated").toDouble(), recording.integrated, 0.5);
    std::printf("reduction up to %.1f dB; true peak heard %.2f, recorded %.2f dBTP; integrated %.2f "
                "(program) %.2f (ffmpeg) LUFS\n",
                mostReduced, listener.truePeak, recording.truePeak, loudness.value(u"integrated").toDouble(),
                recording.integrated);

    // The switch reaches the programme: off, it stands aside.
    ASSERT_EQ(
        program.remote({QStringLiteral("set"), QStringLiteral("CheckLimiter"), QStringLiteral("0")}).exitCode,
        0);
    // Defaulting to true makes a missing "on" field fail the check instead of passing it.
    EXPECT_FALSE(QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out)
                     .object()
                     .value(u"limiter")
                     .toObject()
                     .value(u"on")
                     .toBool(true));
    // The program is made to quit before the server and temporary folder are destroyed at scope
    // end.
    program.remote({QStringLiteral("quit")});
    program.waitForExit();
}

} // namespace
