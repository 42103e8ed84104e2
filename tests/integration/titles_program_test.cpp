// The program itself, headless with a tone, on air to a real icecast2: the now-playing title (from
// the custom title file) and the stream's name reach the status page and the listeners exactly, for
// Ogg Vorbis and MP3, in either title charset. One program run per format and charset.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

const QString kJapanese = QStringLiteral("風車バンド - 夜の曲");
const QString kAccented = QStringLiteral("Zoë Müller - Café Über Alles");
const QString kStreamName = QStringLiteral("風のラジオ Zoë");
const QString kGenre = QStringLiteral("ジャズ");
const QString kUtf8Mount = QStringLiteral("/utf8"); // <charset>UTF-8</charset> on the mount
const QString kDefaultMount = QStringLiteral("/live");

std::string hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

// The bytes from the last beginning of a logical stream on: what a player shows once it has caught
// up. icecast's burst on connect starts some seconds in the past, so a listener's first link may
// still be the stream from before the last title change.
QByteArray lastOggLink(const QByteArray& bytes) {
    qsizetype start = -1;
    for (qsizetype at = bytes.indexOf("OggS"); at >= 0 && at + 5 < bytes.size();
         at = bytes.indexOf("OggS", at + 4))
        if (bytes[at + 5] & 0x02) start = at; // the page's "beginning of stream" flag
    return start < 0 ? QByteArray() : bytes.mid(start);
}

class TitlesProgram : public ::testing::Test {
protected:
    enum class Format { Mp3, Ogg };

    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        titleFile = work.filePath(QStringLiteral("title.txt"));
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) {
                program.kill();
                program.waitForFinished(3000);
            }
        }
    }

    void setTitle(const QString& title) {
        QFile file(titleFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(title.toUtf8() + "\r\n");
    }
    // The program on air with the title file as the now-playing source, sent on every change.
    void startProgram(Format format, const QString& charset, const QString& mount) {
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                    home.filePath(QStringLiteral("Empty.ini")));
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                      "[Information]\r\nTitle=%2\r\nGenre=%3\r\nMountpoint=%4\r\n"
                                      "[Stream]\r\nUseMP3=%5\r\nUseOgg=%6\r\n"
                                      "[Meta]\r\nCharset=%7\r\nSource=5\r\nAutoSend=1\r\nUseCustomFile=1\r\n"
                                      "UseCustomDisable=0\r\nCustomFile=%8\r\n")
                           .arg(server.port())
                           .arg(kStreamName, kGenre, mount)
                           .arg(format == Format::Mp3 ? 1 : 0)
                           .arg(format == Format::Ogg ? 1 : 0)
                           .arg(charset, titleFile)
                           .toUtf8());
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                       QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return output().contains(QStringLiteral("on air: ")); }, 10000))
            << context();
    }
    QString output() {
        programOut += QString::fromUtf8(program.readAll());
        return programOut;
    }
    QJsonObject source(const QString& mount) { return server.sourceForMount(mount); }
    QString status(const QString& mount, const char* key) {
        return source(mount).value(QLatin1String(key)).toString();
    }
    bool waitForStatusTitle(const QString& mount, const QString& title) {
        return waitUntil([&] { return status(mount, "title") == title; }, 10000, 100);
    }
    std::string context() {
        QByteArray log;
        for (const QByteArray& line : server.errorLogSinceStart().split('\n'))
            if (!line.contains(" DBUG ")) log += line + '\n';
        return ("program output:\n" + output() + "\nicecast log:\n" + QString::fromUtf8(log.right(3000)))
            .toStdString();
    }
    // The Vorbis TITLE comment that a listener joining now ends up with, as ffprobe reads it.
    QString oggListenerTitle(const QString& mount, const QString& wanted) {
        QString title;
        for (int attempt = 0; attempt < 4 && title != wanted; ++attempt) {
            QString error;
            const QByteArray heard = captureStream(server.url(mount), 2, 4 << 20, &error);
            if (!error.isEmpty()) return QStringLiteral("(listener: %1)").arg(error);
            const StreamInfo info = ffprobeStreams(lastOggLink(heard));
            if (!info.ok()) return QStringLiteral("(ffprobe: %1)").arg(info.error);
            EXPECT_EQ(info.codecName, QStringLiteral("vorbis"));
            title = info.tags.value(QStringLiteral("title"));
        }
        return title;
    }

    IcecastServer server{[] {
        IcecastOptions o;
        o.utf8Mounts = {kUtf8Mount};
        return o;
    }()};
    QTemporaryDir home, work, runtime;
    QString titleFile;
    QProcess program;
    QString programOut;
};

// An Ogg stream carries its title in the Vorbis comment, UTF-8 by definition, and icecast reads an
// Ogg source's name and genre as UTF-8 on any mount: so even a station that sends its MP3 titles as
// Shift_JIS has its Ogg stream's name, genre and titles exact on a default mount. The program
// sends the title by the server's metadata update; icecast then starts a new logical stream with
// the title in its comment header, which is how Ogg players learn of a new title.
TEST_F(TitlesProgram, OggTitlesAndNameReachListenersExactly) {
    const QString mount = kDefaultMount + QStringLiteral(".ogg");
    setTitle(kJapanese);
    startProgram(Format::Ogg, QStringLiteral("Shift_JIS"), kDefaultMount);
    for (const QString& title : {kJapanese, kAccented}) {
        setTitle(title);
        ASSERT_TRUE(waitForStatusTitle(mount, title)) << title.toStdString() << "\n" << context();
        EXPECT_EQ(oggListenerTitle(mount, title).toStdString(), title.toStdString());
    }
    EXPECT_EQ(status(mount, "server_name").toStdString(), kStreamName.toStdString());
    EXPECT_EQ(status(mount, "genre").toStdString(), kGenre.toStdString());
    EXPECT_FALSE(server.errorLogSinceStart().contains("non-UTF8")) << context();
}

// A mount set to UTF-8 with a station sending UTF-8: ICY listeners and the status page get the
// titles, the stream's name and genre exactly.
TEST_F(TitlesProgram, Mp3OnAMountSetToUtf8IsExact) {
    setTitle(kJapanese);
    startProgram(Format::Mp3, QStringLiteral("UTF-8"), kUtf8Mount);
    for (const QString& title : {kJapanese, kAccented}) {
        setTitle(title);
        EXPECT_EQ(hex(listenForStreamTitle(server.port(), kUtf8Mount, title.toUtf8(), 10000)),
                  hex(title.toUtf8()))
            << title.toStdString() << "\n"
            << context();
        EXPECT_TRUE(waitForStatusTitle(kUtf8Mount, title)) << title.toStdString() << "\n" << context();
    }
    EXPECT_EQ(status(kUtf8Mount, "server_name").toStdString(), kStreamName.toStdString());
    EXPECT_EQ(status(kUtf8Mount, "genre").toStdString(), kGenre.toStdString());
    EXPECT_FALSE(server.errorLogSinceStart().contains("non-UTF8")) << context();
    const HttpReply listener = httpGet(server.url(kUtf8Mount), 2000, 1);
    QByteArray icyName;
    for (const QByteArray& line : listener.headers.split('\n'))
        if (line.toLower().startsWith("icy-name:")) icyName = line.mid(9).trimmed();
    EXPECT_EQ(hex(icyName), hex(kStreamName.toUtf8())) << listener.headers.constData();
}

// A default mount keeps an MP3 stream's titles in Latin-1. The Shift_JIS title arrives with
// charset=Shift_JIS, so icecast decodes it rightly, but then converts it into Latin-1 for its ICY
// listeners and writes each character Latin-1 lacks as a numeric character reference: listeners see
// "&#39080;…" as text, on ICY and on the status page alike. Only the mount's charset can change that.
TEST_F(TitlesProgram, Mp3ShiftJisTitleOnADefaultMountBecomesCharacterReferences) {
    const QByteArray references = "&#39080;&#36554;&#12496;&#12531;&#12489; - &#22812;&#12398;&#26354;";
    setTitle(kJapanese);
    startProgram(Format::Mp3, QStringLiteral("Shift_JIS"), kDefaultMount);
    EXPECT_EQ(hex(listenForStreamTitle(server.port(), kDefaultMount, references, 10000)), hex(references))
        << context();
    EXPECT_TRUE(waitForStatusTitle(kDefaultMount, QString::fromLatin1(references))) << context();
}

} // namespace
