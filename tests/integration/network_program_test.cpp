// The program itself, headless, on air to a real icecast2 through a proxy of the test's own that
// can throttle the path or make it a blackhole. One run goes through: a server not there yet, a
// slow path, a silent path, and the way back.
#include "support/http_server.h"
#include "support/peers.h"
#include "support/tcp_proxy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace kz::test;

namespace {

constexpr int kStallSeconds = 3;
// The English text up to its number.
const QString kStalled = QStringLiteral("error: The server stopped taking data");

class NetworkProgram : public ::testing::Test {
protected:
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) program.kill();
        }
    }
    void start(quint16 port, const QByteArray& listUrl) {
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                    home.filePath(QStringLiteral("Empty.ini")));
        QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/English.lng"),
                    home.filePath(QStringLiteral("English.lng")));
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // MP3 128 kbps CBR: 16000 bytes a second.
        settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                      "Reconnect=1\r\nReconnectTime=1\r\nStallSeconds=%2\r\n"
                                      "[Information]\r\nTitle=Network\r\nMountpoint=/live\r\n"
                                      "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n"
                                      "[Directory]\r\nListURL=%3\r\n[ETC]\r\nLanguage=English.lng\r\n")
                           .arg(port)
                           .arg(kStallSeconds)
                           .arg(QString::fromLatin1(listUrl))
                           .toUtf8());
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                       QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")});
        ASSERT_TRUE(program.waitForStarted(5000));
    }
    QString output() { return out += QString::fromUtf8(program.readAll()); }
    // Waits for text after position from; its position, or -1.
    qsizetype waitFor(const QString& text, int ms, qsizetype from = 0) {
        qsizetype at = -1;
        waitUntil([&] { return (at = output().indexOf(text, from)) >= 0; }, ms, 50);
        return at;
    }
    // What left per second, from the totals printed after position from: the total at each tick
    // of the on-air clock, over the ticks after the first `settle`.
    double bytesPerSecondAfter(qsizetype from, int settle) {
        QList<QPair<int, double>> ticks; // on-air second, total bytes
        double total = -1;
        static const QRegularExpression totalLine(QStringLiteral("^status: Total of ([0-9.]+) MB sent$"));
        static const QRegularExpression timeLine(QStringLiteral("^time: (\\d+):(\\d+):(\\d+)$"));
        for (const QString& line : output().mid(from).split(u'\n')) {
            if (const auto m = totalLine.match(line); m.hasMatch())
                total = m.captured(1).toDouble() * 1048576.0;
            if (const auto m = timeLine.match(line); m.hasMatch() && total >= 0)
                ticks.append(
                    {m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt(),
                     total});
        }
        ticks = ticks.mid(settle);
        if (ticks.size() < 2 || ticks.last().first == ticks.first().first) return -1;
        return (ticks.last().second - ticks.first().second) / (ticks.last().first - ticks.first().first);
    }
    int count(const QString& text) { return output().count(text); }

    QTemporaryDir home, runtime;
    QProcess program;
    QString out;
};

TEST_F(NetworkProgram, SlowAndSilentPathsAreShownAsSuchAndASilentOneIsLeftAndRetried) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // A directory list that cannot be read: every pass fails and leaves the figures as they were.
    HttpServer directory;
    HttpServer::Response broken;
    broken.status = 500;
    directory.route("/list.dat", broken);
    TcpProxy proxy(server.port());
    const quint16 port = freeTcpPort();
    start(port, directory.url("/list.dat"));

    // Nobody listens yet: refused, said with the address tried and the same words on the status
    // line, and no address to listen at is announced.
    const QString refused =
        QStringLiteral("Could not go on air: The server at 127.0.0.1:%1 refused the connection").arg(port);
    ASSERT_GE(waitFor(QStringLiteral("error: ") + refused, 10000), 0) << output().toStdString();
    EXPECT_GE(waitFor(QStringLiteral("status: ") + refused, 1000), 0) << output().toStdString();
    ASSERT_TRUE(proxy.start(port)) << proxy.errorText().toStdString();
    const qsizetype onAir = waitFor(QStringLiteral("on air: "), 10000);
    ASSERT_GE(onAir, 0) << output().toStdString();
    const qsizetype listen = waitFor(QStringLiteral("listen url: "), 5000);
    EXPECT_GT(listen, onAir) << "the address is announced before the broadcast is on air:\n"
                             << output().toStdString();
    ASSERT_GE(waitFor(QStringLiteral("listeners: "), 10000), 0) << output().toStdString();

    // A 64 kbit/s path for a 128 kbit/s stream: the speed is the path's.
    const qsizetype throttled = output().size();
    proxy.throttle(8000);
    spinEventLoop(7000);
    const double rate = bytesPerSecondAfter(throttled, 2); // the first seconds still hold the change
    std::cout << "sent through an 8000 B/s path: " << rate << " B/s (the stream: 16000)" << std::endl;
    EXPECT_GT(rate, 5500.0) << output().mid(throttled).toStdString();
    EXPECT_LT(rate, 10500.0) << "the speed counts what was queued, not what left:\n"
                             << output().mid(throttled).toStdString();

    // The path goes silent without a close: the speed drops to 0 and, after the stall time, the
    // connection counts as lost and is retried.
    QElapsedTimer silent;
    silent.start();
    const qsizetype blackholed = output().size();
    proxy.blackhole();
    const qsizetype stalled = waitFor(kStalled, (kStallSeconds + 4) * 1000, blackholed);
    ASSERT_GE(stalled, 0) << "a silent path went unnoticed:\n" << output().mid(blackholed).toStdString();
    const qint64 noticed = silent.elapsed();
    std::cout << "silent path noticed after " << noticed << " ms (stall time " << kStallSeconds << " s)"
              << std::endl;
    EXPECT_GE(noticed, (kStallSeconds - 1) * 1000);
    // The speed shown (an average of the last few seconds) falls second by second towards 0.
    QList<double> speeds;
    static const QRegularExpression speedLine(QStringLiteral("^speed: ([0-9.]+) kbps$"));
    for (const QString& line : output().mid(blackholed, stalled - blackholed).split(u'\n'))
        if (const auto m = speedLine.match(line); m.hasMatch()) speeds << m.captured(1).toDouble();
    ASSERT_GE(speeds.size(), 2) << output().mid(blackholed).toStdString();
    for (qsizetype i = 1; i < speeds.size(); ++i)
        EXPECT_LE(speeds[i], speeds[i - 1]) << output().mid(blackholed).toStdString();
    EXPECT_LE(speeds.last(), 0.5 * 8000 * 8 / 1024) << "half the path's rate at most by the stall";

    // The path comes back: the old source is let go and the retry goes on air again.
    proxy.forward();
    const qsizetype again = waitFor(QStringLiteral("on air: "), 10000, stalled);
    ASSERT_GE(again, 0) << output().mid(stalled).toStdString();
    EXPECT_FALSE(server.waitForSource(QStringLiteral("/live"), 5000).isEmpty());

    // The first pass after going on air again reads nothing new: no second listener line, and the
    // unchanged address is not announced again.
    ASSERT_TRUE(directory.waitForRequests(2, 10000));
    spinEventLoop(500);
    EXPECT_EQ(count(QStringLiteral("listeners: ")), 1) << output().toStdString();
    EXPECT_EQ(count(QStringLiteral("listen url: ")), 1) << output().toStdString();
}

} // namespace
