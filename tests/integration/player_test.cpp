// The internal player inside the program, with a silent live input: what it plays is heard in the
// mix that goes to the encoder and the recording. Three short tones (440, 660 and 880 Hz) tell
// the tracks apart; the order they are heard in is the player's continuous and repeat logic.
#include "support/peers.h"
#include "testform1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

using namespace kz;
using namespace kz::test;

namespace {

class Errors : public IErrorDisplay {
public:
    QStringList texts;
    void showError(const QString& text) override { texts << text; }
};

class PlayerInTheMix : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [hz, name] :
             {std::pair{440, "a.wav"}, std::pair{660, "b.wav"}, std::pair{880, "c.wav"}}) {
            const QString path = media.filePath(QString::fromLatin1(name));
            const ProcessResult made =
                runProcess(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=%1:duration=1.2:sample_rate=44100").arg(hz),
                            QStringLiteral("-ac"), QStringLiteral("2"), path},
                           20000);
            ASSERT_TRUE(made.ok()) << made.err.constData();
            tones[hz] = path;
        }
        broken = media.filePath(QStringLiteral("broken.mp3"));
        QFile junk(broken);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();

        form = std::make_unique<test::TTestForm1>(home.path(), dialogs, errors);
        ASSERT_TRUE(form->setInput(QStringLiteral("silence")));
        form->FormCreate();
        form->Engine.encoderTarget = [this](const char* block, qint64 length) {
            std::lock_guard lock(mutex);
            heard.append(block, length);
        };
        form->Model.Form1.InternalInButton.setDown(true);
        form->FormShowed();
    }
    void TearDown() override {
        if (form) form->FormDestroy();
    }

    // Plays the list from its first entry with the two switches, for `seconds`; the tone of each
    // 100 ms of the mix (0: silence).
    QList<int> playAndListen(const QStringList& files, bool continuous, bool repeat, double seconds) {
        TInternalPlayer& player = form->Player;
        player.clear();
        player.InternalListAdd(files);
        EXPECT_TRUE(player.waitAdded(10000));
        form->Model.Form1.ToolCont.setDown(continuous);
        form->Model.Form1.ToolRepeat.setDown(repeat);
        // What the player of an earlier play had on its way to the mix plays out first.
        spinEventLoop(600);
        {
            std::lock_guard lock(mutex);
            heard.clear();
        }
        player.SelectedRow = 0;
        player.ToolPlayClick();
        spinEventLoop(int(seconds * 1000));
        player.InternalStop();
        QByteArray pcm;
        {
            std::lock_guard lock(mutex);
            pcm = heard;
        }
        QList<int> windows;
        const qint64 window = 4410; // 100 ms
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
        const qint64 frames = pcm.size() / 4;
        for (qint64 at = 0; at + window <= frames; at += window)
            windows << dominantTone(samples + 2 * at, window, {440, 660, 880});
        return windows;
    }
    // The tones in the order heard, one entry per change of tone (silence in between ignored).
    static QList<int> order(const QList<int>& windows) {
        QList<int> tones;
        for (const int tone : windows)
            if (tone != 0 && (tones.isEmpty() || tones.last() != tone)) tones << tone;
        return tones;
    }

    QTemporaryDir home, media;
    std::map<int, QString> tones;
    QString broken;
    TScriptedDialogs dialogs;
    Errors errors;
    std::unique_ptr<test::TTestForm1> form;
    std::mutex mutex;
    QByteArray heard;
};

TEST_F(PlayerInTheMix, ContinuousAndRepeatChooseTheNextTrackAsTheDjExpects) {
    const QStringList list{tones[440], tones[660], tones[880]};
    struct Case {
        const char* what;
        bool continuous;
        bool repeat;
        double seconds;
        QList<int> expected;
        int minWindowsOf440; // 100 ms windows of the first tone: more than one play's 12 when repeated
        int maxWindowsOf440;
    };
    const Case cases[] = {
        {"continuous: to the end of the list, then silence", true, false, 6.5, {440, 660, 880}, 8, 13},
        {"continuous and repeat: round again from the first", true, true, 8.5, {440, 660, 880, 440}, 15, 99},
        {"repeat alone: the same track again", false, true, 4.0, {440}, 18, 99},
        {"neither: one track, then silence", false, false, 4.0, {440}, 8, 13},
    };
    for (const Case& c : cases) {
        const QList<int> windows = playAndListen(list, c.continuous, c.repeat, c.seconds);
        // Round and round: how far it came in the time depends on the timer's phase at each end.
        const QList<int> heardOrder = order(windows);
        EXPECT_EQ(c.continuous && c.repeat ? heardOrder.mid(0, c.expected.size()) : heardOrder, c.expected)
            << c.what;
        const qsizetype first = windows.count(440);
        EXPECT_GE(first, c.minWindowsOf440) << c.what;
        EXPECT_LE(first, c.maxWindowsOf440) << c.what;
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

// Continuous play is continuous: the next track follows within a capture block of the end, not at
// the next tick of the player's one-second clock.
TEST_F(PlayerInTheMix, TheNextTrackFollowsWithoutAGap) {
    const QList<int> windows = playAndListen({tones[440], tones[660], tones[880]}, true, false, 4.5);
    ASSERT_EQ(order(windows).mid(0, 3), (QList<int>{440, 660, 880}));
    for (const auto& [before, after] : {std::pair{440, 660}, std::pair{660, 880}}) {
        const qsizetype last = windows.lastIndexOf(before), next = windows.indexOf(after);
        ASSERT_GT(next, last);
        // The window where one ends and the next begins may hold either tone or some silence.
        EXPECT_LE(next - last - 1, 1)
            << before << " -> " << after << ": " << next - last - 1 << " silent 100 ms windows between them";
    }
}

TEST_F(PlayerInTheMix, AFileThatCannotBePlayedIsSkippedAndReported) {
    const QList<int> heard = order(playAndListen({tones[440], broken, tones[880]}, true, false, 5.0));
    EXPECT_EQ(heard, (QList<int>{440, 880}));
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts.first().contains(QStringLiteral("broken.mp3")))
        << errors.texts.first().toStdString();
    EXPECT_EQ(form->Player.CurrentTrack, 2);
}

} // namespace
