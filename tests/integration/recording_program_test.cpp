// The program itself, headless, on air to a real icecast2 while it records the broadcast (WAV and
// MP3): into a small tmpfs that runs full, the recording stops with one message and one notify
// event, its files stay valid up to that point, and the listener hears the broadcast to its end;
// killed mid-recording, it leaves a WAV that reads as what was recorded.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/rec");
constexpr qint64 kWaveHeader = 44;

// A 2 MB tmpfs mounted on a folder of the test, unmounted when the test ends.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(folder) {
        const ProcessResult r =
            runProcess(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=2m", "tmpfs", folder}, 10000);
        m_mounted = r.ok();
        m_why = QString::fromUtf8(r.err.trimmed()) + r.error;
    }
    ~SmallDisk() {
        if (m_mounted && !runProcess(QStringLiteral("umount"), {m_folder}, 10000).ok())
            runProcess(QStringLiteral("umount"), {"-l", m_folder}, 10000);
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_why;
};

quint32 le32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace

TEST(RecordingProgram, AFullRecordingDiskStopsTheRecordingNotTheBroadcast) {
    QTemporaryDir work, home, runtime;
    const QString disk = work.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    SmallDisk mount(disk);
    if (!mount.mounted())
        GTEST_SKIP() << "a 2 MB tmpfs could not be mounted (mounting needs root): "
                     << mount.why().toStdString();
    // Most of the disk taken before the start, so the recording runs into the wall a few seconds in
    // and the broadcast has plenty of time left after it.
    {
        QFile filler(QDir(disk).filePath(QStringLiteral("filler.bin")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray(1300 * 1024, '\0')), 1300 * 1024);
    }

    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"), home.filePath(QStringLiteral("Empty.ini")));
    QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/English.lng"),
                home.filePath(QStringLiteral("English.lng")));
    {
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // An empty title, and no reconnect: a broadcast the server dropped would show as a short listen.
        settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                      "Reconnect=0\r\n[Information]\r\nTitle=\r\nMountpoint=%2\r\n"
                                      "[Encode]\r\nSamplingRate=0\r\n[Stream]\r\nSaveWave=1\r\nSaveMP3=1\r\n"
                                      "SaveFolder=%3\r\n[ETC]\r\nLanguage=English.lng\r\n")
                           .arg(server.port())
                           .arg(kMount, disk)
                           .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(
        QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
        {"--headless", "--home", home.path(), "--input", "tone:440", "--start", "--duration", "14"});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString output;
    const auto outputSoFar = [&] { return output += QString::fromUtf8(program.readAll()); };
    ASSERT_TRUE(waitUntil([&] { return outputSoFar().contains(QStringLiteral("on air:")); }, 10000))
        << output.toStdString();

    QProcess notify;
    notify.setProcessEnvironment(env);
    notify.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), {"notify"});
    ASSERT_TRUE(notify.waitForStarted(5000));

    // The listener joins before the disk runs full and stays for most of the broadcast.
    QString error;
    const QByteArray heard = captureStream(server.url(kMount), 11.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << outputSoFar().toStdString();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
    outputSoFar();
    notify.terminate();
    notify.waitForFinished(3000);
    const QString events = QString::fromUtf8(notify.readAllStandardOutput());
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    const QString heardPath = work.filePath(QStringLiteral("heard.mp3"));
    {
        QFile file(heardPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(heard);
    }
    const DecodeResult listened = decodeFile(heardPath);
    ASSERT_TRUE(listened.ok()) << listened.error.toStdString();
    // 11 s listened, less the stream's start-up; a broadcast stalled by the full disk gives about 5.
    EXPECT_GE(listened.seconds, 9.0) << output.toStdString();

    // One message, on the error display and to the notify listeners.
    const QStringList errors = output.split(u'\n').filter(QStringLiteral("error: "));
    ASSERT_EQ(errors.size(), 1) << output.toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The recording has stopped"))) << output.toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("No space left on device"))) << output.toStdString();
    EXPECT_EQ(events.count(QStringLiteral("recording-stopped")), 1) << events.toStdString();

    QDir folder(disk);
    const QStringList waves = folder.entryList({QStringLiteral("*.wav")}, QDir::Files);
    const QStringList mp3s = folder.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    ASSERT_EQ(waves.size(), 1) << folder.entryList(QDir::Files).join(u' ').toStdString();
    ASSERT_EQ(mp3s.size(), 1) << folder.entryList(QDir::Files).join(u' ').toStdString();
    for (const QString& name : folder.entryList(QDir::Files)) {
        EXPECT_GT(QFileInfo(folder.filePath(name)).size(), 0) << name.toStdString();
        EXPECT_EQ(name, name.trimmed())
            << "a file name with a blank at an end: [" << name.toStdString() << "]";
    }

    // The WAV header states exactly the bytes on disk, in whole sample frames.
    QFile wave(folder.filePath(waves.first()));
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const QByteArray bytes = wave.readAll();
    ASSERT_GT(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    EXPECT_EQ(le32(bytes, 4), quint32(bytes.size() - 8));
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(bytes, 40), quint32(bytes.size() - 44));
    EXPECT_EQ((bytes.size() - 44) % 4, 0);
    EXPECT_GT(bytes.size() - 44, 44100 * 4); // more than a second was recorded before the wall

    const DecodeResult recorded = decodeFile(folder.filePath(mp3s.first()));
    ASSERT_TRUE(recorded.ok()) << recorded.error.toStdString();
    EXPECT_TRUE(recorded.complaints.isEmpty()) << recorded.complaints.toStdString();
    EXPECT_GT(recorded.seconds, 1.0);
}

// The program killed (kill -9, a crash) eight seconds into a recording: the WAV it leaves reads as
// what was recorded up to a few seconds before, by a strict reader, with a header that states no
// more than the file holds.
TEST(RecordingProgram, AWaveCutOffByAKillReadsAsWhatWasRecorded) {
    QTemporaryDir work;
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    HeadlessProgram program(QStringLiteral(KAZAGURU_BIN_DIR));
    ASSERT_TRUE(program.writeSettings(HeadlessProgram::serverSettings(
        server.port(), kMount,
        QStringLiteral("[Server]\nReconnect=0\n[Stream]\nSaveWave=1\nSaveMP3=1\nSaveFolder=%1\n")
            .arg(work.path()))));
    ASSERT_TRUE(program.start({"--input", "tone:440", "--start"}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air:"))) << program.output().toStdString();
    QElapsedTimer onAir;
    onAir.start();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGKILL), 0);
    const qint64 recordedMs = onAir.elapsed();
    program.waitForExit(5000); // a killed program has no exit code

    QDir folder(work.path());
    const QStringList waves = folder.entryList({QStringLiteral("*.wav")}, QDir::Files);
    ASSERT_EQ(waves.size(), 1) << folder.entryList(QDir::Files).join(u' ').toStdString();
    const QString wave = folder.filePath(waves.first());
    const qint64 fileBytes = QFileInfo(wave).size();
    const ProcessResult read = runProcess(
        QStringLiteral("python3"),
        {"-c",
         "import sys, wave\n"
         "w = wave.open(sys.argv[1], 'rb')\n"
         "n = w.getnframes()\n"
         "frames = w.readframes(n)\n"
         "print(n, len(frames) // (w.getnchannels() * w.getsampwidth()), w.getframerate(), w.getnchannels(),"
         " w.getsampwidth())\n",
         wave},
        10000);
    ASSERT_TRUE(read.ok()) << read.error.toStdString() << read.err.constData();
    const QStringList got = QString::fromUtf8(read.out).split(u' ');
    ASSERT_EQ(got.size(), 5) << read.out.constData();
    const qint64 frames = got[0].toLongLong();
    EXPECT_EQ(got[1].toLongLong(), frames) << "the header states more than the file holds";
    EXPECT_EQ(got[2].toInt(), 44100);
    EXPECT_EQ(got[3].toInt(), 2);
    EXPECT_EQ(got[4].trimmed().toInt(), 2);
    EXPECT_LE(kWaveHeader + frames * 4, fileBytes);
    // The header is at most a refresh (2 s) and a block behind; the start of the recording may lag
    // the "on air" line by a little.
    EXPECT_GE(frames, (recordedMs - 4000) * 44100 / 1000) << fileBytes << " bytes on disk";

    // The encoded recording needs no header: it plays as far as it got.
    const QStringList mp3s = folder.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    ASSERT_EQ(mp3s.size(), 1);
    const DecodeResult encoded = decodeFile(folder.filePath(mp3s.first()));
    ASSERT_TRUE(encoded.ok()) << encoded.error.toStdString();
    EXPECT_GT(encoded.seconds, 4.0);
}
