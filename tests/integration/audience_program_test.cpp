// The program itself, headless, on air to a real icecast2: the listener figures of the directory
// list (served by a local HTTP server) or, without a list, of icecast2's own status; the
// listening address; kazaguru-remote status.
#include "support/http_server.h"
#include "support/peers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

// Fixture that runs the kazaguru program headless against a local IcecastServer; start() launches
// it, output() collects what it prints, and status() asks kazaguru-remote for its state.
class AudienceProgram : public ::testing::Test {
protected:
    // The server has to be up before start(), because its port is written into setting.ini.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }
    // A program still running gets terminate() first and is killed only if it has not finished
    // within 10 s.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) program.kill();
        }
    }
    // Call once per test, after SetUp; an empty listUrl writes an empty ListURL, the case without
    // a directory list.
    void start(const QString& listUrl) {
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                    home.filePath(QStringLiteral("Empty.ini")));
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // The lines use CRLF endings; Port is the test server's port, so the program broadcasts to
        // that server.
        settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                      "[Information]\r\nTitle=Audience\r\nMountpoint=/live\r\n"
                                      "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n"
                                      "[Directory]\r\nListURL=%2\r\n")
                           .arg(server.port())
                           .arg(listUrl)
                           .toUtf8());
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private runtime directory; status() and the press step give kazaguru-remote the same
        // directory.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
        // Merged channels, so messages the program writes to stderr also reach output().
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                       QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start")});
        ASSERT_TRUE(program.waitForStarted(5000));
    }
    // readAll() consumes what it returns, so `out` keeps everything read so far, and
    // waitForOutput() still finds text printed before it was called.
    QString output() { return out += QString::fromUtf8(program.readAll()); }
    bool waitForOutput(const QString& text, int ms) {
        return waitUntil([&] { return output().contains(text); }, ms, 100);
    }
    // XDG_RUNTIME_DIR is set in this process only for the kazaguru-remote call and restored
    // afterwards; output that is not JSON yields an empty object.
    QJsonObject status() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const ProcessResult r = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"),
                                           {QStringLiteral("status")}, 10000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return QJsonDocument::fromJson(r.out).object();
    }

    IcecastServer server;
    QTemporaryDir home, runtime;
    QProcess program;
    QString out;
};

TEST_F(AudienceProgram, TheDirectoryListsFiguresAreShownAndTheIndexOpensTheStationPage) {
    HttpServer directory;
    HttpServer::Response list;
    // Two entries separated by a blank line; the first (other.example, CLN=99) must not count, so
    // the expected figures 3 10 5 come from the second entry's CLN, CLNS and MAX.
    list.body = QStringLiteral("srv=other.example\nprt=%1\nmnt=/live\nCLN=99\n\n"
                               "srv=127.0.0.1\nprt=%1\nmnt=/live\nSURL=%2\nCLN=3\nCLNS=10\nMAX=5\n")
                    .arg(server.port())
                    .arg(QString::fromLatin1(directory.url("/station")))
                    .toUtf8();
    directory.route("/stats/list.v2.dat", list);
    // ListURL points at the local directory server, so the program reads this list.
    start(QString::fromLatin1(directory.url("/stats/list.v2.dat")));
    ASSERT_TRUE(waitForOutput(QStringLiteral("on air: "), 10000)) << output().toStdString();
    // CLN=3, CLNS=10, MAX=5 appear as "3 10 5", and status() reports them as current, total and
    // max.
    ASSERT_TRUE(waitForOutput(QStringLiteral("listeners: 3 10 5 listed"), 15000)) << output().toStdString();

    const QJsonObject listeners = status().value(QStringLiteral("listeners")).toObject();
    EXPECT_EQ(listeners.value(QStringLiteral("current")).toInt(), 3);
    EXPECT_EQ(listeners.value(QStringLiteral("total")).toInt(), 10);
    EXPECT_EQ(listeners.value(QStringLiteral("max")).toInt(), 5);
    EXPECT_TRUE(listeners.value(QStringLiteral("listed")).toBool());

    // The index indicator opens the station's page (headless: printed).
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Same runtime directory as the program, as in status().
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const ProcessResult pressed = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"),
                                             {QStringLiteral("press"), QStringLiteral("RadioIndex")}, 10000);
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(pressed.exitCode, 0) << pressed.err.constData();
    EXPECT_TRUE(
        waitForOutput(QStringLiteral("open: ") + QString::fromLatin1(directory.url("/station")), 5000))
        << output().toStdString();

    // The listening address, and icecast2 answers it.
    const QString listen =
        QStringLiteral("http://127.0.0.1:%1/live.m3u").arg(server.port(), 4, 10, QChar(u'0'));
    ASSERT_TRUE(waitForOutput(QStringLiteral("listen url: ") + listen, 5000)) << output().toStdString();
    EXPECT_EQ(status().value(QStringLiteral("listen_url")).toString(), listen);
    // The server answers the playlist address with 200.
    EXPECT_EQ(httpGet(QUrl(listen), 5000).status, 200);
}

TEST_F(AudienceProgram, WithoutAListTheServerItselfCountsTheListeners) {
    // No directory list, so the figures must come from icecast2's own status.
    start(QString());
    ASSERT_TRUE(waitForOutput(QStringLiteral("on air: "), 10000)) << output().toStdString();
    // The program's source must be mounted on /live before listeners connect to it.
    ASSERT_FALSE(server.waitForSource(QStringLiteral("/live"), 5000).isEmpty());
    QTcpSocket first, second;
    // Two plain HTTP/1.0 listeners on /live; each discards the stream data it receives.
    for (QTcpSocket* listener : {&first, &second}) {
        listener->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(listener->waitForConnected(3000));
        listener->write("GET /live HTTP/1.0\r\n\r\n");
        QObject::connect(listener, &QTcpSocket::readyRead, listener, [listener] { listener->readAll(); });
    }
    // Without a count of its own the server's total is at least its peak.
    ASSERT_TRUE(waitForOutput(QStringLiteral("listeners: 2 2 2 unlisted"), 15000)) << output().toStdString();
    // "2 2 2 unlisted" above maps to current 2 and listed false here.
    const QJsonObject listeners = status().value(QStringLiteral("listeners")).toObject();
    EXPECT_EQ(listeners.value(QStringLiteral("current")).toInt(), 2);
    EXPECT_FALSE(listeners.value(QStringLiteral("listed")).toBool());
}

} // namespace
