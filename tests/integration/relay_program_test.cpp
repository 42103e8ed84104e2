// The program itself, headless, on air to an icecast2 (the master) that a second icecast2 relays,
// both set up with the icecast.xml pieces that README's "Many listeners" gives a station engineer,
// read from README itself: listeners of the relay hear the stream and read the title the DJ sends
// with kazaguru-remote, before and after a drop on the DJ's side.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/live");
const QString kStreamName = QStringLiteral("Relay Night");
const QString kTitle = QStringLiteral("風車バンド - 夜の曲");
const QString kSecondTitle = QStringLiteral("Zoë - Café");
// README's relay interval, and what a relay may take beyond it (a check of a second, a busy machine).
constexpr int kIntervalSeconds = 5;
constexpr int kPullSlackMs = 4000;

// The ```xml blocks of README's "Many listeners" section.
QStringList readmeXmlBlocks() {
    QFile readme(QStringLiteral(KAZAGURU_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## Many listeners\n"));
    if (start < 0) return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    const QString section = text.mid(start, end < 0 ? -1 : end - start);
    static const QRegularExpression block(QStringLiteral("```xml\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList blocks;
    for (auto it = block.globalMatch(section); it.hasNext();)
        blocks << it.next().captured(1);
    return blocks;
}

// `text` with `from` replaced by `to`; a failure when `from` is not there exactly once, so README and
// this test cannot drift apart unnoticed.
QString replacedOnce(const QString& text, const QString& from, const QString& to) {
    EXPECT_EQ(text.count(from), 1) << "expected once: " << from.toStdString() << "\nin:\n"
                                   << text.toStdString();
    QString result = text;
    return result.replace(from, to);
}

// One way a relay pulls the master's mount: README's block as it stands, or with one value changed.
struct RelayCase {
    const char* name;
    const char* localMount;
    bool onDemand;
    bool titles; // <relay-shoutcast-metadata>
};

const RelayCase kCases[] = {
    {"AsInReadme", "/live", false, true},
    {"OnDemand", "/live-on-demand", true, true},
    {"WithoutShoutcastMetadata", "/live-without-titles", false, false},
};

// README's relay piece with the master at 127.0.0.1:port.
QString pointedAtMaster(const QString& readmeRelay, quint16 port) {
    const QString piece = replacedOnce(readmeRelay, QStringLiteral("<server>master.example.org</server>"),
                                       QStringLiteral("<server>127.0.0.1</server>"));
    return replacedOnce(piece, QStringLiteral("<port>8000</port>"),
                        QStringLiteral("<port>%1</port>").arg(port));
}

// The <relay> block of that piece.
QString relayBlockOf(const QString& relayPiece) {
    const qsizetype start = relayPiece.indexOf(QStringLiteral("<relay>"));
    const qsizetype end = relayPiece.indexOf(QStringLiteral("</relay>"));
    return start < 0 || end < 0 ? QString() : relayPiece.mid(start, end + 8 - start);
}

// That block changed for one case.
QString relayBlock(const QString& relayPiece, const RelayCase& c) {
    QString block = relayBlockOf(relayPiece);
    if (c.localMount != kMount)
        block =
            replacedOnce(block, QStringLiteral("<local-mount>/live</local-mount>"),
                         QStringLiteral("<local-mount>%1</local-mount>").arg(QLatin1String(c.localMount)));
    if (c.onDemand)
        block = replacedOnce(block, QStringLiteral("<on-demand>0</on-demand>"),
                             QStringLiteral("<on-demand>1</on-demand>"));
    if (!c.titles)
        block = replacedOnce(block, QStringLiteral("<relay-shoutcast-metadata>1</relay-shoutcast-metadata>"),
                             QStringLiteral("<relay-shoutcast-metadata>0</relay-shoutcast-metadata>"));
    return block;
}

class RelayProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList blocks = readmeXmlBlocks();
        ASSERT_EQ(blocks.size(), 3)
            << "README's \"Many listeners\" has a master's piece, a relay's, and a relay's of every mount";
        const QString masterPiece = blocks[0];
        const QString readmeRelay = blocks[1];
        ASSERT_TRUE(readmeRelay.contains(QStringLiteral("</relay>"))) << readmeRelay.toStdString();

        IcecastOptions masterOptions;
        masterOptions.configPieces = {masterPiece};
        master = std::make_unique<IcecastServer>(masterOptions);

        // README's relay piece whole, on a server of its own as a station has it: icecast2 2.4 tries a
        // relay again early when another relay of the same server ends, which would hide the interval.
        const QString relayPiece = pointedAtMaster(readmeRelay, master->port());
        relay = std::make_unique<IcecastServer>(IcecastOptions{.configPieces = {relayPiece}});
        // The changed blocks in README's piece on a second relay.
        QString changedBlocks;
        for (const RelayCase& c : kCases)
            if (c.localMount != kMount) changedBlocks += relayBlock(relayPiece, c);
        changed = std::make_unique<IcecastServer>(IcecastOptions{
            .configPieces = {replacedOnce(relayPiece, relayBlockOf(relayPiece), changedBlocks)}});
        // A relay of every mount, with the password the test servers give relays.
        QString wholePiece =
            replacedOnce(blocks[2], QStringLiteral("<master-server>master.example.org</master-server>"),
                         QStringLiteral("<master-server>127.0.0.1</master-server>"));
        wholePiece =
            replacedOnce(wholePiece, QStringLiteral("<master-server-port>8000</master-server-port>"),
                         QStringLiteral("<master-server-port>%1</master-server-port>").arg(master->port()));
        wholePiece = replacedOnce(
            wholePiece, QStringLiteral("<master-password>the master's relay-password</master-password>"),
            QStringLiteral("<master-password>%1</master-password>").arg(master->options().sourcePassword));
        whole = std::make_unique<IcecastServer>(IcecastOptions{.configPieces = {wholePiece}});

        ASSERT_TRUE(master->start()) << master->errorText().toStdString();
        // The relays run before the DJ is on air, as at a station, and have found nothing to pull.
        ASSERT_TRUE(relay->start()) << relay->errorText().toStdString();
        ASSERT_TRUE(changed->start()) << changed->errorText().toStdString();
        ASSERT_TRUE(whole->start()) << whole->errorText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return failedPulls(*relay) > 0 && failedPulls(*changed) > 0; }, 5000))
            << context();

        // No session bus: this program must not meet another test's on one.
        program.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(program.writeSettings(
            QStringLiteral(
                "[Server]\nServer=127.0.0.1\nPort=%1\nPassword=hackme\nReconnect=1\nReconnectTime=1\n"
                "[Information]\nTitle=%2\nMountpoint=%3\n[Meta]\nCharset=UTF-8\n")
                .arg(master->port())
                .arg(kStreamName, kMount)));
        ASSERT_TRUE(
            program.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 15000)) << context();
    }

    // The relay's pulls that found no stream so far, as its log tells them.
    static int failedPulls(const IcecastServer& server) {
        int count = 0;
        for (const QByteArray& line : server.errorLogSinceStart().split('\n'))
            if (line.contains(" slave/open_relay_connection ") &&
                (line.contains(" EROR ") || line.contains(" WARN ")))
                ++count;
        return count;
    }
    // The DJ's title through the remote: `meta` sets it, the button sends it.
    void sendTitle(const QString& title) {
        const ProcessResult meta = program.remote({QStringLiteral("meta"), title});
        ASSERT_EQ(meta.exitCode, 0) << meta.err.constData();
        const ProcessResult press =
            program.remote({QStringLiteral("press"), QStringLiteral("ButtonSendMeta")});
        ASSERT_EQ(press.exitCode, 0) << press.err.constData();
    }
    // Until the relay pulls the mount (its entry then carries the stream's name); the time it took.
    qint64 waitForRelayPull(const IcecastServer& server, const QString& mount, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject entry = server.waitForSource(mount, timeoutMs, [](const QJsonObject& s) {
            return s.value(u"server_name").toString() == kStreamName;
        });
        return entry.value(u"server_name").toString() == kStreamName ? clock.elapsed() : -1;
    }
    // The relay of a case.
    const IcecastServer& relayOf(const RelayCase& c) const {
        return c.localMount == kMount ? *relay : *changed;
    }
    std::string context() {
        auto readable = [](const QByteArray& log) {
            QByteArray kept;
            for (const QByteArray& line : log.split('\n'))
                if (!line.contains(" DBUG ")) kept += line + '\n';
            return QString::fromUtf8(kept.right(2500));
        };
        return ("program output:\n" + program.output() + "\nmaster's log:\n" +
                readable(master->errorLogSinceStart()) + "\nrelay's log:\n" +
                readable(relay->errorLogSinceStart()) + "\nthe second relay's log:\n" +
                readable(changed->errorLogSinceStart()) + "\nthe relay of every mount's log:\n" +
                readable(whole->errorLogSinceStart()))
            .toStdString();
    }
    // What a listener of the relay hears on a mount: the stream decodes, and the titles it read.
    QList<QByteArray> listenAtRelay(const IcecastServer& server, const QString& mount,
                                    const QByteArray& wanted) {
        // 64 kbit/s: 4 s of stream, two metadata blocks at least (icecast's interval is 16000 bytes).
        const IcyListening heard = listenWithIcyMetadata(server.url(mount), 10000, wanted, 4 * 8000);
        EXPECT_TRUE(heard.ok()) << heard.error.toStdString() << "\n" << context();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("heard.mp3"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(heard.audio) == heard.audio.size());
        file.close();
        const StreamInfo info = ffprobeFile(path);
        EXPECT_EQ(info.codecName.toStdString(), "mp3") << info.error.toStdString();
        const DecodeResult decoded = decodeFile(path);
        EXPECT_TRUE(decoded.ok()) << decoded.error.toStdString();
        EXPECT_GE(decoded.seconds, 3.9) << mount.toStdString() << ": " << heard.audio.size() << " bytes";
        return heard.titles;
    }

    std::unique_ptr<IcecastServer> master, relay, changed, whole;
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
};

// One program run, as a DJ's evening: the DJ points the program at the master; every relaying way of
// README's pieces then serves the stream, and the title wherever the relay asks for titles. The
// stream's name and the title reach the relay's status page exactly (its mount's charset); the
// master counts each relay that pulls as one listener, which is the figure the program shows. Then
// the master goes away under the DJ: a listener of the relay is cut off; the program reconnects, and
// within README's interval the relay serves the stream again, with the title the DJ sends next.
TEST_F(RelayProgram, ListenersOfTheRelayHearTheStreamAndTheDjsTitleBeforeAndAfterADrop) {
    EXPECT_TRUE(program.waitForOutput(
        QStringLiteral("listen url: http://127.0.0.1:%1/live.m3u").arg(master->port()), 5000))
        << "the program's own address names the master\n"
        << context();
    // The relay tried before the DJ was on air and got nothing: it tries again at the interval.
    ASSERT_GE(waitForRelayPull(*relay, kMount, kIntervalSeconds * 1000 + kPullSlackMs), 0) << context();
    ASSERT_GE(waitForRelayPull(*changed, QString::fromLatin1(kCases[2].localMount), kPullSlackMs), 0)
        << context();
    ASSERT_GE(waitForRelayPull(*whole, kMount, kIntervalSeconds * 1000 + kPullSlackMs), 0) << context();
    // The master's figures are refreshed every few seconds: the third pull may not show yet.
    int pulling = 0;
    waitUntil([&] { return (pulling = master->sourceForMount(kMount).value(u"listeners").toInt()) >= 3; },
              6000, 200);
    EXPECT_EQ(pulling, 3)
        << "the three relays that pull all the time, and nobody else (not the one on demand)";

    sendTitle(kTitle);
    ASSERT_FALSE(HasFatalFailure());
    for (const RelayCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString mount = QString::fromLatin1(c.localMount);
        const QList<QByteArray> titles =
            listenAtRelay(relayOf(c), mount, c.titles ? kTitle.toUtf8() : QByteArray());
        if (c.titles) {
            ASSERT_FALSE(titles.isEmpty()) << context();
            EXPECT_EQ(titles.last().toHex(' ').toStdString(), kTitle.toUtf8().toHex(' ').toStdString());
        } else {
            for (const QByteArray& title : titles)
                EXPECT_TRUE(title.isEmpty())
                    << "a title without <relay-shoutcast-metadata>: " << title.constData();
        }
    }
    {
        SCOPED_TRACE("every mount of the master");
        const QList<QByteArray> titles = listenAtRelay(*whole, kMount, kTitle.toUtf8());
        ASSERT_FALSE(titles.isEmpty()) << context();
        EXPECT_EQ(titles.last().toHex(' ').toStdString(), kTitle.toUtf8().toHex(' ').toStdString());
    }
    const QJsonObject status = relay->sourceForMount(kMount);
    EXPECT_EQ(status.value(u"title").toString().toStdString(), kTitle.toStdString());
    EXPECT_EQ(status.value(u"server_name").toString().toStdString(), kStreamName.toStdString());

    QTcpSocket listener;
    listener.connectToHost(QStringLiteral("127.0.0.1"), relay->port());
    ASSERT_TRUE(listener.waitForConnected(3000));
    listener.write("GET /live HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return listener.bytesAvailable() > 0; }, 3000));

    const qsizetype before = program.output().size();
    const int failedBefore = failedPulls(*relay);
    master->kill();
    EXPECT_TRUE(waitUntil(
        [&] {
            listener.readAll();
            return listener.state() == QAbstractSocket::UnconnectedState;
        },
        10000))
        << "the relay's listener stayed connected to a relay of nothing";
    // The master comes back only after the relay has tried it and failed, as after a longer drop.
    ASSERT_TRUE(waitUntil([&] { return failedPulls(*relay) > failedBefore; }, 5000)) << context();
    ASSERT_TRUE(master->start()) << master->errorText().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return program.output().indexOf(QStringLiteral("on air: "), before) >= 0; }, 15000))
        << context();

    const qint64 pulledAfter = waitForRelayPull(*relay, kMount, kIntervalSeconds * 1000 + kPullSlackMs);
    std::cout << "the relay pulled again " << pulledAfter << " ms after the program was on air again"
              << std::endl;
    ASSERT_GE(pulledAfter, 0) << context();
    sendTitle(kSecondTitle);
    ASSERT_FALSE(HasFatalFailure());
    const QList<QByteArray> titles = listenAtRelay(*relay, kMount, kSecondTitle.toUtf8());
    ASSERT_FALSE(titles.isEmpty()) << context();
    EXPECT_EQ(titles.last().toStdString(), kSecondTitle.toUtf8().toStdString());
}

} // namespace
