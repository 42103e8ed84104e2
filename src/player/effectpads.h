#pragma once
// The nine effect pads of the "エフェクト" page: jingles fired by their player's button or by a hot
// key. Pad n is EffectComboBox n (a file of the sound folder, program folder + "sound/", listed by
// its path relative to it), EffectTrackBar n (0..1000, 1000 = the file's own level), EffectHotKey n
// (a QKeySequence text) and EffectMediaPlayer n (enabled with a file; its caption and colour show
// playing or stopped). sound.ini in the program folder keeps each pad's file and volume.
//
// The pads play through a mixer of their own (TPadMixer) on an output of their own (TPadOutput, the
// default output unless a sink is named), so the DJ hears them within the output's latency; with
// EffectOnAir ticked the same mix goes to the broadcast through setBroadcast's queue. A pad's file
// is only opened when it is chosen; the mixer's thread decodes it as it plays, whatever its length.
//
// Threads: main thread only.
#include "audio/devices/padoutput.h"
#include "player/padmixer.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <vector>

namespace kz {

class TControl;
class TControlModel;
class IDialogs;

class TEffectPads {
public:
    static constexpr int kPads = TPadMixer::kPads;
    // The files a pad can play, in the sound folder and its sub-folders (any case).
    static const QStringList kSoundPatterns;

    // programFolder ends with "/" (or gets one). sink: the output's name; empty for the default.
    TEffectPads(TControlModel& model, const QString& programFolder, const QString& sink = {});
    ~TEffectPads();
    TEffectPads(const TEffectPads&) = delete;
    TEffectPads& operator=(const TEffectPads&) = delete;

    QString soundFolder() const { return m_programFolder + QStringLiteral("sound/"); }
    QString soundIniPath() const { return m_programFolder + QStringLiteral("sound.ini"); }

    // Fills all nine lists with the sound folder's files, sorted by relative path; a pad's
    // selection stays on its file when it is still there.
    void ScanSoundFolder();
    // sound.ini into the pads (ScanSoundFolder first). A missing file changes nothing. Throws one
    // TKazaguruError naming every pad whose file could not be opened; the other pads are set.
    void LoadSound();
    // The pads into sound.ini, replaced whole or not at all. Throws TKazaguruError on failure.
    void SaveSound();
    // What SaveSound writes.
    QByteArray SoundBytes() const;
    // What the pads hold now counts as saved: called once the start has put sound.ini in.
    void RememberSaved() { m_savedSound = SoundBytes(); }
    // Something SaveSound would write that it has not written yet.
    bool HasUnsavedChanges() const { return SoundBytes() != m_savedSound; }

    // Opens pad n's selected file at its volume (nothing without a selection). Throws
    // TKazaguruError when it cannot be opened; the pad then has no file to play.
    void OpenEffect(int n);
    // Starts pad n from the beginning unless it is playing (a press while it plays changes
    // nothing; Stop, then Play starts over); nothing without a file. Throws
    // TKazaguruError when the output cannot be opened.
    void PlayEffect(int n);
    void StopEffect(int n);
    bool isPlaying(int n) const { return m_mixer.isPlaying(n); }
    // Pad n's file (relative to the sound folder; empty: none), whether it opened, and its volume.
    QString padFile(int n) const;
    bool hasSound(int n) const { return m_mixer.hasSound(n); }
    int padVolume(int n) const;
    // The broadcast's copy of the pads' mix (the engine's queue; null: none), and EffectOnAir's
    // handler, which says whether it is fed.
    void setBroadcast(std::shared_ptr<TPushStream> queue) { m_mixer.setBroadcast(std::move(queue)); }
    void EffectOnAirClick();
    // "参照…": copies a file the DJ chooses into the sound folder (under a free name; nothing there
    // is replaced) and selects it on the first pad without a file. Throws TKazaguruError when it
    // cannot be copied. AddSound does the same with a path; returns the name in the lists.
    void EffectBrowseClick(IDialogs& dialogs);
    QString AddSound(const QString& path);
    // "更新": the sound folder again (ScanSoundFolder).
    void EffectRefreshClick() { ScanSoundFolder(); }

    // Dropouts of the pads' output since start (see TPadOutput::underflows).
    qint64 outputUnderflows() const { return m_output.underflows(); }

    // The handlers of all nine lists and all nine bars; the pad is the sender's tag.
    // EffectComboBox1..9, EffectTrackBar1..9: the pads (names table in docs/ARCHITECTURE.md)
    void EffectComboBox1Change(TControl& sender);
    void EffectTrackBar1Change(TControl& sender);

    // Keys as the application's key filter sees them. A release (not an auto-repeat, not while a
    // text field has the focus, and only while EffectHotEnable is ticked) plays every pad whose
    // hot key is that key; errors are not reported. Ctrl down and up set and clear ctrlHeld().
    void KeyPressed(int qtKey);
    void KeyReleased(int qtKey, Qt::KeyboardModifiers mods, bool autoRepeat, bool textFieldFocused);
    bool ctrlHeld() const { return m_ctrlHeld; }
    // The pads a key release fires. A hot key is compared with the released key alone, whatever
    // modifiers are held, so a hot key with a modifier ("Ctrl+Q") never fires.
    std::vector<int> padsForKey(int qtKey, bool autoRepeat, bool textFieldFocused) const;

private:
    struct Pad;
    Pad pad(int n) const;
    void updatePlayer(int n);
    void updatePlayers();

    TControlModel& m_model;
    const QString m_programFolder;
    TPadMixer m_mixer;
    TPadOutput m_output;
    std::array<bool, kPads> m_shownPlaying{};
    QByteArray m_savedSound; // what sound.ini holds, as last saved or loaded
    QTimer m_playerTimer;    // runs while a pad plays: its player shows the end
    bool m_ctrlHeld = false;
    bool m_outputTried = false; // the first opened file opens the output too
};

} // namespace kz
