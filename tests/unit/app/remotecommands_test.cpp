// The remote control's commands on the program itself (no socket): the posted codes, the texts,
// and get/set/press by control name as the DJ would use the window.
#include "app/statusjson.h"
#include "remotefixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

using namespace kz;

namespace {

// Each TEST_F below builds a new fixture, so every test starts from the program as the fixture
// sets it up, with its own form, control set f, remote, error list and temporary folder.
class RemoteCommands : public test::RemoteFixture {};

// The same action reaches a control by posted code or by named command; both end in the control's
// value, and the two routes differ only in how an out-of-range number is treated.
TEST_F(RemoteCommands, PostedCodesActAsTheirControlsAndClampWhatTheControlsClamp) {
    // A posted 150 is not refused but held at the control's top, 100.
    EXPECT_TRUE(remote.post(rcVolume, 150).ok);
    EXPECT_EQ(f.InternalVolume.value(), 100);
    // 0x1'0000'0032 is 2^32 + 50; cut to 32 bits it would read 50 and land inside the range, so
    // staying at 100 shows the whole number is clamped.
    EXPECT_TRUE(remote.post(rcVolume, 0x1'0000'0032).ok) << "a huge number must not wrap into the range";
    EXPECT_EQ(f.InternalVolume.value(), 100);
    // Named, out of range is refused and changes nothing.
    for (const char* outOfRange : {"-5", "150"})
        EXPECT_FALSE(run("volume", QString::fromLatin1(outOfRange)).ok) << outOfRange;
    // Unlike a posted code, a named value outside the range is refused, so the earlier 100 must
    // still be there.
    EXPECT_EQ(f.InternalVolume.value(), 100);
    // Zero is the bottom of the range and is accepted as it stands.
    EXPECT_TRUE(run("volume", QStringLiteral("0")).ok);
    EXPECT_EQ(f.InternalVolume.value(), 0);

    // The box starts checked so that turning it off is visible.
    f.CheckVolumeLink.setChecked(true);
    // 0x100 has a zero low byte, so the link reads as off although the whole number is not zero.
    EXPECT_TRUE(remote.post(rcVolumeLink, 0x100).ok);
    EXPECT_FALSE(f.CheckVolumeLink.checked()) << "only the low byte counts";
    EXPECT_TRUE(run("link", QStringLiteral("on")).ok);
    EXPECT_TRUE(f.CheckVolumeLink.checked());

    // Named "on" and the posted off code reach the same button, one pressing it down and one
    // letting it up.
    EXPECT_TRUE(run("player-in", QStringLiteral("on")).ok);
    EXPECT_TRUE(f.InternalInButton.down());
    EXPECT_TRUE(remote.post(rcPlayerInOff, 0).ok);
    EXPECT_FALSE(f.InternalInButton.down());

    // Codes the remote does not know are refused, each with a value of 1 that would change a
    // control if it were applied.
    for (const int unknown : {0x8030, 0x8040, 0x80A0, 0x1234})
        EXPECT_FALSE(remote.post(unknown, 1).ok) << unknown;
    EXPECT_EQ(f.InternalVolume.value(), 0) << "nothing changed";
    // Words outside on/off, non-numbers and unknown commands are all refused.
    EXPECT_FALSE(run("player-in", QStringLiteral("maybe")).ok);
    EXPECT_FALSE(run("volume", QStringLiteral("loud")).ok);
    EXPECT_FALSE(run("dance").ok);
}

// A list of numbers is set by the number shown: "set EncodeBrate 8" is 8 kbit/s, not the ninth item.
TEST_F(RemoteCommands, ARateListIsSetByTheRateShown) {
    // Each case sets a rate by its number and reads back what the list shows.
    const struct {
        const char* control;
        const char* value;
        const char* shown;
    } cases[] = {
        {"EncodeBrate", "8", "8"},     {"EncodeBrate", "16", "16"}, {"EncodeBrate", "128", "128"},
        {"EncodeBrate", "320", "320"}, {"ComboAACBit", "16", "16"}, {"ComboAACBit", "96", "96"},
    };
    for (const auto& c : cases) {
        const QString control = QString::fromLatin1(c.control);
        // The value is passed as one argument, "control value", split on the space by the set
        // command.
        EXPECT_TRUE(run("set", control + u' ' + QString::fromLatin1(c.value)).ok)
            << c.control << " " << c.value;
        EXPECT_EQ(run("get", control).text, QString::fromLatin1(c.shown)) << c.control << " " << c.value;
    }
    // No item reads 2, so 2 is taken as a position counted from 0; here that item reads 24.
    EXPECT_TRUE(run("set", QStringLiteral("EncodeBrate 2")).ok) << "a number no item reads is a position";
    EXPECT_EQ(run("get", QStringLiteral("EncodeBrate")).text, QStringLiteral("24"));
}

TEST_F(RemoteCommands, StopOffAirIsRefusedAndTheDisabledButtonIsNamed) {
    // Off air the final button is disabled, which is the condition the stop command depends on.
    ASSERT_FALSE(f.BitFinal.enabled());
    const TRemoteReply stop = run("stop");
    EXPECT_FALSE(stop.ok);
    EXPECT_EQ(stop.text, QStringLiteral("not on air")) << "said in the DJ's words, not the button's name";
    const TRemoteReply press = run("press", QStringLiteral("BitFinal"));
    EXPECT_FALSE(press.ok);
    // A press on a disabled button is refused with a reply that names the button.
    EXPECT_TRUE(press.text.contains(QStringLiteral("BitFinal"))) << press.text.toStdString();
}

TEST_F(RemoteCommands, TheNowPlayingTextSwitchesToManualAndThePollLeavesIt) {
    // The messenger source is chosen and given a song first, so the switch to manual has something
    // to replace.
    f.SelectMetaSource.setItemIndex(msMessenger);
    ASSERT_TRUE(form.NowPlaying.MessengerMessage(QStringLiteral("\\0M\\01\\0x\\0Song\\0Band\\0")));
    // The text carries a NUL followed by more characters; only what comes before the NUL may reach
    // the entry.
    EXPECT_TRUE(
        remote.copyData(rcNowPlayingText, QStringLiteral("Live talk") + QChar(u'\0') + QStringLiteral("junk"))
            .ok);
    EXPECT_EQ(f.SelectMetaSource.itemIndex(), msManual);
    EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("Live talk")) << "the text ends at its NUL";
    // One poll of the now-playing timer must not overwrite the manual text.
    form.NowPlaying.Timer3Timer();
    EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("Live talk"));

    // A missing file and a relative path are both refused.
    EXPECT_FALSE(run("open", folder.filePath(QStringLiteral("missing.mp3"))).ok);
    EXPECT_FALSE(run("open", QStringLiteral("relative.mp3")).ok);
    // Copy-data code 0x30 is not one the remote takes.
    EXPECT_FALSE(remote.copyData(0x30, QStringLiteral("x")).ok);
    // A messenger text that does not parse is refused.
    EXPECT_FALSE(run("messenger", QStringLiteral("a\\0b\\0c")).ok);
}

TEST_F(RemoteCommands, GetSetAndPressWorkByNameAndRespectTheEnabledState) {
    struct Case {
        const char* name;
        QString value;
        QString readBack;
    };
    // SelectMetaSource is tried twice: once by the name shown and once by position 4, which reads
    // back as that item's name. The dotted name reaches an entry on another dialog.
    const Case cases[] = {
        {"EditTitle", QStringLiteral("Night show"), QStringLiteral("Night show")},
        {"SpinPort", QStringLiteral("8010"), QStringLiteral("8010")},
        {"SelectMetaSource", QStringLiteral("再生中のプレイヤー (MPRIS)"),
         QStringLiteral("再生中のプレイヤー (MPRIS)")},
        {"SelectMetaSource", QStringLiteral("4"), QStringLiteral("マニュアル")},
        {"ButtonSendMetaAuto", QStringLiteral("off"), QStringLiteral("off")},
        {"EditServer", QStringLiteral("radio.example"), QStringLiteral("radio.example")},
        {"CustomMetaDataDlg.EditFile", QStringLiteral("/tmp/now.txt"), QStringLiteral("/tmp/now.txt")},
    };
    for (const Case& c : cases) {
        const TRemoteReply set = remote.set(QString::fromLatin1(c.name), c.value);
        EXPECT_TRUE(set.ok) << c.name << ": " << set.text.toStdString();
        EXPECT_EQ(remote.get(QString::fromLatin1(c.name)).text, c.readBack) << c.name;
    }
    // Each of these is refused for a different reason: a value that is not a number, a position
    // past the list, a value for a button, an unknown name, a press on an entry, and a button
    // whose dialog needs the window.
    EXPECT_FALSE(remote.set(QStringLiteral("SpinPort"), QStringLiteral("many")).ok);
    EXPECT_FALSE(remote.set(QStringLiteral("SelectMetaSource"), QStringLiteral("9")).ok);
    EXPECT_FALSE(remote.set(QStringLiteral("BitStart"), QStringLiteral("1")).ok) << "a button has no value";
    EXPECT_FALSE(remote.get(QStringLiteral("NoSuchControl")).ok);
    EXPECT_FALSE(remote.press(QStringLiteral("EditTitle")).ok) << "an entry is not a button";
    EXPECT_FALSE(remote.press(QStringLiteral("Button4")).ok) << "its dialog needs the window";

    // A disabled control refuses both, and keeps its value.
    f.EditTitle.setEnabled(false);
    // The title set to "Night show" in the loop above must survive the refused set.
    EXPECT_FALSE(remote.set(QStringLiteral("EditTitle"), QStringLiteral("changed")).ok);
    EXPECT_EQ(f.EditTitle.text(), QStringLiteral("Night show"));

    // A handler runs after set and press: the relief button asks for a priority nobody can give here.
    const TRemoteReply relief = remote.press(QStringLiteral("SpeedRelief"));
    // The button stays down even though its handler fails; the failure goes into both the reply
    // and the error display.
    EXPECT_TRUE(f.SpeedRelief.down());
    EXPECT_FALSE(relief.ok) << "the handler's error is the reply";
    // The fixture's error list records what the DJ would see.
    EXPECT_EQ(errors.texts.size(), 1) << "and the DJ sees it as after a click";

    // Help opens through the opener, and only pages of the help folder.
    EXPECT_FALSE(remote.press(QStringLiteral("H2")).ok) << "no opener, nothing opened";
}

TEST_F(RemoteCommands, StatusIsOneJsonObjectWithEveryField) {
    // Quotes, CR and LF in the title must be escaped for the output to parse and to stay on one
    // line.
    f.EditMetaData.setText(QStringLiteral("A \"quoted\" title\r\nline two"));
    // The test reads back only the first value (current) and the last (listed) of these four.
    form.Listeners = {3, 10, 5, true};
    const QByteArray json = StatusJson(form);
    EXPECT_FALSE(json.contains('\n')) << "one line";
    QJsonParseError error;
    const QJsonObject status = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    EXPECT_FALSE(status.value(QStringLiteral("on_air")).toBool());
    EXPECT_EQ(status.value(QStringLiteral("title")).toString(), f.EditMetaData.text());
    EXPECT_EQ(status.value(QStringLiteral("mount")).toString(), f.EditMount.text());
    const QJsonObject listeners = status.value(QStringLiteral("listeners")).toObject();
    EXPECT_EQ(listeners.value(QStringLiteral("current")).toInt(), 3);
    EXPECT_TRUE(listeners.value(QStringLiteral("listed")).toBool());
    const QJsonObject player = status.value(QStringLiteral("player")).toObject();
    // A track of -1 means nothing has been opened yet.
    EXPECT_EQ(player.value(QStringLiteral("track")).toInt(), -1) << "nothing opened yet";
    EXPECT_FALSE(player.value(QStringLiteral("playing")).toBool());
    // The player and top-level keys must be present even when their values are empty.
    for (const char* key : {"artist", "title", "position", "length"})
        EXPECT_TRUE(player.contains(QLatin1String(key))) << key;
    for (const char* key : {"offline", "server", "port", "listen_url", "bytes_sent", "recording"})
        EXPECT_TRUE(status.contains(QLatin1String(key))) << key;
    // The status command replies with exactly the bytes that StatusJson builds.
    EXPECT_EQ(run("status").text.toUtf8(), json);
}

// The program bus's loudness in `status`: null until measured, then the tone's figures; the
// command `loudness-reset`, and a show's first time on air, leave what came before out of the
// integrated figure.
TEST_F(RemoteCommands, StatusCarriesTheProgramsLoudnessAndLoudnessResetStartsItOver) {
    // Reads the loudness object out of one status reply.
    const auto loudness = [&] {
        return QJsonDocument::fromJson(run("status").text.toUtf8())
            .object()
            .value(QStringLiteral("loudness"))
            .toObject();
    };
    // Before anything is measured, every figure is present as a JSON null rather than being left
    // out.
    const QJsonObject before = loudness();
    for (const char* key : {"momentary", "short_term", "integrated", "range", "true_peak"}) {
        EXPECT_TRUE(before.contains(QLatin1String(key))) << key;
        EXPECT_TRUE(before.value(QLatin1String(key)).isNull()) << key;
    }

    // 3 s of a 1 kHz sine at `dbfs` on both channels (as many LUFS), as the capture thread would
    // publish it, then until the watch has measured it all.
    TProgramBus& bus = form.Engine.ProgramBus;
    // At -23 dBFS the amplitude is 10^(-1.15) × 32767 ≈ 2320. Each block is 4410 frames, 0.1 s at
    // 44100 Hz, so 30 blocks make 3 s.
    const auto play = [&](double dbfs) {
        std::vector<int16_t> block(2 * 4410);
        const double amplitude = std::pow(10.0, dbfs / 20.0) * 32767.0;
        for (int b = 0; b < 30; ++b) {
            // The sample index b*4410+i runs on across blocks, so the sine has no phase jump at
            // block edges.
            for (int i = 0; i < 4410; ++i)
                block[size_t(2 * i)] = block[size_t(2 * i + 1)] = int16_t(
                    std::lrint(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * (b * 4410 + i) / 44100)));
            bus.publish(block.data(), 4410);
        }
        QElapsedTimer clock;
        clock.start();
        // Measuring happens away from this thread, so the test polls every 20 ms until all
        // published frames are counted, and gives up after 5 s.
        while (form.Loudness.measuredUpTo() < bus.framesPublished())
            if (clock.elapsed() > 5000)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    ASSERT_TRUE(play(-23.0));
    const QJsonObject after = loudness();
    // Range is not checked here; the other four figures must all come within 0.3 of the tone's
    // level.
    for (const char* key : {"momentary", "short_term", "integrated", "true_peak"})
        EXPECT_NEAR(after.value(QLatin1String(key)).toDouble(99), -23.0, 0.3) << key;

    // Each reset, then 3 s at a level 10 dB away: without the reset the two parts would average
    // to about 2.4 dB from the louder one.
    const struct {
        const char* how;
        std::function<void()> reset;
        double dbfs;
    } resets[] = {
        {"loudness-reset", [&] { EXPECT_TRUE(run("loudness-reset").ok); }, -13.0},
        {"on air", [&] { emit form.Broadcaster.started(); }, -23.0},
    };
    // The first reset is followed by a tone 10 dB louder, the second by one 10 dB quieter. The
    // integrated figure must match only the tone after each reset.
    for (const auto& r : resets) {
        SCOPED_TRACE(r.how);
        r.reset();
        ASSERT_TRUE(play(r.dbfs));
        EXPECT_NEAR(loudness().value(QStringLiteral("integrated")).toDouble(99), r.dbfs, 0.3);
    }
}

// `record on|off` works the Record button: a recording by hand off air, named in `status`; a missing
// folder is refused with the reason, shown, and leaves the button up.
TEST_F(RemoteCommands, RecordFollowsTheButtonAndRefusesAMissingFolder) {
    // Status is read from StatusJson directly, not through the command.
    const auto status = [&] { return QJsonDocument::fromJson(StatusJson(form)).object(); };
    QTemporaryDir recordings;
    const QString missing = recordings.filePath(QStringLiteral("gone"));
    // A folder that does not exist makes the record command fail.
    f.EditSaveStream.setText(missing);
    const TRemoteReply refused = run("record", QStringLiteral("on"));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.contains(missing)) << refused.text.toStdString();
    EXPECT_FALSE(f.ButtonRecord.down());
    EXPECT_FALSE(status().value(QStringLiteral("recording")).toBool());
    // The refusal is also shown to the DJ exactly once, with the folder in its text.
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains(missing)) << errors.texts[0].toStdString();

    f.EditSaveStream.setText(recordings.path());
    ASSERT_TRUE(run("record", QStringLiteral("on")).ok);
    EXPECT_TRUE(f.ButtonRecord.down());
    EXPECT_TRUE(status().value(QStringLiteral("recording")).toBool());
    // While recording, status names the file: a .wav inside the chosen folder.
    const QString file = status().value(QStringLiteral("recording_file")).toString();
    EXPECT_TRUE(file.startsWith(recordings.path()) && file.endsWith(QStringLiteral(".wav")))
        << file.toStdString();
    // A second "on" must not start a new file.
    EXPECT_TRUE(run("record", QStringLiteral("on")).ok) << "on again changes nothing";
    EXPECT_EQ(status().value(QStringLiteral("recording_file")).toString(), file);

    EXPECT_TRUE(run("record", QStringLiteral("off")).ok);
    EXPECT_FALSE(f.ButtonRecord.down());
    EXPECT_FALSE(status().value(QStringLiteral("recording")).toBool());
    // Once recording is off, the file name is empty.
    EXPECT_TRUE(status().value(QStringLiteral("recording_file")).toString().isEmpty());
    // A bad argument is refused and marked as a usage error.
    const TRemoteReply misuse = run("record", QStringLiteral("maybe"));
    EXPECT_FALSE(misuse.ok);
    EXPECT_TRUE(misuse.usage);
}

// Off air, `destinations` lists every server the settings name, the main one first (index 0, always
// enabled), then each [DestinationN] with a server in its order, blank slots left out; none is on air.
TEST_F(RemoteCommands, StatusListsTheMainServerFirstThenEachDestination) {
    // The main server has a mount, so its name is server:port/mount.
    f.EditServer.setText(QStringLiteral("radio.example"));
    f.SpinPort.setValue(8000);
    f.EditMount.setText(QStringLiteral("/live"));
    // Model slot 0 is listed as index 1, because index 0 belongs to the main server.
    TDestinationSetting& ogg = form.Model.Destinations[0];
    ogg.Server = QStringLiteral("127.0.0.1");
    ogg.Port = 8001;
    ogg.Mountpoint = QStringLiteral("/b.ogg");
    ogg.Format = QStringLiteral("ogg");
    ogg.Enabled = true;
    // Slot 3 becomes index 4. Slots 1 and 2 have no server and are left out. With no mount, the
    // name is server:port alone; Enabled is not set, so it is listed as disabled.
    TDestinationSetting& shoutcast = form.Model.Destinations[3];
    shoutcast.Server = QStringLiteral("backup.example");
    shoutcast.Port = 9000;
    shoutcast.ShoutCast = true;

    const QJsonObject status = QJsonDocument::fromJson(StatusJson(form)).object();
    const QJsonArray list = status.value(QStringLiteral("destinations")).toArray();
    const struct {
        int index;
        const char* name;
        const char* format;
        bool enabled;
    } expected[] = {
        {0, "radio.example:8000/live", "mp3", true},
        {1, "127.0.0.1:8001/b.ogg", "ogg", true},
        {4, "backup.example:9000", "mp3", false},
    };
    // Exactly three entries: the main server and the two slots that have a server.
    ASSERT_EQ(list.size(), std::size(expected)) << StatusJson(form).constData();
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QJsonObject d = list[qsizetype(i)].toObject();
        const auto& e = expected[i];
        EXPECT_EQ(d.value(QStringLiteral("index")).toInt(-1), e.index) << i;
        EXPECT_EQ(d.value(QStringLiteral("name")).toString(), QLatin1String(e.name)) << i;
        EXPECT_EQ(d.value(QStringLiteral("format")).toString(), QLatin1String(e.format)) << i;
        // Each read gives a default that fails the check, so a missing key cannot pass as a match.
        EXPECT_EQ(d.value(QStringLiteral("enabled")).toBool(!e.enabled), e.enabled) << i;
        EXPECT_EQ(d.value(QStringLiteral("state")).toString(), QStringLiteral("off")) << i;
        EXPECT_FALSE(d.value(QStringLiteral("on_air")).toBool(true)) << i;
        EXPECT_EQ(d.value(QStringLiteral("bytes_sent")).toInt(-1), 0) << i;
        EXPECT_EQ(d.value(QStringLiteral("error")).toString(QStringLiteral("missing")), QString()) << i;
        // Off air no entry may carry a retry wait.
        EXPECT_FALSE(d.contains(QStringLiteral("retry_in"))) << "no retry waits off air: " << i;
    }
}

} // namespace

namespace {

// The list shows language names; the remote takes the file's name, its stem or the name shown,
// and reports the file (as setting.ini keeps it).
TEST(RemoteLanguage, SetTakesTheFileTheStemOrTheNameAndGetSaysTheFile) {
    QTemporaryDir folder;
    // Two language files, each with a Name under [Language], so the list has names to show.
    for (const auto& [file, bytes] : {std::pair{"English.lng", QByteArray("[Language]\nName=English\n")},
                                      std::pair{"Japanese.lng", QByteArray("[Language]\nName=日本語\n")}}) {
        QFile out(folder.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    TScriptedDialogs dialogs;
    test::ShownErrors errors;
    test::TTestForm1 form{folder.path(), dialogs, errors};
    // This test builds its own form around these files, without the fixture.
    form.FormCreate();
    TRemoteCommands remote{form};
    const struct {
        const char* value;
        const char* file;
    } cases[] = {
        {"English.lng", "English.lng"}, {"Japanese.lng", "Japanese.lng"}, {"English", "English.lng"},
        {"日本語", "Japanese.lng"},     {"japanese", "Japanese.lng"},     {"0", "English.lng"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(
            remote.run(QStringLiteral("set"), QStringLiteral("ComboLanguage ") + QString::fromUtf8(c.value))
                .ok)
            << c.value;
        // Get always answers with the file name, however the language was chosen.
        EXPECT_EQ(remote.run(QStringLiteral("get"), QStringLiteral("ComboLanguage")).text,
                  QString::fromLatin1(c.file))
            << c.value;
    }
    // A file name with no file in the folder is refused.
    EXPECT_FALSE(remote.run(QStringLiteral("set"), QStringLiteral("ComboLanguage French.lng")).ok);
    // The separate language command ends with English.lng stored in the model.
    EXPECT_TRUE(remote.run(QStringLiteral("language"), QStringLiteral("en")).ok);
    EXPECT_EQ(form.Model.LanguageFile, QStringLiteral("English.lng"));
}

} // namespace
