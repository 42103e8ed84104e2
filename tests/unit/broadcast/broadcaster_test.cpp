// The broadcast start and stop, driven as a DJ would: controls set on the model, buttons clicked.
// The server is a real listening socket on loopback that records what arrives.
#include "broadcast/broadcaster.h"
#include "broadcast/recording.h"
#include "broadcast/streamrules.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingstable.h"
#include "unit/broadcast/filesizelimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kz;

namespace {

// Accepts connections and keeps every byte it receives. Once a handshake has arrived it answers as
// told (icecast's OK unless a test says otherwise), and closes after the answer when told to.
class RecordingServer {
public:
    RecordingServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            m_answered = false;
            QObject::connect(m_client, &QTcpSocket::readyRead, [this, client = m_client] {
                m_bytes += client->readAll();
                if (m_answered || !m_bytes.contains("\r\n\r\n")) return;
                m_answered = true;
                if (!answer.isEmpty()) client->write(answer);
                if (closeAfterAnswer) client->disconnectFromHost();
            });
        });
    }
    QByteArray answer = "HTTP/1.0 200 OK\r\n\r\n";
    bool closeAfterAnswer = false;
    // The connection is lost as a server restart would lose it.
    void dropClient() {
        if (m_client) m_client->abort();
        m_bytes.clear();
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray waitForBytes(const QByteArray& until) {
        QElapsedTimer t;
        t.start();
        while (!m_bytes.contains(until) && t.elapsed() < 3000)
            QTest::qWait(10);
        return m_bytes;
    }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QByteArray m_bytes;
    bool m_answered = false;
};

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records what the start asks of the audio and encoder side.
class RecordingPipeline : public IBroadcastPipeline {
public:
    QStringList calls;
    quint16 offlinePort = 0;
    void setAntiNyquist(int hz) override { calls << QStringLiteral("antiNyquist %1").arg(hz); }
    void configureEncoder(const TStreamDescription& d, const QString& file) override {
        calls << QStringLiteral("configure %1%2").arg(d.Kind).arg(file.isEmpty() ? "" : " off-memory");
    }
    void setupCompressionFilter(const TStreamDescription&) override {
        calls << QStringLiteral("compression");
    }
    void startEncoder(const TStreamDescription& d) override {
        calls << QStringLiteral("start %1").arg(d.Kind);
    }
    void finishEncoder(TEncoderKind k, bool) override { calls << QStringLiteral("finish %1").arg(k); }
    quint16 openOfflineMonitor() override {
        calls << QStringLiteral("offline open");
        return offlinePort;
    }
    void closeOfflineMonitor() override { calls << QStringLiteral("offline close"); }
};

class BroadcasterTest : public ::testing::Test {
protected:
    BroadcasterTest() : broadcaster(model, messages, dialogs) {
        ApplySettingDefaults(model);
        for (const char* key : kMessageKeys)
            messages.setText(key, QString::fromLatin1(key));
        broadcaster.setPipeline(&pipeline);
        previous = ErrorPath::install([this](const std::exception& e) {
            errors << errorMessage(e);
            if (dynamic_cast<const ESocketError*>(&e)) broadcaster.HandleSocketError(errorMessage(e));
        });
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(server.port());
        f.EditMount.setText(QStringLiteral("/test"));
        broadcaster.setClock([this] { return now; });
        // The recording as the show recorder keeps it beside a broadcast: a WAV named by the
        // broadcast's start.
        broadcaster.beginRecording = [this](const QDateTime& start) {
            ++begun;
            wave = std::make_shared<TWaveRecorder>(
                RecordBaseName(f.EditSaveStream.text(), f.EditTitle.text(), start) + QStringLiteral(".wav"));
        };
        broadcaster.endRecording = [this] {
            if (wave) wave->close();
            wave.reset();
        };
    }
    ~BroadcasterTest() override { ErrorPath::install(previous); }

    // An encoded chunk handed over as an encoder on the main thread would: queued and sent at once.
    void deliver(const QByteArray& chunk) {
        broadcaster.ThreadSyncs.deliverEncoded(chunk.constData(), chunk.size());
    }

    bool waitOnAir() {
        QElapsedTimer t;
        t.start();
        while (!broadcaster.isOnAir() && t.elapsed() < 3000)
            QTest::qWait(10);
        return broadcaster.isOnAir();
    }

    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    RecordingPipeline pipeline;
    std::shared_ptr<TWaveRecorder> wave; // outlives the broadcaster, which ends it
    int begun = 0;
    TBroadcaster broadcaster;
    RecordingServer server;
    QStringList errors;
    ErrorPath::Handler previous;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(21, 0, 0));
};

} // namespace

TEST_F(BroadcasterTest, Mp3StartSendsTheHandshakeAndGoesOnAir) {
    f.EditMount.setText(QStringLiteral("live.mp3"));
    f.EditTitle.setText(QStringLiteral("Night"));
    QStringList statusTexts; // what the status label showed while connecting, in the window's language
    messages.setText("MSG_CONNECTING", QStringLiteral("%1 に接続しています。"));
    messages.setText("MSG_CONNECTED", QStringLiteral("接続しました。"));
    f.setListener([&](TControl& c) {
        if (&c == &f.LabelStatus) statusTexts << f.LabelStatus.caption();
    });
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir()) << errors.join(", ").toStdString();
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("127.0.0.1 に接続しています。")))
        << statusTexts.join(u'|').toStdString();
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("接続しました。")))
        << statusTexts.join(u'|').toStdString();
    f.setListener({});
    EXPECT_EQ(f.EditMount.text(), QStringLiteral("/live"));
    const QByteArray bytes = server.waitForBytes("\r\n\r\n");
    EXPECT_TRUE(bytes.startsWith("SOURCE /live ICE/1.0\r\nContent-Type:audio/mpeg\r\n"));
    EXPECT_TRUE(bytes.contains("ice-audio-info:ice-samplerate=22050;ice-bitrate=64;ice-channels=1\r\n"));
    EXPECT_FALSE(f.BitStart.enabled());
    EXPECT_TRUE(f.BitFinal.enabled());
    EXPECT_FALSE(f.EditServer.enabled());
    EXPECT_FALSE(f.EncType1.enabled());
    EXPECT_EQ(pipeline.calls,
              QStringList({"antiNyquist 0", "configure 0", "antiNyquist 8481", "compression", "start 0"}));

    broadcaster.BitFinalClick();
    EXPECT_TRUE(f.BitStart.enabled());
    EXPECT_FALSE(f.BitFinal.enabled());
    EXPECT_TRUE(f.EditServer.enabled());
    EXPECT_EQ(f.LabelStatus.caption(), QStringLiteral("MSG_DISCONNECTED")); // from the language file
    EXPECT_FALSE(broadcaster.Timer7.isActive()); // a stop by the DJ never reconnects
    EXPECT_EQ(pipeline.calls.last(), QStringLiteral("finish 0"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(BroadcasterTest, StreamDescriptionPerEncoder) {
    const struct {
        std::function<void(TMainForm&)> set;
        const char* contentType;
        const char* bitrateText;
        const char* rateText;
        const char* channels;
        int nominal;
        const char* mount;
    } cases[] = {
        {[](TMainForm& f) {
             f.EncodeSRate.setItemIndex(0);
             f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.indexOf("320")));
             f.EncodeChannel.setItemIndex(1);
         },
         "audio/mpeg", "320", "44100", "2", 320, "/test"},
        {[](TMainForm& f) {
             f.EncType2.setChecked(true);
             f.TrackQuality.setPosition(30);
         },
         "application/ogg", "Quality 30", "44100", "2", 69, "/test.ogg"},
        {[](TMainForm& f) { f.EncType3.setChecked(true); }, "audio/aacp", "48000", "44100", "2", 48000,
         "/test"},
        {[](TMainForm& f) {
             f.EncType3.setChecked(true);
             f.ComboAACType.setItemIndex(1);
             f.ComboAACBit.setItemIndex(11);
         },
         "audio/aac", "128000", "44100", "2", 128000, "/test"},
    };
    for (const auto& c : cases) {
        f.EditMount.setText(QStringLiteral("/test"));
        f.EncType1.setChecked(true);
        c.set(f);
        broadcaster.BitStartClick();
        ASSERT_TRUE(waitOnAir()) << c.contentType;
        const TStreamDescription& d = broadcaster.Description;
        EXPECT_EQ(d.ContentType, QString::fromLatin1(c.contentType));
        EXPECT_EQ(d.BitrateText, QString::fromLatin1(c.bitrateText));
        EXPECT_EQ(d.SampleRateText, QString::fromLatin1(c.rateText));
        EXPECT_EQ(d.ChannelsText, QString::fromLatin1(c.channels));
        EXPECT_EQ(d.NominalRate, c.nominal);
        EXPECT_EQ(d.MountPoint, QString::fromLatin1(c.mount));
        broadcaster.BitFinalClick();
    }
}

TEST_F(BroadcasterTest, ChecksAbortWithTheirMessage) {
    const struct {
        const char* name;
        std::function<void(TMainForm&)> set;
        DialogAnswer answer;
        const char* message;
        const char* mountAfter;
    } cases[] = {
        {"mount empty, No", [](TMainForm& f) { f.EditMount.setText({}); }, DialogAnswer::No,
         "MSG_ENTER_MOUNTPOINT", ""},
        {"mount empty, Yes, empty dictionary", [](TMainForm& f) { f.EditMount.setText({}); },
         DialogAnswer::Yes, "MSG_ENTER_MOUNTPOINT", ""},
        {"recording folder missing",
         [](TMainForm& f) {
             f.EditMount.setText(QStringLiteral("test"));
             f.CheckSaveStreamWave.setChecked(true);
             f.EditSaveStream.setText(QStringLiteral("/nonexistent/folder"));
         },
         DialogAnswer::Yes, "MSG_STREAMSAVE_NOTFOUND", "/test"},
        {"recording folder empty",
         [](TMainForm& f) {
             f.CheckSaveStreamMP3.setChecked(true);
             f.EditSaveStream.setText({});
         },
         DialogAnswer::Yes, "MSG_STREAMSAVE_NOTFOUND", "/test"},
        {"32 kbps at 44100 Hz",
         [](TMainForm& f) {
             f.EncodeSRate.setItemIndex(0);
             f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.indexOf("32")));
         },
         DialogAnswer::Yes, "MSG_INVALID_BITRATE", "/test"},
        {"192 kbps at 22050 Hz",
         [](TMainForm& f) {
             f.EncodeSRate.setItemIndex(1);
             f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.indexOf("192")));
         },
         DialogAnswer::Yes, "MSG_INVALID_BITRATE", "/test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplySettingDefaults(model);
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(server.port());
        f.EditMount.setText(QStringLiteral("/test"));
        c.set(f);
        dialogs.clear();
        dialogs.answer(c.answer);
        pipeline.calls.clear();
        broadcaster.BitStartClick();
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(f.EditMount.text(), QString::fromLatin1(c.mountAfter));
        EXPECT_TRUE(f.BitStart.enabled());
        EXPECT_FALSE(broadcaster.isActive());
        EXPECT_FALSE(broadcaster.connection().isOpen());
        EXPECT_FALSE(pipeline.calls.contains(QStringLiteral("start 0")));
    }
}

TEST_F(BroadcasterTest, MountQuestionProposesFromTheDictionary) {
    model.MountDictionary = {QStringLiteral("sakura")};
    f.EditMount.setText({});
    dialogs.answer(DialogAnswer::Yes);
    broadcaster.BitStartClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("MSG_LEAVE_MOUNTPOINT"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("MSG_NOTIFY"));
    EXPECT_TRUE(f.EditMount.text().contains(QRegularExpression(QStringLiteral("^/sakura-?[0-9]{1,4}$"))))
        << f.EditMount.text().toStdString();
    EXPECT_TRUE(waitOnAir());
}

TEST_F(BroadcasterTest, ShoutcastKeepsAnEmptyMountAndConnectsOneAbove) {
    f.GroupRadioType.setItemIndex(1);
    f.EditMount.setText({});
    f.EditPassword.setText(QStringLiteral("pw"));
    f.SpinPort.setValue(server.port() - 1);
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(f.EditMount.text(), QString());
    EXPECT_TRUE(server.waitForBytes("\r\n\r\n\r\n").startsWith("pw\r\ncontent-type:audio/mpeg\r\n"));
}

TEST_F(BroadcasterTest, OfflineShoutcastGoesToTheMonitorWithoutPassword) {
    f.GroupRadioType.setItemIndex(1);
    f.SpeedOfflineMode.setDown(true);
    f.EditServer.setText(QStringLiteral("unused.invalid"));
    pipeline.offlinePort = server.port(); // the monitor's source listener
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(broadcaster.Description.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(broadcaster.Description.Port, server.port() - 1);
    EXPECT_TRUE(server.waitForBytes("\r\n\r\n\r\n").startsWith("content-type:audio/mpeg\r\n"));
    broadcaster.BitFinalClick();
    EXPECT_TRUE(pipeline.calls.contains(QStringLiteral("offline close")));
}

// Either box asks the show recorder for the recording, named by the broadcast's start; neither
// records nothing.
TEST_F(BroadcasterTest, RecordingIsAskedForWhenABoxIsChecked) {
    for (const auto& [waveBox, encodedBox] :
         {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << "WAV " << waveBox << ", encoded " << encodedBox);
        QTemporaryDir dir;
        f.EditSaveStream.setText(dir.path());
        f.CheckSaveStreamWave.setChecked(waveBox);
        f.CheckSaveStreamMP3.setChecked(encodedBox);
        f.EditTitle.setText(QStringLiteral("a/b:c"));
        begun = 0;
        broadcaster.BitStartClick();
        ASSERT_TRUE(waitOnAir());
        EXPECT_EQ(begun, waveBox || encodedBox ? 1 : 0);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), begun);
        if (begun) {
            EXPECT_TRUE(
                files[0].contains(QRegularExpression(QStringLiteral("^a／b：c \\(\\d{8} \\d{6}\\)\\.wav$"))));
        }
        broadcaster.BitFinalClick();
        EXPECT_FALSE(wave) << "the stop lets go of the recording";
    }
}

// A recording file the system refuses: the recording stops with one message, what it got whole
// stays, and every chunk still reaches the server.
TEST_F(BroadcasterTest, ARecordingThatCannotBeWrittenStopsWithOneMessageAndTheBroadcastGoesOn) {
    enum class Refused { Wave, AtTheStart };
    for (const Refused refused : {Refused::Wave, Refused::AtTheStart}) {
        SCOPED_TRACE(static_cast<int>(refused));
        QTemporaryDir dir;
        f.EditSaveStream.setText(dir.path());
        f.CheckSaveStreamWave.setChecked(true);
        f.CheckSaveStreamMP3.setChecked(true);
        QStringList said;
        const auto connection = QObject::connect(&broadcaster, &TBroadcaster::recordingStopped,
                                                 [&](const QString& text) { said << text; });
        RecordingServer listener;
        f.SpinPort.setValue(listener.port());
        std::optional<test::TFileSizeLimit> limit;
        if (refused == Refused::AtTheStart) limit.emplace(10); // not even the WAV header fits
        broadcaster.BitStartClick();
        ASSERT_TRUE(waitOnAir()) << errors.join(", ").toStdString();
        listener.waitForBytes("\r\n\r\n");
        {
            deliver("first");
            // Refused at the start, no raw recording began.
            EXPECT_EQ(wave != nullptr, refused == Refused::Wave);
            if (wave) {
                const QByteArray block(400, '\x22');
                wave->append(block.constData(), block.size());
                limit.emplace(kWaveHeaderSize + 600);
                wave->append(block.constData(), block.size());
                wave->append(block.constData(), block.size());
                ASSERT_TRUE(wave->failed());
                // The recorder tells the main thread, which hands it to the broadcast.
                broadcaster.RecordingFailed(
                    QStringLiteral("Cannot write \"%1\": %2").arg(wave->fileName(), wave->errorText()));
                EXPECT_FALSE(wave) << "the broadcast let go of its raw recording";
            }
            deliver("second");
            deliver("third");
        }
        EXPECT_TRUE(listener.waitForBytes("third").endsWith("\r\n\r\nfirstsecondthird"));
        EXPECT_TRUE(broadcaster.isOnAir());
        broadcaster.BitFinalClick();
        limit.reset();
        QObject::disconnect(connection);

        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("MSG_RECORDING_STOPPED (Cannot ")))
            << said[0].toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
        const QDir folder(dir.path());
        const QStringList waves = folder.entryList({QStringLiteral("*.wav")}, QDir::Files);
        switch (refused) {
        case Refused::Wave: {
            ASSERT_EQ(waves.size(), 1);
            const QByteArray wave = readFile(folder.filePath(waves[0]));
            EXPECT_EQ(wave, WriteWaveHeader(400) + QByteArray(400, '\x22'));
            break;
        }
        case Refused::AtTheStart:
            EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
            break;
        }
    }
}

TEST_F(BroadcasterTest, RefusedConnectionReachesTheSocketErrorPathAndReconnects) {
    // An earlier show stopped by the DJ: its stop must not keep this start from being retried.
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    broadcaster.BitFinalClick();
    ASSERT_FALSE(broadcaster.Timer7.isActive());
    f.SpinPort.setValue(closedPort());
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(1);
    QElapsedTimer t;
    t.start();
    broadcaster.BitStartClick();
    while (errors.isEmpty() && t.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_LT(t.elapsed(), 1000);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << errors[0].toStdString();
    EXPECT_FALSE(broadcaster.isActive());
    EXPECT_TRUE(f.BitStart.enabled());
    // The error path said why the start failed; the status line counts down to the retry, in the
    // language file's words.
    EXPECT_EQ(f.LabelStatus.caption(), QStringLiteral("MSG_RETRYING_FIRST"))
        << f.LabelStatus.caption().toStdString();
    EXPECT_TRUE(broadcaster.Timer7.isActive());
    EXPECT_EQ(broadcaster.Timer7.interval(), 1000);
    // The armed timer starts again, fails again and re-arms: the retrying goes on.
    while (errors.size() < 2 && t.elapsed() < 4000)
        QTest::qWait(10);
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(broadcaster.Timer7.isActive());
}

TEST_F(BroadcasterTest, StopTwiceRunsTheTeardownOnce) {
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    int stops = 0;
    QObject::connect(&broadcaster, &TBroadcaster::stopped, [&] { ++stops; });
    broadcaster.BitFinalClick();
    broadcaster.FinalBroadcast();
    QTest::qWait(50);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pipeline.calls.count(QStringLiteral("finish 0")), 1);
}

TEST_F(BroadcasterTest, EnableControlsRespectsAvailableEncoders) {
    broadcaster.AvailableEncoders = {ekMP3, ekAAC};
    f.EncType2.setEnabled(false);
    broadcaster.EnableControls(false);
    EXPECT_FALSE(f.EncType1.enabled());
    EXPECT_FALSE(f.EncType3.enabled());
    EXPECT_FALSE(f.GroupInfo.enabled());
    EXPECT_FALSE(f.EditTitle.effectivelyEnabled());
    broadcaster.EnableControls(true);
    EXPECT_TRUE(f.EncType1.enabled());
    EXPECT_FALSE(f.EncType2.enabled());
    EXPECT_TRUE(f.EncType3.enabled());
    EXPECT_TRUE(f.EditTitle.effectivelyEnabled());
}

TEST_F(BroadcasterTest, ServerTypeSwitch) {
    f.EditServer.setItems({QStringLiteral("first.example"), QStringLiteral("second.example")});
    f.SpinPort.setValue(9000);
    f.GroupRadioType.setItemIndex(1);
    broadcaster.GroupRadioTypeClick(false); // as when settings load: fields stay
    EXPECT_EQ(f.SpinPort.value(), 9000);
    EXPECT_TRUE(model.InfoAddDlg.GroupShout.visible());
    EXPECT_FALSE(model.InfoAddDlg.GroupLadioAdd.visible());
    EXPECT_FALSE(f.ButtonDetectJam.visible());
    EXPECT_FALSE(f.EditMount.enabled());
    broadcaster.GroupRadioTypeClick(true);
    EXPECT_EQ(f.EditServer.text(), QStringLiteral("localhost"));
    EXPECT_EQ(f.SpinPort.value(), 8000);
    f.GroupRadioType.setItemIndex(0);
    broadcaster.GroupRadioTypeClick(true);
    EXPECT_EQ(f.EditServer.text(), QStringLiteral("first.example"));
    EXPECT_TRUE(f.EditMount.enabled());
    EXPECT_TRUE(model.InfoAddDlg.GroupLadioAdd.visible());
}

TEST_F(BroadcasterTest, EditDJChangeShowsTheTripPreview) {
    model.InfoAddDlg.EditDJ.setText(QStringLiteral("DJ◆#"));
    broadcaster.EditDJChange();
    EXPECT_EQ(model.InfoAddDlg.EditDJDisplay.text(), QStringLiteral("DJ◇◆"));
}

TEST_F(BroadcasterTest, SpeedTickCountsWhatLeftAveragesAFewSecondsAndShowsTheClock) {
    messages.setText("MSG_TIME_FORMAT", QStringLiteral("%d:%.2d:%.2d"));
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    const qsizetype handshake = server.waitForBytes("\r\n\r\n").size();
    EXPECT_GT(handshake, 200); // the first tick counts the handshake too
    broadcaster.Timer2Timer();
    EXPECT_EQ(broadcaster.totalBytesSent(), handshake);
    EXPECT_EQ(f.ProgressBar2.position(), handshake);
    EXPECT_EQ(f.ProgressBar1.position(), 15);
    EXPECT_EQ(f.EditTime.text(), QStringLiteral("0:00:00"));

    // A stream that leaves in bursts (Ogg pages): 8000 bytes, then nothing, then 8000, then
    // nothing. Each second's own figure is counted; the speed shown is their average.
    messages.setText("MSG_TOTAL_SENT", QStringLiteral("Total of %1 MB sent"));
    const QList<int> bursts{8000, 0, 8000, 0};
    QList<int> seconds{int(handshake)};
    for (int burst : bursts) {
        if (burst > 0) {
            deliver(QByteArray(burst, 'x'));
            ASSERT_TRUE(waitFor([&] {
                return broadcaster.connection().bytesSent() >= broadcaster.totalBytesSent() + burst;
            }));
        }
        broadcaster.Timer2Timer();
        EXPECT_EQ(broadcaster.bytesThisSecond(), burst);
        seconds << burst;
    }
    // The last four seconds: 8000, 0, 8000, 0.
    EXPECT_EQ(f.LabelSpeed.caption(), QStringLiteral("31.250 kbps"));
    EXPECT_EQ(f.ProgressBar2.position(), 4000);
    EXPECT_EQ(
        f.LabelStatus.caption(),
        QStringLiteral("Total of %1 MB sent").arg(QString::number((handshake + 16000) / 1048576.0, 'f', 4)));
    now = now.addSecs(3723); // on air for 1 h 2 min 3 s
    broadcaster.Timer2Timer();
    EXPECT_EQ(f.EditTime.text(), QStringLiteral("1:02:03"));
    deliver(QByteArray(200000, 'y'));
    ASSERT_TRUE(waitFor(
        [&] { return broadcaster.connection().bytesSent() >= broadcaster.totalBytesSent() + 200000; }));
    broadcaster.Timer2Timer();
    EXPECT_EQ(f.ProgressBar2.position(), 20000); // saturates at its maximum
    // Nothing left for four seconds: the speed falls to 0.
    for (int i = 0; i < 4; ++i)
        broadcaster.Timer2Timer();
    EXPECT_EQ(f.LabelSpeed.caption(), QStringLiteral("0.000 kbps"));
}

TEST_F(BroadcasterTest, AStartThatNeverGetsOnAirLeavesNoEmptyRecordings) {
    QTemporaryDir dir;
    f.SpinPort.setValue(closedPort());
    f.EditSaveStream.setText(dir.path());
    f.CheckSaveStreamWave.setChecked(true);
    f.CheckSaveStreamMP3.setChecked(true);
    broadcaster.BitStartClick();
    EXPECT_TRUE(
        QDir(dir.path()).entryList(QDir::Files).isEmpty()); // the recording waits for the connection...
    QElapsedTimer t;
    t.start();
    while (broadcaster.isActive() && t.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // ...which never came
}

TEST_F(BroadcasterTest, ReconnectRules) {
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(30);
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    // A socket error (not asked for by the DJ) arms the reconnect.
    ErrorPath::report(ESocketError(QStringLiteral("Connection reset")));
    EXPECT_TRUE(broadcaster.Timer7.isActive());
    EXPECT_EQ(broadcaster.Timer7.interval(), 30000);
    EXPECT_FALSE(broadcaster.SocketErrorSeen); // cleared when the stop ends
    // Unchecking the box does not disarm an armed reconnect.
    f.CheckReconnect.setChecked(false);
    EXPECT_TRUE(broadcaster.Timer7.isActive());
    // A manual start does.
    broadcaster.BitStartClick();
    EXPECT_FALSE(broadcaster.Timer7.isActive());
    ASSERT_TRUE(waitOnAir());
    broadcaster.BitFinalClick();

    // A reconnect whose start stops at a check ends the retrying.
    f.CheckReconnect.setChecked(true);
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    ErrorPath::report(ESocketError(QStringLiteral("Connection reset")));
    ASSERT_TRUE(broadcaster.Timer7.isActive());
    f.CheckSaveStreamMP3.setChecked(true);
    f.EditSaveStream.setText(QStringLiteral("/nonexistent/folder"));
    dialogs.clear();
    broadcaster.Timer7Timer();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("MSG_STREAMSAVE_NOTFOUND")});
    EXPECT_FALSE(broadcaster.Timer7.isActive());
    EXPECT_FALSE(broadcaster.isActive());
}

TEST_F(BroadcasterTest, SendStepHoldsTheServersPartWhileASocketErrorIsHandled) {
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    server.waitForBytes("\r\n\r\n");
    deliver("first");
    broadcaster.SocketErrorSeen = true; // the connection's part waits while the error is handled
    deliver("held");
    EXPECT_EQ(broadcaster.sendQueue().queuedBytes(), 4);
    broadcaster.SocketErrorSeen = false;
    deliver("last");
    EXPECT_TRUE(server.waitForBytes("last").endsWith("\r\n\r\nfirstheldlast"));
    broadcaster.BitFinalClick();
}

// On air means the server took the source: its OK, or (from a server that says nothing) stream
// bytes that reached it without a refusal for a couple of seconds. A refusal or a close before
// that is a failed start, never an on-air followed by an off-air.
TEST_F(BroadcasterTest, OnAirOnlyOnceTheServerAcceptedTheSource) {
    struct Case {
        const char* name;
        int serverType;
        QByteArray answer;
        bool closeAfterAnswer;
        bool onAir;
        const char* errorKey; // the refusal the DJ is told, for a start that failed
    };
    const Case cases[] = {
        {"icecast OK", 0, "HTTP/1.0 200 OK\r\n\r\n", false, true, nullptr},
        {"shoutcast OK2", 1, "OK2\r\nicy-caps:11\r\n\r\n", false, true, nullptr},
        {"wrong password", 0, "HTTP/1.0 401 Authentication Required\r\n\r\n", true, false,
         "MSG_SOURCE_AUTH_REFUSED"},
        {"mount in use", 0, "HTTP/1.0 403 Mountpoint in use\r\n\r\n", true, false, "MSG_SOURCE_MOUNT_IN_USE"},
        {"shoutcast closes after the password", 1, "", true, false, "MSG_SOURCE_CLOSED_AFTER_PASSWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer answering;
        answering.answer = c.answer;
        answering.closeAfterAnswer = c.closeAfterAnswer;
        f.GroupRadioType.setItemIndex(c.serverType);
        // A SHOUTcast source connects one port above the one given.
        f.SpinPort.setValue(answering.port() - c.serverType);
        errors.clear();
        int started = 0;
        int failed = 0;
        const auto s1 = QObject::connect(&broadcaster, &TBroadcaster::started, [&] { ++started; });
        const auto s2 = QObject::connect(&broadcaster, &TBroadcaster::connectionFailed, [&] { ++failed; });
        broadcaster.BitStartClick();
        ASSERT_TRUE(waitFor([&] { return broadcaster.isOnAir() || !broadcaster.isActive(); }));
        EXPECT_EQ(broadcaster.isOnAir(), c.onAir);
        EXPECT_EQ(started, c.onAir ? 1 : 0);
        if (c.errorKey) {
            EXPECT_EQ(failed, 1);
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].startsWith(QLatin1String(c.errorKey))) << errors[0].toStdString();
            EXPECT_TRUE(f.LabelStatus.caption().startsWith(QStringLiteral("MSG_START_FAILED")));
        }
        broadcaster.BitFinalClick();
        QObject::disconnect(s1);
        QObject::disconnect(s2);
    }
}

TEST_F(BroadcasterTest, ASilentServerCountsAsAcceptingOnceStreamBytesReachedIt) {
    server.answer.clear(); // a server that never answers the handshake (the offline monitor does not)
    QElapsedTimer t;
    t.start();
    broadcaster.BitStartClick();
    server.waitForBytes("\r\n\r\n");
    QTest::qWait(kSilentAcceptMs + 700);
    // Nothing but the handshake has left: nothing shows that the server took the source.
    EXPECT_FALSE(broadcaster.isOnAir());
    deliver(QByteArray(4000, 'a'));
    ASSERT_TRUE(waitFor([&] { return broadcaster.isOnAir(); }));
    EXPECT_GE(t.elapsed(), kSilentAcceptMs);
}

// A connection lost on air with reconnecting on: the retries show where they stand, the show's
// clock runs on across the gap, and the gap is told and counted once the server takes the source
// again.
TEST_F(BroadcasterTest, AShowLastsAcrossADropAndCountsIt) {
    messages.setText("MSG_TIME_FORMAT", QStringLiteral("%d:%.2d:%.2d"));
    messages.setText("MSG_RETRYING", QStringLiteral("off since %1, retry in %2 s: %3"));
    messages.setText("MSG_BACK_ON_AIR", QStringLiteral("back: %1-%2 (%3 s)"));
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(1);
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(broadcaster.show().start(), now);

    now = now.addSecs(4 * 60 + 10); // 21:04:10
    server.dropClient();
    ASSERT_TRUE(waitFor([&] { return broadcaster.Timer7.isActive(); }));
    EXPECT_FALSE(broadcaster.isOnAir());
    EXPECT_TRUE(broadcaster.show().isRetrying());
    EXPECT_EQ(broadcaster.show().drops(), 1);
    EXPECT_TRUE(f.LabelStatus.caption().startsWith(QStringLiteral("off since 21:04:10, retry in ")))
        << f.LabelStatus.caption().toStdString();

    // The server is back 21 s later: the retry goes on air.
    dialogs.clear();
    now = now.addSecs(21);
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(broadcaster.show().drops(), 1);
    EXPECT_EQ(broadcaster.show().offAirSeconds(now), 21);
    EXPECT_EQ(broadcaster.showSeconds(), 4 * 60 + 31);
    EXPECT_EQ(f.EditTime.text(), QStringLiteral("0:04:31")); // the show's clock, not the connection's
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("back: 21:04:10-21:04:31 (21 s)")});

    // The DJ's stop ends the show: the next one starts from nothing.
    broadcaster.BitFinalClick();
    EXPECT_FALSE(broadcaster.show().running());
    EXPECT_EQ(broadcaster.show().drops(), 0);
}

TEST_F(BroadcasterTest, RetriesThatFailAlikeAreToldOnce) {
    server.answer = "HTTP/1.0 401 Authentication Required\r\n\r\n";
    server.closeAfterAnswer = true;
    f.CheckReconnect.setChecked(true);
    f.SpinReconnect.setValue(1);
    QStringList told;
    QObject::connect(&broadcaster, &TBroadcaster::connectionFailed,
                     [&](const QString& shown) { told << shown; });
    // The error path's handler returns what the window shows; collect it.
    QStringList shown;
    ErrorPath::install([&](const std::exception& e) {
        if (dynamic_cast<const ESocketError*>(&e)) shown << broadcaster.HandleSocketError(errorMessage(e));
    });
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitFor([&] { return told.size() >= 3; }, 5000));
    ASSERT_TRUE(shown.size() >= 3);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("MSG_SOURCE_AUTH_REFUSED"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].isEmpty());
    EXPECT_TRUE(shown[2].isEmpty());
    EXPECT_TRUE(broadcaster.Timer7.isActive() || broadcaster.isActive());
    EXPECT_FALSE(broadcaster.show().running()); // never on air: no show, no drop
    EXPECT_EQ(broadcaster.show().drops(), 0);

    // The password mended, the next retry goes on air by itself.
    server.answer = "HTTP/1.0 200 OK\r\n\r\n";
    server.closeAfterAnswer = false;
    ASSERT_TRUE(waitOnAir());
    broadcaster.BitFinalClick();
}

TEST_F(BroadcasterTest, WithReconnectingOffALostConnectionEndsTheShowAndSaysSo) {
    int hints = 0;
    QObject::connect(&broadcaster, &TBroadcaster::onAirWithoutReconnect, [&] { ++hints; });
    QStringList shown;
    ErrorPath::install([&](const std::exception& e) {
        if (dynamic_cast<const ESocketError*>(&e)) shown << broadcaster.HandleSocketError(errorMessage(e));
    });
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(hints, 1);
    server.dropClient();
    ASSERT_TRUE(waitFor([&] { return !broadcaster.isActive(); }));
    EXPECT_FALSE(broadcaster.Timer7.isActive());
    EXPECT_TRUE(broadcaster.endedWithReconnectOff());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("MSG_RECONNECT_IS_OFF"))) << shown[0].toStdString();
    // Said once a run: the next show does not repeat it.
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(hints, 1);
    broadcaster.BitFinalClick();
    EXPECT_FALSE(broadcaster.endedWithReconnectOff()); // the DJ's stop is no lost connection
}

// The field shows the mount the chosen format goes on air at, says why once, and another format
// starts again from what the DJ typed; the start goes to what the field shows.
TEST_F(BroadcasterTest, TheFieldShowsTheMountTheFormatGoesOnAirAt) {
    const auto choose = [&](TRadioButton& format) {
        format.setChecked(true);
        broadcaster.ShowFormatMount();
        return f.EditMount.text();
    };
    f.EditMount.setText(QStringLiteral("/live"));
    EXPECT_EQ(choose(f.EncType2), QStringLiteral("/live.ogg"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("MSG_MOUNT_OGG")});
    EXPECT_EQ(choose(f.EncType1), QStringLiteral("/live"));
    EXPECT_EQ(choose(f.EncType2), QStringLiteral("/live.ogg"));
    EXPECT_EQ(dialogs.messages().size(), 1) << "said once";
    EXPECT_EQ(choose(f.EncType3), QStringLiteral("/live"));

    // What the DJ types while a format's mount shows is the new starting point.
    f.EditMount.setText(QStringLiteral("/show.mp3"));
    EXPECT_EQ(choose(f.EncType1), QStringLiteral("/show"));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("MSG_MOUNT_NO_EXTENSION"));
    EXPECT_EQ(choose(f.EncType2), QStringLiteral("/show.mp3.ogg"));
    EXPECT_EQ(choose(f.EncType1), QStringLiteral("/show"));
    f.EditMount.setText(QStringLiteral("/late.OGG"));
    EXPECT_EQ(choose(f.EncType2), QStringLiteral("/late.OGG"));

    // The start goes on air at what the field shows.
    f.EditMount.setText(QStringLiteral("/night"));
    choose(f.EncType1);
    f.EncType2.setChecked(true); // chosen without its handler (a stored setting)
    broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir());
    EXPECT_EQ(f.EditMount.text(), QStringLiteral("/night.ogg"));
    EXPECT_TRUE(server.waitForBytes("\r\n\r\n").startsWith("SOURCE /night.ogg ICE/1.0\r\n"));
    broadcaster.BitFinalClick();
}
