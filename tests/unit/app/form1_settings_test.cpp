// The main window's start and close with the settings and languages of a program folder.
#include "testform1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kz;

namespace {

class RecordingErrorDisplay : public IErrorDisplay {
public:
    void showError(const QString& text) override { errors << text; }
    QStringList errors;
};

class Form1SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("Empty.ini", "");
        write("English.lng", "[String]\nMSG_NOTIFY=Notice\n[Form1]\nKazaguru\nBitStart=Start\n");
        write("Japanese.lng", "[String]\nMSG_NOTIFY=お知らせ\n");
        write("presets.ini", "[Morning]\nTitle=Wake up\n");
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TScriptedDialogs dialogs;
    RecordingErrorDisplay display;
};

TEST_F(Form1SettingsTest, StartLoadsTheSettingsThenTheSavedLanguageAndCloseSavesOnlyWhenWritable) {
    write("setting.ini", "[Volume]\r\nL=321\r\n[ETC]\r\nLanguage=English.lng\r\n");
    {
        test::TTestForm1 form(dir.path(), dialogs, display);
        form.FormCreate();
        const TMainForm& f = form.Model.Form1;
        EXPECT_EQ(f.MasterL.position(), 321);
        // Files without a name for their language are listed by their file's name.
        EXPECT_EQ(f.ComboLanguage.items(), (QStringList{"English", "Japanese"}));
        EXPECT_EQ(f.ComboLanguage.text(), QStringLiteral("English"));
        EXPECT_EQ(form.Messages.text("MSG_NOTIFY"), QStringLiteral("Notice"));
        EXPECT_EQ(f.BitStart.caption(), QStringLiteral("Start"));
        EXPECT_EQ(f.SelectPreset.items(), QStringList{"Morning"});
        form.Model.Form1.MasterL.setPosition(654);
        form.FormDestroy();
    }
    EXPECT_TRUE(read("setting.ini").contains("\r\nL=654\r\n"));
    EXPECT_TRUE(read("setting.ini").contains("\r\nLanguage=English.lng\r\n"));

    // Without "Empty.ini" the folder counts as read-only: nothing is saved, and nothing is said.
    QFile::remove(dir.filePath("Empty.ini"));
    const QByteArray before = read("setting.ini");
    {
        test::TTestForm1 form(dir.path(), dialogs, display);
        form.FormCreate();
        form.Model.Form1.MasterL.setPosition(111);
    }
    EXPECT_EQ(read("setting.ini"), before);
    EXPECT_TRUE(display.errors.isEmpty()) << display.errors.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.shown().empty());
}

// Between start and close the pads and the playlist reach the disk when they change, and only then.
TEST_F(Form1SettingsTest, ThePeriodicSaveKeepsChangedPadsAndPlaylistAndRewritesNothingElse) {
    // A second of silence the player can read.
    QByteArray wav("RIFF....WAVEfmt ");
    const auto le = [&wav](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    wav.append("data"), le(44100 * 4, 4), wav.append(QByteArray(44100 * 4, '\0'));
    wav.replace(4, 4, QByteArray(4, '\0'));
    write("track.wav", wav);

    test::TTestForm1 form(dir.path(), dialogs, display);
    form.FormCreate();
    form.AutoSave.AutoSaveTimer();
    EXPECT_FALSE(QFile::exists(dir.filePath("sound.ini"))) << "nothing changed since the start";
    EXPECT_FALSE(QFile::exists(dir.filePath("playlist.m3u8")));

    form.Model.Form1.EffectTrackBar3.setPosition(250);
    form.Player.InternalListAdd({dir.filePath("track.wav")});
    ASSERT_TRUE(form.Player.waitAdded(5000));
    form.AutoSave.AutoSaveTimer();
    EXPECT_EQ(read("sound.ini").split('\n').value(2), QByteArray("\t250\r"));
    EXPECT_TRUE(read("playlist.m3u8").contains("track.wav"));

    // Saved once: a tick without changes writes neither again.
    QFile::remove(dir.filePath("sound.ini"));
    QFile::remove(dir.filePath("playlist.m3u8"));
    form.AutoSave.AutoSaveTimer();
    EXPECT_FALSE(QFile::exists(dir.filePath("sound.ini")));
    EXPECT_FALSE(QFile::exists(dir.filePath("playlist.m3u8")));
    EXPECT_TRUE(display.errors.isEmpty()) << display.errors.join(u'\n').toStdString();
}

TEST_F(Form1SettingsTest, AnUnreadableSettingsFileIsShownAndTheStartGoesOn) {
    QDir(dir.path()).mkdir(QStringLiteral("setting.ini"));
    test::TTestForm1 form(dir.path(), dialogs, display);
    form.FormCreate();
    EXPECT_EQ(display.errors.size(), 1);
    EXPECT_FALSE(form.Model.LoadingSettings);
    // The saved choice was never read: the first file of the list applies.
    EXPECT_EQ(form.Model.Form1.ComboLanguage.text(), QStringLiteral("English"));
    EXPECT_EQ(form.Messages.text("MSG_NOTIFY"), QStringLiteral("Notice"));
}

} // namespace

namespace {

// The live input's switch as the DJ leaves it is what the next start shows.
TEST_F(Form1SettingsTest, TheLiveInputSwitchIsRemembered) {
    for (const bool down : {false, true}) {
        {
            TScriptedDialogs dialogs;
            RecordingErrorDisplay errors;
            test::TTestForm1 form(dir.path(), dialogs, errors);
            ASSERT_TRUE(form.setInput(QStringLiteral("silence")));
            form.FormCreate();
            form.FormShowed();
            form.Model.Form1.SpeedMute.setDown(down);
            (*form.Handlers.find(form.Model.Form1.SpeedMute))();
            form.FormDestroy();
        }
        EXPECT_TRUE(read(QStringLiteral("setting.ini")).contains(down ? "LiveIn=1" : "LiveIn=0")) << down;
        TScriptedDialogs dialogs;
        RecordingErrorDisplay errors;
        test::TTestForm1 again(dir.path(), dialogs, errors);
        ASSERT_TRUE(again.setInput(QStringLiteral("silence")));
        again.FormCreate();
        again.FormShowed();
        EXPECT_EQ(again.Model.Form1.SpeedMute.down(), down);
        again.FormDestroy();
    }
}

} // namespace

namespace {

// A stored HE-AAC on a machine without an HE encoder: LC for the run, HE stays stored until the DJ
// chooses another type.
TEST_F(Form1SettingsTest, AStoredHeAacChoiceSurvivesARunWithoutTheHeEncoder) {
    write("setting.ini", "[Stream]\r\nAACType=0\r\n");
    for (const bool djChooses : {false, true}) {
        TScriptedDialogs dialogs;
        RecordingErrorDisplay errors;
        test::TTestForm1 form(dir.path(), dialogs, errors);
        form.FormCreate();
        TComboBox& type = form.Model.Form1.ComboAACType;
        if (type.itemEnabled(0)) GTEST_SKIP() << "this machine encodes HE-AAC";
        EXPECT_EQ(type.itemIndex(), 1) << "LC for this run";
        if (djChooses) {
            type.setItemIndex(1);
            (*form.Handlers.find(type))();
        }
        form.FormDestroy();
        EXPECT_TRUE(read(QStringLiteral("setting.ini")).contains(djChooses ? "AACType=1" : "AACType=0"))
            << djChooses;
    }
}

} // namespace
