// The program itself, headless, on air to a real icecast2: the now-playing title from a file and from
// a real media player on a private session bus reaches the server, and kazaguru-remote drives the
// program through its control socket. One program run carries the whole story, as a DJ's evening
// would, to keep the suite quick.
#include "support/dbus_session.h"
#include "support/mpv_player.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/np");

class RemoteProgram : public ::testing::Test {
protected:
    void SetUp() override {
        IcecastOptions options;
        options.shiftJisMounts = {kMount};
        server = std::make_unique<IcecastServer>(options);
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
        env = bus.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // No X server: the window-title sources stay empty instead of reaching a real desktop.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        titleFile = work.filePath(QStringLiteral("title.txt"));
        ASSERT_TRUE(QDir().mkpath(recordings()));
    }
    void TearDown() override {
        for (QProcess* p : {&program, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }

    void writeTitle(const QByteArray& bytes) {
        QFile file(titleFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void startProgram(QProcess& p, const QStringList& options, QTemporaryDir* folder = nullptr) {
        QTemporaryDir& home = folder ? *folder : this->home;
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                    home.filePath(QStringLiteral("Empty.ini")));
        QDir().mkpath(home.filePath(QStringLiteral("help")));
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/help/index.html"),
                    home.filePath(QStringLiteral("help/index.html")));
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(
            QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                           "[Information]\r\nTitle=Remote\r\nMountpoint=%2\r\n"
                           "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n"
                           "[Meta]\r\nSource=5\r\nAutoSend=1\r\nUseCustomFile=1\r\nUseCustomDisable=0\r\n"
                           "CustomFile=%3\r\n[Stream]\r\nSaveWave=1\r\nSaveFolder=%4\r\n")
                .arg(server->port())
                .arg(kMount, titleFile, recordings())
                .toUtf8());
        settings.close();
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                QStringList{QStringLiteral("--headless"), QStringLiteral("--home"), home.path()} + options);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // The program's output so far (kept, since reading a QProcess empties it).
    QString output(QProcess& p) {
        (&p == &program ? programOut : secondOut) += QString::fromUtf8(p.readAll());
        return &p == &program ? programOut : secondOut;
    }
    bool waitForOutput(QProcess& p, const QString& text, int ms = 10000) {
        return waitUntil([&] { return output(p).contains(text); }, ms);
    }
    // kazaguru-remote with the test's runtime folder (runProcess passes this process's environment on).
    ProcessResult remote(const QStringList& args) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ProcessResult result = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), args, 15000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return result;
    }
    QString recordings() const { return work.filePath(QStringLiteral("rec")); }
    QString serverTitle() { return server->sourceForMount(kMount).value(QStringLiteral("title")).toString(); }
    bool waitForServerTitle(const QString& title, int ms = 10000) {
        return waitUntil([&] { return serverTitle() == title; }, ms, 100);
    }
    std::string context() {
        return ("server title: " + serverTitle() + "\nprogram output:\n" + output(program)).toStdString();
    }

    std::unique_ptr<IcecastServer> server;
    DbusSession bus;
    QProcessEnvironment env;
    QTemporaryDir runtime, home, otherHome, work;
    QString titleFile;
    QProcess program, second;
    QString programOut, secondOut;
};

TEST_F(RemoteProgram, NowPlayingReachesTheServerAndTheRemoteDrivesTheProgram) {
    const QString night = work.filePath(QStringLiteral("night.flac"));
    const QString later = work.filePath(QStringLiteral("later.flac"));
    ASSERT_TRUE(
        MpvPlayer::makeTaggedAudio(night, QStringLiteral("Night Drive"), QStringLiteral("Kaze, Guru")));
    ASSERT_TRUE(MpvPlayer::makeTaggedAudio(later, QStringLiteral("夜の曲"), QStringLiteral("歌手")));
    MpvPlayer mpv(bus.address());
    ASSERT_TRUE(mpv.start({night})) << mpv.errorText().toStdString();
    ASSERT_TRUE(mpv.waitForBusName()) << mpv.output().constData();

    // The custom file: the title goes out on its own once on air, Japanese included.
    writeTitle("Band - \xe6\x9b\xb2\r\n");
    startProgram(program, {QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start")});
    ASSERT_TRUE(waitForOutput(program, QStringLiteral("on air: "))) << context();
    ASSERT_TRUE(waitForServerTitle(QStringLiteral("Band - 曲"))) << context();
    EXPECT_TRUE(output(program).contains(QStringLiteral("metadata sent: Band - 曲"))) << context();

    // status: one valid JSON object.
    ProcessResult r = remote({QStringLiteral("status")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QJsonParseError parseError;
    const QJsonObject status = QJsonDocument::fromJson(r.out, &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << r.out.constData();
    EXPECT_TRUE(status.value(QStringLiteral("on_air")).toBool());
    EXPECT_FALSE(status.value(QStringLiteral("offline")).toBool());
    EXPECT_EQ(status.value(QStringLiteral("title")).toString(), QStringLiteral("Band - 曲"));
    EXPECT_EQ(status.value(QStringLiteral("mount")).toString(), kMount);
    EXPECT_EQ(status.value(QStringLiteral("port")).toInt(), server->port());
    EXPECT_GT(status.value(QStringLiteral("bytes_sent")).toDouble(), 0);
    for (const char* key : {"server", "listen_url", "recording", "listeners", "player"})
        EXPECT_TRUE(status.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(status.value(QStringLiteral("player")).toObject().contains(QStringLiteral("playing")));

    // The media player asked directly: its tags as "artist - title", and its track changes.
    r = remote({QStringLiteral("set"), QStringLiteral("SelectMetaSource"), QStringLiteral("3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(waitForServerTitle(QStringLiteral("Kaze, Guru - Night Drive"))) << context();
    ASSERT_TRUE(mpv.loadFile(later));
    EXPECT_TRUE(waitForServerTitle(QStringLiteral("歌手 - 夜の曲"))) << context();

    // Announcements: the player's change above was one; a messenger text is another.
    r = remote({QStringLiteral("set"), QStringLiteral("SelectMetaSource"), QStringLiteral("1")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    r = remote(
        {QStringLiteral("messenger"), QStringLiteral("\\0Music\\01\\0{0}\\0Sent Title\\0Sent Artist\\0")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(waitForServerTitle(QStringLiteral("Sent Artist - Sent Title"))) << context();
    r = remote({QStringLiteral("messenger"), QStringLiteral("\\0only\\0six\\0fields\\0x\\0y")});
    EXPECT_EQ(r.exitCode, 1);

    // meta sets the manual text without sending it; the button sends it.
    r = remote(
        {QStringLiteral("meta"), QStringLiteral("Talk"), QStringLiteral("with"), QStringLiteral("guests")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(remote({QStringLiteral("get"), QStringLiteral("SelectMetaSource")}).out.trimmed(),
              QStringLiteral("マニュアル").toUtf8());
    spinEventLoop(2500);
    EXPECT_EQ(serverTitle(), QStringLiteral("Sent Artist - Sent Title")) << "meta alone sends nothing";
    r = remote({QStringLiteral("press"), QStringLiteral("ButtonSendMeta")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(waitForServerTitle(QStringLiteral("Talk with guests"))) << context();

    // Refusals: an unknown command is bad usage (2); a button that needs the window, a bad value
    // and an unknown control are refused (1).
    const std::pair<QStringList, int> refusals[] = {
        {{QStringLiteral("dance")}, 2},
        {{QStringLiteral("press"), QStringLiteral("Button4")}, 1},
        {{QStringLiteral("set"), QStringLiteral("SpinPort"), QStringLiteral("many")}, 1},
        {{QStringLiteral("get"), QStringLiteral("NoSuchControl")}, 1},
    };
    for (const auto& [args, code] : refusals) {
        r = remote(args);
        EXPECT_EQ(r.exitCode, code) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.trimmed().isEmpty()) << args.join(u' ').toStdString();
    }

    // Help opens through the URL opener, which without a window prints the address.
    r = remote({QStringLiteral("press"), QStringLiteral("H2")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(waitForOutput(
        program, QStringLiteral("open: file://%1/help/index.html").arg(QDir(home.path()).canonicalPath())))
        << context();

    // A second program (on a folder of its own: one on the same folder is refused) runs without
    // remote control and says why; the first keeps the socket.
    startProgram(second, {QStringLiteral("--input"), QStringLiteral("silence")}, &otherHome);
    EXPECT_TRUE(waitForOutput(second, QStringLiteral("remote control is off")))
        << output(second).toStdString();
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(remote({QStringLiteral("status")}).exitCode, 0);

    // stop and start take the broadcast off and back on air; a stop off air is refused.
    r = remote({QStringLiteral("stop")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(waitUntil([&] { return server->sourceForMount(kMount).isEmpty(); }, 10000, 100)) << context();
    EXPECT_EQ(remote({QStringLiteral("stop")}).exitCode, 1);
    r = remote({QStringLiteral("start")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(server->waitForSource(kMount, 10000).isEmpty()) << context();

    // The internal player: a tagged file opened, switched into the mix and played from the remote;
    // its title goes out through the internal source, its end reaches a notify listener. The file
    // opened joins the playlist as its entry 0.
    const QString song = work.filePath(QStringLiteral("song.flac"));
    ASSERT_TRUE(
        MpvPlayer::makeTaggedAudio(song, QStringLiteral("Player Song"), QStringLiteral("Player Artist"), 2));
    QProcess listener;
    listener.setProcessEnvironment(env);
    listener.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), {QStringLiteral("notify")});
    ASSERT_TRUE(listener.waitForStarted(5000));
    r = remote({QStringLiteral("set"), QStringLiteral("SelectMetaSource"), QStringLiteral("0")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    for (const QStringList& args : {QStringList{QStringLiteral("open"), song},
                                    QStringList{QStringLiteral("player-in"), QStringLiteral("on")},
                                    QStringList{QStringLiteral("play")}}) {
        r = remote(args);
        ASSERT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << ": " << r.err.constData();
    }
    EXPECT_TRUE(waitForOutput(program, QStringLiteral("track: 0 Player Artist - Player Song"))) << context();
    EXPECT_TRUE(waitForServerTitle(QStringLiteral("Player Artist - Player Song"))) << context();
    const QJsonObject playing = QJsonDocument::fromJson(remote({QStringLiteral("status")}).out).object();
    EXPECT_TRUE(playing.value(QStringLiteral("player")).toObject().value(QStringLiteral("playing")).toBool());
    EXPECT_EQ(playing.value(QStringLiteral("player")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Player Song"));
    // Media keys reach the player through the bus: playerctl sees the track and pauses it.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const ProcessResult shown =
        runProcess(QStringLiteral("playerctl"),
                   {QStringLiteral("--player=kazaguru"), QStringLiteral("metadata"),
                    QStringLiteral("--format"), QStringLiteral("{{artist}} - {{title}}")},
                   10000);
    const ProcessResult paused = runProcess(
        QStringLiteral("playerctl"), {QStringLiteral("--player=kazaguru"), QStringLiteral("pause")}, 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    EXPECT_EQ(shown.out.trimmed(), QByteArray("Player Artist - Player Song")) << shown.err.constData();
    EXPECT_EQ(paused.exitCode, 0) << paused.err.constData();
    EXPECT_FALSE(QJsonDocument::fromJson(remote({QStringLiteral("status")}).out)
                     .object()
                     .value(QStringLiteral("player"))
                     .toObject()
                     .value(QStringLiteral("playing"))
                     .toBool());
    ASSERT_EQ(remote({QStringLiteral("play")}).exitCode, 0);

    // The pause ended the track for the listener; the play started it anew, and it plays to its end.
    QByteArray events;
    EXPECT_TRUE(waitUntil(
        [&] { return (events += listener.readAllStandardOutput()).contains("track-end index=0 reason=end"); },
        8000))
        << events.constData();
    EXPECT_TRUE(events.contains("track-end index=0 reason=stopped\ntrack-start index=0"))
        << events.constData();
    listener.kill();
    listener.waitForFinished(3000);

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    // The last connection's recording holds the player's 440 Hz tone, the live input being silent.
    QDir rec(recordings());
    const QStringList waves = rec.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(waves.isEmpty());
    QFile wave(rec.filePath(waves.first()));
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const QByteArray pcm = wave.readAll().mid(44);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    int toneWindows = 0;
    for (qint64 at = 0; at + 4410 <= pcm.size() / 4; at += 4410)
        if (dominantTone(samples + 2 * at, 4410, {440, 1000}) == 440) ++toneWindows;
    EXPECT_GE(toneWindows, 10) << "the player's tone for at least a second of the recording";
    EXPECT_EQ(program.exitCode(), 0) << context();
    r = remote({QStringLiteral("status")});
    EXPECT_EQ(r.exitCode, 2) << "no program runs any more: " << r.err.constData();
}

} // namespace
