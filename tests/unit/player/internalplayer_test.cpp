// The player's playlist and its channel, without a sound server: files made by ffmpeg, the channel
// pulled by the test as the capture thread would pull the player's mixer.
#include "player/internalplayer.h"

#include "audio/engine/audioengine.h"
#include "core/dialogs.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace kz {
namespace {

// A sine of `seconds` at 44100 Hz stereo, made by ffmpeg.
bool makeTone(const QString& path, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                  QStringLiteral("-ac"), QStringLiteral("2"), path});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
}

// Pulls the channel as the mixer would, in 100 ms reads, until `bytes` came, it ended, or it gave
// nothing for 2 s.
qint64 pull(TPlayerSource& stream, qint64 bytes) {
    std::vector<char> block(17640);
    qint64 got = 0;
    int idle = 0;
    while (got < bytes && idle < 200 && !stream.ended()) {
        const qint64 n = stream.read(block.data(), std::min<qint64>(qint64(block.size()), bytes - got));
        got += n;
        idle = n > 0 ? 0 : idle + 1;
        if (n == 0) QThread::msleep(10);
    }
    return got;
}

TEST(PlayerSource, GivesNothingWhileStoppedAndPlaysToItsEndAfterASeek) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(makeTone(path, 2.0));
    TAudioError error;
    const auto source = TPlayerSource::open(path, &error);
    ASSERT_TRUE(source) << error.message.toStdString();
    const qint64 second = 44100 * 4;
    EXPECT_EQ(source->length(), 2 * second);

    std::vector<char> block(4096);
    QThread::msleep(100);
    EXPECT_EQ(source->read(block.data(), qint64(block.size())), 0) << "stopped: the mixer adds silence";
    source->play();
    EXPECT_EQ(pull(*source, second / 2), second / 2);
    EXPECT_EQ(source->position(), second / 2);

    source->seek(3 * second / 2);
    EXPECT_EQ(source->position(), 3 * second / 2) << "the target at once, for the display";
    EXPECT_EQ(pull(*source, second), second / 2) << "only what is left after the seek";
    EXPECT_TRUE(source->ended());
    EXPECT_EQ(source->position(), 2 * second);

    source->seek(0);
    EXPECT_FALSE(source->ended());
    EXPECT_EQ(pull(*source, 4 * second), 2 * second) << "the whole file again";

    EXPECT_FALSE(TPlayerSource::open(dir.filePath(QStringLiteral("missing.wav")), &error));
    EXPECT_FALSE(error.message.isEmpty());
}

class PlayList : public ::testing::Test {
protected:
    PlayList() {
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            EXPECT_TRUE(makeTone(path, 0.5));
            files << path;
        }
        player.showError = [this](const QString& text) { errors << text; };
    }
    void add(const QStringList& paths) {
        player.InternalListAdd(paths);
        ASSERT_TRUE(player.waitAdded(10000));
    }
    QStringList titles() const {
        QStringList t;
        for (const TTrackInfo& info : player.PlayList())
            t << info.Title;
        return t;
    }

    QTemporaryDir dir;
    QStringList files;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TAudioEngine engine{model, messages};
    TInternalPlayer player{model, engine, dialogs};
    QStringList errors;
};

TEST_F(PlayList, MovingAndDeletingKeepTheCurrentTrackNumberAndTheEdgesDoNothing) {
    add(files);
    ASSERT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(player.PlayList()[0].Length, QStringLiteral("00:00"));
    EXPECT_EQ(player.PlayList()[0].Ext, QStringLiteral(".wav"));

    player.SelectedRow = 1;
    player.ToolPlayClick();
    EXPECT_EQ(player.CurrentTrack, 1);
    EXPECT_EQ(player.CurrentTrackInfo->Title, QStringLiteral("b"));
    EXPECT_TRUE(player.isPlaying());

    // Moving the playing entry up does not change which number "next" plays.
    player.ToolUpClick();
    EXPECT_EQ(player.SelectedRow, 0);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    player.ToolIntlNextClick();
    EXPECT_EQ(player.CurrentTrack, 2);
    EXPECT_EQ(player.CurrentTrackInfo->Title, QStringLiteral("c"));

    // "次のトラック" on the last entry and "前のトラック" on the first do nothing, repeat or not.
    model.Form1.ToolRepeat.setDown(true);
    player.ToolIntlNextClick();
    EXPECT_EQ(player.CurrentTrack, 2);
    player.SelectedRow = 0;
    player.ToolPlayClick();
    player.ToolIntlPrevClick();
    EXPECT_EQ(player.CurrentTrack, 0);

    // Deleting keeps playing and keeps the number.
    player.ToolDeleteClick();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(player.CurrentTrack, 0);
    EXPECT_TRUE(player.isPlaying());
    player.SelectedRow = 1;
    player.ToolDownClick();
    EXPECT_EQ(player.SelectedRow, 1) << "the last row cannot go down";
    player.SelectedRow = -1;
    player.ToolPlayClick(); // no selection: nothing
    EXPECT_EQ(player.CurrentTrack, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(PlayList, FoldersBringTheirMusicFilesAndOtherFilesComeAsTheyAre) {
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    ASSERT_TRUE(makeTone(dir.filePath(QStringLiteral("sub/deep.wav")), 0.2));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    player.DropFiles({dir.path(), text});
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                     QStringLiteral("notes")}))
        << "the folder's own music files only, then the dropped text file as an entry";

    player.clear();
    add({dir.path()});
    player.InternalListAdd({dir.path()}, true);
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_TRUE(titles().contains(QStringLiteral("deep"))) << "recursive on request";

    // An unplayable entry: the DJ is told, nothing plays.
    player.clear();
    add({text});
    player.SelectedRow = 0;
    player.ToolPlayClick();
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(PlayList, IsKeptInItsFileAndReadBackInOrder) {
    add(files);
    const QString list = dir.filePath(QStringLiteral("playlist.m3u8"));
    QString error;
    ASSERT_TRUE(player.SavePlayList(list, &error)) << error.toStdString();
    TInternalPlayer other{model, engine, dialogs};
    other.LoadPlayList(list);
    ASSERT_TRUE(other.waitAdded(10000));
    ASSERT_EQ(other.PlayList().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(other.PlayList()[i].FileName, player.PlayList()[i].FileName);
}

TEST_F(PlayList, AnEndIsToldOnceAndAPlayAtTheEndStartsTheTrackAgain) {
    add(files);
    QList<std::pair<int, bool>> ended;
    QList<int> started;
    int ends = 0;
    QObject::connect(&player, &TInternalPlayer::trackEnded, [&](int i, bool skipped) {
        ended.append({i, skipped});
    });
    QObject::connect(&player, &TInternalPlayer::trackStarted, [&](int i) { started << i; });
    QObject::connect(&player, &TInternalPlayer::endOfTrack, [&] { ++ends; });

    QString error;
    ASSERT_TRUE(player.playIndex(2, &error)) << error.toStdString();
    player.seekSeconds(10); // past its end
    for (int tick = 0; tick < 5; ++tick)
        player.Timer1Timer();
    EXPECT_EQ(ends, 1) << "the end of the last track, told at every tick";
    EXPECT_FALSE(player.isPlaying()) << "nothing sounds at the end";

    player.InternalPlay();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_LT(player.positionSeconds(), 0.1) << "from its beginning";
    ASSERT_TRUE(player.playIndex(0, &error)); // skips the restarted track
    player.seekSeconds(10);
    player.seekSeconds(0); // back before the clock saw the end: it plays on, nothing ended
    EXPECT_TRUE(player.isPlaying());
    player.seekSeconds(10);
    player.Timer1Timer();
    player.seekSeconds(0); // the end was told and play stopped there: a seek does not start it
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(started, (QList<int>{2, 2, 0}));
    EXPECT_EQ(ended, (QList<std::pair<int, bool>>{{2, false}, {2, true}, {0, false}}));
    EXPECT_FALSE(player.playIndex(3, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Anyone listening hears each start closed once: a stop by the DJ closes it (a stop while held, or
// the skip that follows, closes nothing more) and a play from where it held is a new start.
TEST_F(PlayList, AStopEndsTheTrackOnceAndAPlayStartsItAgainFromWhereItHeld) {
    add(files);
    QList<int> started, stopped, cleared;
    QList<std::pair<int, bool>> ended;
    QObject::connect(&player, &TInternalPlayer::trackStarted, [&](int i) { started << i; });
    QObject::connect(&player, &TInternalPlayer::trackStopped, [&](int i) { stopped << i; });
    QObject::connect(&player, &TInternalPlayer::trackEnded, [&](int i, bool skipped) {
        ended.append({i, skipped});
    });
    QObject::connect(&player, &TInternalPlayer::cleared, [&] { cleared << 0; });

    player.InternalStop(); // nothing open
    QString error;
    ASSERT_TRUE(player.playIndex(1, &error)) << error.toStdString();
    player.seekSeconds(0.2);
    player.InternalStop();
    player.InternalStop(); // already held
    EXPECT_NEAR(player.positionSeconds(), 0.2, 0.01) << "it holds where it was";
    EXPECT_EQ(player.playingIndex(), 1) << "held, not gone";
    player.InternalPlay();
    EXPECT_TRUE(player.isPlaying());
    player.InternalStop();
    ASSERT_TRUE(player.playIndex(2, &error)); // replaces the held track
    EXPECT_EQ(started, (QList<int>{1, 1, 2}));
    EXPECT_EQ(stopped, (QList<int>{1, 1}));
    EXPECT_TRUE(ended.isEmpty()) << "each stop already closed its start";

    player.SelectedRow = 0;
    player.clear();
    player.clear(); // already empty
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_TRUE(player.isPlaying()) << "the playing track plays on";
    EXPECT_EQ(player.CurrentTrack, -1);
    EXPECT_EQ(player.SelectedRow, -1);
}

// When nothing follows an ended track the player stops: the channel and the engine stop playing
// (the DJ's ear no longer gets it), the title goes unless the DJ keeps it, and the entry is no
// longer the playing one.
TEST_F(PlayList, NothingToFollowStopsThePlayerAndTheTitleGoesOrStays) {
    const QString junk = dir.filePath(QStringLiteral("junk.mp3"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    add(files);
    add({junk});
    const struct {
        const char* what;
        bool continuous, repeat, keep;
        int from;
    } cases[] = {
        {"one track: its end", false, false, false, 0},
        {"the last playable entry, continuous", true, false, false, 2},
        {"the last entry kept as the title", true, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.Form1.ToolCont.setDown(c.continuous);
        model.Form1.ToolRepeat.setDown(c.repeat);
        model.KeepTitleAtEnd = c.keep;
        QString error;
        ASSERT_TRUE(player.playIndex(c.from, &error)) << error.toStdString();
        EXPECT_EQ(player.playingIndex(), c.from);
        player.seekSeconds(10);
        player.Timer1Timer();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(engine.PlayerPlaying.load());
        EXPECT_EQ(player.playingIndex(), -1);
        EXPECT_EQ(player.CurrentTrack, c.from);
        EXPECT_EQ(player.CurrentTrackInfo.has_value(), c.keep);
        player.Timer1Timer();
        EXPECT_FALSE(player.isPlaying()) << "a later tick starts nothing";
    }
    EXPECT_EQ(errors.size(), 2) << "the junk entry was tried twice";
}

TEST_F(PlayList, AFileThatCannotBePlayedChangesNothing) {
    add(files);
    QString error;
    ASSERT_TRUE(player.playIndex(1, &error));
    const QString text = dir.filePath(QStringLiteral("hostname"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kazaguru-host\n");
    file.close();

    EXPECT_FALSE(player.InternalOpen(text, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("hostname"))) << error.toStdString();
    EXPECT_TRUE(player.isPlaying()) << "the track plays on";
    EXPECT_EQ(player.CurrentTrack, 1);
    EXPECT_EQ(player.CurrentTrackInfo->Title, QStringLiteral("b")) << "no stale title";
    EXPECT_EQ(player.appendPlayable(text, &error), -1);
    EXPECT_EQ(player.PlayList().size(), 3u);
    EXPECT_EQ(player.appendPlayable(files[0], &error), 3);
    EXPECT_EQ(player.PlayList()[3].Title, QStringLiteral("a"));
}

TEST(TrackLength, HasAtLeastTwoDigitsOnEachSide) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"}, {75, "01:15"}, {75 * 60, "75:00"}, {100 * 60, "100:00"}, {-3, "00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatLength(seconds), QString::fromLatin1(text)) << seconds;
}

// "前のトラック" steps back one entry at a time, all the way to the first one, and stays there.
TEST_F(PlayList, PreviousStepsBackToTheFirstTrack) {
    add(files);
    QString error;
    ASSERT_TRUE(player.playIndex(2, &error)) << error.toStdString();
    for (const char* title : {"b", "a", "a"}) {
        player.ToolIntlPrevClick();
        ASSERT_TRUE(player.CurrentTrackInfo.has_value());
        EXPECT_EQ(player.CurrentTrackInfo->Title.toStdString(), title);
        EXPECT_TRUE(player.isPlaying());
    }
    EXPECT_EQ(player.CurrentTrack, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
} // namespace kz
