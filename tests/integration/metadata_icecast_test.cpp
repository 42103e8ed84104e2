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

std::string hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

const QString kDefaultMount = QStringLiteral("/live");
const QString kUtf8Mount = QStringLiteral("/utf8");       // <charset>UTF-8</charset> on the mount
const QString kShiftJisMount = QStringLiteral("/sjis");   // <charset>SHIFT_JIS</charset> on the mount
const QString kJapaneseMount = QStringLiteral("/ラジオ"); // <charset>UTF-8</charset> on the mount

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
            return std::optional<TMetadataTarget>(TMetadataTarget{.Host = QStringLiteral("127.0.0.1"),
                                                                  .Port = server.port(),
                                                                  .Password = server.options().sourcePassword,
                                                                  .Mount = mount});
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
        o.utf8Mounts = {kUtf8Mount, kJapaneseMount};
        o.shiftJisMounts = {kShiftJisMount};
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

// icecast reads an MP3 source's name and genre in the mount's charset, not as UTF-8: a Shift_JIS
// station's handshake is exact on a mount set to Shift_JIS (what Shift_JIS cannot hold already is
// "?"), a UTF-8 one on a mount set to UTF-8. So the MP3 handshake follows the title charset.
TEST_F(MetadataIcecast, Mp3StreamNameIsReadInTheMountsCharset) {
    const struct {
        QString mount;
        bool utf8;
        QString name;
    } cases[] = {
        {kShiftJisMount, false, QStringLiteral("風のラジオ Zo?")},
        {kUtf8Mount, true, kStreamName},
    };
    TestSource feeders[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(feeders[i].start(server.port(),
                                     handshake(cases[i].mount, QStringLiteral("audio/mpeg"), cases[i].utf8),
                                     makeMp3(5), 1600));
    for (const auto& c : cases) {
        const QJsonObject entry = server.waitForSource(
            c.mount, 5000, [&](const QJsonObject& e) { return e.value("server_name").toString() == c.name; });
        EXPECT_EQ(entry.value("server_name").toString().toStdString(), c.name.toStdString()) << c.utf8;
        EXPECT_EQ(entry.value("genre").toString().toStdString(), "ジャズ") << c.utf8;
    }
    EXPECT_FALSE(server.errorLogSinceStart().contains("non-UTF8"));
}

// A UTF-8 station whose mount is Japanese: its handshake names the mount in UTF-8, so that is the
// mount the server knows, and the title updates have to name it the same way to be taken.
TEST_F(MetadataIcecast, AUtf8StationOnAJapaneseMountGetsItsTitlesThrough) {
    TestSource feeder;
    ASSERT_TRUE(feeder.start(server.port(), handshake(kJapaneseMount, QStringLiteral("audio/mpeg"), true),
                             makeMp3(20), 1600));
    ASSERT_FALSE(server.waitForSource(kJapaneseMount).isEmpty()) << server.errorLogSinceStart().toStdString();
    useCharset(kMetaCharsetUtf8, kJapaneseMount);
    ASSERT_TRUE(send(kJapanese)) << "the update was refused: " << server.errorLogSinceStart().toStdString();
    const QByteArray heard = listenForStreamTitle(server.port(), kJapaneseMount, kJapanese.toUtf8(), 8000);
    EXPECT_EQ(hex(heard), hex(kJapanese.toUtf8()));
    EXPECT_TRUE(waitUntil([&] { return statusTitle(kJapaneseMount) == kJapanese; }, 5000))
        << statusTitle(kJapaneseMount).toStdString();
}

} // namespace
