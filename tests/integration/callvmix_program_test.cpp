// The call and virtual-mix inputs inside the program, each case on PulseAudio and on PipeWire's
// PulseAudio service, with a real icecast2 and a silent live input: what they bring in is heard in
// the broadcast's WAV recording at the level the mix rules give, the call program's own streams are
// taken from the sound server and given back (and heard on the DJ's output meanwhile), and the
// virtual mix takes desktop audio by application or by output without ever hearing the program
// itself, and gives back what it moved. After a crash, the next start gives back what either had
// moved.
#include "core/errorpath.h"
#include "support/headless_program.h"
#include "support/peers.h"
#include "support/sound_server.h"
#include "testform1.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

using namespace kz;
using namespace kz::test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindow = 4410; // 100 ms of the recording

class Errors : public IErrorDisplay {
public:
    QStringList texts;
    void showError(const QString& text) override { texts << text; }
};

// A mono 16-bit WAV file of a sine at `amplitude`.
void writeTone(const QString& path, int hz, int amplitude, double seconds, int rate = 44100) {
    const qint32 frames = qint32(seconds * rate);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (qint32 i = 0; i < frames; ++i)
        s[i] = int16_t(std::lround(amplitude * std::sin(2 * kPi * hz * i / rate)));
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + pcm.size());
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    wav += "data";
    u32(pcm.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav + pcm);
}

// A call client stand-in: a sine at 16000 Hz mono sent to the call port at the pace of real time,
// in chunks of 1, 3 and 4093 bytes by turns, so that samples are cut at odd places.
class CallSender {
public:
    CallSender(quint16 port, int amplitude) : m_amplitude(amplitude) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (m_connected) m_thread = std::thread([this] { run(); });
    }
    ~CallSender() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    bool connected() const { return m_connected; }
    std::atomic<int> frequency{0};

private:
    void run() {
        const auto begin = std::chrono::steady_clock::now();
        QByteArray pending;
        qint64 sent = 0, made = 0;
        double phase = 0;
        const int chunks[] = {1, 3, 4093};
        for (int turn = 0; !m_stop; ++turn) {
            const int chunk = chunks[turn % 3];
            while (pending.size() < chunk) {
                const int hz = frequency.load();
                phase += 2 * kPi * hz / 16000.0;
                const int16_t sample = hz ? int16_t(std::lround(m_amplitude * std::sin(phase))) : 0;
                pending.append(reinterpret_cast<const char*>(&sample), 2);
                ++made;
            }
            if (::send(m_fd, pending.constData(), size_t(chunk), MSG_NOSIGNAL) != chunk) return;
            pending.remove(0, chunk);
            sent += chunk;
            // Real time: 32000 bytes a second.
            std::this_thread::sleep_until(begin + std::chrono::microseconds(sent * 1000000 / 32000));
        }
    }
    int m_fd = -1;
    int m_amplitude;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Every playing stream whose process binary is `binary`, in the server's order: its index and the
// sink it plays on.
QList<std::pair<QString, QString>> playingStreams(const SoundServer& sound, const QString& binary) {
    const ProcessResult r = sound.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    QList<std::pair<QString, QString>> found;
    QString sink, stream;
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("Sink Input #"))) stream = line.mid(12);
        if (line.startsWith(QLatin1String("Sink:"))) sink = line.mid(5).trimmed();
        if (line == QStringLiteral("application.process.binary = \"%1\"").arg(binary))
            found.push_back({stream, sink});
    }
    return found;
}

// The sink column (or with `index`, the stream's own index) of every playing stream whose process
// binary is `binary`.
QStringList streamsOf(const SoundServer& sound, const QString& binary, bool index = false) {
    QStringList found;
    for (const auto& [stream, sink] : playingStreams(sound, binary))
        found << (index ? stream : sink);
    return found;
}

// The playing streams whose process binary is `binary`: stream index -> the sink it plays on.
QHash<QString, QString> streamsAndSinks(const SoundServer& sound, const QString& binary) {
    QHash<QString, QString> found;
    for (const auto& [stream, sink] : playingStreams(sound, binary))
        found.insert(stream, sink);
    return found;
}

// A player that opens a new stream for every track, as a web player does: paplay in a loop under
// one application name, a short gap between the tracks. Its own process group, so that the track
// playing goes with it.
class TrackPlayer {
public:
    TrackPlayer(const QString& file, const QString& name) {
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("while :; do paplay --property=application.process.binary=\"$1\" "
                                        "--property=application.name=\"$1\" \"$2\"; sleep 0.4; done"),
                         QStringLiteral("sh"), name, file});
    }
    ~TrackPlayer() {
        if (m_process.processId() > 0) ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(2000);
    }
    bool started() { return m_process.waitForStarted(3000); }

private:
    QProcess m_process;
};

// What a source gives for `ms`, as 44100 Hz stereo. In small fragments: parec is killed at the end,
// and PipeWire's PulseAudio service would otherwise hand it the last second or two at once.
QByteArray recordFor(const QString& source, int ms) {
    return runProcess(QStringLiteral("parec"),
                      {QStringLiteral("-d"), source, QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                       QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")},
                      ms)
        .out;
}

class CallAndVirtualMix : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        if (const QString missing = soundServerMissing(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(sound.start()) << sound.errorText().toStdString();
        ASSERT_TRUE(sound.pactl({QStringLiteral("set-default-sink"), sound.sinkName()}).ok());
        ASSERT_TRUE(form->setInput(QStringLiteral("silence")));
        form->FormCreate();
        form->CallInput.Port = freeTcpPort();
        form->FormShowed();
        for (const char* key : {"MSG_CALL_PORT_IN_USE", "MSG_VMIX_OWN_OUTPUT", "MSG_VMIX_DEVICE_GONE"})
            form->Messages.setText(key, QString::fromLatin1(key));
    }
    void TearDown() override {
        if (form) form->FormDestroy();
        for (QProcess* p : players) {
            p->kill();
            p->waitForFinished(2000);
            delete p;
        }
    }

    // On air to the test's icecast2 with the WAV recording on and no filters in the way, so the
    // recording is the mix as the capture callback makes it.
    void goOnAir() {
        ASSERT_TRUE(icecast.start()) << icecast.errorText().toStdString();
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(icecast.port());
        f.EditPassword.setText(QStringLiteral("hackme"));
        f.EditMount.setText(QStringLiteral("/live"));
        f.CheckSaveStreamWave.setChecked(true);
        f.EditSaveStream.setText(recordings.path());
        f.UseAntiNyquist.setChecked(false);
        f.EncodeUseLPF.setChecked(false);
        form->Engine.Filters.UseAntiNyquistClick();
        form->Broadcaster.BitStartClick();
        ASSERT_TRUE(waitUntil([&] { return form->Broadcaster.isOnAir(); }, 8000))
            << errors.texts.join(u'\n').toStdString();
    }
    // Ends the broadcast; the recording's PCM (44100 Hz stereo).
    QByteArray recording() {
        form->Broadcaster.BitFinalClick();
        const QStringList wavs = QDir(recordings.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
        EXPECT_EQ(wavs.size(), 1);
        if (wavs.isEmpty()) return {};
        QFile file(recordings.filePath(wavs.first()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype data = bytes.indexOf("data");
        return data < 0 ? QByteArray() : bytes.mid(data + 8);
    }

    void press(TSpeedButton& button, bool down) {
        button.setDown(down);
        const THandlerTable::Handler* handler = form->Handlers.find(button);
        ASSERT_NE(handler, nullptr);
        guarded(*handler);
    }
    // A program playing a tone file, as a call program or a browser would, on `device` (the
    // default output when empty).
    QProcess* play(const QString& file, const QString& binary, const QString& device = {}) {
        auto* p = new QProcess;
        QStringList args{QStringLiteral("--property=application.process.binary=") + binary,
                         QStringLiteral("--property=application.name=") + binary};
        if (!device.isEmpty()) args << QStringLiteral("--device=") + device;
        p->start(QStringLiteral("paplay"), args << file);
        players << p;
        return p;
    }
    // Two programs playing tones on the default output, once the server lists both streams.
    bool playBoth(const QString& first, int firstHz, const QString& second, int secondHz, int amplitude,
                  double seconds) {
        play(tone(firstHz, amplitude, seconds), first);
        play(tone(secondHz, amplitude, seconds), second);
        return waitUntil(
            [&] { return sinksOfStreams(first).size() == 1 && sinksOfStreams(second).size() == 1; }, 5000);
    }
    QString tone(int hz, int amplitude, double seconds) {
        const QString path = media.filePath(QStringLiteral("%1-%2.wav").arg(hz).arg(amplitude));
        writeTone(path, hz, amplitude, seconds);
        return path;
    }
    // The rows of `pactl list short WHAT` whose name column (or any column) contains `text`.
    int rowsWith(const QString& what, const QString& text) const {
        int n = 0;
        for (const QStringList& row : sound.listShort(what))
            n += row.join(u'\t').contains(text);
        return n;
    }
    QString sinkIndex(const QString& name) const {
        for (const QStringList& row : sound.listShort(QStringLiteral("sinks")))
            if (row.value(1) == name) return row.value(0);
        return {};
    }
    QStringList sinksOfStreams(const QString& binary, bool index = false) const {
        return streamsOf(sound, binary, index);
    }
    // What the DJ hears on the test's output for `ms`.
    QByteArray onTheDjsOutput(int ms) const { return recordFor(sound.monitorName(), ms); }
    QString loadSink(const QString& name) {
        const ProcessResult r =
            sound.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + name});
        EXPECT_TRUE(r.ok()) << r.err.constData();
        return QString::fromLatin1(r.out).trimmed();
    }

    std::unique_ptr<SoundServer> server = makeSoundServer(GetParam());
    SoundServer& sound = *server;
    IcecastServer icecast;
    QTemporaryDir home, media, recordings;
    TScriptedDialogs dialogs;
    Errors errors;
    std::unique_ptr<test::TTestForm1> form = std::make_unique<test::TTestForm1>(home.path(), dialogs, errors);
    TMainForm& f = form->Model.Form1;
    QList<QProcess*> players;
};

TEST_P(CallAndVirtualMix, CallPortPcmIsHeardAtTheLevelTheBalanceGives) {
    goOnAir();
    EXPECT_TRUE(f.SkypeInButton.enabled()) << "the sound server answers";
    press(f.SkypeInButton, true);
    ASSERT_TRUE(form->CallInput.on()) << errors.texts.join(u'\n').toStdString();
    EXPECT_EQ(f.SkypeInButton.caption(), form->Messages.text("MSG_BUTTON_SKYPE") + QStringLiteral(" ON"));

    constexpr int kAmplitude = 8000;
    CallSender sender(form->CallInput.Port, kAmplitude);
    ASSERT_TRUE(sender.connected());
    // The mix rules: live x 5 x boost x b + (1 - b) x call, b = (127 - InnerMixer) / 254, with a
    // silent live input and the master at 1.0. Each balance gets a tone of its own.
    struct Case {
        int innerMixer;
        int hz;
        double gain;
    };
    const Case cases[] = {{127, 1400, 1.0}, {-127, 600, 0.0}, {0, 1000, 0.5}};
    for (const Case& c : cases) {
        // Silence while the balance moves, so that no tone still queued meets another balance.
        sender.frequency = 0;
        spinEventLoop(700);
        f.InnerMixer.setValue(c.innerMixer);
        sender.frequency = c.hz;
        const qint64 before = form->CallInput.port()->bytesReceived();
        spinEventLoop(1800);
        EXPECT_GT(form->CallInput.port()->bytesReceived() - before, 32000 * 3 / 2)
            << "the sender kept sending";
    }
    const QByteArray pcm = recording();
    for (const Case& c : cases) {
        const Heard heard = listen(pcm, c.hz);
        SCOPED_TRACE(testing::Message() << "InnerMixer " << c.innerMixer << ", " << c.hz << " Hz");
        std::cout << "call port, InnerMixer " << c.innerMixer << ": median " << heard.median << " (expected "
                  << kAmplitude * c.gain << "), loudest " << heard.loudest << std::endl;
        if (c.gain == 0) { // only what the other tones' edges smear into its band
            EXPECT_LT(heard.loudest, kAmplitude * 0.01);
            continue;
        }
        EXPECT_GE(heard.windows, 10);
        EXPECT_NEAR(heard.median, kAmplitude * c.gain, kAmplitude * c.gain * 0.04);
    }
    // Both sides carry the call alike.
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    qsizetype differ = 0;
    for (qsizetype i = 0; i + 1 < pcm.size() / 2; i += 2)
        differ += s[i] != s[i + 1];
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();

    press(f.SkypeInButton, false);
    EXPECT_FALSE(form->CallInput.on());
    EXPECT_EQ(f.SkypeInButton.caption(), form->Messages.text("MSG_BUTTON_SKYPE") + QStringLiteral(" OFF"));
}

TEST_P(CallAndVirtualMix, APortInUsePopsTheButtonUpWithAnError) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, form->CallInput.Port));
    press(f.SkypeInButton, true);
    EXPECT_FALSE(f.SkypeInButton.down());
    EXPECT_FALSE(form->CallInput.on());
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts.first().startsWith(QStringLiteral("MSG_CALL_PORT_IN_USE")))
        << errors.texts.first().toStdString();
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("kazaguru_call")), 0)
        << "nothing of the input is left";

    // The reset buttons of the call's bars.
    f.InnerMixer.setValue(90);
    f.SkypeDest.setValue(700);
    for (const char* name : {"InnerN", "SkypeDestN"})
        form->Handlers.find(*f.find(QString::fromLatin1(name)))->operator()();
    EXPECT_EQ(f.InnerMixer.value(), 0);
    EXPECT_EQ(f.SkypeDest.value(), 100);
}

TEST_P(CallAndVirtualMix, TheCallProgramsStreamsAreTakenHeardAndGivenBack) {
    goOnAir();
    // A call output left behind by a run that crashed is taken over, not doubled.
    loadSink(QStringLiteral("kazaguru_call"));
    f.EditCallPrograms.setText(QStringLiteral("kzcall, other"));
    f.InnerMixer.setValue(127);
    constexpr int kAmplitude = 6000;
    ASSERT_TRUE(playBoth(QStringLiteral("kzcall"), 900, QStringLiteral("firefox"), 1300, kAmplitude, 12));

    press(f.SkypeInButton, true);
    ASSERT_TRUE(form->CallInput.on()) << errors.texts.join(u'\n').toStdString();
    ASSERT_NE(form->CallInput.feeder(), nullptr) << errors.texts.join(u'\n').toStdString();
    const QString ours = sinkIndex(QStringLiteral("kazaguru_call"));
    const QString theirs = sinkIndex(sound.sinkName());
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("sink_name=kazaguru_call")), 1);
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzcall")), QStringList{ours});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("firefox")), QStringList{theirs}) << "not a call program";
    // The DJ hears the caller where the call played before (HearCaller is on by default).
    EXPECT_EQ(rowsWith(QStringLiteral("modules"),
                       QStringLiteral("source=kazaguru_call.monitor sink=%1 ").arg(sound.sinkName())),
              1);
    // An idle null output wakes on its own long period: the first moments may be lost.
    spinEventLoop(1500);
    const Heard inTheEars = listen(onTheDjsOutput(2000), 900);
    EXPECT_GE(inTheEars.windows, 10);
    EXPECT_NEAR(inTheEars.median, kAmplitude, kAmplitude * 0.15);

    // A call that begins later is taken at the next check.
    play(tone(500, kAmplitude, 12), QStringLiteral("KZCALL"));
    ASSERT_TRUE(waitUntil([&] { return sinksOfStreams(QStringLiteral("KZCALL")).size() == 1; }, 5000));
    form->CallInput.Timer9Timer();
    EXPECT_EQ(sinksOfStreams(QStringLiteral("KZCALL")), QStringList{ours});
    spinEventLoop(1500);

    // The DJ moves the first call back to the speakers by hand: it stays there.
    const QString firstStream = sinksOfStreams(QStringLiteral("kzcall"), true).value(0);
    // PipeWire shows the move a moment after pactl returns; the server's events run meanwhile. Its
    // session manager at times puts the stream back where it last played (our output) without the
    // program's doing: the DJ then moves it again, as one would.
    bool backOnTheSpeakers = false;
    for (int attempt = 0; attempt < 3 && !backOnTheSpeakers; ++attempt) {
        ASSERT_TRUE(sound.pactl({QStringLiteral("move-sink-input"), firstStream, sound.sinkName()}).ok());
        backOnTheSpeakers =
            waitUntil([&] { return sinksOfStreams(QStringLiteral("kzcall")) == QStringList{theirs}; }, 2000);
    }
    EXPECT_TRUE(backOnTheSpeakers);
    for (int check = 0; check < 2; ++check)
        form->CallInput.Timer9Timer();
    spinEventLoop(300);
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzcall")), QStringList{theirs});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("KZCALL")), QStringList{ours});

    // A browser tab picked as the call in the window's list is taken at once; the list offers
    // other programs' streams only.
    play(tone(1700, kAmplitude, 12), QStringLiteral("kztab"));
    ASSERT_TRUE(waitUntil([&] { return sinksOfStreams(QStringLiteral("kztab")).size() == 1; }, 5000));
    form->Handlers.find(f.ButtonCallStreamsRefresh)->operator()();
    const QStringList offered = f.ComboCallStreams.items();
    const auto tab = std::find_if(offered.begin(), offered.end(), [](const QString& item) {
        return item.startsWith(QLatin1String("kztab"));
    });
    ASSERT_NE(tab, offered.end()) << "offered: " << offered.join(u'|').toStdString();
    EXPECT_EQ(offered.filter(QStringLiteral("Kazaguru")).size(), 0) << offered.join(u'|').toStdString();
    f.ComboCallStreams.setItemIndex(int(tab - offered.begin()));
    form->Handlers.find(f.ButtonCallStreamPick)->operator()();
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kztab")), QStringList{ours});

    // Off: the streams play where they did before, our modules are gone.
    press(f.SkypeInButton, false);
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("kazaguru_call")), 0);
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzcall")), QStringList{theirs});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("KZCALL")), QStringList{theirs});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kztab")), QStringList{theirs});

    const QByteArray pcm = recording();
    const Heard first = listen(pcm, 900), later = listen(pcm, 500), browser = listen(pcm, 1300);
    EXPECT_GE(first.windows, 25);
    EXPECT_NEAR(first.median, kAmplitude, kAmplitude * 0.1);
    EXPECT_GE(later.windows, 10);
    EXPECT_NEAR(later.median, kAmplitude, kAmplitude * 0.1);
    // Tones that start and stop inside a window smear a little into other frequencies.
    EXPECT_LT(browser.loudest, kAmplitude * 0.02) << "not a call program";
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

// The settings panel opens with the playing streams listed; a stream picked while Call is off
// waits for it, and the DJ is told so; a refresh keeps the pick chosen.
TEST_P(CallAndVirtualMix, AStreamPickedWhileCallIsOffIsListedToldAndTakenWhenCallTurnsOn) {
    form->Messages.setText("MSG_CALL_PICK_WHEN_ON", QStringLiteral("MSG_CALL_PICK_WHEN_ON"));
    f.EditCallPrograms.setText(QStringLiteral("other"));
    ASSERT_TRUE(playBoth(QStringLiteral("kzfirst"), 700, QStringLiteral("kztab"), 1700, 6000, 12));
    const QString theirs = sinkIndex(sound.sinkName());

    const THandlerTable::Handler* openSettings = form->Handlers.find(f.ButtonCallSettings);
    ASSERT_NE(openSettings, nullptr);
    (*openSettings)();
    const QStringList offered = f.ComboCallStreams.items();
    const qsizetype tab = offered.indexOf(QRegularExpression(QStringLiteral("kztab .*")));
    ASSERT_GE(tab, 0) << "offered: " << offered.join(u'|').toStdString();
    f.ComboCallStreams.setItemIndex(int(tab));
    form->Handlers.find(f.ButtonCallStreamPick)->operator()();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("MSG_CALL_PICK_WHEN_ON")});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kztab")), QStringList{theirs}) << "not yet";
    form->Handlers.find(f.ButtonCallStreamsRefresh)->operator()();
    const QString chosen = f.ComboCallStreams.items().value(f.ComboCallStreams.itemIndex());
    EXPECT_TRUE(chosen.startsWith(QStringLiteral("kztab"))) << chosen.toStdString();

    press(f.SkypeInButton, true);
    ASSERT_TRUE(form->CallInput.on()) << errors.texts.join(u'\n').toStdString();
    const QString ours = sinkIndex(QStringLiteral("kazaguru_call"));
    EXPECT_TRUE(
        waitUntil([&] { return sinksOfStreams(QStringLiteral("kztab")) == QStringList{ours}; }, 3000));
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzfirst")), QStringList{theirs});
    // While on, a pick is taken at once and needs no word.
    dialogs.clear();
    form->Handlers.find(f.ButtonCallStreamPick)->operator()();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

TEST_P(CallAndVirtualMix, TheMixMinusMicrophoneCarriesTheShowWithoutTheCall) {
    loadSink(QStringLiteral("kzvmix"));
    form->Model.DialogSelectLoopback.LastID = QStringLiteral("kzvmix");
    form->Model.DialogSelectLoopback.WholeOutput.setChecked(true);
    press(f.VirtualMixButton, true);
    press(f.SkypeInButton, true);
    ASSERT_TRUE(form->VirtualMix.running() && form->CallInput.on()) << errors.texts.join(u'\n').toStdString();
    ASSERT_NE(form->CallInput.mixMinus(), nullptr) << errors.texts.join(u'\n').toStdString();
    const ProcessResult sources = sound.pactl({QStringLiteral("list"), QStringLiteral("sources")});
    EXPECT_TRUE(sources.out.contains("Description: Kazaguru mix-minus\n")) << "offered as a microphone";

    // The show: a tone on another output (the virtual mix); the call: a tone on the call port.
    f.InnerMixer.setValue(0);
    constexpr int kAmplitude = 6000;
    CallSender sender(form->CallInput.Port, kAmplitude);
    ASSERT_TRUE(sender.connected());
    sender.frequency = 1000;
    QProcess* show = play(tone(700, kAmplitude, 8), QStringLiteral("music"), QStringLiteral("kzvmix"));
    spinEventLoop(1000);
    // Its first 100 ms left out: PipeWire starts a recording with a moment of silence, and that
    // step smears into every frequency.
    const QByteArray heard = recordFor(QString::fromLatin1(TMixMinus::kSourceName), 2500).mid(kWindow * 4);
    const Heard music = listen(heard, 700), call = listen(heard, 1000);
    EXPECT_GE(music.windows, 10) << heard.size() << " bytes";
    EXPECT_NEAR(music.median, kAmplitude, kAmplitude * 0.1);
    // A call that leaks into the mix-minus is there in every window; a glitch of the sound server on
    // a busy machine (a step that smears into every frequency) in one window at most.
    int leaking = 0;
    const auto* samples = reinterpret_cast<const int16_t*>(heard.constData());
    for (qint64 at = 0; at + kWindow <= heard.size() / 4; at += kWindow)
        if (toneAmplitude(samples + 2 * at, kWindow, 1000) >= 60) ++leaking;
    EXPECT_LE(leaking, 1) << "the partner does not hear themselves (loudest " << call.loudest << ")";
    show->kill();

    press(f.SkypeInButton, false);
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("kazaguru_mixminus")), 0);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

TEST_P(CallAndVirtualMix, AToneOnAnotherOutputIsHeardAtTheLevelVMixMixerGives) {
    goOnAir();
    loadSink(QStringLiteral("kzvmix"));
    form->Model.DialogSelectLoopback.LastID = QStringLiteral("kzvmix");
    form->Model.DialogSelectLoopback.WholeOutput.setChecked(true);
    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running()) << errors.texts.join(u'\n').toStdString();
    EXPECT_EQ(form->VirtualMix.device(), QStringLiteral("kzvmix"));
    EXPECT_EQ(f.VirtualMixButton.caption(), form->Messages.text("MSG_BUTTON_VMIX") + QStringLiteral(" ON"));

    constexpr int kAmplitude = 6000;
    // Gain = -VMixMixer / 100.
    struct Case {
        int vmixMixer;
        int hz;
        double gain;
    };
    const Case cases[] = {{-100, 700, 1.0}, {-50, 1100, 0.5}, {-200, 1500, 2.0}};
    for (const Case& c : cases) {
        f.VMixMixer.setValue(c.vmixMixer);
        const ProcessResult played =
            runProcess(QStringLiteral("paplay"),
                       {QStringLiteral("--device=kzvmix"), tone(c.hz, kAmplitude, 1.8)}, 10000);
        ASSERT_TRUE(played.ok()) << played.err.constData();
        spinEventLoop(700); // the tone's tail leaves the queue before the bar moves
    }
    form->Handlers.find(f.VMixN)->operator()();
    EXPECT_EQ(f.VMixMixer.value(), -100);

    const QByteArray pcm = recording();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "VMixMixer " << c.vmixMixer);
        const Heard heard = listen(pcm, c.hz);
        std::cout << "virtual mix, VMixMixer " << c.vmixMixer << ": median " << heard.median << " (expected "
                  << kAmplitude * c.gain << ") in " << heard.windows << " windows" << std::endl;
        EXPECT_GE(heard.windows, 10);
        EXPECT_NEAR(heard.median, kAmplitude * c.gain, kAmplitude * c.gain * 0.05);
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

TEST_P(CallAndVirtualMix, OnOffCyclesLeaveNothingBehindAndAnUnpluggedOutputPopsTheButtonUp) {
    const QString module = loadSink(QStringLiteral("kzvmix"));
    form->Model.DialogSelectLoopback.LastID = QStringLiteral("kzvmix");
    form->Model.DialogSelectLoopback.WholeOutput.setChecked(true);
    const qsizetype before = sound.listShort(QStringLiteral("source-outputs")).size();
    for (int cycle = 0; cycle < 10; ++cycle) {
        press(f.VirtualMixButton, true);
        ASSERT_TRUE(form->VirtualMix.running()) << errors.texts.join(u'\n').toStdString();
        EXPECT_EQ(form->Engine.VMixMixerStream->channelCount(), 1);
        press(f.VirtualMixButton, false);
        EXPECT_EQ(form->Engine.VMixMixerStream->channelCount(), 0);
    }
    EXPECT_TRUE(
        waitUntil([&] { return sound.listShort(QStringLiteral("source-outputs")).size() == before; }, 3000))
        << sound.listShort(QStringLiteral("source-outputs")).size() << " record streams, " << before
        << " before";

    // The output goes away while captured: the button pops up with a message.
    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running());
    ASSERT_TRUE(sound.pactl({QStringLiteral("unload-module"), module}).ok());
    EXPECT_TRUE(waitUntil([&] { return !f.VirtualMixButton.down(); }, 3000));
    EXPECT_FALSE(form->VirtualMix.running());
    EXPECT_EQ(form->Engine.VMixMixerStream->channelCount(), 0);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts.first().startsWith(QStringLiteral("MSG_VMIX_DEVICE_GONE")));
    EXPECT_EQ(f.VirtualMixButton.caption(), form->Messages.text("MSG_BUTTON_VMIX") + QStringLiteral(" OFF"));
}

TEST_P(CallAndVirtualMix, TheOutputIsChosenWithOrWithoutTheDialogAndOnlyWhereTheProgramPlaysIsRefused) {
    loadSink(QStringLiteral("kzb"));
    loadSink(QStringLiteral("kzc"));
    TDialogSelectLoopbackForm& dialog = form->Model.DialogSelectLoopback;
    dialog.WholeOutput.setChecked(true);
    // The window's dialog and Ctrl, as the window installs them: the dialog is answered with a
    // choice (or closed without OK), and what it was shown is kept.
    bool ctrl = false;
    QString answer;
    int shown = 0;
    QStringList listed;
    QString preselected;
    form->VirtualMix.CtrlHeld = [&] { return ctrl; };
    form->VirtualMix.ShowDialog = [&](const TVirtualMix::Lister& list) {
        ++shown;
        listed.clear();
        preselected.clear();
        for (const TVMixChoice& c : list(true)) {
            listed << c.id;
            if (c.selected) preselected = c.id;
        }
        if (answer.isEmpty()) return false;
        dialog.Chosen = QStringList{answer};
        return true;
    };
    struct Case {
        const char* what;
        bool nextNone;
        bool ctrl;
        const char* lastId;
        const char* answer; // the dialog's choice; "" closes it without OK
        bool dialogShown;
        const char* preselected;
        const char* used; // "" = not started
    };
    const Case cases[] = {
        {"NextNone, no Ctrl: the saved output, no dialog", true, false, "kzc", "", false, "", "kzc"},
        {"NextNone, saved one gone: the first output", true, false, "gone", "", false, "", "kztest"},
        {"Ctrl held: the dialog again, the saved one preselected", true, true, "kzc", "kzb", true, "kzc",
         "kzb"},
        {"without NextNone: the dialog", false, false, "kzb", "kzc", true, "kzb", "kzc"},
        {"the dialog closed without OK", false, false, "kzb", "", true, "kzb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.NextNone.setChecked(c.nextNone);
        dialog.LastID = QString::fromLatin1(c.lastId);
        ctrl = c.ctrl;
        answer = QString::fromLatin1(c.answer);
        shown = 0;
        press(f.VirtualMixButton, true);
        EXPECT_EQ(shown, c.dialogShown ? 1 : 0);
        if (c.dialogShown) {
            EXPECT_EQ(listed, (QStringList{sound.sinkName(), "kzb", "kzc"}))
                << "our own outputs are not offered";
            EXPECT_EQ(preselected, QString::fromLatin1(c.preselected));
        }
        EXPECT_EQ(form->VirtualMix.device(), QString::fromLatin1(c.used));
        EXPECT_EQ(f.VirtualMixButton.down(), *c.used != 0);
        if (*c.used) {
            EXPECT_EQ(dialog.LastID, QString::fromLatin1(c.used)) << "kept for the next time";
        }
        press(f.VirtualMixButton, false);
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();

    // The default output, where the program's monitor would play: taken while the program plays
    // nothing there.
    dialog.NextNone.setChecked(true);
    ctrl = false;
    dialog.LastID = sound.sinkName();
    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running()) << errors.texts.join(u'\n').toStdString();
    EXPECT_EQ(form->VirtualMix.device(), sound.sinkName());

    // The DJ turns the monitor on there: asked, and Yes stops the virtual mix, so the broadcast
    // never hears itself.
    dialogs.answer(DialogAnswer::Yes);
    press(f.SpeedMonitor, true);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().back().kind, TScriptedDialogs::Shown::YesNo);
    EXPECT_EQ(dialogs.shown().back().text, form->Messages.text("MSG_VMIX_MONITOR_LOOP"));
    EXPECT_FALSE(form->VirtualMix.running());
    EXPECT_FALSE(f.VirtualMixButton.down());
    EXPECT_TRUE(f.SpeedMonitor.down());

    // While the monitor plays there, that output is refused (and not offered as a choice).
    const qsizetype records = sound.listShort(QStringLiteral("source-outputs")).size();
    press(f.VirtualMixButton, true);
    EXPECT_FALSE(f.VirtualMixButton.down());
    EXPECT_FALSE(form->VirtualMix.running());
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts.first().startsWith(QStringLiteral("MSG_VMIX_OWN_OUTPUT")));
    EXPECT_EQ(sound.listShort(QStringLiteral("source-outputs")).size(), records);
    for (const TVMixChoice& c : form->VirtualMix.Choices(true))
        EXPECT_EQ(c.accepted, c.id != sound.sinkName()) << c.id.toStdString();

    // No to the question stops the monitor instead. (PipeWire lists a stream a moment after it
    // ended; the program asks the server what it plays.)
    press(f.SpeedMonitor, false);
    ASSERT_TRUE(waitUntil(
        [&] { return !form->VirtualMix.OwnPlayingSinks().contains(sinkIndex(sound.sinkName()).toUInt()); },
        3000));
    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running());
    dialogs.answer(DialogAnswer::No);
    press(f.SpeedMonitor, true);
    EXPECT_FALSE(f.SpeedMonitor.down());
    EXPECT_TRUE(form->VirtualMix.running());
}

TEST_P(CallAndVirtualMix, ChosenApplicationsAreOnAirStillHeardAndGivenBack) {
    goOnAir();
    TDialogSelectLoopbackForm& dialog = form->Model.DialogSelectLoopback;
    ASSERT_FALSE(dialog.WholeOutput.checked()) << "applications are the default";
    dialog.NextNone.setChecked(true);
    dialog.LastApps = QStringList{QStringLiteral("kzbrowser")};
    constexpr int kAmplitude = 6000;
    ASSERT_TRUE(playBoth(QStringLiteral("kzbrowser"), 800, QStringLiteral("kzother"), 1200, kAmplitude, 20));
    const QString speakers = sinkIndex(sound.sinkName());

    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running()) << errors.texts.join(u'\n').toStdString();
    EXPECT_EQ(form->VirtualMix.device(), QStringLiteral("kazaguru_desktop"));
    const QString desktop = sinkIndex(QStringLiteral("kazaguru_desktop"));
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzbrowser")), QStringList{desktop});
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzother")), QStringList{speakers}) << "not chosen";
    EXPECT_EQ(rowsWith(QStringLiteral("modules"),
                       QStringLiteral("source=kazaguru_desktop.monitor sink=%1 ").arg(sound.sinkName())),
              1);
    // Written down in the program folder, for a start after a crash.
    QFile record(home.filePath(QStringLiteral("vmix-moved.txt")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(),
              sinksOfStreams(QStringLiteral("kzbrowser"), true).value(0).toUtf8() + "\tkztest\n");
    record.close();

    // The DJ still hears the application where it played.
    spinEventLoop(1000);
    const Heard heard = listen(onTheDjsOutput(2500), 800);
    EXPECT_GE(heard.windows, 8);
    EXPECT_NEAR(heard.median, kAmplitude, kAmplitude * 0.15);

    // The monitor on the same output: nothing to ask, nothing of the program's own reaches our
    // output, so the tone stays at its level in the broadcast.
    press(f.SpeedMonitor, true);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(form->VirtualMix.running());
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzbrowser")), QStringList{desktop});
    spinEventLoop(2500);
    press(f.SpeedMonitor, false);

    // Off: the stream plays where it did, our modules and the record are gone.
    press(f.VirtualMixButton, false);
    EXPECT_EQ(sinksOfStreams(QStringLiteral("kzbrowser")), QStringList{speakers});
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("kazaguru_desktop")), 0);
    EXPECT_FALSE(QFile::exists(record.fileName()));

    const QByteArray pcm = recording();
    const Heard onAir = listen(pcm, 800), other = listen(pcm, 1200);
    std::cout << "applications: median " << onAir.median << " in " << onAir.windows << " windows"
              << std::endl;
    EXPECT_GE(onAir.windows, 25);
    EXPECT_NEAR(onAir.median, kAmplitude, kAmplitude * 0.1) << "no second path through the monitor";
    EXPECT_LT(other.loudest, kAmplitude * 0.02) << "not chosen";
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

// The application is chosen by its name: OK after the stream it was seen playing ended still starts
// the virtual mix, each track's new stream is taken as it begins (written down for a start after a
// crash, heard on the output it came from) while the choice holds, a track the DJ moves back by
// hand is left alone without losing the next one, and the choice is saved for the next start.
TEST_P(CallAndVirtualMix, AnApplicationChosenByNameIsTakenTrackAfterTrack) {
    // A folder the program may save in, as a DJ's is.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                            home.filePath(QStringLiteral("Empty.ini"))));
    TDialogSelectLoopbackForm& dialog = form->Model.DialogSelectLoopback;
    // Chosen last time, and not playing now: offered as chosen all the same.
    dialog.LastApps = QStringList{QStringLiteral("kzgone")};
    const QString app = QStringLiteral("kzplayer");
    TrackPlayer player(tone(800, 6000, 1.8), app);
    ASSERT_TRUE(player.started());
    const QString speakers = sinkIndex(sound.sinkName());
    QString picked;
    ASSERT_TRUE(waitUntil(
        [&] {
            picked = streamsAndSinks(sound, app).keys().value(0);
            return !picked.isEmpty();
        },
        5000, 50));

    // The dialog as the window shows it: the DJ picks the player's row and leaves the one of last
    // time; OK comes after the track seen playing ended.
    QList<TVMixChoice> offered;
    form->VirtualMix.ShowDialog = [&](const TVirtualMix::Lister& list) {
        offered = list(false);
        EXPECT_TRUE(waitUntil([&] { return !streamsAndSinks(sound, app).contains(picked); }, 5000, 50));
        dialog.Chosen = QStringList{app};
        return true;
    };
    press(f.VirtualMixButton, true);
    ASSERT_TRUE(form->VirtualMix.running()) << errors.texts.join(u'\n').toStdString();
    EXPECT_EQ(dialog.LastApps, QStringList{app});
    const auto row = [&](const QString& id) {
        const auto it =
            std::find_if(offered.begin(), offered.end(), [&](const TVMixChoice& c) { return c.id == id; });
        return it == offered.end() ? std::optional<TVMixChoice>() : std::optional(*it);
    };
    ASSERT_TRUE(row(app) && row(QStringLiteral("kzgone")));
    EXPECT_FALSE(row(app)->selected);
    EXPECT_TRUE(row(app)->text.startsWith(app + QStringLiteral(" - "))) << "with what it plays";
    EXPECT_TRUE(row(QStringLiteral("kzgone"))->selected);
    EXPECT_EQ(row(QStringLiteral("kzgone"))->text, QStringLiteral("kzgone"));

    // Track after track: each new stream on our output, written down with the output it came from.
    const QString desktop = sinkIndex(QStringLiteral("kazaguru_desktop"));
    const QString recordPath = home.filePath(QStringLiteral("vmix-moved.txt"));
    const auto recorded = [&] {
        QFile record(recordPath);
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    };
    QSet<QString> taken, seen;
    const bool twoTracks = waitUntil(
        [&] {
            const QHash<QString, QString> now = streamsAndSinks(sound, app);
            const QByteArray record = recorded();
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                seen.insert(it.key());
                if (it.value() == desktop &&
                    record.contains(it.key().toUtf8() + '\t' + sound.sinkName().toUtf8()))
                    taken.insert(it.key());
            }
            return taken.size() >= 2;
        },
        12000, 50);
    EXPECT_TRUE(twoTracks) << taken.size() << " of " << seen.size() << " streams taken; record:\n"
                           << recorded().constData();
    EXPECT_FALSE(taken.contains(picked));
    EXPECT_EQ(rowsWith(QStringLiteral("modules"),
                       QStringLiteral("source=kazaguru_desktop.monitor sink=%1 ").arg(sound.sinkName())),
              1)
        << "heard where it played";
    // The record holds the streams that play, not the tracks that ended.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QByteArray record = recorded();
            const QList<QString> playing = streamsAndSinks(sound, app).keys();
            return playing.size() == 1 &&
                   record == playing.first().toUtf8() + '\t' + sound.sinkName().toUtf8() + '\n';
        },
        5000, 50))
        << recorded().constData();

    // The DJ moves a new track back to the speakers by hand: that stream is left there to its end,
    // and the next track's is taken again. (PipeWire's session manager at times puts a stream back
    // where it last played just after the move: the DJ then moves it again, as one would.)
    QString handMoved;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QHash<QString, QString> now = streamsAndSinks(sound, app);
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (!seen.contains(it.key()) && it.value() == desktop) handMoved = it.key();
            return !handMoved.isEmpty();
        },
        5000, 50));
    bool onTheSpeakers = false;
    for (int attempt = 0; attempt < 3 && !onTheSpeakers; ++attempt) {
        sound.pactl({QStringLiteral("move-sink-input"), handMoved, sound.sinkName()});
        onTheSpeakers =
            waitUntil([&] { return streamsAndSinks(sound, app).value(handMoved) == speakers; }, 700, 50);
    }
    ASSERT_TRUE(onTheSpeakers);
    QStringList whereItPlayed;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QHash<QString, QString> now = streamsAndSinks(sound, app);
            if (now.contains(handMoved)) whereItPlayed << now.value(handMoved);
            return !now.contains(handMoved);
        },
        5000, 50));
    whereItPlayed.removeDuplicates();
    EXPECT_EQ(whereItPlayed, QStringList{speakers}) << "left where the DJ put it";
    EXPECT_TRUE(waitUntil(
        [&] {
            const QHash<QString, QString> now = streamsAndSinks(sound, app);
            return now.size() == 1 && now.cbegin().key() != handMoved && now.cbegin().value() == desktop;
        },
        5000, 50))
        << "the next track is taken";

    // Off while a track plays: it plays on where it came from, nothing of ours is left.
    ASSERT_TRUE(
        waitUntil([&] { return streamsAndSinks(sound, app).values() == QStringList{desktop}; }, 5000, 50));
    const QString playing = streamsAndSinks(sound, app).keys().value(0);
    press(f.VirtualMixButton, false);
    EXPECT_TRUE(waitUntil([&] { return streamsAndSinks(sound, app).value(playing, speakers) == speakers; },
                          3000, 50));
    EXPECT_EQ(rowsWith(QStringLiteral("modules"), QStringLiteral("kazaguru_desktop")), 0);
    EXPECT_FALSE(QFile::exists(recordPath));
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();

    // Kept for the next start.
    form->FormDestroy();
    form.reset();
    QFile settings(home.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\nVMixApps=kzplayer"));
}

INSTANTIATE_TEST_SUITE_P(Servers, CallAndVirtualMix, ::testing::ValuesIn(kSoundServers),
                         [](const auto& info) { return info.param.toStdString(); });

// What the program moves to an output of its own, and must give back at the next start after a
// crash.
struct Moved {
    const char* name;
    const char* settings; // how the program is told to take the stream of "kzapp"
    const char* button;   // pressed through the remote
    const char* sink;     // the program's output the stream is moved to
    const char* record;   // where it writes down what it moved, in its program folder
};
const Moved kMoved[] = {
    {"VirtualMix", "[ETC]\nVMixNextNone=1\nVMixApps=kzapp", "VirtualMixButton", "kazaguru_desktop",
     "vmix-moved.txt"},
    {"Call", "[Skype]\nCallPrograms=kzapp", "SkypeInButton", "kazaguru_call", "call-moved.txt"},
};

void PrintTo(const Moved& moved, std::ostream* os) {
    *os << moved.name;
}

class CallAndVirtualMixAfterACrash : public ::testing::TestWithParam<std::tuple<QString, Moved>> {};

// The program itself, killed while it holds a program's stream: the next start gives it back and
// unloads what it had loaded for it.
TEST_P(CallAndVirtualMixAfterACrash, TheNextStartGivesTheStreamBack) {
    const auto& [kind, moved] = GetParam();
    if (const QString missing = soundServerMissing(kind); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const std::unique_ptr<SoundServer> sound = makeSoundServer(kind);
    ASSERT_TRUE(sound->start()) << sound->errorText().toStdString();
    ASSERT_TRUE(sound->pactl({QStringLiteral("set-default-sink"), sound->sinkName()}).ok());
    QTemporaryDir media;
    const QString file = media.filePath(QStringLiteral("song.wav"));
    writeTone(file, 800, 6000, 30);
    QProcess app;
    app.start(QStringLiteral("paplay"), {QStringLiteral("--property=application.process.binary=kzapp"),
                                         QStringLiteral("--property=application.name=kzapp"), file});
    const auto appOn = [&](const QString& sink) {
        return waitUntil(
            [&] {
                const QStringList sinks = streamsOf(*sound, QStringLiteral("kzapp"));
                QString index;
                for (const QStringList& row : sound->listShort(QStringLiteral("sinks")))
                    if (row.value(1) == sink) index = row.value(0);
                return sinks.size() == 1 && sinks.first() == index;
            },
            8000);
    };
    ASSERT_TRUE(appOn(sound->sinkName()));
    const QString ours = QString::fromLatin1(moved.sink);
    // Its output, and the loopback that lets the DJ hear what plays there.
    const auto modulesOfOurs = [&] {
        const ProcessResult modules =
            sound->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        return modules.ok() ? int(modules.out.count(ours.toUtf8())) : -1;
    };

    HeadlessProgram program(QString::fromUtf8(KAZAGURU_BIN_DIR));
    ASSERT_TRUE(program.writeSettings(QString::fromLatin1(moved.settings)));
    ASSERT_TRUE(program.start({QStringLiteral("--input"), QStringLiteral("silence")}))
        << program.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return program.remote({QStringLiteral("status")}).ok(); }, 10000));
    const ProcessResult pressed =
        program.remote({QStringLiteral("press"), QString::fromLatin1(moved.button)});
    ASSERT_TRUE(pressed.ok()) << pressed.out.constData() << pressed.err.constData()
                              << program.output().toStdString();
    // The call program's stream is taken at once, or at the next check (every 5 s).
    ASSERT_TRUE(appOn(ours)) << program.output().toStdString();
    EXPECT_TRUE(QFile::exists(program.home() + u'/' + QString::fromLatin1(moved.record)));

    ::kill(pid_t(program.pid()), SIGKILL);
    program.waitForExit(5000); // a killed program has no exit code
    ASSERT_FALSE(program.isRunning());
    EXPECT_TRUE(appOn(ours)) << "left behind by the crash";
    EXPECT_GE(modulesOfOurs(), 1) << "left behind by the crash";

    ASSERT_TRUE(program.start({QStringLiteral("--input"), QStringLiteral("silence")}));
    EXPECT_TRUE(appOn(sound->sinkName())) << program.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return modulesOfOurs() == 0; }, 5000))
        << sound->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
               .out.constData();
    EXPECT_FALSE(QFile::exists(program.home() + u'/' + QString::fromLatin1(moved.record)));
    program.remote({QStringLiteral("stop")});
    ::kill(pid_t(program.pid()), SIGTERM);
    program.waitForExit(10000);
    app.kill();
    app.waitForFinished(2000);
}

INSTANTIATE_TEST_SUITE_P(Moved, CallAndVirtualMixAfterACrash,
                         ::testing::Combine(::testing::ValuesIn(kSoundServers), ::testing::ValuesIn(kMoved)),
                         [](const auto& info) {
                             return std::get<1>(info.param).name + std::string("_") +
                                    std::get<0>(info.param).toStdString();
                         });

} // namespace
