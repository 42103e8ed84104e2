// The meters as the program runs them without a window: Timer5 over the mixed blocks that the
// capture callback posts, the pages by Page95Control1, and the clip lamp through the remote's
// get and press.
#include "app/remotecommands.h"
#include "testform1.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {

class NoErrors : public IErrorDisplay {
public:
    void showError(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
};

QByteArray liveBlock(int16_t sample) {
    QByteArray block(4410 * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (int i = 0; i < 4410 * 2; ++i)
        s[i] = sample;
    return block;
}

class HeadlessMeters : public ::testing::Test {
protected:
    HeadlessMeters() {
        // Settings saved before: the first start's hint about clipping stays out of these tests.
        QFile(folder.filePath(QStringLiteral("setting.ini"))).open(QIODevice::WriteOnly);
        form.Engine.deviceLister = [] { return QList<TAudioDevice>(); };
        form.Engine.captureFactory = [](const QString&) { return nullptr; };
        form.FormCreate();
        f.SpeedMute.setDown(true); // live input in the mix at gain 2.5 (balance 0, boost and master 1)
        // No anti-aliasing filter: its ringing on a block's first samples would change the peaks.
        f.UseAntiNyquist.setChecked(false);
        form.Engine.Filters.UseAntiNyquistClick();
    }
    // One captured block through the mix; the meters take its copy at their next tick.
    void capture(int16_t sample) {
        QByteArray block = liveBlock(sample);
        form.Engine.CaptureCallback(block.data(), block.size());
    }
    void tick() { form.Timer5Timer(); }
    QString get(const char* name) {
        return remote.run(QStringLiteral("get"), QString::fromLatin1(name)).text;
    }

    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    NoErrors errors;
    test::TTestForm1 form{folder.path(), dialogs, errors};
    TMainForm& f = form.Model.Form1;
    TRemoteCommands remote{form};
};

TEST_F(HeadlessMeters, ScopeWorkFollowsTheCurrentPage) {
    ASSERT_EQ(f.Page95Control1.itemIndex(), 0);
    for (int i = 0; i < 4; ++i)
        capture(1311); // 3277 in the mix
    tick();
    EXPECT_EQ(get("MusicGauge1"), QStringLiteral("-200"));
    EXPECT_EQ(form.Meters.SpectrumRuns(), 0u);

    ASSERT_TRUE(remote.run(QStringLiteral("set"), QStringLiteral("Page95Control1 3")).ok);
    tick();
    EXPECT_EQ(form.Meters.SpectrumRuns(), 2u);
}

TEST_F(HeadlessMeters, ClipLampLatchesAtFullScaleUntilPressed) {
    const struct {
        int16_t live; // mixed at 2.5 times
        bool lit;
    } steps[] = {
        {13106, false}, // 32765: just below full scale
        {13107, true},  // 32767.5 clamps to 32767
        {100, true},    // stays lit
    };
    for (const auto& s : steps) {
        for (int i = 0; i < 4; ++i)
            capture(s.live);
        tick();
        EXPECT_EQ(get("ClipLamp"), s.lit ? QStringLiteral("on") : QStringLiteral("off")) << s.live;
    }
    ASSERT_TRUE(remote.run(QStringLiteral("press"), QStringLiteral("ClipLamp")).ok);
    EXPECT_EQ(get("ClipLamp"), QStringLiteral("off"));
    capture(100);
    tick();
    EXPECT_EQ(get("ClipLamp"), QStringLiteral("off")) << "a quiet mix leaves it out";
    // A press while it is out leaves it out.
    ASSERT_TRUE(remote.run(QStringLiteral("press"), QStringLiteral("ClipLamp")).ok);
    EXPECT_EQ(get("ClipLamp"), QStringLiteral("off"));
    // The negative full scale counts as well.
    capture(-13108);
    tick();
    EXPECT_EQ(get("ClipLamp"), QStringLiteral("on"));
}

} // namespace

namespace {

class Collected : public IErrorDisplay {
public:
    void showError(const QString& text) override { texts << text; }
    QStringList texts;
};

// A fresh setup whose mix clips in its first minute hears once how to lower the live gain; a
// setup with its settings saved does not.
TEST(ClipHint, AFreshSetupThatClipsIsToldOnce) {
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh" : "set up");
        QTemporaryDir folder;
        const auto write = [&](const char* name, const QByteArray& bytes) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write("Japanese.lng", "[String]\nMSG_LIVE_CLIPS=lower the live gain\n");
        if (!fresh) write("setting.ini", "[ETC]\r\nLanguage=Japanese.lng\r\n");
        TScriptedDialogs dialogs;
        Collected errors;
        test::TTestForm1 form{folder.path(), dialogs, errors};
        form.Engine.deviceLister = [] { return QList<TAudioDevice>(); };
        form.Engine.captureFactory = [](const QString&) { return nullptr; };
        form.FormCreate();
        form.Model.Form1.SpeedMute.setDown(true);
        errors.texts.clear();
        for (int round = 0; round < 2; ++round) {
            QByteArray block = liveBlock(20000); // 50000 in the mix: clips
            form.Engine.CaptureCallback(block.data(), block.size());
            form.Timer5Timer();
            form.Meters.ClipLampClick();
        }
        EXPECT_EQ(errors.texts, fresh ? QStringList{QStringLiteral("lower the live gain")} : QStringList());
    }
}

} // namespace
