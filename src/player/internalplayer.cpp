#include "player/internalplayer.h"

#include "audio/engine/audioengine.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "player/playlistfile.h"
#include "settings/controlmodel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace kz {
namespace {

const QStringList kMusicMasks = {QStringLiteral("*.wav"), QStringLiteral("*.mp3"),  QStringLiteral("*.wma"),
                                 QStringLiteral("*.ogg"), QStringLiteral("*.opus"), QStringLiteral("*.flac"),
                                 QStringLiteral("*.m4a"), QStringLiteral("*.aac"),  QStringLiteral("*.mp4"),
                                 QStringLiteral("*.mid"), QStringLiteral("*.midi")};

// Tags are read this many files at a time before the batch goes to the main thread.
constexpr int kAddBatch = 16;
// The seek bar counts milliseconds, so that a track of many hours still fits its int range.
constexpr double kBarUnitsPerSecond = 1000.0;

} // namespace

QString TInternalPlayer::OpenFilter(const QString& musicFiles, const QString& playlists,
                                    const QString& allFiles) {
    return musicFiles +
           QStringLiteral(
               "|*.mp3;*.ogg;*.flac;*.opus;*.m4a;*.aac;*.mp4;*.wav;*.wma;*.mid;*.midi;*.m3u;*.m3u8;*.pls|"
               "MP3|*.mp3|Ogg Vorbis|*.ogg|FLAC|*.flac|Opus|*.opus|AAC|*.m4a;*.aac;*.mp4|Wave|*.wav|"
               "Windows Media Audio|*.wma|MIDI|*.mid;*.midi|") +
           playlists + QStringLiteral("|*.m3u;*.m3u8;*.pls|") + allFiles + QStringLiteral("|*.*");
}

QStringList MusicFilesIn(const QString& folder, bool recursive) {
    QStringList files;
    QDirIterator it(folder, kMusicMasks, QDir::Files | QDir::Readable,
                    recursive ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks
                              : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files << it.next();
    files.sort(Qt::CaseInsensitive);
    return files;
}

TInternalPlayer::TInternalPlayer(TControlModel& model, TAudioEngine& engine, IDialogs& dialogs,
                                 QObject* parent)
    : QObject(parent), m_model(model), m_engine(engine), m_dialogs(dialogs) {
    connect(this, &TInternalPlayer::playListChanged, this, [this] { m_playListUnsaved = true; });
    m_listenRestart.setSingleShot(true);
    m_listenRestart.setInterval(kListenRestartMs);
    connect(&m_listenRestart, &QTimer::timeout, this, [this] {
        if (m_engine.ListenPlayback) m_engine.ListenPlayback->play();
    });
    m_endWatch.setInterval(kEndWatchMs);
    connect(&m_endWatch, &QTimer::timeout, this, [this] { guarded([this] { checkEnd(); }); });
    m_adder.setExecute([this](TKThdComp& job) { addJob(job); });
    m_adder.setOnTerminate([this] {
        m_adding.clear();
        // Files added while the job ran go next.
        if (!m_pendingAdds.isEmpty()) InternalListAdd(std::exchange(m_pendingAdds, {}), m_addRecursive);
    });
}

TInternalPlayer::~TInternalPlayer() {
    m_adder.stop();
    m_adder.waitFinished(5000);
    m_started = false; // nobody is told of an end while the player goes
    closeChannel();
}

// ---- the playlist ----

void TInternalPlayer::InternalListAdd(const QStringList& paths, bool recursive) {
    if (paths.isEmpty()) return;
    if (m_adder.running()) {
        m_pendingAdds += paths;
        return;
    }
    m_adding = paths;
    m_addRecursive = recursive;
    m_addingGeneration = m_listGeneration;
    m_adder.start();
}

void TInternalPlayer::addJob(TKThdComp& job) {
    // Folders become their files here, off the main thread: a big music folder takes a while.
    QStringList files;
    for (const QString& path : std::as_const(m_adding)) {
        if (job.stopRequested()) return;
        if (QFileInfo(path).isDir())
            files += MusicFilesIn(path, m_addRecursive);
        else
            files << path;
    }
    std::vector<TTrackInfo> batch;
    const int total = int(files.size());
    for (int i = 0; i < total && !job.stopRequested(); ++i) {
        batch.push_back(ReadTrackInfo(files[i]));
        if (int(batch.size()) == kAddBatch || i + 1 == total) {
            job.postEvent(
                [this, entries = std::move(batch), done = i + 1, total, generation = m_addingGeneration] {
                    if (generation != m_listGeneration) return; // for a list that was replaced meanwhile
                    m_playList.insert(m_playList.end(), entries.begin(), entries.end());
                    emit playListChanged();
                    emit addProgress(done, total);
                });
            batch.clear();
        }
    }
}

bool TInternalPlayer::waitAdded(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while ((m_adder.running() || !m_pendingAdds.isEmpty()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return !m_adder.running() && m_pendingAdds.isEmpty();
}

void TInternalPlayer::removeEntry(int index) {
    if (index < 0 || index >= int(m_playList.size())) return;
    m_playList.erase(m_playList.begin() + index);
    if (m_openIndex == index)
        m_openIndex = -1;
    else if (m_openIndex > index)
        --m_openIndex;
    emit playListChanged();
    emit stateChanged();
}

void TInternalPlayer::moveEntry(int from, int to) {
    const int n = int(m_playList.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    TTrackInfo entry = std::move(m_playList[size_t(from)]);
    m_playList.erase(m_playList.begin() + from);
    m_playList.insert(m_playList.begin() + to, std::move(entry));
    if (m_openIndex == from)
        m_openIndex = to;
    else if (from < m_openIndex && m_openIndex <= to)
        --m_openIndex;
    else if (to <= m_openIndex && m_openIndex < from)
        ++m_openIndex;
    emit playListChanged();
}

void TInternalPlayer::clear() {
    const bool had = !m_playList.empty();
    m_playList.clear();
    m_openIndex = -1;
    CurrentTrack = -1;
    SelectedRow = -1;
    emit playListChanged();
    emit stateChanged();
    if (had) emit cleared();
}

void TInternalPlayer::LoadPlayList(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QString error;
    if (!ImportPlayList(path, &error) && showError) showError(error);
}

bool TInternalPlayer::ImportPlayList(const QString& path, QString* error) {
    const std::optional<QStringList> paths = ReadPlaylist(path, error);
    if (!paths) return false;
    InternalListAdd(*paths);
    return true;
}

void TInternalPlayer::OpenFiles(const QStringList& paths) {
    bool replace = false;
    const auto isList = [](const QString& path) { return PlaylistFormatOf(path).has_value(); };
    const auto firstList = std::find_if(paths.begin(), paths.end(), isList);
    if (firstList == paths.end()) {
        InternalListAdd(paths);
        return;
    }
    if (!m_playList.empty() || isAdding()) {
        const DialogAnswer answer = m_dialogs.askYesNoCancel(
            text("MSG_LIST_REPLACE",
                 "Replace the list with the playlist \"%1\"? (No: add its entries at the end)")
                .arg(QFileInfo(*firstList).fileName()),
            text("MSG_LIST_FILES", "Playlists"), DialogIcon::Question);
        if (answer == DialogAnswer::Cancel) return;
        replace = answer == DialogAnswer::Yes;
    }
    QStringList files;
    QStringList errors;
    for (const QString& path : paths) {
        if (!isList(path)) {
            files << path;
            continue;
        }
        QString error;
        if (const auto entries = ReadPlaylist(path, &error))
            files += *entries;
        else
            errors << error;
    }
    // A list that could not be read replaces nothing.
    if (replace && (errors.isEmpty() || !files.isEmpty())) {
        // What was still being added belonged to the list replaced.
        cancelAdding();
        m_pendingAdds.clear();
        ++m_listGeneration;
        clear();
    }
    InternalListAdd(files);
    if (!errors.isEmpty()) throw TKazaguruError(errors.join(u'\n'));
}

bool TInternalPlayer::SavePlayList(const QString& path, QString* error) {
    if (!ExportPlayList(path, error)) return false;
    m_playListUnsaved = false;
    return true;
}

bool TInternalPlayer::ExportPlayList(const QString& path, QString* error) const {
    QList<TPlaylistEntry> entries;
    for (const TTrackInfo& t : m_playList)
        entries.append({t.FileName, t.Artist, t.Title, t.Seconds});
    return WritePlaylist(path, entries, error);
}

// ---- the player ----

void TInternalPlayer::closeChannel() {
    if (!m_channel) return;
    endStartedTrack(true);
    m_channel->stop();
    if (m_engine.InternalMixerStream) m_engine.InternalMixerStream->removeChannel(m_channel);
    m_channel.reset();
    m_engine.PlayerPlaying.store(false);
}

bool TInternalPlayer::hasEnded() const {
    if (!m_channel) return false;
    const qint64 length = m_channel->length();
    return m_channel->ended() || (length > 0 && m_channel->position() >= length);
}

void TInternalPlayer::endStartedTrack(bool skipped) {
    if (!std::exchange(m_started, false)) return;
    if (std::exchange(m_held, false)) return; // its stop was told already
    emit trackEnded(m_openIndex, skipped);
}

bool TInternalPlayer::InternalOpen(const QString& path, QString* error, int index) {
    // The new file opens before the old one goes: one that cannot be played leaves the track playing.
    TAudioError audioError;
    std::shared_ptr<TPlayerSource> channel = TPlayerSource::open(path, &audioError);
    if (!channel) {
        if (error)
            *error = QStringLiteral("cannot play %1: %2").arg(QFileInfo(path).fileName(), audioError.message);
        return false;
    }
    // Into the mixer before the old one goes, so that a refusal there leaves the old one playing too.
    if (m_engine.InternalMixerStream && !m_engine.InternalMixerStream->addChannel(channel, &audioError)) {
        if (error)
            *error = QStringLiteral("cannot play %1: %2").arg(QFileInfo(path).fileName(), audioError.message);
        return false;
    }
    endStartedTrack(true);
    closeChannel();
    m_channel = std::move(channel);
    CurrentTrackInfo = m_openInfo = ReadTrackInfo(path);
    m_openIndex = index;
    // The bar spans the track from the open on: a seek before the first tick is not cut to 0.
    showTime();
    emit stateChanged();
    emit trackOpened(index);
    return true;
}

bool TInternalPlayer::playIndex(int index, QString* error) {
    const int n = int(m_playList.size());
    if (index < 0 || index >= n) {
        if (error)
            *error =
                n == 0
                    ? QStringLiteral("the playlist is empty")
                    : QStringLiteral("no entry %1: the playlist has entries 0 to %2").arg(index).arg(n - 1);
        return false;
    }
    if (!InternalOpen(m_playList[size_t(index)].FileName, error, index)) return false;
    CurrentTrack = index;
    InternalPlay();
    return true;
}

bool TInternalPlayer::playAny(QString* error) {
    if (m_channel) {
        InternalPlay();
        return true;
    }
    const int n = int(m_playList.size());
    return playIndex(SelectedRow >= 0 && SelectedRow < n ? SelectedRow : 0, error);
}

int TInternalPlayer::appendPlayable(const QString& path, QString* error) {
    TAudioError audioError;
    if (!TPlayerSource::open(path, &audioError)) {
        if (error)
            *error = QStringLiteral("cannot play %1: %2").arg(QFileInfo(path).fileName(), audioError.message);
        return -1;
    }
    m_playList.push_back(ReadTrackInfo(path));
    emit playListChanged();
    emit stateChanged();
    return int(m_playList.size()) - 1;
}

void TInternalPlayer::InternalPlay() {
    if (!m_channel) return;
    // Play at the end plays the track again, as the DJ's players do.
    if (hasEnded()) {
        endStartedTrack(false);
        m_channel->seek(0);
    }
    if (!CurrentTrackInfo) CurrentTrackInfo = m_openInfo;
    // The listening output restarts a little later, so it never plays what it held from before.
    if (m_engine.ListenPlayback) m_engine.ListenPlayback->stop();
    if (m_engine.ListenPushStream) m_engine.ListenPushStream->clear();
    m_channel->play();
    m_engine.PlayerPlaying.store(true);
    m_listenRestart.start();
    const bool resumed = std::exchange(m_held, false);
    if (!std::exchange(m_started, true) || resumed) emit trackStarted(m_openIndex);
    emit stateChanged();
}

void TInternalPlayer::InternalStop() {
    if (!m_channel) return;
    const bool sounding = m_started && isPlaying();
    m_channel->stop();
    m_engine.PlayerPlaying.store(false);
    if (sounding && !std::exchange(m_held, true)) emit trackStopped(m_openIndex);
    emit stateChanged();
}

double TInternalPlayer::positionSeconds() const {
    return m_channel ? m_channel->bytesToSeconds(m_channel->position()) : 0;
}

double TInternalPlayer::lengthSeconds() const {
    return m_channel && m_channel->length() >= 0 ? m_channel->bytesToSeconds(m_channel->length()) : -1;
}

void TInternalPlayer::seekSeconds(double seconds) {
    if (!m_channel) return;
    if (m_engine.ListenPlayback && m_engine.ListenPlayback->isActive()) {
        m_engine.ListenPlayback->stop();
        if (m_engine.ListenPushStream) m_engine.ListenPushStream->clear();
        m_listenRestart.start();
    }
    const qint64 length = m_channel->length();
    const qint64 target = m_channel->secondsToBytes(std::max(0.0, seconds));
    m_channel->seek(length >= 0 ? std::min(target, length) : target);
    // A seek back from the end of a track still set to play makes it sound again: a new start.
    if (!m_started && isPlaying()) {
        m_started = true;
        emit trackStarted(m_openIndex);
    }
    emit stateChanged();
}

bool TInternalPlayer::playEntry(int index) {
    if (index < 0 || index >= int(m_playList.size())) return false;
    QString error;
    if (!playIndex(index, &error)) {
        if (showError) showError(error);
        return false;
    }
    return true;
}

// ---- handlers ----

QString TInternalPlayer::text(const char* key, const char* fallback) const {
    const QString t = messageText ? messageText(key) : QString();
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

void TInternalPlayer::ToolOpenClick() {
    const QString filter =
        OpenFilter(text("MSG_MUSIC_FILES", "Music files"), text("MSG_LIST_FILES", "Playlists"),
                   text("MSG_ALL_FILES", "All files"));
    if (const auto files = m_dialogs.chooseFiles(QString(), QString(), filter)) OpenFiles(*files);
}

void TInternalPlayer::LoadPlayListClick() {
    const QString filter = text("MSG_LIST_FILES", "Playlists") + QStringLiteral("|*.m3u;*.m3u8;*.pls");
    const QString caption = text("MSG_LIST_IMPORT", "Load a playlist").remove(QStringLiteral("..."));
    if (const auto file = m_dialogs.chooseFile(caption, QString(), filter, false)) OpenFiles({*file});
}

void TInternalPlayer::DropFiles(const QStringList& paths) {
    OpenFiles(paths);
}

void TInternalPlayer::ToolPlayClick() {
    if (SelectedRow < 0 || SelectedRow >= int(m_playList.size())) return;
    // Said where the click came from (the message bar, or the remote's reply); never dead air for
    // it: what played goes on.
    QString error;
    if (!playIndex(SelectedRow, &error)) throw TKazaguruError(error);
}

void TInternalPlayer::PlayPause() {
    if (isPlaying())
        InternalStop();
    else if (m_started && m_channel)
        InternalPlay();
    else
        ToolPlayClick();
}

void TInternalPlayer::ToolIntlPrevClick() {
    if (CurrentTrack - 1 >= 0 && CurrentTrack - 1 < int(m_playList.size())) playEntry(CurrentTrack - 1);
}

void TInternalPlayer::ToolIntlNextClick() {
    if (CurrentTrack + 1 >= 0 && CurrentTrack + 1 < int(m_playList.size())) playEntry(CurrentTrack + 1);
}

void TInternalPlayer::ToolDeleteClick() {
    removeEntry(SelectedRow);
}

void TInternalPlayer::ToolUpClick() {
    if (SelectedRow <= 0 || SelectedRow >= int(m_playList.size())) return;
    moveEntry(SelectedRow, SelectedRow - 1);
    --SelectedRow;
}

void TInternalPlayer::ToolDownClick() {
    if (SelectedRow < 0 || SelectedRow + 1 >= int(m_playList.size())) return;
    moveEntry(SelectedRow, SelectedRow + 1);
    ++SelectedRow;
}

void TInternalPlayer::seekBarTo(int position) {
    m_model.Form1.YTrackBar1.setValue(position);
    YTrackBar1MouseUp();
}

void TInternalPlayer::YTrackBar1MouseUp() {
    const TTrackBar& bar = m_model.Form1.YTrackBar1;
    // The bar counts whole milliseconds: its end is the track's end, not the millisecond before.
    if (bar.max() > 0 && bar.value() >= bar.max())
        seekSeconds(lengthSeconds());
    else
        seekSeconds(bar.value() / kBarUnitsPerSecond);
}

void TInternalPlayer::showTime() {
    TMainForm& f = m_model.Form1;
    const double position = positionSeconds();
    // Rounded to the nearest second, ties to even.
    f.TimeLabel.setCaption(FormatLength(qint64(std::nearbyint(position))));
    const double length = lengthSeconds();
    const int max = length > 0 ? int(std::min(length * kBarUnitsPerSecond, double(INT_MAX))) : 0;
    f.YTrackBar1.setRange(0, max);
    f.YTrackBar1.setValue(int(std::min(position * kBarUnitsPerSecond, double(max))));
}

void TInternalPlayer::Timer1Timer() {
    if (!m_channel) return;
    showTime();
    // The last seconds (or a length the decoder does not know): the end watch looks closely.
    const qint64 length = m_channel->length();
    const bool nearEnd = length <= 0 || m_channel->bytesToSeconds(length - m_channel->position()) < 2.0;
    if (m_started && m_channel->isPlaying() && nearEnd && !m_endWatch.isActive()) m_endWatch.start();
    checkEnd();
}

void TInternalPlayer::checkEnd() {
    if (!m_channel || !m_started) {
        m_endWatch.stop();
        return;
    }
    // The end: the decoder's own end once every byte was played; the length only when known. It is
    // told once: the file stays open at its end until the next play or open.
    if (!hasEnded()) {
        if (!m_channel->isPlaying()) m_endWatch.stop(); // paused: Timer1 starts the watch again
        return;
    }
    m_endWatch.stop();
    endStartedTrack(false);
    emit endOfTrack();
    const TMainForm& f = m_model.Form1;
    const int n = int(m_playList.size());
    if (f.ToolCont.down()) {
        if (playNextFrom(CurrentTrack, f.ToolRepeat.down())) return;
    } else if (f.ToolRepeat.down()) {
        if (CurrentTrack >= 0 && CurrentTrack < n && playEntry(CurrentTrack)) return;
    }
    stopAtEnd();
}

void TInternalPlayer::stopAtEnd() {
    if (!m_channel) return;
    // Stopped, not "playing" at its end: the engine stops sending it to the DJ's listening, and a
    // later Play starts the track again from its beginning.
    m_channel->stop();
    m_engine.PlayerPlaying.store(false);
    // No title left is no reading for the now-playing text: the server keeps the last one, since
    // an empty reading is never sent by itself.
    if (!m_model.KeepTitleAtEnd) CurrentTrackInfo.reset();
    showTime();
    emit stateChanged();
}

bool TInternalPlayer::playNextFrom(int from, bool wrap) {
    const int n = int(m_playList.size());
    // An entry that cannot be played is skipped; once round the list at most.
    for (int tried = 0, i = from + 1; tried < n; ++tried, ++i) {
        if (i >= n) {
            if (!wrap) return false;
            i = 0;
        }
        if (playEntry(i)) return true;
    }
    return false;
}

} // namespace kz
