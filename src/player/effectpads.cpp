/*
 * Runs the effect pads. Pad n is four form controls found by name with suffix n, plus sound slot n
 * of m_mixer, which m_output plays to the sink. ScanSoundFolder fills every pad's list with the
 * sound folder's files. LoadSound picks files from those lists, so it needs the scan first;
 * SaveSound writes the same line format back. OpenEffect puts a file into the mixer, and
 * PlayEffect starts the output and the sound. updatePlayer shows each pad's state and keeps a poll
 * timer running while any pad plays, so a sound that ends by itself is seen.
 */
#include "player/effectpads.h"

#include "audio/streams/audiofile.h"
#include "core/dialogs.h"
#include "core/errors.h"
#include "core/savefile.h"
#include "core/textfile.h"
#include "player/hotkeycode.h"
#include "settings/controlmodel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace kz {

namespace {

constexpr qint64 kMaxSoundIniBytes = 64 * 1024; // nine short lines; anything bigger is not ours
// A sound that ends by itself shows as stopped about this long afterwards, at most.
constexpr int kPlayerPollMs = 100;
// The panel colour while a pad plays; 0 is set when it stops.
constexpr uint32_t kPlayingColor = 0x00C000;
const QString kPlayingCaption = QStringLiteral("▶");
const QString kStoppedCaption = QStringLiteral("■");

// A pad's file, opened (not decoded) in the mixer's format; throws with the reason when it cannot be.
std::shared_ptr<TAudioFile> openSound(const QString& path, const QString& name) {
    TAudioError error;
    std::unique_ptr<TAudioFile> file = openAudioFile(path, &error, TPadMixer::kFormat);
    const auto fail = [&](const QString& why) {
        return TKazaguruError(QStringLiteral("Cannot open the sound \"%1\": %2").arg(name, why));
    };
    // The opener's own message is used when it set one, otherwise a generic reason. A file of
    // length 0 is refused too, so a pad never holds an empty sound.
    if (!file) throw fail(error.isError() ? error.message : QStringLiteral("not a sound file"));
    if (file->length() == 0) throw fail(QStringLiteral("no sound in it"));
    return file;
}

// Names are joined to folders by plain concatenation, so the folder must end in '/': "/opt/kz"
// becomes "/opt/kz/", while "/opt/kz/" stays as it is.
QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

// Used three ways: as the scan filter, as the file dialog's filter, and (without the '*') as the
// suffix check in AddSound.
const QStringList TEffectPads::kSoundPatterns{
    QStringLiteral("*.mp3"),  QStringLiteral("*.wav"),  QStringLiteral("*.wma"), QStringLiteral("*.ogg"),
    QStringLiteral("*.flac"), QStringLiteral("*.opus"), QStringLiteral("*.m4a")};

struct TEffectPads::Pad {
    TEdit& hotKey;
    TComboBox& combo;
    TTrackBar& volume;
    TPanel& player;
};

TEffectPads::TEffectPads(TControlModel& model, const QString& programFolder, const QString& sink)
    : m_model(model), m_programFolder(withSlash(programFolder)), m_output(&m_mixer, sink) {
    EffectOnAirClick();
    m_playerTimer.setInterval(kPlayerPollMs);
    QObject::connect(&m_playerTimer, &QTimer::timeout, &m_playerTimer, [this] { updatePlayers(); });
    for (int n = 1; n <= kPads; ++n) {
        // Trackbar positions are thousandths: 1000 gives gain 1.0, and 250 gives 0.25.
        m_mixer.setGain(n, pad(n).volume.position() / 1000.0);
        // No sound is loaded yet, so each panel is disabled and shows the stopped caption.
        updatePlayer(n);
    }
}

TEffectPads::~TEffectPads() {
    m_output.stop(); // before the mixer it reads goes
}

// Looks the controls up by name on every call. The form must hold all four for n, so callers that
// take n from outside check 1..kPads first.
TEffectPads::Pad TEffectPads::pad(int n) const {
    TForm& f = m_model.Form1;
    const QString number = QString::number(n);
    return {*static_cast<TEdit*>(f.find(QStringLiteral("EffectHotKey") + number)),
            *static_cast<TComboBox*>(f.find(QStringLiteral("EffectComboBox") + number)),
            *static_cast<TTrackBar*>(f.find(QStringLiteral("EffectTrackBar") + number)),
            *static_cast<TPanel*>(f.find(QStringLiteral("EffectMediaPlayer") + number))};
}

void TEffectPads::ScanSoundFolder() {
    const QString folder = soundFolder();
    QStringList files;
    // Symbolic links are followed (a jingle folder linked in); Qt's iterator stops link loops.
    QDirIterator it(folder, kSoundPatterns, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    const QDir base(folder);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Case-insensitive order, with exact comparison breaking ties: "a.wav" comes before
        // "B.wav", and "A.wav" and "a.wav" get a fixed order.
        return c != 0 ? c < 0 : a < b;
    });
    for (int n = 1; n <= kPads; ++n) {
        TComboBox& combo = pad(n).combo;
        const QString selected = combo.selectedText();
        combo.setItems(files);
        // A choice that is still in the list keeps its place. A vanished file gives -1, as an
        // empty choice does. The mixer's loaded sound is not touched here.
        combo.setItemIndex(selected.isEmpty() ? -1 : int(files.indexOf(selected)));
    }
}

void TEffectPads::LoadSound() {
    QFile file(soundIniPath());
    // With no saved file, the pads keep what they have.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw TKazaguruError(
            QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString()));
    // At most kMaxSoundIniBytes are read; a longer file is cut there, not refused.
    const QString text = decodeTextFile(file.read(kMaxSoundIniBytes));
    const QStringList lines = text.split(u'\n');
    QStringList errors;
    // Line n sets pad n. Extra lines are ignored, and pads without a line stay as they are.
    for (int n = 1; n <= kPads && n <= lines.size(); ++n) {
        QString line = lines[n - 1];
        if (line.endsWith(u'\r')) line.chop(1);
        const QStringList parts = line.split(u'\t');
        const Pad p = pad(n);
        if (parts.size() >= 2) {
            bool ok = false;
            const int volume = parts[1].trimmed().toInt(&ok);
            // A line without a tab leaves the volume alone; a volume that is not a number gives 0,
            // e.g. "a.wav\tloud".
            p.volume.setPosition(ok ? volume : 0);
            // The gain is read back from the trackbar, not from the parsed number, so the mixer
            // matches what the trackbar shows.
            m_mixer.setGain(n, p.volume.position() / 1000.0);
        }
        const QStringList& items = p.combo.items();
        // Matched case-insensitively against the pad's list; an empty name never matches.
        const auto found = std::find_if(items.begin(), items.end(), [&](const QString& item) {
            return !parts[0].isEmpty() && item.compare(parts[0], Qt::CaseInsensitive) == 0;
        });
        // A file that is not in the list leaves the pad's choice and sound unchanged.
        if (found == items.end()) continue;
        p.combo.setItemIndex(int(found - items.begin()));
        try {
            OpenEffect(n);
        } catch (const TKazaguruError& e) {
            // Errors are collected so one bad file does not stop later pads; they are all thrown
            // together, one per line.
            errors << e.message();
        }
    }
    if (!errors.isEmpty()) throw TKazaguruError(errors.join(u'\n'));
}

QByteArray TEffectPads::SoundBytes() const {
    QByteArray text;
    for (int n = 1; n <= kPads; ++n) {
        const Pad p = pad(n);
        // "file<TAB>volume\r\n" for each pad in order, UTF-8, with an empty name for an empty pad,
        // e.g. "jingle.wav\t750\r\n"; this is what LoadSound reads back.
        text += p.combo.selectedText().toUtf8() + '\t' + QByteArray::number(p.volume.position()) + "\r\n";
    }
    return text;
}

void TEffectPads::SaveSound() {
    const QByteArray bytes = SoundBytes();
    if (QString reason; !SaveFileAtomically(soundIniPath(), bytes, &reason))
        throw TKazaguruError(QStringLiteral("Cannot write \"%1\": %2").arg(soundIniPath(), reason));
    // Updated only after a successful write; a failed save leaves the previous bytes.
    m_savedSound = bytes;
}

void TEffectPads::OpenEffect(int n) {
    if (n < 1 || n > kPads) return;
    const Pad p = pad(n);
    const QString name = p.combo.selectedText();
    if (name.isEmpty()) return;
    // The old sound stops and goes first: a file that fails leaves the pad without one.
    m_mixer.setSound(n, nullptr);
    m_mixer.setGain(n, p.volume.position() / 1000.0);
    try {
        m_mixer.setSound(n, openSound(soundFolder() + name, name));
    } catch (...) {
        updatePlayer(n);
        throw;
    }
    updatePlayer(n);
    // The output opens with the first file, so that the first key does not wait for it. Only once:
    // a server that does not answer must not hold up every pad of LoadSound. PlayEffect reports.
    if (!std::exchange(m_outputTried, true)) m_output.start();
}

void TEffectPads::PlayEffect(int n) {
    // A pad with no sound, or one already playing, is left as it is, so a second press does not
    // restart it.
    if (!m_mixer.hasSound(n) || m_mixer.isPlaying(n)) return;
    TAudioError error;
    // The output start is checked on each play; its reason becomes the thrown message.
    if (!m_output.start(&error)) throw TKazaguruError(error.message);
    m_mixer.play(n);
    updatePlayer(n);
}

// A pad number outside 1..kPads gives an empty name here and volume 0 below.
QString TEffectPads::padFile(int n) const {
    return n >= 1 && n <= kPads ? pad(n).combo.selectedText() : QString();
}

int TEffectPads::padVolume(int n) const {
    return n >= 1 && n <= kPads ? pad(n).volume.position() : 0;
}

void TEffectPads::StopEffect(int n) {
    if (n < 1 || n > kPads) return;
    m_mixer.stop(n);
    updatePlayer(n);
}

void TEffectPads::EffectOnAirClick() {
    m_mixer.setBroadcastOn(m_model.Form1.EffectOnAir.checked());
}

QString TEffectPads::AddSound(const QString& path) {
    const QFileInfo source(path);
    const auto fail = [&](const QString& why) {
        return TKazaguruError(
            QStringLiteral("Cannot copy \"%1\" into \"%2\": %3").arg(path, soundFolder(), why));
    };
    if (!source.isFile()) throw fail(QStringLiteral("not a file"));
    // pattern.mid(1) drops the '*': "*.mp3" checks for a ".mp3" ending, in any case.
    const bool known = std::any_of(kSoundPatterns.begin(), kSoundPatterns.end(), [&](const QString& pattern) {
        return source.fileName().endsWith(pattern.mid(1), Qt::CaseInsensitive);
    });
    if (!known) throw fail(QStringLiteral("not one of %1").arg(kSoundPatterns.join(u' ')));
    if (!QDir().mkpath(soundFolder())) throw fail(QStringLiteral("the folder cannot be made"));
    QString name;
    // Compared as QFileInfo, so a file already at the top of the sound folder is used where it is.
    if (QFileInfo(source.absolutePath() + u'/') == QFileInfo(soundFolder()))
        name = source.fileName(); // already there
    else {
        // A file of the same name that is there stays; the copy takes a free name beside it.
        name = source.fileName();
        // Tries "a (2).wav" up to "a (999).wav" while the name is taken.
        for (int i = 2; QFileInfo::exists(soundFolder() + name) && i < 1000; ++i)
            name = QStringLiteral("%1 (%2).%3").arg(source.completeBaseName()).arg(i).arg(source.suffix());
        if (QFileInfo::exists(soundFolder() + name)) throw fail(QStringLiteral("no free name"));
        QFile file(path);
        if (!file.copy(soundFolder() + name)) throw fail(file.errorString());
    }
    ScanSoundFolder();
    for (int n = 1; n <= kPads; ++n) {
        TComboBox& combo = pad(n).combo;
        if (!combo.selectedText().isEmpty()) continue;
        // The new file goes into the first pad without a file and is opened at once; an open
        // failure throws after the copy, which stays. With every pad taken, it is only listed.
        combo.setItemIndex(int(combo.items().indexOf(name)));
        OpenEffect(n);
        break;
    }
    return name;
}

void TEffectPads::EffectBrowseClick(IDialogs& dialogs) {
    const QString filter =
        QStringLiteral("Sounds (%1)").arg(kSoundPatterns.join(u' ')); // the same patterns the lists show
    if (const std::optional<QString> path =
            dialogs.chooseFile(m_model.Form1.EffectBrowse.caption(), QDir::homePath(), filter, false))
        AddSound(*path);
}

void TEffectPads::EffectComboBox1Change(TControl& sender) {
    // The tag is the pad number; OpenEffect ignores tags outside 1..kPads.
    OpenEffect(sender.tag());
}

void TEffectPads::EffectTrackBar1Change(TControl& sender) {
    const int n = sender.tag();
    if (n < 1 || n > kPads) return;
    m_mixer.setGain(n, pad(n).volume.position() / 1000.0);
}

void TEffectPads::KeyPressed(int qtKey) {
    if (qtKey == Qt::Key_Control) m_ctrlHeld = true;
}

void TEffectPads::KeyReleased(int qtKey, Qt::KeyboardModifiers, bool autoRepeat, bool textFieldFocused) {
    if (qtKey == Qt::Key_Control) m_ctrlHeld = false;
    // Pads fire on the key's release, not on the press.
    for (const int n : padsForKey(qtKey, autoRepeat, textFieldFocused)) {
        try {
            PlayEffect(n);
        } catch (const TKazaguruError&) {
            // A key on air shows no dialog; the pad's button reports the same failure.
        }
    }
}

std::vector<int> TEffectPads::padsForKey(int qtKey, bool autoRepeat, bool textFieldFocused) const {
    std::vector<int> pads;
    // Hot keys switched off, auto-repeat, or typing in a text field give no pad. Every pad with a
    // matching key fires, and a key text that hotKeyCode turns into 0 never matches.
    if (!m_model.Form1.EffectHotEnable.checked() || autoRepeat || textFieldFocused) return pads;
    for (int n = 1; n <= kPads; ++n) {
        const int hotKey = hotKeyCode(pad(n).hotKey.text());
        if (hotKey != 0 && hotKey == qtKey) pads.push_back(n);
    }
    return pads;
}

void TEffectPads::updatePlayer(int n) {
    const Pad p = pad(n);
    const bool playing = m_mixer.isPlaying(n);
    // The shown state that updatePlayers compares with the mixer.
    m_shownPlaying[size_t(n - 1)] = playing;
    p.player.setEnabled(m_mixer.hasSound(n));
    p.player.setCaption(playing ? kPlayingCaption : kStoppedCaption);
    p.player.setColor(playing ? kPlayingColor : 0);
    const bool any = std::any_of(m_shownPlaying.begin(), m_shownPlaying.end(), [](bool b) { return b; });
    // The poll timer runs only while at least one pad is shown playing.
    if (any && !m_playerTimer.isActive()) m_playerTimer.start();
    if (!any) m_playerTimer.stop();
}

// Called by the timer; it redraws only pads whose mixer state differs from what is shown, such as
// a sound that reached its end.
void TEffectPads::updatePlayers() {
    for (int n = 1; n <= kPads; ++n)
        if (m_shownPlaying[size_t(n - 1)] != m_mixer.isPlaying(n)) updatePlayer(n);
}

} // namespace kz
