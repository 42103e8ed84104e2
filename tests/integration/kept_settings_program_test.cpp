// The program itself, as a DJ leaves it: every control of every page and dialog that the control
// channel lists is changed, the program is closed (its window's close, or SIGTERM), started again
// on the same folder, and must show every change. The controls a start deliberately does not
// bring back are named below, each with its reason; a control neither kept nor named fails.
#include "support/headless_program.h"
#include "support/pulse_server.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace kz::test;

namespace {

// What a start does not bring back, and why.
const QMap<QString, const char*> kNotKept{
    {"CheckAutoStart", "a scheduled start is for one show"},
    {"CheckAutoEnd", "a scheduled end is for one show"},
    {"AutoStartDatePicker", "the schedule's pickers show the current time at every start"},
    {"AutoStartTimePicker", "the schedule's pickers show the current time at every start"},
    {"AutoEndDatePicker", "the schedule's pickers show the current time at every start"},
    {"AutoEndTimePicker", "the schedule's pickers show the current time at every start"},
    {"SelectPreset", "a choice fills the programme fields, which are kept; the choice is not"},
    {"EditMetaData", "the title of the moment: the next start has its own"},
    {"Page95Control1", "the page shown, not a setting"},
    {"SpeedMonitor", "the monitor starts off so that a start never feeds the input to the speakers"},
    {"TrackMonitor", "goes with the monitor switch"},
    {"SpeedVCLive", "a changed voice is switched on knowingly in each show"},
    {"SpeedVCInt", "a changed voice is switched on knowingly in each show"},
    {"SpeedVCSkype", "a changed voice is switched on knowingly in each show"},
    {"SpeedVCVMix", "a changed voice is switched on knowingly in each show"},
    {"TrackVCLive", "goes with its voice-changer switch"},
    {"TrackVCInt", "goes with its voice-changer switch"},
    {"TrackVCSkype", "goes with its voice-changer switch"},
    {"TrackVCVMix", "goes with its voice-changer switch"},
    {"EditVCLive", "the typed form of its voice-changer bar"},
    {"EditVCInt", "the typed form of its voice-changer bar"},
    {"EditVCSkype", "the typed form of its voice-changer bar"},
    {"EditVCVMix", "the typed form of its voice-changer bar"},
    {"SpeedFXChorus", "a live effect is switched on knowingly in each show"},
    {"SpeedFXDistortion", "a live effect is switched on knowingly in each show"},
    {"SpeedFXEcho", "a live effect is switched on knowingly in each show"},
    {"SpeedFXGargle", "a live effect is switched on knowingly in each show"},
    {"SpeedFXReverb", "a live effect is switched on knowingly in each show"},
    {"SkypeInButton", "the call input takes other programs' sound: off until the DJ asks"},
    {"VirtualMixButton", "the desktop's sound is chosen in a dialog when it is switched on"},
    {"SpeedOfflineMode", "a start goes on air unless the DJ chooses the offline monitor for this run"},
    {"SpeedRelief", "high priority is asked for in each run (the next may lack the rights)"},
    {"ToolLiveToggle", "the live feed at every pass is for the show under way"},
    {"InfoAddShow", "opens the dialog; not a setting"},
    {"ClipLamp", "a lamp the mix lights"},
    {"ButtonRecord", "a recording is started knowingly in each run (or by a broadcast's own boxes)"},
    {"RadioIndex", "shows the directory listing of the broadcast"},
    {"EditTime", "shows the time on air"},
    {"EditCast", "shows the listening address of the broadcast"},
    {"MasterLValue", "the typed form of MasterL, which is kept"},
    {"MasterRValue", "the typed form of MasterR, which is kept"},
    {"LiveBoostValue", "the typed form of TrackLiveBoost, which is kept"},
    {"InfoAddDlg.EditDJDisplay", "shows EditDJ with its trip"},
    {"YTrackBar1", "the position in the playing track"},
    {"ComboBox1", "a list to look up the playable formats; choosing changes nothing"},
    {"ComboCallStreams", "the streams playing now, to pick the call from"},
    {"DestinationEditDlg.EditServer", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.SpinPort", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.EditPassword", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.GroupRadioType", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.EditMount", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.CheckTls", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.EditTlsFingerprint", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.ComboFormat", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.EditBitrate", "the destination form; its OK stores [DestinationN]"},
    {"DestinationEditDlg.SpinTitleDelay", "the destination form; its OK stores [DestinationN]"},
};

// Kept, but this machine offers a single choice, so there is nothing to change them to.
const QMap<QString, const char*> kOneChoiceHere{
    {"SelectMixerModule", "the built-in module is the only one"},
    {"ComboAACType", "HE-AAC needs an encoder this machine lacks: LC only"},
};

// The kinds a DJ changes; the others (buttons, labels, meters, ...) hold nothing to keep.
const QStringList kSettable{"text",   "list",   "number", "check", "radio",
                            "choice", "slider", "toggle", "tabs",  "datetime"};

// One listed control, without its name: the kind decides whether the test touches it at all
// (kSettable) and which values change() tries, and the value is what the restart must show again.
struct TControlLine {
    QString kind, value;
    QStringList choices; // of a drop-down list or a radio group, by index
};

// `controls` as NAME -> kind, value and choices, in the channel's order.
std::vector<std::pair<QString, TControlLine>> parseControls(const QByteArray& out) {
    std::vector<std::pair<QString, TControlLine>> controls;
    // Each non-empty line is tab-separated as name, kind, value and, optionally, a fourth field of
    // space-separated choices.
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        // A line with fewer than three fields is skipped rather than failing the parse.
        if (f.size() < 3) continue;
        TControlLine c{f[1], f[2], {}};
        // Each choice keeps only the text after its first colon, so "2:a:b" becomes "a:b" and the
        // choice's position in the list stands for its index.
        if (f.size() > 3)
            for (const QString& choice : f[3].split(u' ', Qt::SkipEmptyParts))
                c.choices << choice.section(u':', 1);
        // A vector rather than a map keeps the channel's order, which the test walks in, and keeps
        // a name that is listed twice.
        controls.emplace_back(f[0], c);
    }
    return controls;
}

// Only the settable kinds are kept, so buttons, labels and meters never enter the before-and-after
// comparison; a name listed twice keeps its last value.
QMap<QString, QString> valuesOf(const QByteArray& out) {
    QMap<QString, QString> values;
    for (const auto& [name, c] : parseControls(out))
        if (kSettable.contains(c.kind)) values[name] = c.value;
    return values;
}

// Half a second of silence as a pad's sound.
QByteArray silentWave() {
    // 88200 bytes of samples: at 4 bytes a frame (two 16-bit channels) that is 22050 frames, half
    // a second at 44100 Hz.
    const quint32 data = 44100 * 2;
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size is 36 plus the data: "WAVE" (4), the fmt chunk's header (8) and body (16), and
    // the data chunk's header (8); PCM format 1, byte rate 44100 × 4 = 176400, block align 4, 16
    // bits a sample.
    return "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
           le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(data) + QByteArray(int(data), '\0');
}

// The three ways the first run is ended: quit over the control channel, or SIGTERM with or without
// a window.
enum class Close { WindowQuit, TermWindowed, TermHeadless };

struct CloseCase {
    const char* name;
    Close close;
    // Lets gtest print the case by its name instead of its raw bytes.
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

// Each instance gets its own PulseAudio server and program folder, so the three close cases never
// share state.
class KeptSettings : public ::testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.start()) << pulse.errorText().toStdString();
        // The program is handed this process's PULSE_SERVER, so it talks to the test's own sound
        // server.
        program.environment().insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
        // A null sink gives the program an output device to list and remember.
        ASSERT_TRUE(pulse
                        .pactl({"load-module", "module-null-sink", "sink_name=kzkept",
                                "sink_properties=device.description=KzKept"})
                        .ok());
        // Two inputs as well, so that the mixer's slots have something to show on either device.
        for (const char* source : {"source_name=kzmic1", "source_name=kzmic2"})
            ASSERT_TRUE(pulse.pactl({"load-module", "module-null-source", source}).ok());
        ASSERT_TRUE(program.writeSettings(QString()));
        const QDir home(program.home());
        // Two pad files of half a second of silence, so the sound pad's settings have real files
        // to point at.
        ASSERT_TRUE(home.mkpath(QStringLiteral("sound")));
        for (const char* name : {"sound/one.wav", "sound/two.wav"}) {
            QFile pad(home.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(pad.open(QIODevice::WriteOnly));
            pad.write(silentWave());
        }
        // The language files and the genre and server lists are copied from the build folder into
        // the home, next to the settings.
        for (const char* file : {"Japanese.lng", "English.lng", "Genre.ini", "Servers.ini"})
            QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/") + QString::fromLatin1(file),
                        home.filePath(QString::fromLatin1(file)));
    }

    // Starts with or without a window and waits up to 15 s, asking every 200 ms, until status
    // exits 0, i.e. the control channel answers.
    bool startProgram(bool windowed) {
        const bool started = windowed ? program.startWithWindow({}) : program.start({});
        return started && waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; },
                                    15000, 200);
    }
    QByteArray controls() { return program.remote({QStringLiteral("controls")}).out; }
    // The channel's output is trimmed, so a trailing newline never counts as a change.
    QString get(const QString& name) {
        return QString::fromUtf8(program.remote({QStringLiteral("get"), name}).out).trimmed();
    }
    bool set(const QString& name, const QString& value) {
        const ProcessResult r = program.remote({QStringLiteral("set"), name, value});
        // Each refusal is kept with the channel's own words, so the failure message at the end
        // shows why a control could not be changed.
        if (r.exitCode != 0)
            refusals << name + u'=' + value + u' ' + QString::fromUtf8(r.err + r.out).trimmed();
        return r.exitCode == 0;
    }

    // Changes one control as the DJ would; false when nothing the channel offers changes it.
    bool change(const QString& name, TControlLine c) {
        // The choices as they are now: a choice above may have refilled the list.
        for (const auto& [n, now] : parseControls(program.remote({QStringLiteral("controls"), name}).out))
            if (n == name) c = now;
        const QString before = get(name);
        // A radio button that is on changes with another of its group.
        if (c.kind == "radio" && before == "on") return true;
        QStringList tries;
        // Check and toggle flip: "on" becomes "off", anything else becomes "on".
        if (c.kind == "check" || c.kind == "toggle")
            tries << (before == "on" ? "off" : "on");
        else if (c.kind == "radio")
            tries << "on";
        else if (c.kind == "number" || c.kind == "slider")
            tries << QString::number(before.toInt() + 1) << QString::number(before.toInt() - 1);
        else if (!c.choices.isEmpty())
            for (int i = 0; i < c.choices.size(); ++i)
                tries << QString::number((i + 1) % c.choices.size());
        else if (name == "EditSaveStream")
            tries << program.home();
        else if (name.startsWith("EffectHotKey"))
            tries << QStringLiteral("F%1").arg(name.right(1));
        else
            tries << QStringLiteral("kept %1").arg(name.section(u'.', -1));
        for (const QString& value : tries)
            if (set(name, value) && (c.value == "(hidden)" || get(name) != before)) return true;
        return false;
    }

    // Ends the run as chosen, then expects exit code 0; an ASSERT here only leaves close(), so the
    // caller checks HasFatalFailure.
    void close(Close how) {
        switch (how) {
        case Close::WindowQuit:
            ASSERT_EQ(program.remote({QStringLiteral("quit")}).exitCode, 0);
            break;
        case Close::TermWindowed:
        case Close::TermHeadless:
            // SIGTERM goes straight to the program's process id, as a desktop's log-out would send
            // it.
            ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
            break;
        }
        ASSERT_EQ(program.waitForExit(), 0) << program.output().toStdString();
    }

    QStringList refusals; // what the channel said to a change it did not make
    PulseServer pulse;
    // The program runs from the build folder's binaries, with its own home.
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
};

TEST_P(KeptSettings, EveryChangedControlIsThereAtTheNextStart) {
    const CloseCase c = GetParam();
    // Only the headless case runs without a window, and the second start uses the same mode as the
    // first.
    const bool windowed = c.close != Close::TermHeadless;
    ASSERT_TRUE(startProgram(windowed)) << program.output().toStdString();
    const auto listed = parseControls(controls());
    ASSERT_FALSE(listed.empty());

    QStringList notChanged;
    // Every settable listed name, kept or not, so the not-kept list can be checked against what is
    // actually listed.
    QStringList names;
    // In the channel's order, as the DJ goes down a page (the mixer's device before its slots);
    // the server type last, since SHOUTcast disables the mount point.
    auto order = listed;
    // stable_partition puts every control for which the lambda is true first, in its old order, so
    // only GroupRadioType moves, to the end.
    std::stable_partition(order.begin(), order.end(),
                          [](const auto& c) { return c.first != "GroupRadioType"; });
    for (const auto& [name, line] : order) {
        if (!kSettable.contains(line.kind)) continue;
        names << name;
        // Skipped controls are still counted in names; the one-choice ones are still compared
        // after the restart, unchanged.
        if (kNotKept.contains(name) || kOneChoiceHere.contains(name)) continue;
        if (!change(name, line)) notChanged << name;
    }
    EXPECT_TRUE(notChanged.isEmpty())
        << "not changed through the control channel: " << notChanged.join(u' ').toStdString() << "\n"
        << refusals.join(u'\n').toStdString();
    // A name in kNotKept that the channel does not list fails, so the list cannot keep controls
    // that are gone.
    for (const QString& name : kNotKept.keys())
        EXPECT_TRUE(names.contains(name)) << "named as not kept but not listed: " << name.toStdString();

    // Read after all changes and before the close: the restart must show these values, changed or
    // not.
    const QMap<QString, QString> expected = valuesOf(controls());
    close(c.close);
    // Stops when close() failed fatally, since its ASSERT only returned from close() itself.
    if (HasFatalFailure()) return;
    // A password cannot be read back through the channel: the file holds what was typed.
    QFile ini(QDir(program.home()).filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The value change() typed for EditPassword, on a line of its own with CR LF line ends.
    EXPECT_TRUE(ini.readAll().contains("\r\nPassword=kept EditPassword\r\n"));

    ASSERT_TRUE(startProgram(windowed)) << program.output().toStdString();
    const QMap<QString, QString> restarted = valuesOf(controls());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // The one-choice controls are not skipped: they must come back as they were; a name
        // missing after the restart reads as empty and fails.
        if (kNotKept.contains(it.key())) continue;
        EXPECT_EQ(restarted.value(it.key()).toStdString(), it.value().toStdString())
            << it.key().toStdString() << " was not kept";
    }
    // The second run is ended by SIGTERM in every case; nothing is checked after it.
    close(Close::TermHeadless);
}

INSTANTIATE_TEST_SUITE_P(Closes, KeptSettings,
                         ::testing::Values(CloseCase{"WindowClose", Close::WindowQuit},
                                           CloseCase{"TermWindowed", Close::TermWindowed},
                                           CloseCase{"TermHeadless", Close::TermHeadless}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new program folder starts with the defaults of the language it is started in, shows them, and
// writes them at the close.
TEST(NewFolderDefaults, AreInTheLanguageOfTheRun) {
    const struct {
        const char* language;
        const char* djName;
    } cases[] = {{"en", "Kazaguru user"}, {"ja", "カザグルユーザー"}};
    // Each language gets a fresh HeadlessProgram and so a folder of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        HeadlessProgram program(QStringLiteral(KAZAGURU_BIN_DIR));
        // The silence input lets the program start without a microphone.
        ASSERT_TRUE(program.start({"--language", c.language, "--input", "silence"}));
        ASSERT_TRUE(
            waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 15000, 200))
            << program.output().toStdString();
        const QString dj = QString::fromUtf8(c.djName);
        // The DJ field and its display both show the language's default.
        for (const char* control : {"InfoAddDlg.EditDJ", "InfoAddDlg.EditDJDisplay"})
            EXPECT_EQ(
                QString::fromUtf8(program.remote({QStringLiteral("get"), QString::fromLatin1(control)}).out)
                    .trimmed(),
                dj)
                << control;
        ASSERT_EQ(program.remote({QStringLiteral("quit")}).exitCode, 0);
        ASSERT_EQ(program.waitForExit(), 0) << program.output().toStdString();
        QFile ini(QDir(program.home()).filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        // The close writes the default in UTF-8, on its own CR LF line.
        EXPECT_TRUE(ini.readAll().contains("\r\nDJ=" + dj.toUtf8() + "\r\n"));
    }
}

} // namespace
