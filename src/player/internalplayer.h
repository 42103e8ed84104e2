#pragma once
// The internal player: the playlist on the "インターナル" page, one open file at a time in the
// player's mixer (whence the capture callback mixes it into the broadcast and the DJ's listening),
// the transport, the position display and seek bar, and what comes after a track's end
// (continuous play and repeat). Files are decoded ahead on a thread of the open file's own
// (TPlayerSource), so nothing here or on the capture thread waits for the disk.
//
// Threads: main thread only. Tags of added files are read by a job (`TrackAdder`), whose batches
// are appended on the main thread.
#include "core/kthdcomp.h"
#include "player/playersource.h"
#include "player/trackinfo.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kz {

class IDialogs;
class TAudioEngine;
class TControlModel;

class TInternalPlayer : public QObject {
    Q_OBJECT
public:
    // The open dialog's filter: music files and playlists, then each kind, the playlists, and
    // every file; the groups named in the window's language.
    static QString OpenFilter(const QString& musicFiles, const QString& playlists, const QString& allFiles);
    // The texts of the window's language by key (MSG_MUSIC_FILES, MSG_ALL_FILES, MSG_LIST_...).
    std::function<QString(const char* key)> messageText;
    // How long the DJ's listening output waits after a start or a seek, so that it does not play
    // what the output still held from before.
    static constexpr int kListenRestartMs = 305;

    TInternalPlayer(TControlModel& model, TAudioEngine& engine, IDialogs& dialogs, QObject* parent = nullptr);
    ~TInternalPlayer() override;

    // Reported errors (a file that cannot be played) go here: the error display.
    std::function<void(const QString&)> showError;

    // ---- the playlist ----
    const std::vector<TTrackInfo>& PlayList() const { return m_playList; }
    // Appends the files in order; their tags are read by a job, the entries arrive in batches.
    // Folders are searched for music files (with `recursive`, their sub-folders too).
    void InternalListAdd(const QStringList& paths, bool recursive = false);
    void cancelAdding() { m_adder.stop(); }
    // Waits (running events) until every added file is in the list; for tests and the remote.
    bool waitAdded(int timeoutMs);
    // Files are still being added: the list is not whole yet.
    bool isAdding() const { return m_adder.running() || !m_pendingAdds.isEmpty(); }
    void removeEntry(int index);
    // Moves an entry; `CurrentTrack` stays the number it was (the entry there may be another).
    void moveEntry(int from, int to);
    // Empties the list: no entry is current or selected; a playing track plays on.
    void clear();
    // The list file kept between runs (M3U8); a missing file is an empty list.
    void LoadPlayList(const QString& path);
    bool SavePlayList(const QString& path, QString* error = nullptr);
    // The list changed since SavePlayList last wrote it, and is whole (no file still being added).
    bool HasUnsavedPlayList() const { return m_playListUnsaved && !isAdding(); }
    bool ImportPlayList(const QString& path, QString* error);
    // Files the DJ chose or dropped, in order: a playlist (M3U, M3U8, PLS) brings its entries, a
    // folder its music files, any other file is an entry. With a playlist among them and entries
    // in the list, the DJ is asked whether they replace the list (Yes), join its end (No) or not
    // come at all (Cancel). A playlist that cannot be read throws with the reason, after the rest
    // were added.
    void OpenFiles(const QStringList& paths);
    bool ExportPlayList(const QString& path, QString* error) const;

    int CurrentTrack = -1;
    // The open track's tags; empty once play stopped at an end, unless the model's
    // `KeepTitleAtEnd` is set.
    std::optional<TTrackInfo> CurrentTrackInfo;
    // The row selected in the list view (-1: none), kept by the window.
    int SelectedRow = -1;

    // ---- the player ----
    // Opens this file in place of the open one; does not start it. False when the file cannot be
    // played: the open file, its track and its state stay as they were (*error says why).
    // `index`: the playlist entry it came from.
    bool InternalOpen(const QString& path, QString* error = nullptr, int index = -1);
    // Plays the open file; one that has ended starts again from its beginning.
    void InternalPlay();
    void InternalStop();
    bool isOpen() const { return m_channel != nullptr; }
    // Sound comes out: started, not stopped, not at its end.
    bool isPlaying() const { return m_channel && m_channel->isPlaying() && !hasEnded(); }
    // The entry of the track that started and has not ended, playing or held (-1: none); it follows
    // its entry when the list is reordered.
    int playingIndex() const { return m_started ? m_openIndex : -1; }
    // Opens entry `index` and plays it; false with *error when the index or the file is refused
    // (then nothing changed).
    bool playIndex(int index, QString* error);
    // Play as a media key means it: the open track, else the selected entry, else the first; false
    // with *error when there is nothing to play or it cannot be played (then nothing changed).
    bool playAny(QString* error);
    // Appends a file at once (its tags read now) after checking that it can be played; the new
    // entry's index, or -1 with *error (the list unchanged).
    int appendPlayable(const QString& path, QString* error);
    double positionSeconds() const;
    double lengthSeconds() const; // -1 when not known
    // Moves the open track; before the start is the start, past the end is the end (the track
    // has then played out, as if it had reached its end).
    void seekSeconds(double seconds);

    // ---- handlers ----
    // The open button: music files and playlists (OpenFiles).
    void ToolOpenClick();
    // The list's "load a playlist": one playlist file, replacing or joining the list (OpenFiles).
    void LoadPlayListClick();
    // Files and folders dropped on the list (OpenFiles; folders: their own music files).
    void DropFiles(const QStringList& paths);
    void ListView1DblClick() { ToolPlayClick(); }
    // ToolPlay: plays the selected row (names table in docs/ARCHITECTURE.md). A row that cannot be
    // played throws with the reason; the track that was playing plays on, untouched.
    void ToolPlayClick();
    void ToolStopClick() { InternalStop(); }
    // Space on the list: a sounding track holds where it is (the player's stop keeps the position),
    // a held one goes on, and with none the selected row plays.
    void PlayPause();
    void ToolIntlPlayClick() { InternalPlay(); }
    void ToolIntlStopClick() { InternalStop(); }
    void ToolIntlPrevClick();
    void ToolIntlNextClick();
    void ToolDeleteClick();
    void ToolUpClick();
    void ToolDownClick();
    // The seek bar was let go (its position is in milliseconds).
    // YTrackBar1: the seek bar (names table in docs/ARCHITECTURE.md)
    void YTrackBar1MouseUp();
    // The DJ put the seek bar at this position (milliseconds): the bar shows it and play goes there;
    // the bar's end is the track's end.
    void seekBarTo(int position);
    // Timer1: the player's position, every second (names table in docs/ARCHITECTURE.md). In a
    // track's last seconds the end watch looks every kEndWatchMs as well, so the next track follows
    // at once rather than at the next tick.
    void Timer1Timer();
    static constexpr int kEndWatchMs = 20;

signals:
    void playListChanged();
    void addProgress(int done, int total);
    // A track was opened (from the list: its index; otherwise -1); CurrentTrackInfo holds it.
    void trackOpened(int index);
    void endOfTrack();
    // A track began to sound (the first play after its open): its entry (-1: none).
    void trackStarted(int index);
    // A started track is over: it played to its end (`skipped` false) or another took its place.
    void trackEnded(int index, bool skipped);
    // The DJ stopped a sounding track: it holds where it is and is over as far as anyone listening
    // knows; a play goes on from there as a new start (trackStarted again).
    void trackStopped(int index);
    // The list that had entries is empty now.
    void cleared();
    // Playing, stopped, opened or moved: for the bus's view of the player.
    void stateChanged();

private:
    // Opens and plays entry `index`; false when it cannot be played (the DJ is told).
    bool playEntry(int index);
    // Continuous play: the next playable entry after `from`, going round at most once; false
    // when none could be played.
    bool playNextFrom(int from, bool wrap);
    void showTime();
    void closeChannel();
    bool hasEnded() const;
    // The ended track's end is told once and what follows it starts.
    void checkEnd();
    // Nothing follows the ended track: the player stops at the end and the title goes (or stays).
    void stopAtEnd();
    // The started track ends once, whether by its end or by the next one's open.
    void endStartedTrack(bool skipped);
    void addJob(TKThdComp& job);
    QString text(const char* key, const char* fallback) const;

    TControlModel& m_model;
    TAudioEngine& m_engine;
    IDialogs& m_dialogs;
    std::vector<TTrackInfo> m_playList;
    std::shared_ptr<TPlayerSource> m_channel;
    int m_openIndex = -1;                 // the open file's entry
    std::optional<TTrackInfo> m_openInfo; // the open file's tags, even when the title was cleared
    bool m_started = false;               // the open file has sounded and its end is not yet told
    bool m_held = false;                  // the DJ stopped it: its stop was told in place of its end
    QTimer m_listenRestart;
    QTimer m_endWatch; // runs only in the last seconds of a playing track
    // The adder job's input and output (handed over before the start / by posted batches).
    TKThdComp m_adder{TJobPriority::Lower};
    QStringList m_pendingAdds;
    QStringList m_adding;
    bool m_addRecursive = false;
    // A replaced list drops the batches still on their way to it.
    int m_listGeneration = 0;
    int m_addingGeneration = 0;     // the adder job's, fixed before its start
    bool m_playListUnsaved = false; // changed since the last SavePlayList
};

// The music files of a folder, in name order (with `recursive`, those of its sub-folders too).
QStringList MusicFilesIn(const QString& folder, bool recursive);

} // namespace kz
