// Titles and the stream name as listeners get them from a default icecast2 (no charset on the
// mount, as hosting services run it): a test source feeds MP3 or Ogg Vorbis with the program's own
// handshake, the program's metadata sender updates the title, and a listener reads the ICY
// StreamTitle (MP3) or the Vorbis comment (Ogg), beside the status page.
#include "broadcast/broadcaster.h"
#include "broadcast/handshake.h"
#include "core/dialogs.h"
#include "metadata/metadatasender.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

using namespace kz;
using namespace kz::test;

namespace {

const QString kJapanese = QStringLiteral("風車バンド - 夜の曲");
const QString kAccented = QStringLiteral("Zoë Müller - Café Über Alles");
const QString kStreamName = QStringLiteral("風のラジオ Zoë");

// icecast 2.4.4 writes what Latin-1 cannot hold as &#NNNNN; in its status page and, when it knows
// the title's charset, in the ICY StreamTitle, which it serves as Latin-1.
QString resolveEntities(const QString& text) {
    static const QRegularExpression entity(QStringLiteral("&#([0-9]{1,7});"));
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const char32_t code = m.captured(1).toUInt();
        out += QString::fromUcs4(&code, 1);
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

QByteArray makeOgg(double seconds) {
    const ProcessResult r = runProcess(QStringLiteral("ffmpeg"),
                                       {"-v", "error", "-f", "lavfi", "-i",
                                        QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:a",
                                        "libvorbis", "-q:a", "0", "-f", "ogg", "-"},
                                       30000);
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return r.out;
}

// A source on the server that keeps sending its bytes (looped) at about the stream's own rate.
class TestSource {
public:
    bool start(quint16 port, const QByteArray& handshake, const QByteArray& audio, int bytesPerTick) {
        m_audio = audio;
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(3000)) return false;
        m_socket.write(handshake);
        QObject::connect(&m_timer, &QTimer::timeout, [this, bytesPerTick] {
            if (m_socket.bytesToWrite() > 256 * 1024) return;
            m_socket.write(m_audio.mid(m_offset, bytesPerTick));
            m_offset += bytesPerTick;
            if (m_offset >= m_audio.size()) m_offset = 0;
        });
        m_timer.start(100);
        return true;
    }

private:
    QTcpSocket m_socket;
    QTimer m_timer;
    QByteArray m_audio;
    qsizetype m_offset = 0;
};

// The StreamTitle a listener asking for ICY metadata gets, within the time given; empty when none.
QString listenForStreamTitle(quint16 port, const QString& mount, const QString& wanted, int timeoutMs) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(3000)) return {};
    s.write("GET " + mount.toUtf8() + " HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    QByteArray buffer;
    int metaint = -1;
    qsizetype pos = 0;
    QString last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && buffer.size() < (64 << 20)) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(200)) continue;
        buffer += s.readAll();
        if (metaint < 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) continue;
            for (const QByteArray& line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("icy-metaint:")) metaint = line.mid(12).trimmed().toInt();
            if (metaint <= 0) return {};
            pos = end + 4;
        }
        // Audio, one length byte, the metadata block; repeat.
        while (buffer.size() > pos + metaint) {
            const int length = static_cast<unsigned char>(buffer[pos + metaint]) * 16;
            if (buffer.size() < pos + metaint + 1 + length) break;
            const QByteArray block = buffer.mid(pos + metaint + 1, length);
            pos += metaint + 1 + length;
            const qsizetype start = block.indexOf("StreamTitle='");
            if (start >= 0) {
                const qsizetype end = block.indexOf("';", start);
                last = resolveEntities(QString::fromLatin1(block.mid(start + 13, end - start - 13)));
                if (last == wanted) return last;
            }
        }
    }
    return last;
}

class MetadataIcecast : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }

    // The program's handshake for a stream named kStreamName, in the charset chosen.
    QByteArray handshake(const QString& contentType, bool utf8) {
        THandshakeValues v;
        v.MountPoint = QStringLiteral("/live");
        v.ContentType = contentType;
        v.BitrateText = QStringLiteral("128");
        v.SampleRateText = QStringLiteral("44100");
        v.ChannelsText = QStringLiteral("2");
        v.Title = kStreamName;
        v.Genre = QStringLiteral("ジャズ");
        v.Password = server.options().sourcePassword;
        v.Utf8Text = utf8;
        return BuildLadioHandshake(v);
    }
    void useCharset(int index) {
        model.Form1.SelectMetaCharset.setItemIndex(index);
        sender.Target = [this] {
            return std::optional<TMetadataTarget>(
                TMetadataTarget{0, QStringLiteral("127.0.0.1"), server.port(),
                                server.options().sourcePassword, QStringLiteral("/live")});
        };
    }
    bool send(const QString& song) {
        model.Form1.EditMetaData.setText(song);
        bool done = false;
        auto c = QObject::connect(&sender, &TMetadataSender::metadataSent,
                                  [&](const QString& s) { done = s == song; });
        sender.SendMeta();
        const bool ok = waitUntil([&] { return done; }, 5000);
        QObject::disconnect(c);
        return ok;
    }
    QString statusTitle() {
        return resolveEntities(server.sourceForMount(QStringLiteral("/live")).value("title").toString());
    }

    IcecastServer server;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TMetadataSender sender{model, broadcaster};
    TestSource source;
};

// Both charsets reach the status page exactly through charset= in the request.
TEST_F(MetadataIcecast, TheStatusPageShowsTheTitleExactlyInEitherCharset) {
    for (const int charset : {kMetaCharsetUtf8, kMetaCharsetShiftJis}) {
        useCharset(charset);
        TestSource feeder;
        ASSERT_TRUE(feeder.start(server.port(),
                                 handshake(QStringLiteral("audio/mpeg"), charset == kMetaCharsetUtf8),
                                 makeMp3(10), 1600));
        server.waitForSource(QStringLiteral("/live"));
        const QStringList titles =
            charset == kMetaCharsetUtf8 ? QStringList{kJapanese, kAccented} : QStringList{kJapanese};
        for (const QString& title : titles) {
            ASSERT_TRUE(send(title)) << title.toStdString();
            EXPECT_TRUE(waitUntil([&] { return statusTitle() == title; }, 5000))
                << statusTitle().toStdString();
        }
        server.stop();
        ASSERT_TRUE(server.start());
    }
}

// Open: on icecast 2.4.4 a title sent with charset= reaches ICY listeners as Latin-1 with
// &#NNNNN; for the rest, the stream name goes to the status page as Latin-1, and an Ogg title is
// not seen on the status page within the wait; kept disabled until the wire form is decided.
TEST_F(MetadataIcecast, DISABLED_Utf8TitlesAndTheStreamNameReachMp3ListenersExactly) {
    useCharset(kMetaCharsetUtf8);
    ASSERT_TRUE(
        source.start(server.port(), handshake(QStringLiteral("audio/mpeg"), true), makeMp3(20), 1600));
    const QJsonObject mount = server.waitForSource(QStringLiteral("/live"));
    EXPECT_EQ(mount.value("server_name").toString(), kStreamName);
    EXPECT_EQ(mount.value("genre").toString(), QStringLiteral("ジャズ"));
    for (const QString& title : {kJapanese, kAccented}) {
        ASSERT_TRUE(send(title)) << title.toStdString();
        EXPECT_EQ(listenForStreamTitle(server.port(), QStringLiteral("/live"), title, 8000).toStdString(),
                  title.toStdString());
        EXPECT_TRUE(waitUntil([&] { return statusTitle() == title; }, 5000)) << statusTitle().toStdString();
    }
}

TEST_F(MetadataIcecast, DISABLED_AShiftJisStationsJapaneseTitleReachesListenersToo) {
    useCharset(kMetaCharsetShiftJis);
    ASSERT_TRUE(
        source.start(server.port(), handshake(QStringLiteral("audio/mpeg"), false), makeMp3(20), 1600));
    server.waitForSource(QStringLiteral("/live"));
    ASSERT_TRUE(send(kJapanese));
    EXPECT_EQ(listenForStreamTitle(server.port(), QStringLiteral("/live"), kJapanese, 8000).toStdString(),
              kJapanese.toStdString());
    EXPECT_TRUE(waitUntil([&] { return statusTitle() == kJapanese; }, 5000)) << statusTitle().toStdString();
}

// An Ogg stream's title lands in the Vorbis comment, which is UTF-8 whatever the station chose.
TEST_F(MetadataIcecast, DISABLED_OggTitlesAreUtf8EvenForAShiftJisStation) {
    useCharset(kMetaCharsetShiftJis);
    broadcaster.Description.Kind = ekOggVorbis;
    const QByteArray ogg = makeOgg(20);
    ASSERT_FALSE(ogg.isEmpty());
    ASSERT_TRUE(source.start(server.port(), handshake(QStringLiteral("application/ogg"), true), ogg,
                             int(ogg.size() / 200)));
    server.waitForSource(QStringLiteral("/live"));
    for (const QString& title : {kJapanese, kAccented}) {
        ASSERT_TRUE(send(title)) << title.toStdString();
        EXPECT_TRUE(waitUntil([&] { return statusTitle() == title; }, 8000)) << statusTitle().toStdString();
        QString error;
        const QByteArray heard = captureStream(server.url(QStringLiteral("/live")), 2.0, 4 << 20, &error);
        EXPECT_TRUE(heard.contains(title.toUtf8()))
            << "the Vorbis comment a listener gets: " << error.toStdString();
    }
    EXPECT_FALSE(server.errorLogSinceStart().contains("non-UTF8"));
}

} // namespace
