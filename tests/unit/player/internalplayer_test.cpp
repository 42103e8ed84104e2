// The player's playlist and its channel, without a sound server: files made by ffmpeg, the channel
// pulled by the test as the capture thread would pull the player's mixer.
#include "player/internalplayer.h"

#include "audio/engine/audioengine.h"
#include "core/dialogs.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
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

TEST(PlayerSource, GivesNothingWhileStoppedAndPlaysToItsEndAfterASeekAndHoldsAtTheEndBeyondIt) {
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

    // Past the end is the end: nothing more comes, the position stays there.
    source->seek(5 * second);
    EXPECT_EQ(source->position(), 2 * second);
    EXPECT_EQ(pull(*source, second), 0) << "the decoder went somewhere else";
    EXPECT_TRUE(source->ended());
    EXPECT_EQ(source->position(), 2 * second);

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
    // A file with a music file's name and no music in it.
    QString junkFile(const QString& name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        return path;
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

    // An unplayable entry: the play button says why (the window's error path shows it), nothing plays.
    player.clear();
    add({text});
    player.SelectedRow = 0;
    try {
        player.ToolPlayClick();
        ADD_FAILURE() << "an unplayable row played silently";
    } catch (const TKazaguruError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("notes.txt"))) << e.message().toStdString();
    }
    EXPECT_FALSE(player.isOpen());
}

// A row that cannot be played, chosen while a track plays: the click says why, and the playing
// track plays on where it was, still the list's playing row and the title; nothing is told as
// ended or started.
TEST_F(PlayList, PlayOnARowThatCannotBePlayedLeavesThePlayingTrackAlone) {
    const QString junk = junkFile(QStringLiteral("broken.mp3"));
    const QString gone = dir.filePath(QStringLiteral("gone.wav"));
    ASSERT_TRUE(makeTone(gone, 0.5));
    add(files);
    add({junk, gone});
    ASSERT_TRUE(QFile::remove(gone));
    QString error;
    ASSERT_TRUE(player.playIndex(1, &error)) << error.toStdString();
    player.seekSeconds(0.2);
    int told = 0;
    QObject::connect(&player, &TInternalPlayer::trackStarted, [&] { ++told; });
    QObject::connect(&player, &TInternalPlayer::trackEnded, [&] { ++told; });
    QObject::connect(&player, &TInternalPlayer::trackStopped, [&] { ++told; });
    for (const int row : {3, 4}) {
        SCOPED_TRACE(row);
        player.SelectedRow = row;
        try {
            player.ToolPlayClick();
            ADD_FAILURE() << "no word of the refusal";
        } catch (const TKazaguruError& e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(player.PlayList()[size_t(row)].FileName).fileName()))
                << e.message().toStdString();
        }
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(player.playingIndex(), 1);
        EXPECT_EQ(player.CurrentTrack, 1);
        ASSERT_TRUE(player.CurrentTrackInfo);
        EXPECT_EQ(player.CurrentTrackInfo->Title, QStringLiteral("b"));
        EXPECT_NEAR(player.positionSeconds(), 0.2, 0.01) << "not moved";
        EXPECT_EQ(player.SelectedRow, row) << "the DJ sees which row it was";
    }
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(errors.isEmpty()) << "said once, by the click's error path";
}

// The open button and the list's "load a playlist": a playlist brings its entries (never itself as
// a track), and with entries in the list the DJ chooses to replace them, add after them, or neither.
TEST_F(PlayList, APlaylistChosenToOpenBringsItsEntriesReplacingOrAddingAsTheDjSays) {
    const QString m3u8 = dir.filePath(QStringLiteral("show.m3u8"));
    QFile list(m3u8);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U\nb.wav\na.wav\n");
    list.close();
    const QString pls = dir.filePath(QStringLiteral("late.pls"));
    QFile plsFile(pls);
    ASSERT_TRUE(plsFile.open(QIODevice::WriteOnly));
    plsFile.write("[playlist]\nFile1=c.wav\nNumberOfEntries=1\nVersion=2\n");
    plsFile.close();
    const QString c = files[2];
    const auto A = QStringLiteral("a"), B = QStringLiteral("b"), C = QStringLiteral("c");
    const struct {
        const char* what;
        QStringList before;
        QStringList chosen;
        std::optional<DialogAnswer> answer; // none: no question
        QStringList after;
    } cases[] = {
        {"an empty list: no question", {}, {m3u8}, std::nullopt, {B, A}},
        {"replace", {c}, {m3u8}, DialogAnswer::Yes, {B, A}},
        {"add at the end", {c}, {m3u8}, DialogAnswer::No, {C, B, A}},
        {"cancelled", {c}, {m3u8}, DialogAnswer::Cancel, {C}},
        {"music files only: no question", {c}, {files[0], files[1]}, std::nullopt, {C, A, B}},
        {"a file and playlists, in the order chosen",
         {files[0]},
         {c, m3u8, pls},
         DialogAnswer::No,
         {A, C, B, A, C}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        player.clear();
        add(k.before);
        dialogs.clear();
        if (k.answer) dialogs.answer(*k.answer);
        player.OpenFiles(k.chosen);
        ASSERT_TRUE(player.waitAdded(10000));
        EXPECT_EQ(titles(), k.after);
        const auto& shown = dialogs.shown();
        EXPECT_EQ(shown.size(), k.answer ? 1u : 0u);
        if (k.answer && !shown.empty()) {
            EXPECT_EQ(shown[0].kind, TScriptedDialogs::Shown::YesNoCancel);
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("show.m3u8"))) << shown[0].text.toStdString();
        }
    }

    // The buttons: the open button's choice and the list's menu go the same way.
    player.clear();
    add({c});
    dialogs.clear();
    dialogs.answerText(m3u8);
    player.ToolOpenClick();
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_EQ(titles(), (QStringList{B, A})) << "the open button took the playlist as a track";
    EXPECT_TRUE(dialogs.shown().front().text.contains(QStringLiteral("*.m3u8")));
    dialogs.answerText(pls);
    dialogs.answer(DialogAnswer::No);
    player.LoadPlayListClick();
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_EQ(titles(), (QStringList{B, A, C}));

    // A playlist that cannot be read says so and replaces nothing; the files beside it still come.
    dialogs.answer(DialogAnswer::Yes);
    EXPECT_THROW(player.OpenFiles({dir.filePath(QStringLiteral("missing.m3u"))}), TKazaguruError);
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_EQ(titles(), (QStringList{B, A, C}));
    dialogs.answer(DialogAnswer::No);
    EXPECT_THROW(player.OpenFiles({dir.filePath(QStringLiteral("missing.pls")), files[0]}), TKazaguruError);
    ASSERT_TRUE(player.waitAdded(10000));
    EXPECT_EQ(titles(), (QStringList{B, A, C, A}));

    // Replaced while many files are still being read: none of them turns up in the new list.
    QStringList many;
    for (int i = 0; i < 400; ++i)
        many << files;
    player.InternalListAdd(many);
    ASSERT_TRUE(player.isAdding());
    dialogs.answer(DialogAnswer::Yes);
    player.OpenFiles({m3u8});
    ASSERT_TRUE(player.waitAdded(20000));
    EXPECT_EQ(titles(), (QStringList{B, A}));
}

// A seek past the end holds at the end, from the seek bar (also before the clock's first tick,
// and with a value far beyond the bar) as from anywhere else: the track has played out there,
// it never starts again somewhere near its beginning.
TEST_F(PlayList, ASeekPastTheEndHoldsAtTheEnd) {
    add(files);
    TTrackBar& bar = model.Form1.YTrackBar1;
    const struct {
        const char* what;
        std::function<void()> seek;
    } cases[] = {
        {"seconds past the end", [&] { player.seekSeconds(30); }},
        {"the bar far past its end, before any tick", [&] { player.seekBarTo(INT_MAX); }},
        {"the bar at its end", [&] { player.seekBarTo(bar.max()); }},
        {"the bar's value set as the remote sets it",
         [&] {
             bar.setValue(600000);
             player.YTrackBar1MouseUp();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(player.playIndex(0, &error)) << error.toStdString();
        EXPECT_EQ(bar.max(), 500) << "the bar spans the track from its open";
        c.seek();
        EXPECT_DOUBLE_EQ(player.positionSeconds(), player.lengthSeconds());
        QThread::msleep(100); // the decoder answers the seek
        EXPECT_DOUBLE_EQ(player.positionSeconds(), player.lengthSeconds()) << "it moved after the seek";
        player.Timer1Timer();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_DOUBLE_EQ(player.positionSeconds(), player.lengthSeconds());
        EXPECT_EQ(bar.value(), bar.max());
    }
    // Before the start is the start.
    QString error;
    ASSERT_TRUE(player.playIndex(1, &error));
    player.seekSeconds(-4);
    EXPECT_EQ(player.positionSeconds(), 0.0);
    EXPECT_TRUE(player.isPlaying());
}

// Play from a media key: the open track, else the selected entry, else the first.
TEST_F(PlayList, PlayAnyTakesTheOpenTrackElseTheSelectedEntryElseTheFirst) {
    QString error;
    EXPECT_FALSE(player.playAny(&error));
    EXPECT_FALSE(error.isEmpty()) << "an empty list says so";
    add(files);
    player.SelectedRow = 2;
    ASSERT_TRUE(player.playAny(&error)) << error.toStdString();
    EXPECT_EQ(player.playingIndex(), 2);
    player.InternalStop();
    player.SelectedRow = 0;
    ASSERT_TRUE(player.playAny(&error));
    EXPECT_EQ(player.playingIndex(), 2) << "the held track goes on";
    TInternalPlayer fresh{model, engine, dialogs};
    fresh.InternalListAdd(files);
    ASSERT_TRUE(fresh.waitAdded(10000));
    ASSERT_TRUE(fresh.playAny(&error)) << error.toStdString();
    EXPECT_EQ(fresh.playingIndex(), 0);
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
    const QString junk = junkFile(QStringLiteral("junk.mp3"));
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
