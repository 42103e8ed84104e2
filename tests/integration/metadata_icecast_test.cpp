// Titles as listeners get them from icecast2, on a default mount (no charset, as hosting services run
// it) and on a mount set to UTF-8: a test source feeds MP3 with the program's own
// handshake, the program's metadata sender updates the title, and a listener reads the ICY
// StreamTitle (MP3) beside the status page.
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
#include <QTcpSocket>
#include <QTimer>

using namespace kz;
using namespace kz::test;

namespace {

const QString kJapanese = QStringLiteral("風車バンド - 夜の曲");
const QString kAccented = QStringLiteral("Zoë Müller - Café Über Alles");
const QString kStreamName = QStringLiteral("風のラジオ Zoë");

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

// The raw StreamTitle a listener asking for ICY metadata gets, within the time given; the last one
// seen (empty when none) if the wanted bytes never come.
QByteArray listenForStreamTitle(quint16 port, const QString& mount, const QByteArray& wanted, int timeoutMs) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(3000)) return {};
    s.write("GET " + mount.toUtf8() + " HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    QByteArray buffer;
    int metaint = -1;
    qsizetype pos = 0;
    QByteArray last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && buffer.size() < (64 << 20)) {
        // The test's own source sends from this thread's event loop: keep it turning.
        if (s.bytesAvailable() == 0) {
            spinEventLoop(20);
            if (s.bytesAvailable() == 0 && !s.waitForReadyRead(20)) continue;
        }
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
                last = block.mid(start + 13, end - start - 13);
                if (last == wanted) return last;
            }
        }
    }
    return last;
}

std::string hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

const QString kDefaultMount = QStringLiteral("/live");
const QString kUtf8Mount = QStringLiteral("/utf8"); // <charset>UTF-8</charset> on the mount

class MetadataIcecast : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }

    // The program's handshake for a stream named kStreamName, in the charset chosen.
    QByteArray handshake(const QString& mount, const QString& contentType, bool utf8) {
        THandshakeValues v;
        v.MountPoint = mount;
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
    void useCharset(int index, const QString& mount) {
        model.Form1.SelectMetaCharset.setItemIndex(index);
        sender.Target = [this, mount] {
            return std::optional<TMetadataTarget>(TMetadataTarget{
                0, QStringLiteral("127.0.0.1"), server.port(), server.options().sourcePassword, mount});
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
    QString statusTitle(const QString& mount) {
        return server.sourceForMount(mount).value("title").toString();
    }

    IcecastServer server{[] {
        IcecastOptions o;
        o.utf8Mounts = {kUtf8Mount};
        return o;
    }()};
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TMetadataSender sender{model, broadcaster};
};

struct TitleCase {
    int charset;
    QString title;
};
const TitleCase kTitleCases[] = {
    {kMetaCharsetUtf8, kJapanese},
    {kMetaCharsetUtf8, kAccented},
    {kMetaCharsetShiftJis, kJapanese},
};

// A mount set to UTF-8 hands listeners' players the title as UTF-8, exactly, in either charset the
// station sends.
TEST_F(MetadataIcecast, Mp3ListenersOfAMountSetToUtf8GetTheExactTitle) {
    TestSource feeder;
    ASSERT_TRUE(feeder.start(server.port(), handshake(kUtf8Mount, QStringLiteral("audio/mpeg"), true),
                             makeMp3(20), 1600));
    server.waitForSource(kUtf8Mount);
    for (const TitleCase& c : kTitleCases) {
        useCharset(c.charset, kUtf8Mount);
        ASSERT_TRUE(send(c.title)) << c.title.toStdString();
        const QByteArray heard = listenForStreamTitle(server.port(), kUtf8Mount, c.title.toUtf8(), 8000);
        EXPECT_EQ(hex(heard), hex(c.title.toUtf8())) << c.charset << ": " << c.title.toStdString();
        EXPECT_TRUE(waitUntil([&] { return statusTitle(kUtf8Mount) == c.title; }, 5000))
            << statusTitle(kUtf8Mount).toStdString();
    }
}

// A default mount keeps titles as Latin-1: it serves them so to ICY listeners and writes what Latin-1
// cannot hold as numeric character references, which its status page then shows as text. This is
// what a station without the mount's charset gets, and why the README asks for it.
TEST_F(MetadataIcecast, ADefaultMountGivesLatin1WithCharacterReferences) {
    TestSource feeder;
    ASSERT_TRUE(feeder.start(server.port(), handshake(kDefaultMount, QStringLiteral("audio/mpeg"), true),
                             makeMp3(20), 1600));
    server.waitForSource(kDefaultMount);
    const QByteArray references = "&#39080;&#36554;&#12496;&#12531;&#12489; - &#22812;&#12398;&#26354;";
    const struct {
        TitleCase sent;
        QByteArray heard;
        QString status;
    } cases[] = {
        {{kMetaCharsetUtf8, kAccented}, kAccented.toLatin1(), kAccented},
        {{kMetaCharsetUtf8, kJapanese}, references, QString::fromLatin1(references)},
        {{kMetaCharsetShiftJis, kJapanese}, references, QString::fromLatin1(references)},
    };
    for (const auto& c : cases) {
        useCharset(c.sent.charset, kDefaultMount);
        ASSERT_TRUE(send(c.sent.title)) << c.sent.title.toStdString();
        EXPECT_EQ(hex(listenForStreamTitle(server.port(), kDefaultMount, c.heard, 8000)), hex(c.heard))
            << c.sent.charset << ": " << c.sent.title.toStdString();
        EXPECT_TRUE(waitUntil([&] { return statusTitle(kDefaultMount) == c.status; }, 5000))
            << statusTitle(kDefaultMount).toStdString();
    }
}

} // namespace
