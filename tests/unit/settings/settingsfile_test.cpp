// setting.ini, index.ini and presets.ini in a program folder of their own: first start, hand-edited
// and damaged files, the writability probe, and save-then-load round trips.
#include "core/dialogs.h"
#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingsfile.h"
#include "settings/settingstable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kz;

namespace {

// The temporary folder stands in for the program folder; store is bound to the fixture's model,
// messages and scripted dialogs, and Restart gives the later starts their own set.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Empty.ini is written before every test, so the file list a test sees starts as just that
        // name and a save can pass the writability check.
        write("Empty.ini", "");
    }

    // Names may hold a subfolder, e.g. "RSSData/index.ini", which is joined under the folder with
    // '/'.
    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    void write(const QString& name, const QByteArray& bytes) {
        // Parent folders are created first so nested names such as "RSSData/index.ini" can be
        // written; the assertions return only from write itself.
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        // "<missing>" keeps an absent file apart from an empty one, so a comparison with empty
        // content fails when the file was never written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const {
        // Hidden files and folders are listed too, and the names sorted, so any leftover such as a
        // stray probe file shows in the comparison.
        QStringList names =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    // A program started afresh on the same folder.
    struct Restart {
        TControlModel model;
        TMessages messages;
        TScriptedDialogs dialogs;
        TSettingsStore store;
        // The store is constructed from members declared above it, so it sees a fully built model,
        // message table and dialogs.
        explicit Restart(const QString& folder) : store(model, messages, dialogs, folder) {}
    };

    QTemporaryDir dir;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    // dir is declared before store so dir.path() is already valid when store is constructed.
    TSettingsStore store{model, messages, dialogs, dir.path()};
};

TEST_F(SettingsFileTest, FirstStartShowsTheDefaults) {
    // The button caption is built from this message plus " ON", which is why the caption check
    // expects "Player ON".
    messages.setText("MSG_BUTTON_PLAYER", QStringLiteral("Player"));
    store.LoadSettings();
    const TMainForm& f = model.Form1;
    EXPECT_EQ(f.SpinPort.value(), 8000);
    EXPECT_EQ(f.EditPassword.text(), QStringLiteral("qmrtz"));
    EXPECT_FALSE(f.CheckReconnect.checked());
    EXPECT_EQ(f.SpinReconnect.value(), 10);
    EXPECT_EQ(f.GroupRadioType.selectedText(), QStringLiteral("ねとらじ"));
    EXPECT_TRUE(f.EncType1.checked());
    EXPECT_FALSE(f.EncType2.checked() || f.EncType3.checked());
    EXPECT_EQ(f.EncodeChannel.itemIndex(), 0); // mono
    EXPECT_EQ(f.EncodeSRate.itemIndex(), 1);   // 22050 Hz, although the form starts at 44100
    EXPECT_EQ(f.EncodeSRate.selectedText(), QStringLiteral("22050"));
    EXPECT_EQ(f.EncodeBrate.selectedText(), QStringLiteral("64"));
    EXPECT_EQ(f.ComboAACBit.selectedText(), QStringLiteral("48"));
    EXPECT_EQ(f.ComboAACType.selectedText(), QStringLiteral("HE"));
    EXPECT_EQ(f.TrackQuality.position(), 0);
    EXPECT_EQ(f.SelectMetaSource.itemIndex(), 0); // the form itself starts at the MPRIS announcements
    EXPECT_TRUE(f.ButtonSendMetaAuto.down());
    EXPECT_EQ(model.InfoAddDlg.EditDJ.text(), QStringLiteral("カザグルユーザー"));
    EXPECT_EQ(model.LanguageFile, QStringLiteral("Japanese.lng"));
    EXPECT_EQ(f.MasterL.position(), 900);
    EXPECT_EQ(f.MasterR.position(), 900);
    EXPECT_EQ(f.TrackLiveBoost.position(), 900);
    EXPECT_EQ(f.InternalVolume.position(), 50);
    EXPECT_EQ(f.InternalVolume2.position(), 50);
    EXPECT_TRUE(f.CheckVolumeLink.checked());
    EXPECT_EQ(f.SpeedMute.tag(), 1);
    EXPECT_FALSE(f.SpeedMute.down()); // the live switch follows its tag only once the window shows
    EXPECT_TRUE(f.InternalInButton.down());
    EXPECT_EQ(f.InternalInButton.caption(), QStringLiteral("Player ON"));
    EXPECT_TRUE(model.Presets.empty());
    EXPECT_TRUE(f.SelectPreset.items().isEmpty());
    EXPECT_TRUE(model.RSSList.empty());
    EXPECT_FALSE(model.LoadingSettings);
    EXPECT_EQ(entries(), QStringList{"Empty.ini"}); // loading writes nothing
}

TEST_F(SettingsFileTest, LoadReadsListsFirstAndRunsTheHandlersWhileLoading) {
    // Genre.ini uses CRLF and Servers.ini LF; both split into the same clean item lists.
    write("Genre.ini", "Talk\r\nMusic\r\n");
    write("Servers.ini", "a.example\nb.example\n");
    write("MountDictionary.ini", "kaze\n");
    write("setting.ini", "[SourceMutes]\nInternalIn=0\n[Encode]\nSamplingRate=2\n");
    QStringList seen;
    // The handlers are given in order, InternalIn then sampling rate, and each records what the
    // controls and LoadingSettings show at the moment it is called.
    store.setHandlers({
        [&] {
            seen << QStringLiteral("InternalIn %1 %2 loading=%3")
                        .arg(model.Form1.InternalInButton.down())
                        .arg(model.Form1.InternalInButton.caption())
                        .arg(model.LoadingSettings);
        },
        [&] {
            seen << QStringLiteral("SRate %1 loading=%2")
                        .arg(model.Form1.EncodeSRate.itemIndex())
                        .arg(model.LoadingSettings);
        },
    });
    store.LoadSettings();
    // With no MSG_BUTTON_PLAYER text the caption is just " OFF", which is why two spaces follow
    // the 0 in the first entry; loading=1 shows both handlers ran while LoadingSettings was true.
    EXPECT_EQ(seen, (QStringList{"InternalIn 0  OFF loading=1", "SRate 2 loading=1"}));
    EXPECT_EQ(model.Form1.EditGenre.items(), (QStringList{"Talk", "Music"}));
    EXPECT_EQ(model.Form1.EditServer.items(), (QStringList{"a.example", "b.example"}));
    EXPECT_EQ(model.MountDictionary, QStringList{"kaze"});
    EXPECT_FALSE(model.LoadingSettings);
}

TEST_F(SettingsFileTest, UnknownSectionsAndKeysSurviveASaveByteForByte) {
    store.LoadSettings();
    store.SaveSettings();
    QByteArray own = read("setting.ini");
    // The program's own save writes CRLF line endings, which the replacement below relies on.
    ASSERT_TRUE(own.contains("[Volume]\r\nL=900\r\n"));

    // The edited file adds a leading comment, an unknown [Plugin] section with spaces around '=',
    // an unknown key and a blank line inside [Volume], and a trailing section with LF endings.
    const QByteArray edited = "; my notes\r\n[Plugin]\r\nColour = blue\r\n\r\n" +
                              QByteArray(own).replace("[Volume]\r\n", "[Volume]\r\nExtra=1\r\n\r\n") +
                              "[Later]\nodd=line endings\n";
    write("setting.ini", edited);

    Restart again(dir.path());
    again.store.LoadSettings();
    again.store.SaveSettings();
    // A load followed by a save with nothing changed gives back the edited file byte for byte.
    EXPECT_EQ(read("setting.ini"), edited);

    again.model.Form1.MasterL.setPosition(500);
    again.store.SaveSettings();
    // Changing one control rewrites only its own value line and leaves every other byte where it
    // was.
    EXPECT_EQ(read("setting.ini"), QByteArray(edited).replace("\r\nL=900\r\n", "\r\nL=500\r\n"));
}

TEST_F(SettingsFileTest, RadioGroupsTakeTheLastButtonTheFileSets) {
    struct Case {
        const char* keys;
        const char* encoder; // the one checked radio button, or "" for none
        const char* custom;
    };
    const Case cases[] = {
        {"UseMP3=1\nUseOgg=1\nUseAAC=0\n", "EncType2", "RadioDisabled"},
        {"UseMP3=1\nUseOgg=1\nUseAAC=1\n", "EncType3", "RadioDisabled"},
        {"UseMP3=0\nUseOgg=0\nUseAAC=0\n", "", "RadioDisabled"},
        {"UseCustomURL=1\nUseCustomFile=1\nUseCustomDisable=0\n", "EncType1", "RadioFile"},
        {"UseCustomURL=1\nUseCustomWindowClass=1\n", "EncType1",
         "RadioDisabled"}, // UseCustomDisable defaults to 1
        {"UseCustomURL=1\nUseCustomDisable=0\n", "EncType1", "RadioURL"},
    };
    for (const Case& c : cases) {
        // Encoder keys go under [Stream] and the custom metadata keys under [Meta].
        const bool stream = QByteArray(c.keys).startsWith("UseMP3");
        write("setting.ini", (stream ? "[Stream]\n" : "[Meta]\n") + QByteArray(c.keys));
        Restart r(dir.path());
        // EncType3 is ticked first, so the case that sets no encoder proves the load unchecks
        // every button rather than keeping the form's own.
        r.model.Form1.EncType3.setChecked(true); // the load, not the form, decides
        r.store.LoadSettings();
        QString encoder, custom;
        // Checked button names are concatenated, so two checked buttons would give a longer string
        // and fail the comparison.
        for (const char* name : {"EncType1", "EncType2", "EncType3"})
            if (static_cast<TRadioButton*>(r.model.Form1.find(name))->checked()) encoder += name;
        for (TControl* c2 : r.model.CustomMetaDataDlg.controls())
            if (auto* radio = dynamic_cast<TRadioButton*>(c2); radio && radio->checked())
                custom += radio->name();
        EXPECT_EQ(encoder, QString::fromLatin1(c.encoder)) << c.keys;
        EXPECT_EQ(custom, QString::fromLatin1(c.custom)) << c.keys;
    }
}

TEST_F(SettingsFileTest, OutOfRangeValuesClampAndNonNumbersGiveTheDefault) {
    using Get = std::function<int(const TMainForm&)>;
    struct Case {
        const char* line;
        Get get;
        int expected;
    };
    const Get masterL = [](const TMainForm& f) { return f.MasterL.position(); };
    // Numbers are clamped to the control's range: L=5000 gives 1000, L=-3 gives 1, Balance=-500
    // gives -127. Text that is not a plain decimal, such as "12x", "", "0x10", "zwei", "yes" or
    // "on", gives the key's default. An item index outside the list, such as SamplingRate=7,
    // leaves nothing selected (-1) instead of clamping. Any nonzero flag, such as Sync=2, counts
    // as set.
    const Case cases[] = {
        {"[Volume]\nL=5000", masterL, 1000},
        {"[Volume]\nL=-3", masterL, 1},
        {"[Volume]\nL=12x", masterL, 900},
        {"[Volume]\nL=", masterL, 900},
        {"[Volume]\nL=0x10", masterL, 900},
        {"[Internal]\nBalance=-500", [](const TMainForm& f) { return f.InnerMixer.position(); }, -127},
        {"[Internal]\nVMixMixer=5", [](const TMainForm& f) { return f.VMixMixer.position(); }, 0},
        {"[Internal]\nInternalCombine=99", [](const TMainForm& f) { return f.InternalCombine.position(); },
         70},
        {"[Stream]\nOggQuality=999", [](const TMainForm& f) { return f.TrackQuality.position(); }, 100},
        {"[Server]\nReconnectTime=0", [](const TMainForm& f) { return f.SpinReconnect.value(); }, 1},
        {"[Server]\nPort=abc", [](const TMainForm& f) { return f.SpinPort.value(); }, 8000},
        {"[Server]\nPort=28996", [](const TMainForm& f) { return f.SpinPort.value(); }, 28996},
        {"[Encode]\nSamplingRate=7", [](const TMainForm& f) { return f.EncodeSRate.itemIndex(); }, -1},
        {"[Encode]\nBitrate=-1", [](const TMainForm& f) { return f.EncodeBrate.itemIndex(); }, -1},
        {"[Stream]\nAACBitrate=zwei", [](const TMainForm& f) { return f.ComboAACBit.itemIndex(); }, 5},
        {"[Encode]\nCBR=yes", [](const TMainForm& f) { return int(f.EncodeBrateConst.checked()); }, 1},
        {"[Encode]\nCBR=0", [](const TMainForm& f) { return int(f.EncodeBrateConst.checked()); }, 0},
        {"[Volume]\nSync=2", [](const TMainForm& f) { return int(f.MasterClip.down()); }, 1},
        {"[Server]\nReconnect=on", [](const TMainForm& f) { return int(f.CheckReconnect.checked()); }, 0},
    };
    for (const Case& c : cases) {
        // Each file holds a single section and has no final newline; a fresh program loads it.
        write("setting.ini", c.line);
        Restart r(dir.path());
        r.store.LoadSettings();
        EXPECT_EQ(c.get(r.model.Form1), c.expected) << c.line;
    }
}

// New settings send titles as UTF-8; a station that was set up before the key existed keeps
// Shift_JIS, so what its listeners and its directory entry see does not change.
TEST_F(SettingsFileTest, TitleCharsetDefaultsToUtf8ButAnExistingStationKeepsShiftJis) {
    struct Case {
        const char* what;
        QByteArray ini;
        int expected;
    };
    // An empty file counts as a first start and gives UTF-8; a file with a [Server] section but no
    // Charset gives Shift_JIS. The name is matched without regard to case, and an unknown name
    // falls back to UTF-8.
    const Case cases[] = {
        {"first start", "", kMetaCharsetUtf8},
        {"a station without the key", "[Server]\nServer=radio.example\nPort=8000\n", kMetaCharsetShiftJis},
        {"a station that chose UTF-8", "[Server]\nServer=radio.example\n[Meta]\nCharset=UTF-8\n",
         kMetaCharsetUtf8},
        {"written in other case", "[Meta]\nCharset=shift_jis\n", kMetaCharsetShiftJis},
        {"an unknown name", "[Server]\nServer=radio.example\n[Meta]\nCharset=EUC-JP\n", kMetaCharsetUtf8},
    };
    for (const Case& c : cases) {
        write("setting.ini", c.ini);
        Restart r(dir.path());
        r.store.LoadSettings();
        EXPECT_EQ(r.model.Form1.SelectMetaCharset.itemIndex(), c.expected) << c.what;
    }
}

// A new station starts with the limiter on; one that ran before it keeps its sound (off) until the
// DJ turns it on. The ceiling takes a decimal and is kept within its range, said when adjusted.
TEST_F(SettingsFileTest, TheLimiterIsOnForANewStationAndItsCeilingStaysInRange) {
    struct Case {
        const char* what;
        // std::nullopt means the case removes setting.ini altogether rather than writing an empty
        // one.
        std::optional<QByteArray> ini; // none: no setting.ini at all
        bool limiter;
        double ceiling;
        bool adjusted;
    };
    // The ceiling stays within -12..0 dB: 2.5 becomes 0.0 and -40 becomes -12.0, while a
    // non-number becomes the -1.0 default. Each of these three is listed in AdjustedSettings, and
    // values in range such as -0.5 and -3 are kept unlisted.
    const Case cases[] = {
        {"no file", std::nullopt, true, -1.0, false},
        {"an empty file", QByteArray(), true, -1.0, false},
        {"a station without the key", "[Server]\nServer=radio.example\n", false, -1.0, false},
        {"a station that turned it on", "[Server]\nServer=x\n[Limiter]\nEnabled=1\nCeiling=-0.5\n", true,
         -0.5, false},
        {"turned off", "[Limiter]\nEnabled=0\nCeiling=-3\n", false, -3.0, false},
        {"above full scale", "[Limiter]\nEnabled=1\nCeiling=2.5\n", true, 0.0, true},
        {"too low", "[Limiter]\nEnabled=1\nCeiling=-40\n", true, -12.0, true},
        {"not a number", "[Limiter]\nEnabled=1\nCeiling=loud\n", true, -1.0, true},
    };
    for (const Case& c : cases) {
        // The previous case's file is removed first, so the "no file" case really has none.
        QFile::remove(dir.filePath(QStringLiteral("setting.ini")));
        if (c.ini) write("setting.ini", *c.ini);
        Restart r(dir.path());
        r.store.LoadSettings();
        EXPECT_EQ(r.model.Form1.CheckLimiter.checked(), c.limiter) << c.what;
        EXPECT_DOUBLE_EQ(r.model.LimiterCeilingDb, c.ceiling) << c.what;
        // AdjustedSettings is joined with spaces and searched for the "[Limiter] Ceiling" entry.
        EXPECT_EQ(r.model.AdjustedSettings.join(u' ').contains(QStringLiteral("[Limiter] Ceiling")),
                  c.adjusted)
            << c.what;
    }
}

// Files written when the rate was stored as its position in the list 32..128, 8, 16, 24 keep their
// rate; the save stores it in kbit/s and drops the position.
TEST_F(SettingsFileTest, AnOldMp3BitratePositionKeepsItsRateAndIsSavedInKbps) {
    const struct {
        QByteArray ini;
        const char* shown;
    } cases[] = {
        {"[Encode]\nBitrate=0\n", "32"},
        {"[Encode]\nBitrate=4\n", "64"},
        {"[Encode]\nBitrate=8\n", "128"},
        {"[Encode]\nBitrate=9\n", "8"},
        {"[Encode]\nBitrate=11\n", "24"},
        {"[Encode]\nBitrateKbps=320\n", "320"},
        {"[Encode]\nBitrate=8\nBitrateKbps=192\n", "192"}, // the rate wins over a stale position
        {"", "64"},
    };
    for (const auto& c : cases) {
        write("setting.ini", c.ini);
        {
            Restart r(dir.path());
            r.store.LoadSettings();
            EXPECT_EQ(r.model.Form1.EncodeBrate.selectedText(), QString::fromLatin1(c.shown)) << c.ini.data();
            r.store.SaveSettings();
        }
        const QByteArray saved = read("setting.ini");
        // The newline in front keeps the match to a whole key; either line ending is accepted.
        const QByteArray line = "\nBitrateKbps=" + QByteArray(c.shown);
        EXPECT_TRUE(saved.contains(line + '\n') || saved.contains(line + "\r\n")) << saved.data();
        // [Encode] is cut at the next section header, so only its own lines are checked for the
        // old Bitrate key.
        const QByteArray encode = saved.mid(saved.indexOf("[Encode]"));
        EXPECT_FALSE(encode.left(encode.indexOf("\n[")).contains("\nBitrate=")) << saved.data();
        Restart again(dir.path());
        again.store.LoadSettings();
        EXPECT_EQ(again.model.Form1.EncodeBrate.selectedText(), QString::fromLatin1(c.shown)) << c.ini.data();
    }
}

// Every key of the table, given a value other than its default, comes back after save and load.
TEST_F(SettingsFileTest, SaveThenLoadRestoresEveryTableValue) {
    // Each table entry is given a value other than its default, chosen by its type, and stored
    // into the model.
    for (const TSettingEntry& e : SettingsTable()) {
        QVariant value = settingDefault(e);
        switch (e.type) {
        case SettingType::Bool: // in a radio group, the last button set stays checked
            value = !value.toBool();
            break;
        case SettingType::String: // a choice stored as text takes one of its own
            // Choices stored as words get another valid word; any other string gets text holding
            // '=', ';', spaces and non-ASCII characters, so escaping must round-trip.
            value = e.target == SettingTarget::SilenceAction    ? QStringLiteral("stop")
                    : e.target == SettingTarget::MetaCharset    ? QStringLiteral("Shift_JIS")
                    : e.target == SettingTarget::OpusSignal     ? QStringLiteral("voice")
                    : e.target == SettingTarget::LimiterCeiling ? QStringLiteral("-2.5")
                    : e.target == SettingTarget::InStreamTitle
                        ? QStringLiteral("1")
                        : QStringLiteral("値 = %1;x").arg(QString::fromLatin1(e.key));
            break;
        case SettingType::Int: {
            const int d = value.toInt();
            // A stored value without a control takes any other number in its range.
            TControl* control =
                e.form ? model.form(QString::fromLatin1(e.form))->find(QString::fromLatin1(e.control))
                       : nullptr;
            // With no control, d+1; with a list, the next index wrapping around, so default 2 of 3
            // items gives 0; with a range, d+1 unless d is already the maximum, then d-1.
            if (!control)
                value = d + 1;
            else if (auto* items = dynamic_cast<TItemsControl*>(control))
                value = (d + 1) % int(items->items().size());
            else if (auto* range = dynamic_cast<TRangeControl*>(control))
                value = range->min() == range->max() || d < range->max() ? d + 1 : d - 1;
            break;
        }
        }
        setSettingValue(model, e, value);
    }
    // In a radio group only the last button set stays checked: the groups end on FLAC and the window class.
    ASSERT_TRUE(model.Form1.EncType5.checked());
    ASSERT_TRUE(model.CustomMetaDataDlg.RadioWindowClass.checked());
    for (const TSettingEntry& e : SettingsTable()) {
        const TForm* form = e.form ? model.form(QString::fromLatin1(e.form)) : nullptr;
        // Radio buttons are skipped because only the last one set in each group stays checked;
        // every other entry must now differ from its default.
        if (form && form->find(QString::fromLatin1(e.control))->kind() == ControlKind::RadioButton) continue;
        ASSERT_NE(settingValue(model, e), settingDefault(e)) << e.section << "." << e.key;
    }

    store.SaveSettings();
    Restart r(dir.path());
    r.store.LoadSettings();
    // After saving, a fresh program must read every entry, radio buttons included, back to the
    // value set here.
    for (const TSettingEntry& e : SettingsTable())
        EXPECT_EQ(settingValue(r.model, e), settingValue(model, e)) << e.section << "." << e.key;

    // Within [Information], DJ follows IRC.
    const QByteArray text = read("setting.ini");
    // Key order in the saved file: Mountpoint before Public, IRC before DJ, and DJ still inside
    // [Information], before [Meta].
    EXPECT_LT(text.indexOf("\r\nMountpoint="), text.indexOf("\r\nPublic="));
    EXPECT_LT(text.indexOf("\r\nIRC="), text.indexOf("\r\nDJ="));
    EXPECT_LT(text.indexOf("\r\nDJ="), text.indexOf("[Meta]"));
}

// [Silence] Action is a word in the file and an item of the list on the stream page.
TEST_F(SettingsFileTest, SilenceActionIsReadAsAWordAndAnUnknownOneIsTheDefault) {
    const struct {
        QByteArray line;
        int item;
        const char* saved;
    } cases[] = {
        {"Action=backup", 1, "backup"}, {"Action=STOP", 2, "stop"}, {"Action=Backup", 1, "backup"},
        {"Action=pause", 0, "notify"},  {"Action=1", 0, "notify"},  {"", 0, "notify"},
    };
    for (const auto& c : cases) {
        write("setting.ini", "[Silence]\n" + c.line + "\n");
        Restart r(dir.path());
        r.store.LoadSettings();
        EXPECT_EQ(r.model.Form1.ComboSilenceAction.itemIndex(), c.item) << c.line.constData();
        r.store.SaveSettings();
        EXPECT_TRUE(read("setting.ini").contains(QByteArray("Action=") + c.saved)) << c.line.constData();
    }
}

TEST_F(SettingsFileTest, SaveStoresTheLanguageAndDeviceShownOrKeepsTheStoredOnes) {
    TMainForm& f = model.Form1;
    model.LanguageFile = QStringLiteral("Japanese.lng");
    model.SavedInputDevice = QStringLiteral("USB mic");
    // With empty combo boxes the save writes the model's stored language file and input device.
    store.SaveSettings();
    TIniFile saved = TIniFile::load(path("setting.ini"));
    EXPECT_EQ(saved.readString("ETC", "Language"), QStringLiteral("Japanese.lng"));
    EXPECT_EQ(saved.readString("Mixer", "Input"), QStringLiteral("USB mic"));

    // The list shows language names: the file chosen is what the language change kept.
    f.ComboLanguage.setItems({QStringLiteral("English"), QStringLiteral("日本語")});
    f.ComboLanguage.setItemIndex(1);
    // Language comes from LanguageFile, not from the shown language name; the device comes from
    // the selected item's text.
    model.LanguageFile = QStringLiteral("English.lng");
    f.SelectInputDevice.setItems({QStringLiteral("Built-in"), QStringLiteral("Line in")});
    f.SelectInputDevice.setItemIndex(1);
    store.SaveSettings();
    saved = TIniFile::load(path("setting.ini"));
    EXPECT_EQ(saved.readString("ETC", "Language"), QStringLiteral("English.lng"));
    EXPECT_EQ(saved.readString("Mixer", "Input"), QStringLiteral("Line in"));
}

TEST_F(SettingsFileTest, TheSaveButtonSavesOnlyWhenTheFolderPassesTheProbe) {
    messages.setText("MSG_SAVE_MISS", QStringLiteral("miss"));
    messages.setText("MSG_SAVE_SUCCESS", QStringLiteral("saved"));
    // This leftover file is absent from the list after the save, while the save itself adds
    // RSSData, presets.ini and setting.ini.
    write("Empty2.ini", "left over from a crash");
    ASSERT_TRUE(store.CanSaveSettings());
    store.ButtonSaveSettingClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"saved"});
    EXPECT_EQ(entries(), (QStringList{"Empty.ini", "RSSData", "presets.ini", "setting.ini"}));

    // Emptying the folder also removes Empty.ini, so both the free CanSaveSettings and the button
    // refuse; the button shows "miss" and writes nothing.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    dialogs.clear();
    EXPECT_FALSE(CanSaveSettings(dir.path()));
    store.ButtonSaveSettingClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"miss"});
    EXPECT_TRUE(entries().isEmpty()); // the probe's copy included
}

// A file that cannot be read stops the load there; the save then leaves it, and every file the load
// did not reach, as it is.
TEST_F(SettingsFileTest, AnUnreadableFileStopsTheLoadAndIsNotOverwritten) {
    struct Case {
        const char* broken;
        bool settingsRead;
        bool feedsRead;
    };
    // The load reads setting.ini, then RSSData/index.ini, then presets.ini, so each case records
    // which of the earlier files were read before the broken one; Genre.ini is read before all
    // three.
    const Case cases[] = {
        {"setting.ini", false, false},
        {"RSSData/index.ini", true, false},
        {"presets.ini", true, true},
    };
    const QByteArray settings = "[Volume]\r\nL=321\r\n";
    const QByteArray feeds = "[f]\r\nTitle=Radio A\r\nRSSURL=http://example.com/a.rss\r\n";
    const QByteArray presets = "[Morning]\r\nTitle=Wake up\r\n";
    for (const Case& c : cases) {
        QDir(dir.path()).removeRecursively();
        write("Empty.ini", "");
        write("Genre.ini", "Talk\n");
        write("setting.ini", settings);
        write("RSSData/index.ini", feeds);
        write("presets.ini", presets);
        QFile::remove(path(c.broken));
        // A folder of the same name makes opening the file fail while keeping it present.
        QDir().mkpath(path(c.broken)); // a folder where the file should be cannot be read

        Restart r(dir.path());
        EXPECT_THROW(r.store.LoadSettings(), TKazaguruError) << c.broken;
        EXPECT_FALSE(r.model.LoadingSettings);
        EXPECT_EQ(r.model.Form1.EditGenre.items(), QStringList{"Talk"});
        EXPECT_EQ(r.model.Form1.MasterL.position(), c.settingsRead ? 321 : 900)
            << c.broken; // else the form's own
        EXPECT_EQ(r.model.RSSList.size(), c.feedsRead ? 1u : 0u) << c.broken;
        // Presets are empty in every case: presets.ini is read last, so it is either the broken
        // file or never reached.
        EXPECT_TRUE(r.model.Presets.empty());

        // The values are changed and the presets cleared so that any file the save wrote would
        // differ from what was written above.
        r.model.Form1.MasterL.setPosition(654);
        r.model.Presets.clear();
        r.model.Form1.SelectPreset.setItems({});
        // The save still throws, but only after rewriting the files that were loaded, such as
        // setting.ini with L=654.
        EXPECT_THROW(r.store.SaveSettings(), TKazaguruError) << c.broken;
        EXPECT_TRUE(QFileInfo(path(c.broken)).isDir());
        const std::string_view broken = c.broken;
        if (c.settingsRead) {
            EXPECT_TRUE(read("setting.ini").contains("L=654"));
        }
        if (broken != "RSSData/index.ini") {
            // Rewritten when it was loaded, untouched when the load never reached it.
            if (c.feedsRead) {
                EXPECT_TRUE(read("RSSData/index.ini").contains("\r\nTitle=Radio A\r\n"));
            } else {
                EXPECT_EQ(read("RSSData/index.ini"), feeds) << c.broken;
            }
        }
        if (broken != "presets.ini") {
            // presets.ini was never loaded, so it stays byte for byte as written, although the
            // presets were cleared.
            EXPECT_EQ(read("presets.ini"), presets) << c.broken;
        }
    }
}

TEST_F(SettingsFileTest, FeedsAreReadAndRewrittenUnderDigestSections) {
    write("RSSData/index.ini",
          "; feeds\n"
          "[feed1]\nTitle=Radio A\nLastModified=Sat, 01 Jun 2024 10:00:00 GMT\n"
          "RSSURL=http://example.com/feed.rss\nRSSHash=0123456789abcdef0123456789abcdef\n"
          "FileName=abc.feed\nLastRequest=5000000000\nNewFlag=1\nLiveMode=1\n"
          "[feed2]\nRSSURL=https://example.org/x\n"
          "[feed3]\nTitle=Radio A\nRSSURL=http://example.com/other.xml\n"
          "FileName=../../etc/passwd\nLastRequest=soon\n");
    store.LoadSettings();
    const QString feeds = store.feedFolder();
    ASSERT_EQ(model.RSSList.size(), 3u);
    // Field order: title, last-modified, URL, hash, cache file under the feed folder, last
    // request, new flag, live mode, then two empty fields.
    EXPECT_EQ(model.RSSList[0], (TRSSData{"Radio A",
                                          "Sat, 01 Jun 2024 10:00:00 GMT",
                                          "http://example.com/feed.rss",
                                          "0123456789abcdef0123456789abcdef",
                                          feeds + "abc.feed",
                                          5000000000,
                                          true,
                                          true,
                                          {},
                                          {}}));
    // Missing keys give the title "None", the file name "*.*", 0 and false.
    EXPECT_EQ(model.RSSList[1],
              (TRSSData{"None", "", "https://example.org/x", "", feeds + "*.*", 0, false, false, {}, {}}));
    EXPECT_EQ(model.RSSList[2].FileName, feeds + "passwd"); // never outside the feed folder
    // A last request that is not a number becomes 0.
    EXPECT_EQ(model.RSSList[2].LastRequest, 0);

    // The save keeps the leading comment and the file's LF endings, writes every key of every
    // feed, and stores file names without the folder.
    store.SaveSettings();
    // The first two feeds share title and host; the second of them gets a section of its own.
    EXPECT_EQ(
        read("RSSData/index.ini"),
        QByteArray(
            "; feeds\n"
            "[b1c38f7762301e46d7c801e27a0dda81]\nTitle=Radio A\n"
            "LastModified=Sat, 01 Jun 2024 10:00:00 GMT\nRSSURL=http://example.com/feed.rss\n"
            "RSSHash=0123456789abcdef0123456789abcdef\nFileName=abc.feed\nLastRequest=5000000000\n"
            "NewFlag=1\nLiveMode=1\n"
            "[6846ba559f7f55c20a67d890d03d20e0]\nTitle=None\nLastModified=\n"
            "RSSURL=https://example.org/x\nRSSHash=\nFileName=*.*\nLastRequest=0\nNewFlag=0\nLiveMode=0\n"
            "[268dc08969747a60054ca9a9e209630d]\nTitle=Radio A\nLastModified=\n"
            "RSSURL=http://example.com/other.xml\nRSSHash=\nFileName=passwd\nLastRequest=0\n"
            "NewFlag=0\nLiveMode=0\n"));

    Restart r(dir.path());
    r.store.LoadSettings();
    EXPECT_EQ(r.model.RSSList, model.RSSList);

    // With every feed removed, only the leading comment is left in the file.
    r.model.RSSList.clear();
    r.store.SaveSettings();
    EXPECT_EQ(read("RSSData/index.ini"), QByteArray("; feeds\n"));
}

TEST_F(SettingsFileTest, FeedFolderIsCreatedForTheFirstSave) {
    // A feed that has never been fetched has no cache file name; the save must create RSSData
    // before it can write index.ini there.
    model.RSSList.push_back({QStringLiteral("Now Loading..."),
                             {},
                             QStringLiteral("http://example.com/"),
                             {},
                             {},
                             0,
                             false,
                             false,
                             QStringLiteral("\"e1\""), // the entity tag comes back too
                             {}});
    store.SaveSettings();
    EXPECT_TRUE(
        read("RSSData/index.ini").contains("FileName=\r\n")); // a feed never fetched has no cache file
    Restart r(dir.path());
    r.store.LoadSettings();
    EXPECT_EQ(r.model.RSSList, model.RSSList);
}

} // namespace

namespace {

TEST_F(SettingsFileTest, ADamagedFileIsKeptAsideBeforeTheFirstSaveAndTheDjIsTold) {
    QByteArray junk(4096, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) % 256); // NULs and controls among them
    write(QStringLiteral("setting.ini"), junk);
    write(QStringLiteral("presets.ini"), "[P1]\r\nTitle=ok\r\n");
    write(QStringLiteral("RSSData/index.ini"), QByteArray("\xff\xfe[\0A\0]\0\r\0\n\0", 12)); // UTF-16 is text

    Restart program(dir.path());
    // The load throws with a message naming setting.ini as damaged and leaving presets.ini out.
    try {
        program.store.LoadSettings();
        ADD_FAILURE() << "a damaged file is reported";
    } catch (const TKazaguruError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("setting.ini is damaged")))
            << e.what();
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("presets.ini"))) << e.what();
    }
    // Exactly one copy, named setting.ini.damaged- plus a suffix, sits beside the file with its
    // bytes unchanged; the UTF-16 index.ini is not set aside.
    const QStringList kept =
        QDir(dir.path()).entryList({QStringLiteral("setting.ini.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << entries().join(u' ').toStdString();
    EXPECT_EQ(read(kept.first()), junk) << "the copy is the file as it was";
    EXPECT_TRUE(
        QDir(dir.path() + QStringLiteral("/RSSData")).entryList({QStringLiteral("*.damaged-*")}).isEmpty());

    // The save writes a fresh setting.ini and leaves the damaged copy untouched.
    program.store.SaveSettings();
    EXPECT_NE(read(QStringLiteral("setting.ini")), junk) << "a new one is written";
    EXPECT_EQ(read(kept.first()), junk) << "and the damaged one stays beside it";
}

// A first start counts a connection whose server takes nothing of the stream for 15 seconds as lost;
// the first save writes the value down where the DJ can change it.
TEST_F(SettingsFileTest, AFirstStartGivesUpOnAStalledServerAfter15Seconds) {
    store.LoadSettings();
    EXPECT_EQ(model.StallSeconds, 15);

    store.SaveSettings();
    const TIniFile saved = TIniFile::load(path("setting.ini"));
    // The "none" fallback shows that a missing key fails rather than passing by coincidence.
    EXPECT_EQ(saved.readString("Server", "StallSeconds", "none").toStdString(), "15");
}

} // namespace
