// A whole show in one program run, driven only by kazaguru-remote as a DJ's script would: on air to a
// real icecast2 with the tone as the live input, a tagged three-track playlist, the transport, a pad
// from a real sound server (heard on the DJ's output and in the broadcast's WAV recording), the live
// input's switch, titles on the server, a stop and a new start, and the close. A `notify` listener
// runs throughout and must see each event once, in order. Once for MP3 on PulseAudio and once for
// Ogg Vorbis on PipeWire's PulseAudio service.
#include "support/headless_program.h"
#include "support/peers.h"
#include "support/sound_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/show");
// Long enough for the checks made while the last track plays.
constexpr int kTrackSeconds = 6;
// The pad's jingle, apart from the tracks' and the live input's tones.
constexpr int kJingleHz = 880;
constexpr int kWaveHeaderBytes = 44; // the WAV recording's PCM follows its header

IcecastOptions utf8Titles() {
    IcecastOptions options;
    options.utf8Mounts = {kMount, kMount + QStringLiteral(".ogg")};
    return options;
}

// A tone of `seconds` tagged with artist and title, made by ffmpeg (the extension picks the format).
bool makeTrack(const QString& path, int hz, double seconds, const QString& artist, const QString& title) {
    const ProcessResult r =
        runProcess(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(hz).arg(seconds),
                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-metadata"),
                    QStringLiteral("artist=") + artist, QStringLiteral("-metadata"),
                    QStringLiteral("title=") + title, path},
                   20000);
    return r.ok();
}

struct Format {
    const char* name;
    const char* settings; // the [Stream] switches
    const char* suffix;   // what the program adds to the mount for the format
    const char* server;   // the sound server of the run (PulseAudio when PipeWire is not installed)
    friend void PrintTo(const Format& c, std::ostream* os) { *os << c.name; }
};

class ShowProgram : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        ASSERT_TRUE(sound->start()) << sound->errorText().toStdString();
        program.environment().insert(QStringLiteral("PULSE_SERVER"), sound->address());
        // The mix recorded as WAV too (a [Stream] setting, as the format's switches are).
        const QString extra = QStringLiteral("[Meta]\nSource=0\nAutoSend=1\n"
                                             "[Encode]\nSamplingRate=0\nBitrate=8\nChannel=1\n") +
                              QString::fromLatin1(GetParam().settings) +
                              QStringLiteral("SaveWave=1\nSaveFolder=") + recordings.path() + u'\n';
        ASSERT_TRUE(program.writeSettings(HeadlessProgram::serverSettings(server.port(), kMount, extra)));
        // The pads' sound folder with one jingle, on pad 1 at 800 of 1000.
        const QDir home(program.home());
        ASSERT_TRUE(home.mkpath(QStringLiteral("sound")));
        ASSERT_TRUE(makeTrack(home.filePath(QStringLiteral("sound/jingle.wav")), kJingleHz, 0.5, {}, {}));
        QFile sound(home.filePath(QStringLiteral("sound.ini")));
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        sound.write("jingle.wav\t800\r\n");
        sound.close();
        const QString names[] = {QStringLiteral("Song One"), QStringLiteral("Song Two"),
                                 QStringLiteral("夜の曲")};
        QFile list(work.filePath(QStringLiteral("show.m3u8")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("#EXTM3U\n");
        for (int i = 0; i < 3; ++i) {
            const QString file = QStringLiteral("t%1.mp3").arg(i);
            ASSERT_TRUE(makeTrack(work.filePath(file), 300 + 100 * i, kTrackSeconds,
                                  QStringLiteral("Band %1").arg(i), names[i]));
            list.write(file.toUtf8() + '\n');
        }
    }
    void TearDown() override {
        if (notify.state() != QProcess::NotRunning) {
            notify.kill();
            notify.waitForFinished(3000);
        }
    }

    ProcessResult remote(const QStringList& args) { return program.remote(args); }
    // The remote must answer 0; its output.
    QString ok(const QStringList& args) {
        const ProcessResult r = remote(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << ": " << r.err.constData()
                                 << r.error.toStdString();
        return QString::fromUtf8(r.out).trimmed();
    }
    QJsonObject player() {
        return QJsonDocument::fromJson(remote({QStringLiteral("status")}).out)
            .object()
            .value(QStringLiteral("player"))
            .toObject();
    }
    QString events() {
        m_events += QString::fromUtf8(notify.readAllStandardOutput());
        return m_events;
    }
    bool waitForEvent(const QString& line, int ms = 10000) {
        return waitUntil([&] { return events().split(u'\n').contains(line); }, ms, 50);
    }
    QString serverTitle() {
        return server.sourceForMount(kMount + QString::fromLatin1(GetParam().suffix))
            .value(QStringLiteral("title"))
            .toString();
    }
    bool waitForTitle(const QString& part) {
        return waitUntil([&] { return serverTitle().contains(part); }, 10000, 100);
    }
    std::string context() {
        return ("events:\n" + events() + "\nserver title: " + serverTitle() + "\nprogram output:\n" +
                program.output())
            .toStdString();
    }

    IcecastServer server{utf8Titles()};
    // Each format's run on a server of its own: both servers at no extra run.
    std::unique_ptr<SoundServer> sound =
        makeSoundServer(soundServerMissing(QString::fromLatin1(GetParam().server)).isEmpty()
                            ? QString::fromLatin1(GetParam().server)
                            : QStringLiteral("pulseaudio"));
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
    QTemporaryDir work, recordings;
    QProcess notify;
    QString m_events;
};

TEST_P(ShowProgram, AWholeShowFromTheRemoteWithEachEventOnceInOrder) {
    ASSERT_TRUE(program.start({QStringLiteral("--input"), QStringLiteral("tone")}));
    ASSERT_TRUE(waitUntil([&] { return remote({QStringLiteral("status")}).exitCode == 0; }, 10000, 100))
        << program.output().toStdString();
    ASSERT_TRUE(program.startNotify(notify));

    ok({QStringLiteral("start")});
    ASSERT_TRUE(waitForEvent(QStringLiteral("on-air"))) << context();
    EXPECT_EQ(
        ok({QStringLiteral("playlist"), QStringLiteral("load"), work.filePath(QStringLiteral("show.m3u8"))}),
        QStringLiteral("3 entries"));
    EXPECT_EQ(
        ok({QStringLiteral("playlist"), QStringLiteral("list")}),
        QStringLiteral("0\tBand 0 - Song One\t0:06\n1\tBand 1 - Song Two\t0:06\n2\tBand 2 - 夜の曲\t0:06"));

    ok({QStringLiteral("play")});
    EXPECT_TRUE(waitForTitle(QStringLiteral("Song One"))) << context();
    ok({QStringLiteral("next")});
    EXPECT_TRUE(waitForTitle(QStringLiteral("Song Two"))) << context();
    ok({QStringLiteral("playlist"), QStringLiteral("goto"), QStringLiteral("2")});
    EXPECT_TRUE(waitForTitle(QStringLiteral("夜の曲"))) << context();
    // The player's stop ends the track for whoever listens; play goes on from there as a new start.
    ok({QStringLiteral("stop-player")});
    ASSERT_TRUE(waitForEvent(QStringLiteral("track-end index=2 reason=stopped"))) << context();
    EXPECT_FALSE(player().value(QStringLiteral("playing")).toBool());
    ok({QStringLiteral("play")});

    // While it plays: a file that cannot be played is refused and changes nothing; a good one waits
    // in the list instead of cutting the track.
    const ProcessResult bad = remote({QStringLiteral("open"), QStringLiteral("/etc/hostname")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("hostname")) << bad.err.constData();
    QJsonObject p = player();
    EXPECT_EQ(p.value(QStringLiteral("track")).toInt(), 2);
    EXPECT_EQ(p.value(QStringLiteral("title")).toString(), QStringLiteral("夜の曲"));
    EXPECT_TRUE(p.value(QStringLiteral("playing")).toBool());
    EXPECT_EQ(ok({QStringLiteral("open"), work.filePath(QStringLiteral("t0.mp3"))}),
              QStringLiteral("added as entry 3"));
    EXPECT_EQ(player().value(QStringLiteral("track")).toInt(), 2) << "no dead air";

    ASSERT_TRUE(waitForEvent(QStringLiteral("track-end index=2 reason=end"))) << context();
    p = player();
    EXPECT_FALSE(p.value(QStringLiteral("playing")).toBool()) << "nothing sounds at the end of the track";

    EXPECT_EQ(ok({QStringLiteral("pads")}).split(u'\n').value(0), QStringLiteral("1\tjingle.wav\t800"));
    // The pad fired from the remote is heard on the DJ's output (the sink's monitor, recorded in
    // small fragments so that nothing waits in parec when it is ended) and goes on air.
    QProcess ears;
    ears.start(QStringLiteral("parec"),
               {QStringLiteral("-d"), sound->monitorName(), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(ears.waitForStarted(5000));
    spinEventLoop(300);
    ok({QStringLiteral("pad"), QStringLiteral("1")});
    spinEventLoop(1000);
    ears.kill();
    ears.waitForFinished(2000);
    const Heard onTheDjsOutput = listen(ears.readAllStandardOutput(), kJingleHz);
    EXPECT_GE(onTheDjsOutput.windows, 3) << context();
    EXPECT_EQ(remote({QStringLiteral("pad"), QStringLiteral("2")}).exitCode, 1) << "pad 2 has no sound";
    ok({QStringLiteral("live-in"), QStringLiteral("off")});
    EXPECT_EQ(ok({QStringLiteral("get"), QStringLiteral("SpeedMute")}), QStringLiteral("off"));
    ok({QStringLiteral("live-in"), QStringLiteral("on")});
    EXPECT_EQ(ok({QStringLiteral("get"), QStringLiteral("SpeedMute")}), QStringLiteral("on"));

    ok({QStringLiteral("stop")});
    ASSERT_TRUE(waitForEvent(QStringLiteral("off-air reason=stopped"))) << context();
    ok({QStringLiteral("start")});
    ASSERT_TRUE(waitUntil([&] { return events().count(QStringLiteral("on-air\n")) == 2; }, 10000))
        << context();
    spinEventLoop(1500); // time for any event that should not come (an end told again)
    // Quitting while a track sounds ends it as a stop, before the broadcast's end.
    ok({QStringLiteral("playlist"), QStringLiteral("goto"), QStringLiteral("0")});
    ASSERT_TRUE(waitUntil([&] { return events().count(QStringLiteral("track-start index=0")) == 2; }, 10000))
        << context();

    EXPECT_EQ(ok({QStringLiteral("quit")}), QStringLiteral("closing"));
    EXPECT_EQ(program.waitForExit(15000), 0) << context();
    ASSERT_TRUE(notify.waitForFinished(5000));
    // One recording per time on air, each told as it ends (its name has blanks: quoted).
    const QDir folder(recordings.path());
    const QStringList waves = folder.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    ASSERT_EQ(waves.size(), 2) << waves.join(u' ').toStdString();
    const auto part = [&](int i) {
        return QStringLiteral("recording-part file=\"%1\"").arg(folder.filePath(waves[i]));
    };
    const QStringList expected = {
        QStringLiteral("on-air"),
        QStringLiteral("track-start index=0 artist=\"Band 0\" title=\"Song One\""),
        QStringLiteral("track-end index=0 reason=skip"),
        QStringLiteral("track-start index=1 artist=\"Band 1\" title=\"Song Two\""),
        QStringLiteral("track-end index=1 reason=skip"),
        QStringLiteral("track-start index=2 artist=\"Band 2\" title=夜の曲"),
        QStringLiteral("track-end index=2 reason=stopped"),
        QStringLiteral("track-start index=2 artist=\"Band 2\" title=夜の曲"),
        QStringLiteral("track-end index=2 reason=end"),
        part(0),
        QStringLiteral("off-air reason=stopped"),
        QStringLiteral("on-air"),
        QStringLiteral("track-start index=0 artist=\"Band 0\" title=\"Song One\""),
        QStringLiteral("track-end index=0 reason=stopped"),
        part(1),
        QStringLiteral("off-air reason=stopped"),
    };
    EXPECT_EQ(events().trimmed(), expected.join(u'\n')) << context();
    EXPECT_EQ(notify.exitCode(), 0);

    // The jingle is in the broadcast's recording (one file per time on air) as the DJ heard it.
    QByteArray recorded;
    for (const QString& name : waves) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        recorded += file.readAll().mid(kWaveHeaderBytes);
    }
    const Heard onAir = listen(recorded, kJingleHz);
    EXPECT_GE(onAir.windows, 3) << recorded.size() << " bytes recorded";
    // The loudest window on each side: a busy machine may starve the DJ's output for a moment,
    // which leaves a quieter window there, never a louder one.
    EXPECT_NEAR(onAir.loudest, onTheDjsOutput.loudest, onTheDjsOutput.loudest * 0.15);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ShowProgram,
    ::testing::Values(Format{"Mp3", "[Stream]\nUseMP3=1\nUseOgg=0\n", "", "pulseaudio"},
                      Format{"OggVorbis", "[Stream]\nUseMP3=0\nUseOgg=1\n", ".ogg", "pipewire"}),
    [](const auto& info) { return std::string(info.param.name) + "_" + info.param.server; });

} // namespace
