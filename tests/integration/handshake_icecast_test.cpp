// The source handshakes against a real icecast2: both server types are accepted and the stream
// that follows reaches a listener and decodes. (A refused source: see the send-path tests.)
#include "support/programfixture.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

class IcecastHandshake : public ProgramFixture {
protected:
    IcecastHandshake() : ProgramFixture(QStringLiteral("Night Show")) {
        TMainForm& f = form.Model.Form1;
        f.EditGenre.setText(QStringLiteral("Talk"));
        f.EditDesc.setText(QStringLiteral("From the test"));
    }

    bool startAndWaitOnAir() {
        form.Broadcaster.BitStartClick();
        return waitOnAir();
    }

    // Sends the MP3 bytes at their real-time pace (100 ms slices) while a listener captures.
    QByteArray streamAndListen(const QByteArray& mp3, int bytesPerSecond, const QUrl& listenUrl,
                               double seconds) {
        qsizetype sent = 0;
        const qsizetype slice = bytesPerSecond / 10;
        auto sendSlice = [&] {
            if (!form.Broadcaster.connection().isConnected() || sent >= mp3.size()) return;
            form.Broadcaster.connection().write(mp3.mid(sent, slice));
            sent += slice;
        };
        for (int i = 0; i < 10; ++i)
            sendSlice(); // a one-second lead, as an encoder's first output would be
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, sendSlice);
        pace.start(100);
        spinEventLoop(500);
        QString error;
        const QByteArray heard = captureStream(listenUrl, seconds, 8 << 20, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return heard;
    }
};

} // namespace

TEST_F(IcecastHandshake, LadioTypeIsAcceptedListedAndCarriesAudio) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    form.Model.Form1.SpinPort.setValue(server.port());
    // The title goes out on its own at the start, characters that could cut the query included.
    form.Model.Form1.EditMetaData.setText(QStringLiteral("Tom & Jerry + 1"));
    ASSERT_TRUE(startAndWaitOnAir()) << errorTexts();

    const QByteArray mp3 = makeMp3(8, 22050, 64, true); // the default MP3 settings: 22050 Hz, 64 kbps, mono
    const QByteArray heard = streamAndListen(mp3, 8000, server.url(QStringLiteral("/live")), 2.5);
    const StreamInfo info = ffprobeStreams(heard);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.channels, 1);

    const QJsonObject source = server.waitForSource(QStringLiteral("/live"));
    EXPECT_EQ(source.value("server_name").toString(), QStringLiteral("Night Show"));
    EXPECT_EQ(source.value("genre").toString(), QStringLiteral("Talk"));
    EXPECT_EQ(source.value("server_description").toString(), QStringLiteral("From the test"));
    EXPECT_EQ(source.value("server_type").toString(), QStringLiteral("audio/mpeg"));
    EXPECT_EQ(source.value("title").toString(), QStringLiteral("Tom & Jerry + 1"));

    form.Broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.texts.isEmpty()) << errorTexts();
}

TEST_F(IcecastHandshake, ShoutcastTypeIsAcceptedOnThePortAbove) {
    IcecastOptions options;
    options.shoutcastSocket = true;
    IcecastServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    TMainForm& f = form.Model.Form1;
    f.GroupRadioType.setItemIndex(1);
    form.Broadcaster.GroupRadioTypeClick(false);
    f.SpinPort.setValue(server.shoutcastPort()); // the listener port; the source goes to the one above
    f.EditMetaData.setText(QStringLiteral("Tom & Jerry + 1"));
    ASSERT_TRUE(startAndWaitOnAir()) << errorTexts();

    const QByteArray mp3 = makeMp3(8, 22050, 64, true);
    const QByteArray heard = streamAndListen(mp3, 8000, server.url(options.shoutcastMount), 2.5);
    const StreamInfo info = ffprobeStreams(heard);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, QStringLiteral("mp3"));

    const QJsonObject source = server.waitForSource(options.shoutcastMount);
    EXPECT_EQ(source.value("server_name").toString(), QStringLiteral("Night Show"));
    EXPECT_EQ(source.value("genre").toString(), QStringLiteral("Talk"));
    EXPECT_EQ(source.value("title").toString(), QStringLiteral("Tom & Jerry + 1"));
    form.Broadcaster.BitFinalClick();
    EXPECT_TRUE(errors.texts.isEmpty()) << errorTexts();
}
