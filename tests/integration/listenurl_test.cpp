// The listening address against a real icecast2: what `EditCast` shows is where a listener really
// tunes in, for both server types; and the tweet follows the broadcast's state.
#include "directory/listenurl.h"
#include "support/programfixture.h"

#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

class ListenAddressOnAir : public ProgramFixture {
protected:
    ListenAddressOnAir() : ProgramFixture(QStringLiteral("Night Show")) {
        form.Messages.setText("MSG_TWEETTEMPLATE_NOW", QStringLiteral("NOW %TITLE% %PURL%"));
        form.Messages.setText("MSG_TWEETTEMPLATE_YET", QStringLiteral("SOON %TITLE%"));
        listen.OpenUrl = [this](const QString& url) {
            tweets << QUrlQuery(QUrl(url))
                          .queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded)
                          .replace(u'+', u' ');
            return true;
        };
    }

    // On air, with MP3 going out at its real-time pace (100 ms slices) until the broadcast stops.
    void goOnAir() {
        form.Broadcaster.BitStartClick();
        ASSERT_TRUE(waitOnAir()) << errorTexts();
        const auto sendSlice = [this] {
            if (!form.Broadcaster.connection().isConnected() || sent >= mp3.size()) return;
            form.Broadcaster.connection().write(mp3.mid(sent, 800));
            sent += 800;
        };
        for (int i = 0; i < 10; ++i)
            sendSlice(); // a one-second lead, as an encoder's first output would be
        QObject::connect(&pace, &QTimer::timeout, sendSlice);
        pace.start(100);
        spinEventLoop(500);
    }

    TListenURL listen{form.Model, form.Messages, form.Broadcaster};
    QStringList tweets;
    const QByteArray mp3 = makeMp3(10, 22050, 64, true); // 8000 bytes a second
    qsizetype sent = 0;
    QTimer pace;
};

TEST_F(ListenAddressOnAir, TheIcecastStylePlaylistLeadsAListenerToTheStream) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    form.Model.Form1.SpinPort.setValue(server.port());
    listen.Timer10Timer();
    const QString address = form.Model.Form1.EditCast.text();
    EXPECT_EQ(address, QStringLiteral("http://127.0.0.1:%1/live.m3u").arg(server.port()));
    listen.TwitterBtnClick();

    goOnAir();
    listen.TwitterBtnClick();
    const HttpReply playlist = httpGet(QUrl(address));
    ASSERT_EQ(playlist.status, 200) << playlist.error.toStdString();
    EXPECT_TRUE(playlist.headers.contains("audio/x-mpegurl")) << playlist.headers.toStdString();
    const QString stream = QString::fromUtf8(playlist.body).trimmed();
    EXPECT_EQ(stream, QStringLiteral("http://127.0.0.1:%1/live").arg(server.port()));
    QString error;
    const QByteArray heard = captureStream(QUrl(stream), 2.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const StreamInfo info = ffprobeStreams(heard);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));

    form.Broadcaster.BitFinalClick();
    listen.TwitterBtnClick();
    EXPECT_EQ(tweets,
              (QStringList{QStringLiteral("SOON Night Show"), QStringLiteral("NOW Night Show ") + address,
                           QStringLiteral("SOON Night Show")}))
        << "the template follows the connection";
    EXPECT_TRUE(errors.texts.isEmpty()) << errorTexts();
}

// icecast2 serves its SHOUTcast-compatible mount under the mount's name, where a SHOUTcast server
// serves it at the root: the test proves that the address names the server's listener port.
TEST_F(ListenAddressOnAir, TheShoutcastAddressIsTheServersListenerPort) {
    IcecastOptions options;
    options.shoutcastSocket = true;
    IcecastServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = form.Model.Form1;
    f.GroupRadioType.setItemIndex(1);
    form.Broadcaster.GroupRadioTypeClick(false);
    f.SpinPort.setValue(server.shoutcastPort()); // the listener port; the source goes to the one above
    listen.Timer10Timer();
    const QString address = f.EditCast.text();
    EXPECT_EQ(address, QStringLiteral("http://127.0.0.1:%1/").arg(server.shoutcastPort()));

    goOnAir();
    const HttpReply root = httpGet(QUrl(address), 5000, 64 * 1024);
    EXPECT_NE(root.status, 0) << root.error.toStdString();
    EXPECT_TRUE(root.headers.contains("Icecast")) << root.headers.toStdString();
    // The first chunk after a SHOUTcast-style handshake may be dropped by icecast: listen a while.
    spinEventLoop(1000);
    QString error;
    const QByteArray heard =
        captureStream(QUrl(address + options.shoutcastMount.mid(1)), 3.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const StreamInfo info = ffprobeStreams(heard);
    ASSERT_TRUE(info.ok()) << info.error.toStdString() << " (" << heard.size() << " bytes heard)";
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));
    form.Broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.texts.isEmpty()) << errorTexts();
}

} // namespace
