// The program itself, headless, on air to its main server and to other destinations on icecast2s of
// their own, as a station sends to its own server, a directory's and a backup: main MP3 128k,
// destination 1 the same stream (one encoder makes both), destination 2 AAC 64k with a title delay,
// destination 3 with a wrong password, destination 4 Ogg Vorbis on destination 1's server. That
// server freezes (SIGSTOP) for 20 s: the main listener hears no gap, destination 2 goes on, and once
// the server runs again destinations 1 and 4 come back and their listeners decode from the start.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace kz::test;

namespace {

constexpr int kFreezeSeconds = 20;
constexpr int kTitleDelaySeconds = 5;
const QString kTitle = QStringLiteral("Night Bus - Last Stop");

// A listener that counts what arrives and the longest wait between two arrivals.
struct Arrivals {
    qint64 bytes = 0;
    qint64 longestGapMs = 0;
    QString error;
};

Arrivals listenForGaps(const QUrl& url, int seconds) {
    Arrivals a;
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(3000)) {
        a.error = socket.errorString();
        return a;
    }
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QElapsedTimer clock, sinceLast;
    clock.start();
    bool headerDone = false;
    QByteArray head;
    while (clock.elapsed() < seconds * 1000) {
        socket.waitForReadyRead(100);
        const QByteArray got = socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState && got.isEmpty()) {
            a.error = QStringLiteral("the server closed the stream after %1 ms").arg(clock.elapsed());
            break;
        }
        if (got.isEmpty()) continue;
        if (!headerDone) {
            head += got;
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) continue;
            headerDone = true;
            // The burst a server sends a new listener is not the stream's pace: the clock starts after it.
            sinceLast.start();
            continue;
        }
        a.longestGapMs = std::max(a.longestGapMs, sinceLast.restart());
        a.bytes += got.size();
    }
    return a;
}

QJsonObject statusOf(const HeadlessProgram& program) {
    return QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out).object();
}

// The destination of the remote's status by its index (0: the main server), or empty.
QJsonObject destinationIn(const QJsonObject& status, int index) {
    for (const QJsonValue& d : status.value(u"destinations").toArray())
        if (d.toObject().value(u"index").toInt(-1) == index) return d.toObject();
    return {};
}

class DestinationsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* server : {&main, &frozen, &other}) {
            *server = std::make_unique<IcecastServer>();
            ASSERT_TRUE((*server)->start()) << (*server)->errorText().toStdString();
        }
        const auto destination = [](int n, const IcecastServer& s, const QString& mount,
                                    const QString& extra) {
            return QStringLiteral("[Destination%1]\nEnabled=1\nServer=127.0.0.1\nPort=%2\nMountpoint=%3\n%4")
                .arg(n)
                .arg(s.port())
                .arg(mount, extra);
        };
        program.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(program.writeSettings(
            HeadlessProgram::serverSettings(main->port(), QStringLiteral("/main"),
                                            QStringLiteral("[Meta]\nCharset=UTF-8\nAutoSend=1\n")) +
            destination(1, *frozen, QStringLiteral("/same"), QStringLiteral("Password=hackme\n")) +
            destination(2, *other, QStringLiteral("/aac"),
                        QStringLiteral("Password=hackme\nFormat=aac\nBitrate=64\nTitleDelay=%1\n")
                            .arg(kTitleDelaySeconds)) +
            destination(3, *other, QStringLiteral("/refused"), QStringLiteral("Password=wrong\n")) +
            destination(4, *frozen, QStringLiteral("/vorbis.ogg"),
                        QStringLiteral("Password=hackme\nFormat=ogg\n"))));
        ASSERT_TRUE(
            program.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 15000)) << context();
        for (const auto& [server, mount] : {std::pair{frozen.get(), QStringLiteral("/same")},
                                            std::pair{frozen.get(), QStringLiteral("/vorbis.ogg")},
                                            std::pair{other.get(), QStringLiteral("/aac")}})
            ASSERT_FALSE(server->waitForSource(mount, 15000).isEmpty()) << mount.toStdString() << "\n"
                                                                        << context();
    }
    void TearDown() override {
        if (frozen && frozen->pid() > 0) ::kill(pid_t(frozen->pid()), SIGCONT);
    }

    // What a listener of `url` hears in `seconds`: the codec and the decoded seconds.
    void expectDecodes(const QUrl& url, const char* codec, double seconds) {
        SCOPED_TRACE(url.toString().toStdString());
        // Right after a thaw icecast2 may still drop a source it found silent through the freeze
        // (its source timeout), and the program comes back after its retry interval; a source that
        // just came back has its mount a moment later. A 404 or a listen cut short is tried again
        // until the source has been back for good.
        QElapsedTimer trying;
        trying.start();
        for (;;) {
            QString error;
            const QByteArray heard = captureStream(url, seconds, 8 << 20, &error);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("heard"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(heard) == heard.size());
            file.close();
            const DecodeResult decoded = error.isEmpty() ? decodeFile(path) : DecodeResult{};
            const bool cutShort = !error.isEmpty() || !decoded.ok() || decoded.seconds < seconds - 1.5;
            if (cutShort && trying.elapsed() < 25000) {
                spinEventLoop(1000);
                continue;
            }
            ASSERT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << context();
            const StreamInfo info = ffprobeFile(path);
            EXPECT_EQ(info.codecName.toStdString(), codec) << info.error.toStdString();
            EXPECT_TRUE(decoded.ok()) << decoded.error.toStdString();
            EXPECT_GE(decoded.seconds, seconds - 1.5) << heard.size() << " bytes";
            return;
        }
    }
    std::string context() {
        return ("program output:\n" + program.output().right(4000) + "\nstatus:\n" +
                QString::fromUtf8(program.remote({QStringLiteral("status")}).out))
            .toStdString();
    }

    std::unique_ptr<IcecastServer> main, frozen, other;
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
};

// One show: the refused destination says why while the others are on air; three encoders make four
// streams; the frozen server holds up neither the main listener nor destination 2, whose title comes
// its delay after the main server's; destinations 1 and 4 come back after the thaw.
TEST_F(DestinationsProgram, AFrozenServerHoldsUpNobodyAndComesBackWhileTheOthersGoOn) {
    // The wrong password: refused, with the reason, and the rest stays on air.
    QJsonObject refused;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (refused = destinationIn(statusOf(program), 3)).value(u"state").toString() == "refused";
        },
        10000, 200))
        << context();
    EXPECT_FALSE(refused.value(u"error").toString().isEmpty());
    EXPECT_FALSE(refused.value(u"on_air").toBool());
    const QJsonObject status = statusOf(program);
    for (const int i : {0, 1, 2, 4})
        EXPECT_EQ(destinationIn(status, i).value(u"state").toString().toStdString(), "on_air")
            << i << context();
    EXPECT_EQ(destinationIn(status, 0).value(u"name").toString(),
              QStringLiteral("127.0.0.1:%1/main").arg(main->port()));
    EXPECT_EQ(destinationIn(status, 2).value(u"format").toString(), QStringLiteral("aac"));
    // Main and destination 1 are one MP3 stream: one encoder, then AAC's and Ogg's.
    EXPECT_EQ(status.value(u"encoders").toInt(), 3) << context();

    // The freeze.
    ASSERT_EQ(::kill(pid_t(frozen->pid()), SIGSTOP), 0);
    QElapsedTimer frozenFor;
    frozenFor.start();

    // Meanwhile destination 2 goes on: its listener decodes, and its title follows the main one's
    // by its delay.
    ASSERT_EQ(program.remote({QStringLiteral("meta"), kTitle}).exitCode, 0);
    ASSERT_EQ(program.remote({QStringLiteral("press"), QStringLiteral("ButtonSendMeta")}).exitCode, 0);
    QElapsedTimer sinceTitle;
    sinceTitle.start();
    qint64 onMain = -1, onOther = -1;
    waitUntil(
        [&] {
            if (onMain < 0 &&
                main->sourceForMount(QStringLiteral("/main")).value(u"title").toString() == kTitle)
                onMain = sinceTitle.elapsed();
            if (onOther < 0 &&
                other->sourceForMount(QStringLiteral("/aac")).value(u"title").toString() == kTitle)
                onOther = sinceTitle.elapsed();
            return onMain >= 0 && onOther >= 0;
        },
        (kTitleDelaySeconds + 4) * 1000, 100);
    ASSERT_GE(onMain, 0) << context();
    ASSERT_GE(onOther, 0) << context();
    EXPECT_NEAR(double(onOther - onMain) / 1000.0, kTitleDelaySeconds, 1.0);
    expectDecodes(other->url(QStringLiteral("/aac")), "aac", 3);

    // The main listener through the rest of the freeze: no gap, the stream's rate.
    const int listenSeconds = kFreezeSeconds - int(frozenFor.elapsed() / 1000) - 1;
    ASSERT_GE(listenSeconds, 5);
    const Arrivals heard = listenForGaps(main->url(QStringLiteral("/main")), listenSeconds);
    EXPECT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
    EXPECT_LT(heard.longestGapMs, 1000) << context();
    EXPECT_GE(heard.bytes, qint64(0.85 * 16000 * (listenSeconds - 1))) << context();
    EXPECT_EQ(destinationIn(statusOf(program), 0).value(u"state").toString().toStdString(), "on_air");

    // The thaw: both destinations of that server are back within 20 s, their listeners decode from
    // the first byte on (Ogg from its header).
    while (frozenFor.elapsed() < kFreezeSeconds * 1000)
        spinEventLoop(50);
    ASSERT_EQ(::kill(pid_t(frozen->pid()), SIGCONT), 0);
    QElapsedTimer thawed;
    thawed.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject s = statusOf(program);
            return destinationIn(s, 1).value(u"state").toString() == "on_air" &&
                   destinationIn(s, 4).value(u"state").toString() == "on_air";
        },
        20000, 250))
        << context();
    EXPECT_LT(thawed.elapsed(), 20000);
    expectDecodes(frozen->url(QStringLiteral("/vorbis.ogg")), "vorbis", 3);
    expectDecodes(frozen->url(QStringLiteral("/same")), "mp3", 3);
}

} // namespace
