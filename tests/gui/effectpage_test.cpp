// The effect page bound to the model, offscreen, with the pads on a PulseAudio test daemon's null
// sink: a pad's player lamp lights while the pad plays and goes out at its end; "browse…" copies
// the chosen file into the sound folder and puts it on the first free pad's list; "refresh" shows
// a file added to the folder meanwhile; the on-air box is bound.
#include "core/dialogs.h"
#include "gui/support/guitest.h"
#include "player/effectpads.h"
#include "settings/controlmodel.h"
#include "support/pulse_server.h"
#include "ui/binder.h"
#include "ui/mainpages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::waitUntil;

namespace {

// Half a second of a 16-bit stereo 44100 Hz square wave as a WAVE file.
QByteArray shortWave() {
    // 22050 frames of two 16-bit channels at 4 bytes each is half a second at 44100 Hz; the sign
    // flips every 50 samples, a 100-sample period, so 441 Hz.
    QByteArray pcm(22050 * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < 22050; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t((i / 50) % 2 ? 8000 : -8000);
    // le32 and le16 copy the integer's bytes in memory order.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size is 36 plus the data: 4 for "WAVE", 8 for the fmt chunk header, 16 for its body
    // and 8 for the data header; byte rate 44100 × 4 and block align 4 come from two 16-bit
    // channels.
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
           le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

class EffectPageTest : public ::testing::Test {
protected:
    // Order matters: the daemon runs before the pads open its sink, the tone exists before the
    // scan, and pad 1 gets item 0 and opens before the page is built and bound.
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        write(dir.filePath(QStringLiteral("sound/tone.wav")));
        pads = std::make_unique<TEffectPads>(model, dir.path(), server.sinkName());
        pads->ScanSoundFolder();
        f.EffectComboBox1.setItemIndex(0);
        pads->OpenEffect(1);
        ui::buildEffectPage(&page);
        binder = std::make_unique<TBinder>(f, page);
        // The test wires browse and refresh to the pads' handlers; browse gets the scripted
        // dialogs for its file chooser.
        binder->on(QStringLiteral("EffectBrowse"), [this] { pads->EffectBrowseClick(dialogs); });
        binder->on(QStringLiteral("EffectRefresh"), [this] { pads->EffectRefreshClick(); });
        page.show();
    }
    static void write(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(shortWave());
    }
    template <typename W> W* widget(const char* name) {
        return qobject_cast<W*>(binder->widgetOf(QString::fromLatin1(name)));
    }
    // A lamp counts as lit only when it fills its background and that background is this exact
    // green.
    static bool lit(const QLabel& lamp) {
        return lamp.autoFillBackground() &&
               lamp.palette().color(QPalette::Window) == QColor(0x00, 0xC0, 0x00);
    }

    test::PulseServer server;
    QTemporaryDir dir;
    TControlModel model;
    TMainForm& f = model.Form1;
    TScriptedDialogs dialogs;
    std::unique_ptr<TEffectPads> pads;
    QWidget page;
    std::unique_ptr<TBinder> binder;
};

// PlayEffect lights the lamp at once with the play sign; waitUntil polls until the half-second
// sound ends and the stop sign shows; a stop right after a play puts it out without waiting.
TEST_F(EffectPageTest, APadsLampLightsWhileItPlaysAndGoesOutAtItsEnd) {
    auto* lamp = widget<QLabel>("EffectMediaPlayer1");
    ASSERT_NE(lamp, nullptr) << "the player is a lamp the binder shows";
    EXPECT_FALSE(lit(*lamp));
    pads->PlayEffect(1);
    EXPECT_TRUE(lit(*lamp));
    EXPECT_EQ(lamp->text(), QStringLiteral("▶"));
    EXPECT_TRUE(waitUntil([&] { return !lit(*lamp); })) << "out at the end of the sound";
    EXPECT_EQ(lamp->text(), QStringLiteral("■"));
    pads->PlayEffect(1);
    pads->StopEffect(1);
    EXPECT_FALSE(lit(*lamp)) << "and at a stop";
}

// The on-air box starts ticked; with pad 1 holding tone.wav, the browsed jingle lands on pad 2's
// list and enables that pad's lamp.
TEST_F(EffectPageTest, BrowseCopiesIntoTheSoundFolderAndRefreshShowsNewFiles) {
    auto* onAir = widget<QCheckBox>("EffectOnAir");
    ASSERT_NE(onAir, nullptr);
    EXPECT_TRUE(onAir->isChecked());

    QTemporaryDir outside;
    const QString chosen = outside.filePath(QStringLiteral("jingle.wav"));
    write(chosen);
    dialogs.answerText(chosen);
    auto* browse = widget<QAbstractButton>("EffectBrowse");
    ASSERT_NE(browse, nullptr);
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sound/jingle.wav"))));
    EXPECT_EQ(widget<QComboBox>("EffectComboBox2")->currentText(), QStringLiteral("jingle.wav"));
    EXPECT_TRUE(widget<QLabel>("EffectMediaPlayer2")->isEnabled());

    // A file written straight into the folder stays off pad 9's list until refresh rescans.
    write(dir.filePath(QStringLiteral("sound/later.wav")));
    EXPECT_EQ(widget<QComboBox>("EffectComboBox9")->findText(QStringLiteral("later.wav")), -1);
    QTest::mouseClick(widget<QAbstractButton>("EffectRefresh"), Qt::LeftButton);
    EXPECT_GE(widget<QComboBox>("EffectComboBox9")->findText(QStringLiteral("later.wav")), 0);
}

} // namespace
