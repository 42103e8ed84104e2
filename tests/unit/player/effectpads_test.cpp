// The effect pads without sound: the sound folder's lists, sound.ini read and written, opening a
// pad's file, and which pads a key fires. What the pads sound like is tested against a real sound
// server (tests/integration/pads_test.cpp); here PULSE_SERVER points nowhere, so no test touches
// the machine's own output.
#include "player/effectpads.h"

#include "core/codepage.h"
#include "core/errors.h"
#include "settings/controlmodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace kz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A 16-bit stereo 44100 Hz WAVE file of `frames` frames of a quiet square wave.
QByteArray wave(qint64 frames) {
    // Four bytes per frame: two channels of 16-bit samples.
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    // The samples alternate channels, so the sign flips every 100 samples (50 frames), at an
    // amplitude of 3000.
    for (qint64 i = 0; i < frames * 2; ++i)
        s[i] = (i / 100) % 2 ? 3000 : -3000;
    // Both helpers copy the value's bytes in memory order; these match WAVE's little-endian fields
    // on a little-endian host.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the fmt
    // chunk and 8 for the data chunk header, hence 36 plus the samples. For wave(441), the samples
    // take 1764 bytes, the RIFF size is 1800 and the file is 1808 bytes.
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
           le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

// Every test starts from a temporary folder whose sound folder holds a mix of names, with each
// pad's list already scanned from it. Each test gets a model of its own.
class EffectPadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept so TearDown can put PULSE_SERVER back for later tests.
        m_pulse = qgetenv("PULSE_SERVER");
        // A socket path that cannot exist, so any attempt to reach a sound server fails and stays
        // off the machine's own output.
        qputenv("PULSE_SERVER", "unix:/nonexistent/kz-pads-test/native");
        ASSERT_TRUE(dir.isValid());
        // Upper-case names and extensions, nested sub-folders, a Japanese name, a file that is no
        // sound and a text file test how the scan lists files.
        for (const char* name : {"a.wav", "B.wav", "LOUD.WAV", "jingles/intro.wav", "jingles/deep/end.wav"})
            write(QStringLiteral("sound/") + QString::fromUtf8(name), wave(441));
        write(QStringLiteral("sound/ジングル.wav"), wave(441));
        write(QStringLiteral("sound/broken.mp3"), "not a sound at all");
        write(QStringLiteral("sound/notes.txt"), "not listed");
        // The scan runs after the files are written, so every pad's list starts filled.
        pads.ScanSoundFolder();
    }
    void TearDown() override { qputenv("PULSE_SERVER", m_pulse); }

    // Missing parent folders are created first, so nested paths such as
    // "sound/jingles/deep/end.wav" can be written.
    void write(const QString& relative, const QByteArray& bytes) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a test can check for a file that is
    // absent.
    QByteArray read(const QString& relative) {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Controls are looked up on the form by name and number; the cast relies on each name
    // belonging to a control of that type.
    TComboBox& combo(int n) {
        return *static_cast<TComboBox*>(f.find(QStringLiteral("EffectComboBox%1").arg(n)));
    }
    TTrackBar& bar(int n) {
        return *static_cast<TTrackBar*>(f.find(QStringLiteral("EffectTrackBar%1").arg(n)));
    }
    TEdit& hotKey(int n) { return *static_cast<TEdit*>(f.find(QStringLiteral("EffectHotKey%1").arg(n))); }
    TPanel& player(int n) {
        return *static_cast<TPanel*>(f.find(QStringLiteral("EffectMediaPlayer%1").arg(n)));
    }
    // A name not in the list gives index -1, which leaves the pad with no selection.
    void select(int n, const QString& name) { combo(n).setItemIndex(int(combo(n).items().indexOf(name))); }

    // Members are built in the order they are declared: the folder and the model exist before
    // `pads` takes the model and dir.path(), so this order must stay.
    QTemporaryDir dir;
    TControlModel model;
    TMainForm& f = model.Form1;
    TEffectPads pads{model, dir.path()};

private:
    QByteArray m_pulse;
};

// The expected order ignores case ("B.wav" comes before "broken.mp3", and that before "LOUD.WAV"),
// and sub-folder files are listed by their path. "notes.txt" is left out, while "broken.mp3" is
// listed by its name even though it is no sound.
TEST_F(EffectPadsTest, EveryListHoldsTheSoundFilesOfTheFolderTreeByRelativePath) {
    const QStringList expected{QStringLiteral("a.wav"),
                               QStringLiteral("B.wav"),
                               QStringLiteral("broken.mp3"),
                               QStringLiteral("jingles/deep/end.wav"),
                               QStringLiteral("jingles/intro.wav"),
                               QStringLiteral("LOUD.WAV"),
                               QStringLiteral("ジングル.wav")};
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(combo(n).items(), expected) << "pad " << n;

    // A file of a sub-folder opens by that path.
    select(4, QStringLiteral("jingles/deep/end.wav"));
    // A pad's player control is enabled exactly when a file is open on it, so enabled() is how
    // these tests see an open file.
    EXPECT_FALSE(player(4).enabled()) << "no file yet";
    pads.OpenEffect(4);
    EXPECT_TRUE(player(4).enabled());
    // Opening a file loads the pad without starting it.
    EXPECT_FALSE(pads.isPlaying(4));

    // A new scan keeps each pad on its file while it is there.
    select(5, QStringLiteral("B.wav"));
    // B.wav is removed and c.ogg added, whose bytes are no sound at all; the rescan must still
    // list it by name and drop pad 5's vanished file.
    QFile::remove(dir.filePath(QStringLiteral("sound/B.wav")));
    write(QStringLiteral("sound/c.ogg"), "x");
    pads.ScanSoundFolder();
    EXPECT_EQ(combo(4).selectedText(), QStringLiteral("jingles/deep/end.wav"));
    // A pad whose file is gone is left with no selection (-1) instead of moving to another entry.
    EXPECT_EQ(combo(5).itemIndex(), -1);
    EXPECT_TRUE(combo(1).items().contains(QStringLiteral("c.ogg")));
}

// sound.ini cases. Before each load every pad has no file and its bar at 123, so "unchanged" shows.
struct SoundIniCase {
    const char* what;
    QByteArray file;
    std::vector<std::pair<int, QString>> selected; // pads with a file, the rest have none
    std::vector<std::pair<int, int>> volumes;      // bars that moved, the rest stay at 123
};

TEST_F(EffectPadsTest, LoadSoundSetsEachPadFromItsLine) {
    QByteArray twelve;
    // Twelve lines with volumes 10 to 120, to show that lines past the ninth are ignored.
    for (int i = 1; i <= 12; ++i)
        twelve += "a.wav\t" + QByteArray::number(i * 10) + "\r\n";
    const SoundIniCase cases[] = {
        {"CR LF",
         "a.wav\t250\r\njingles/intro.wav\t1000\r\n",
         {{1, "a.wav"}, {2, "jingles/intro.wav"}},
         {{1, 250}, {2, 1000}}},
        {"LF and a byte-order mark",
         "\xEF\xBB\xBF"
         "B.wav\t40\nLOUD.WAV\t0",
         {{1, "B.wav"}, {2, "LOUD.WAV"}},
         {{1, 40}, {2, 0}}},
        {"a CP932 name", toAnsi(QStringLiteral("ジングル.wav\t700\r\n")), {{1, "ジングル.wav"}}, {{1, 700}}},
        {"twelve lines: the first nine",
         twelve,
         {{1, "a.wav"},
          {2, "a.wav"},
          {3, "a.wav"},
          {4, "a.wav"},
          {5, "a.wav"},
          {6, "a.wav"},
          {7, "a.wav"},
          {8, "a.wav"},
          {9, "a.wav"}},
         {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 70}, {8, 80}, {9, 90}}},
        {"no tab: the file, the bar kept; the name in any case", "A.WAV\r\n", {{1, "a.wav"}}, {}},
        {"a volume that is not a number is 0",
         "a.wav\tloud\r\nB.wav\t 12x\r\n",
         {{1, "a.wav"}, {2, "B.wav"}},
         {{1, 0}, {2, 0}}},
        {"a volume out of range is held to it", "a.wav\t5000\r\n", {{1, "a.wav"}}, {{1, 1000}}},
        {"a name not listed: no file, the volume applied",
         "missing.wav\t300\r\n../a.wav\t301\r\n",
         {},
         {{1, 300}, {2, 301}}},
        {"an empty line leaves its pad", "\r\na.wav\t100\r\n", {{2, "a.wav"}}, {{2, 100}}},
        {"an empty name with a volume", "\t77\r\n", {}, {{1, 77}}},
    };
    // Each case starts by clearing every pad and moving its bar to 123. A fresh TEffectPads on the
    // same model then loads the file, so the lists filled in SetUp are still there.
    for (const SoundIniCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= 9; ++n) {
            combo(n).setItemIndex(-1);
            bar(n).setPosition(123);
        }
        write(QStringLiteral("sound.ini"), c.file);
        TEffectPads fresh(model, dir.path());
        // ASSERT_NO_THROW: none of these files may make LoadSound report an error.
        ASSERT_NO_THROW(fresh.LoadSound());
        for (int n = 1; n <= 9; ++n) {
            SCOPED_TRACE("pad " + std::to_string(n));
            QString name;
            int volume = 123;
            for (const auto& [pad, file] : c.selected)
                if (pad == n) name = file;
            for (const auto& [pad, v] : c.volumes)
                if (pad == n) volume = v;
            EXPECT_EQ(combo(n).selectedText(), name);
            // The pad's player must be enabled exactly when a name was selected, so a failed or
            // missing name never leaves a file open.
            EXPECT_EQ(player(n).enabled(), !name.isEmpty()) << "the file is open exactly when selected";
            EXPECT_EQ(bar(n).position(), volume);
        }
    }
}

// Pads 1 and 3 name the broken file, pad 2 a good one. The error must name the broken file and
// hold two lines, one per failed pad, joined by a single LF.
TEST_F(EffectPadsTest, LoadSoundReportsEveryPadThatFailsAndSetsTheOthers) {
    write(QStringLiteral("sound.ini"), "broken.mp3\t500\r\na.wav\t600\r\nbroken.mp3\t10\r\n");
    try {
        pads.LoadSound();
        FAIL() << "no error";
    } catch (const TKazaguruError& e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("broken.mp3"));
        EXPECT_EQ(e.message().count(u'\n'), 1) << "one line per failed pad: " << e.message().toStdString();
    }
    // The failed pads stay without a file, but their bars still take the volume from their lines
    // (pad 3 at 10).
    EXPECT_FALSE(player(1).enabled());
    EXPECT_TRUE(player(2).enabled());
    EXPECT_EQ(bar(2).position(), 600);
    EXPECT_EQ(bar(3).position(), 10);

    // No sound.ini: nothing changes.
    QFile::remove(dir.filePath(QStringLiteral("sound.ini")));
    // With no sound.ini, LoadSound leaves the pads as they were, such as pad 2 still on a.wav.
    EXPECT_NO_THROW(pads.LoadSound());
    EXPECT_EQ(combo(2).selectedText(), QStringLiteral("a.wav"));
}

// Called with no selection, OpenEffect does nothing.
TEST_F(EffectPadsTest, OpenEffectRefusesWhatItCannotPlayAndLeavesThePadWithoutAFile) {
    pads.OpenEffect(1); // no selection: nothing
    EXPECT_FALSE(player(1).enabled());

    select(1, QStringLiteral("a.wav"));
    pads.OpenEffect(1);
    ASSERT_TRUE(player(1).enabled());
    select(1, QStringLiteral("broken.mp3"));
    try {
        // The change handler opens the newly selected file and throws when it cannot, after
        // closing the file the pad had before.
        pads.EffectComboBox1Change(combo(1));
        FAIL() << "no error";
    } catch (const TKazaguruError& e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("broken.mp3"));
    }
    EXPECT_FALSE(player(1).enabled()) << "the old file went with the new selection";
    // Playing a pad that has no file neither throws nor plays anything.
    EXPECT_NO_THROW(pads.PlayEffect(1)) << "a pad without a file has nothing to play";

    // Streamed as it plays, so a pad's file may be of any length.
    write(QStringLiteral("sound/long.wav"), wave(qint64(90) * 44100));
    pads.ScanSoundFolder();
    select(2, QStringLiteral("long.wav"));
    EXPECT_NO_THROW(pads.OpenEffect(2));
    EXPECT_TRUE(player(2).enabled());
}

// The chosen file shares its name with sound/a.wav, so the copy gets "a (2).wav" and the existing
// file is not overwritten. Pad 1 already has a file, so the copy goes to pad 2, the first pad
// without one.
TEST_F(EffectPadsTest, AddSoundCopiesIntoTheSoundFolderUnderAFreeNameAndSelectsItOnTheFirstFreePad) {
    QTemporaryDir outside;
    const QString chosen = outside.filePath(QStringLiteral("a.wav"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wave(882));
    }
    select(1, QStringLiteral("B.wav"));
    const QByteArray before = read(QStringLiteral("sound/a.wav"));
    EXPECT_EQ(pads.AddSound(chosen), QStringLiteral("a (2).wav"));
    EXPECT_EQ(read(QStringLiteral("sound/a.wav")), before) << "the DJ's file of that name stays";
    EXPECT_EQ(read(QStringLiteral("sound/a (2).wav")), wave(882));
    EXPECT_EQ(combo(1).selectedText(), QStringLiteral("B.wav"));
    EXPECT_EQ(combo(2).selectedText(), QStringLiteral("a (2).wav")) << "the first pad without a file";
    EXPECT_TRUE(player(2).enabled());
    EXPECT_TRUE(combo(9).items().contains(QStringLiteral("a (2).wav"))) << "every list rescanned";
    // A second copy of the same name takes the next number and the next free pad.
    EXPECT_EQ(pads.AddSound(chosen), QStringLiteral("a (3).wav"));
    EXPECT_EQ(combo(3).selectedText(), QStringLiteral("a (3).wav"));
    // A file already in the sound folder is selected, not copied again.
    EXPECT_EQ(pads.AddSound(dir.filePath(QStringLiteral("sound/LOUD.WAV"))), QStringLiteral("LOUD.WAV"));
    EXPECT_EQ(combo(4).selectedText(), QStringLiteral("LOUD.WAV"));

    struct Case {
        const char* what;
        QString path;
        const char* says;
    };
    // The text file lies in the main folder, outside the sound folder, so AddSound must refuse it
    // as no sound rather than select it.
    write(QStringLiteral("notes.txt"), "words");
    const Case refused[] = {{"missing", outside.filePath(QStringLiteral("gone.wav")), "not a file"},
                            {"a folder", outside.path(), "not a file"},
                            {"not a sound", dir.filePath(QStringLiteral("notes.txt")), "not one of"}};
    // The sound folder's files are listed before the refusals. After each refused file the list
    // must be unchanged and pad 5, the next free pad, must still be empty.
    const QStringList files = QDir(dir.filePath(QStringLiteral("sound"))).entryList(QDir::Files);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            pads.AddSound(c.path);
            ADD_FAILURE() << "no error";
        } catch (const TKazaguruError& e) {
            EXPECT_THAT(e.message().toStdString(), HasSubstr(c.says));
        }
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sound"))).entryList(QDir::Files), files);
        EXPECT_TRUE(combo(5).selectedText().isEmpty());
    }
}

// Every pad gets a line, "name<TAB>volume<CR><LF>": a pad with no file has an empty name, and an
// untouched bar is saved as 500. The Japanese name is expected as the UTF-8 bytes of the source
// literal.
TEST_F(EffectPadsTest, SaveSoundWritesNineLinesThatLoadBack) {
    select(1, QStringLiteral("ジングル.wav"));
    bar(1).setPosition(0);
    select(3, QStringLiteral("jingles/intro.wav"));
    bar(3).setPosition(1000);
    pads.SaveSound();
    QByteArray expected = "ジングル.wav\t0\r\n"
                          "\t500\r\n"
                          "jingles/intro.wav\t1000\r\n";
    for (int n = 4; n <= 9; ++n)
        expected += "\t500\r\n";
    EXPECT_EQ(read(QStringLiteral("sound.ini")), expected);

    // A second model with a separate TEffectPads, scanned and then loaded, must end with the same
    // selections and bar positions as the pads that saved.
    TControlModel other;
    TEffectPads again(other, dir.path());
    again.ScanSoundFolder();
    again.LoadSound();
    for (int n = 1; n <= 9; ++n) {
        const QString name = QStringLiteral("EffectComboBox%1").arg(n);
        EXPECT_EQ(static_cast<TComboBox*>(other.Form1.find(name))->selectedText(), combo(n).selectedText());
        const QString volume = QStringLiteral("EffectTrackBar%1").arg(n);
        EXPECT_EQ(static_cast<TTrackBar*>(other.Form1.find(volume))->position(), bar(n).position());
    }
}

// The disk fills up during the save (the tests may run as root, for whom no folder is read-only).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The old limit is read first so the destructor can restore it.
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes; the hard limit stays as it was, so the destructor can raise
        // the soft limit back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the old signal handler, so SIGXFSZ cannot strike while it is
    // ignored no more.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// With writes held to 16 bytes, the line "jingles/deep/end.wav<TAB>…" alone does not fit, so the
// save must fail. It must throw, leave the old 9-byte file as it was and leave no other file in
// the main folder.
TEST_F(EffectPadsTest, AFailedSaveLeavesTheOldFileWholeAndSaysSo) {
    const QByteArray old = "a.wav\t1\r\n";
    write(QStringLiteral("sound.ini"), old);
    select(1, QStringLiteral("jingles/deep/end.wav"));
    {
        // The inner scope ends the limit before the checks below read the folder.
        FileSizeLimit full(16);
        EXPECT_THROW(pads.SaveSound(), TKazaguruError);
    }
    EXPECT_EQ(read(QStringLiteral("sound.ini")), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("sound.ini")})
        << "no half-written file left beside it";
}

// Which pads a key release fires.
struct KeyCase {
    const char* what;
    bool enabled;
    std::function<void(std::function<TEdit&(int)>)> setKeys;
    int key;
    bool autoRepeat;
    bool textField;
    std::vector<int> fired;
};

// Before each case, pads 1 to 9 get the keys Q W E R T Y U I O, so Q fires pad 1, W pad 2 and O
// pad 9.
TEST_F(EffectPadsTest, AKeyReleaseFiresThePadsWhoseHotKeyItIs) {
    const auto none = [](auto) {};
    const KeyCase cases[] = {
        {"hot keys off", false, none, Qt::Key_Q, false, false, {}},
        {"Q fires pad 1", true, none, Qt::Key_Q, false, false, {1}},
        {"O fires pad 9", true, none, Qt::Key_O, false, false, {9}},
        {"a key of no pad", true, none, Qt::Key_Z, false, false, {}},
        {"an auto-repeat", true, none, Qt::Key_Q, true, false, {}},
        {"a text field has the focus", true, none, Qt::Key_Q, false, true, {}},
        {"a hot key with a modifier never fires",
         true,
         [](auto key) { key(1).setText("Ctrl+Q"); },
         Qt::Key_Q,
         false,
         false,
         {}},
        {"two pads with one key fire together",
         true,
         [](auto key) { key(5).setText("W"); },
         Qt::Key_W,
         false,
         false,
         {2, 5}},
        {"a text in another case, a named key",
         true,
         [](auto key) {
             key(1).setText("q");
             key(3).setText("F5");
         },
         Qt::Key_F5,
         false,
         false,
         {3}},
        {"an empty hot key", true, [](auto key) { key(1).setText(""); }, 0, false, false, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const char* defaults = "QWERTYUIO";
        for (int n = 1; n <= 9; ++n)
            hotKey(n).setText(QString(QChar(defaults[n - 1])));
        // Hot keys are off when this box is unchecked; the first case shows that no key fires
        // anything then.
        f.EffectHotEnable.setChecked(c.enabled);
        c.setKeys([this](int n) -> TEdit& { return hotKey(n); });
        // The key fires nothing when it is an auto-repeat or when a text field has the focus.
        EXPECT_EQ(pads.padsForKey(c.key, c.autoRepeat, c.textField), c.fired);
    }
}

// The held flag follows only the Control key itself.
TEST_F(EffectPadsTest, CtrlDownAndUpSetAndClearTheHeldFlag) {
    EXPECT_FALSE(pads.ctrlHeld());
    pads.KeyPressed(Qt::Key_Control);
    EXPECT_TRUE(pads.ctrlHeld());
    pads.KeyPressed(Qt::Key_Q);
    pads.KeyReleased(Qt::Key_Q, Qt::ControlModifier, false, false);
    EXPECT_TRUE(pads.ctrlHeld()) << "other keys leave it";
    // The release clears the flag even though a text field has the focus, while padsForKey above
    // fires nothing in that state.
    pads.KeyReleased(Qt::Key_Control, Qt::NoModifier, false, true);
    EXPECT_FALSE(pads.ctrlHeld()) << "also with a text field focused";
}

} // namespace
} // namespace kz
