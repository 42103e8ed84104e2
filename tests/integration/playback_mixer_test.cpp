// The playback mixer over a real PulseAudio daemon: the built-in module's devices and items, a slot
// setting a sink to the dB figure pactl shows, mutes, volumes changed by pactl showing up in the
// slots, and playbackmixer.ini: restored by the next start of the main window, left alone with
// Enable=0, and never applied in part.
#include "audio/devices/pulsecontext.h"
#include "audio/mixer/playbackmixer.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/peers.h"
#include "support/pulse_server.h"
#include "testform1.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

// gtest prints a failing QString value through this overload, in quotes, so a mismatch reads as
// "KzMix" rather than as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Lists print joined by '|': {"KzMic1", "KzMic2"} prints as KzMic1|KzMic2, and an empty list
// prints nothing.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << list.join(u'|').toStdString();
}

using namespace kz;
using namespace kz::test;

namespace {

// pactl addresses the sink by this name, while the mixer's lists show its description
// (kMixDescription), so the tests use both.
const QString kMix = QStringLiteral("kzmix"); // the sink the slots are tried on
const QString kMixDescription = QStringLiteral("KzMix");

// Any error the form tries to show fails the running test at once, with the error text as the
// failure message.
class NoErrors : public IErrorDisplay {
public:
    void showError(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
};

class PlaybackMixerOverPulse : public ::testing::Test {
protected:
    // Each test gets its own daemon and folder, so volumes and mutes set by one test never reach
    // the next.
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // Outputs: the server's "kztest" and ours; Inputs: two sources (the monitors do not count).
        load({"module-null-sink", "sink_name=" + kMix,
              "sink_properties=device.description=" + kMixDescription});
        // Two sources, so that the Inputs list can be checked for exactly KzMic1 and KzMic2,
        // without the sinks' monitors.
        for (const char* n : {"1", "2"})
            load({"module-null-source", QStringLiteral("source_name=kzmic%1").arg(n),
                  QStringLiteral("description=KzMic%1").arg(n)});
        // The folder gets an empty Empty.ini, the file the program tests copy into a program
        // folder.
        ASSERT_TRUE(QFile(folder.filePath("Empty.ini")).open(QIODevice::WriteOnly));
    }

    // A failed load-module is reported with pactl's stderr and the process error text.
    void load(const QStringList& args) {
        const ProcessResult r = server.pactl(QStringList{"load-module"} + args);
        ASSERT_TRUE(r.ok()) << r.err.toStdString() << r.error.toStdString();
    }
    // Returns stdout even when pactl fails; the failure is recorded without stopping the test and
    // names the command.
    QString pactlOut(const QStringList& args) const {
        const ProcessResult r = server.pactl(args);
        EXPECT_TRUE(r.ok()) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
        return QString::fromUtf8(r.out);
    }
    // The dB figures of every channel of a sink, as pactl prints them ("-6.02").
    QStringList sinkDb(const QString& sink) const {
        QStringList figures;
        // Matches each channel's figure, including "-inf" for silence; a stereo null sink gives
        // two, hence the QStringList(2, ...) comparisons.
        const QRegularExpression db(QStringLiteral("(-?[0-9.]+|-inf) dB"));
        for (auto it = db.globalMatch(pactlOut({"get-sink-volume", sink})); it.hasNext();)
            figures << it.next().captured(1);
        return figures;
    }
    // get-sink-mute prints "Mute: yes" or "Mute: no", so looking for "yes" is enough.
    bool sinkMuted(const QString& sink) const { return pactlOut({"get-sink-mute", sink}).contains("yes"); }
    // The volume goes to pactl as written: "0.25" is a linear factor, "1.0" full volume.
    void setSinkVolume(const QString& sink, const QString& volume) {
        EXPECT_TRUE(server.pactl({"set-sink-volume", sink, volume}).ok());
    }
    // Overwrites the playbackmixer.ini that a mixer given folder.path() reads in LoadVolume.
    void writeIni(const QByteArray& text) {
        QFile file(folder.filePath("playbackmixer.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The slot whose list shows `name`, selected as the DJ would.
    int chooseItem(TPlaybackMixer& mixer, TMainForm& f, int k, const QString& name) {
        // Finds MixerSelect<k> by name and picks `name` in it; indexOf gives -1 when the name is
        // absent, and callers treat a negative result as not found.
        auto& list = static_cast<TComboBox&>(*f.find(QStringLiteral("MixerSelect%1").arg(k)));
        list.setItemIndex(int(list.items().indexOf(name)));
        // One handler serves all four slots and tells them apart by the list it is given.
        mixer.MixerSelect1Change(list);
        return list.itemIndex();
    }

    PulseServer server;
    QTemporaryDir folder;
    // f is a reference into model, so model must stay declared above it.
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
};

TEST_F(PlaybackMixerOverPulse, OutputsWithTwoItemsFillTwoSlotsAndInputsLeaveOutTheMonitors) {
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    EXPECT_EQ(f.SelectMixerModule.items(), QStringList{"PulseAudio"});
    mixer.SelectFirstModule();
    ASSERT_TRUE(mixer.moduleLoaded());
    // Outputs is chosen first, so the slot lists start with the two sinks.
    EXPECT_EQ(f.SelectMixerDevice.items(), (QStringList{"Outputs", "Inputs", "Applications"}));
    EXPECT_EQ(f.SelectMixerDevice.itemIndex(), 0);

    const QStringList outputs = f.MixerSelect1.items();
    ASSERT_EQ(outputs.size(), 2) << outputs.join(u'|').toStdString();
    EXPECT_TRUE(outputs.contains(kMixDescription));
    const TComboBox* lists[] = {&f.MixerSelect1, &f.MixerSelect2, &f.MixerSelect3, &f.MixerSelect4};
    const TTrackBar* bars[] = {&f.Mixer1, &f.Mixer2, &f.Mixer3, &f.Mixer4};
    const TSpeedButton* mutes[] = {&f.MixerMute1, &f.MixerMute2, &f.MixerMute3, &f.MixerMute4};
    const TButton* levels[] = {&f.MixerLevel1, &f.MixerLevel2, &f.MixerLevel3, &f.MixerLevel4};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        // With two outputs, slot k shows item k for the first two slots; slots 3 and 4 get no
        // item, are disabled, and their level shows a bare "dB".
        const bool filled = k < 2;
        EXPECT_EQ(lists[k]->itemIndex(), filled ? k : -1);
        EXPECT_EQ(bars[k]->enabled(), filled);
        EXPECT_EQ(mutes[k]->enabled(), filled);
        EXPECT_EQ(levels[k]->enabled(), filled);
        if (filled)
            EXPECT_EQ(bars[k]->position(), 100) << "a fresh null sink plays at full volume";
        else
            EXPECT_EQ(levels[k]->caption(), QStringLiteral("dB"));
    }

    // Choosing Inputs refills every slot list from the sources.
    f.SelectMixerDevice.setItemIndex(1);
    mixer.SelectMixerDeviceChange();
    EXPECT_EQ(f.MixerSelect1.items(), (QStringList{"KzMic1", "KzMic2"}));
}

TEST_F(PlaybackMixerOverPulse, ASlotSetsTheSinkToTheDbItShowsAndMutesIt) {
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    ASSERT_GE(chooseItem(mixer, f, 2, kMixDescription), 0);
    const struct {
        int position;
        const char* pactlDb;
        const char* label;
    } cases[] = {
        {50, "-6.02", "-6dB"}, {100, "0.00", "0dB"}, {10, "-20.00", "-20dB"}, {30, "-10.46", "-10.5dB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        f.Mixer2.setPosition(c.position);
        // Like the lists, the bars share one handler, which is given the bar that moved.
        mixer.Mixer1Change(f.Mixer2);
        EXPECT_EQ(sinkDb(kMix), QStringList(2, QString::fromLatin1(c.pactlDb)));
        EXPECT_EQ(f.MixerLevel2.caption(), QString::fromLatin1(c.label));
    }
    // The server's echo of our own change leaves the slot where the DJ put it.
    spinEventLoop(300);
    EXPECT_EQ(f.Mixer2.position(), 30);
    EXPECT_EQ(sinkDb(kMix), QStringList(2, QStringLiteral("-10.46")));

    // The mute handler reads the button's down state, so it is set before each call.
    f.MixerMute2.setDown(true);
    mixer.MixerMute1Click(f.MixerMute2);
    EXPECT_TRUE(sinkMuted(kMix));
    f.MixerMute2.setDown(false);
    mixer.MixerMute1Click(f.MixerMute2);
    EXPECT_FALSE(sinkMuted(kMix));
}

TEST_F(PlaybackMixerOverPulse, EveryDeviceTakesVolumeAndMute) {
    // A playing stream of a named application.
    QProcess player;
    // pacat plays zeros into kzmix under the name KzPlayer, which is the name the Applications
    // list offers.
    player.start(QStringLiteral("pacat"),
                 {"--device=" + kMix, "--property=application.name=KzPlayer", "/dev/zero"});
    ASSERT_TRUE(player.waitForStarted(5000));
    const auto stopPlayer = qScopeGuard([&player] {
        player.kill();
        player.waitForFinished(5000);
    });
    // Waits until the stream exists as a sink input before the mixer lists applications.
    ASSERT_TRUE(waitUntil([&] { return !server.listShort(QStringLiteral("sink-inputs")).isEmpty(); }, 5000));

    // What pactl says of the item: its first dB figure and its mute.
    const auto streamFacts = [this] {
        const QString listing = pactlOut({"list", "sink-inputs"});
        // Takes the first dB figure in the whole listing; with the one stream playing, that is the
        // stream's own.
        const auto db = QRegularExpression(QStringLiteral("(-?[0-9.]+) dB")).match(listing);
        return std::pair{db.captured(1), listing.contains(QStringLiteral("Mute: yes"))};
    };
    const auto deviceFacts = [this](const char* kind, const QString& name) {
        const auto db = QRegularExpression(QStringLiteral("(-?[0-9.]+) dB"))
                            .match(pactlOut({QStringLiteral("get-%1-volume").arg(kind), name}));
        return std::pair{db.captured(1),
                         pactlOut({QStringLiteral("get-%1-mute").arg(kind), name}).contains("yes")};
    };
    const struct {
        int device;
        QString item;
        std::function<std::pair<QString, bool>()> facts;
    } cases[] = {
        {0, kMixDescription, [&] { return deviceFacts("sink", kMix); }},
        {1, QStringLiteral("KzMic2"), [&] { return deviceFacts("source", QStringLiteral("kzmic2")); }},
        {2, QStringLiteral("KzPlayer"), streamFacts},
    };
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    // Each device in turn is put into slot 3 at bar 50 with mute down; in every case pactl must
    // then report -6.02 dB and muted for that item.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        f.SelectMixerDevice.setItemIndex(c.device);
        mixer.SelectMixerDeviceChange();
        ASSERT_GE(chooseItem(mixer, f, 3, c.item), 0) << f.MixerSelect3.items().join(u'|').toStdString();
        EXPECT_TRUE(f.Mixer3.enabled());
        f.Mixer3.setPosition(50);
        mixer.Mixer1Change(f.Mixer3);
        f.MixerMute3.setDown(true);
        mixer.MixerMute1Click(f.MixerMute3);
        EXPECT_EQ(c.facts(), std::pair(QStringLiteral("-6.02"), true));
    }
}

TEST_F(PlaybackMixerOverPulse, ChangesMadeWithPactlShowUpInTheSlot) {
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    ASSERT_GE(chooseItem(mixer, f, 1, kMixDescription), 0);
    // A linear factor: 0.25 is 25 on the bar, -12 dB.
    setSinkVolume(kMix, QStringLiteral("0.25"));
    // The mixer learns of pactl's change only through the server's events, so the test polls for
    // up to 3 s.
    EXPECT_TRUE(waitUntil([&] { return f.Mixer1.position() == 25; }, 3000)) << f.Mixer1.position();
    // 0.25 is -12.04 dB, shown rounded as "-12dB".
    EXPECT_EQ(f.MixerLevel1.caption(), QStringLiteral("-12dB"));
    EXPECT_TRUE(server.pactl({"set-sink-mute", kMix, "1"}).ok());
    EXPECT_TRUE(waitUntil([&] { return f.MixerMute1.down(); }, 3000));
    // Showing it set nothing back.
    EXPECT_EQ(sinkDb(kMix), QStringList(2, QStringLiteral("-12.04")));
}

TEST_F(PlaybackMixerOverPulse, AServerThatStopsAnsweringCostsOneTimeLimitNotOnePerRead) {
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    ASSERT_TRUE(f.Mixer1.enabled());
    // While paused, the server accepts requests but answers none, so each read can only end at its
    // time limit.
    server.pause();
    QElapsedTimer took;
    took.start();
    mixer.SelectMixerDeviceChange(); // two filled slots: four reads
    const qint64 elapsed = took.elapsed();
    server.resume();
    // With one limit per read, the four reads would take about four kRequestTimeoutMs; the reads
    // must share the limit, and the test allows under two.
    EXPECT_LT(elapsed, 2 * TPulseContext::kRequestTimeoutMs);
    // After the failed reads, the slots are left disabled.
    EXPECT_FALSE(f.Mixer1.enabled());
    EXPECT_FALSE(f.Mixer2.enabled());
}

TEST_F(PlaybackMixerOverPulse, SavedSlotsAreRestoredByTheNextStartOfTheWindow) {
    TScriptedDialogs dialogs;
    NoErrors errors;
    {
        // The first window is destroyed at the end of this block, after FormDestroy has written
        // playbackmixer.ini.
        test::TTestForm1 form(folder.path(), dialogs, errors);
        form.FormCreate();
        form.FormShowed();
        TMainForm& g = form.Model.Form1;
        ASSERT_TRUE(form.PlaybackMixer.moduleLoaded());
        // Slot 1 keeps the other sink: two slots on one item would fight over it.
        ASSERT_GE(chooseItem(form.PlaybackMixer, g, 2, kMixDescription), 0);
        ASSERT_NE(g.MixerSelect1.selectedText(), kMixDescription);
        g.Mixer2.setPosition(50);
        // Handlers.find returns the handler the form bound to the widget, so the change goes the
        // same way as the DJ's click.
        form.Handlers.find(g.Mixer2)->operator()();
        g.MixerMute2.setDown(true);
        form.Handlers.find(g.MixerMute2)->operator()();
        g.MixerLoad.setChecked(true);
        form.FormDestroy();
    }
    const QString saved = QString::fromUtf8([&] {
                              QFile file(folder.filePath("playbackmixer.ini"));
                              // A missing file gives an empty text, so every later contains()
                              // check fails and shows what was saved.
                              return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                          }())
                              .remove(u'\r');
    for (const char* line :
         {"Enable=1", "Module=PulseAudio", "Device=Outputs", "[B]\nName=KzMix\nValue=50\nMute=1"})
        EXPECT_TRUE(saved.contains(QString::fromLatin1(line))) << line << "\n" << saved.toStdString();

    // Sink reset to full volume and unmuted, so that anything the second window applies shows in
    // pactl.
    setSinkVolume(kMix, QStringLiteral("1.0"));
    EXPECT_TRUE(server.pactl({"set-sink-mute", kMix, "0"}).ok());
    test::TTestForm1 again(folder.path(), dialogs, errors);
    again.FormCreate();
    EXPECT_EQ(sinkDb(kMix), QStringList(2, QStringLiteral("0.00")))
        << "nothing is applied before the window shows";
    again.FormShowed();
    EXPECT_EQ(sinkDb(kMix), QStringList(2, QStringLiteral("-6.02")));
    EXPECT_TRUE(sinkMuted(kMix));
    EXPECT_TRUE(again.Model.Form1.MixerLoad.checked());
    EXPECT_EQ(again.Model.Form1.MixerSelect2.selectedText(), kMixDescription);
    EXPECT_EQ(again.Model.Form1.Mixer2.position(), 50);
}

// A slot is applied only when Enable=1, its Name is still listed, Value is a number and Mute is
// present; otherwise nothing of it is set.
TEST_F(PlaybackMixerOverPulse, LoadVolumeAppliesOnlyWholeSlotsOfItemsStillThere) {
    const struct {
        const char* name;
        const char* ini;
        bool applied;
    } cases[] = {
        {"complete", "[Settings]\nEnable=1\nDevice=Outputs\n[B]\nName=KzMix\nValue=50\nMute=1\n", true},
        {"disabled", "[Settings]\nEnable=0\nDevice=Outputs\n[B]\nName=KzMix\nValue=50\nMute=1\n", false},
        {"no Enable", "[Settings]\nDevice=Outputs\n[B]\nName=KzMix\nValue=50\nMute=1\n", false},
        {"name gone", "[Settings]\nEnable=1\nDevice=Outputs\n[B]\nName=Gone\nValue=50\nMute=1\n", false},
        {"no Value", "[Settings]\nEnable=1\nDevice=Outputs\n[B]\nName=KzMix\nMute=1\n", false},
        {"bad Value", "[Settings]\nEnable=1\nDevice=Outputs\n[B]\nName=KzMix\nValue=5O\nMute=1\n", false},
        {"no Mute", "[Settings]\nEnable=1\nDevice=Outputs\n[B]\nName=KzMix\nValue=50\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSinkVolume(kMix, QStringLiteral("1.0"));
        // Resets the server's own sink too, so a slot that falls back on its default item would
        // show up as a change there.
        setSinkVolume(server.sinkName(), QStringLiteral("1.0"));
        ASSERT_TRUE(server.pactl({"set-sink-mute", kMix, "0"}).ok());
        writeIni(c.ini);
        // A fresh model for each case keeps checkbox and slot state from leaking from the last
        // case.
        TControlModel fresh;
        TPlaybackMixer mixer(fresh, messages, folder.path());
        mixer.FindFile1Find();
        mixer.SelectFirstModule();
        mixer.LoadVolume();
        EXPECT_EQ(sinkDb(kMix), QStringList(2, QLatin1String(c.applied ? "-6.02" : "0.00")));
        EXPECT_EQ(sinkMuted(kMix), c.applied);
        // The slot's own item (the list's default choice) is never touched either.
        EXPECT_EQ(sinkDb(server.sinkName()), QStringList(2, QStringLiteral("0.00")));
        // MixerLoad follows Enable=1 even when the slot itself is rejected.
        EXPECT_EQ(fresh.Form1.MixerLoad.checked(), QByteArray(c.ini).contains("Enable=1"));
    }
}

} // namespace
