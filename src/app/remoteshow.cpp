// The remote control's commands for running a show: the playlist, the player's transport, the
// effect pads, the live input, the other destinations, the language, closing, and the lists that
// name every command and control. Each command answers at once with one reply; multi-line texts go as one
// escaped line.
#include "app/form1.h"
#include "app/remotechoices.h"
#include "app/remotecommands.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "platform/remotehelp.h"
#include "player/playersource.h"
#include "player/playlistfile.h"

#include <QFileInfo>

namespace kz {
namespace {

// How long a command waits for files being added to the list to arrive (running events meanwhile).
constexpr int kAddWaitMs = 5000;
// A reply stays under the control line's limit; `controls TEXT` narrows a long list.
constexpr qsizetype kMaxListReply = 60000;

// Splits off the first word. "  3   on " is trimmed to "3   on" and split at the first space into
// "3" and "on", with the rest trimmed again. With no space, the whole trimmed text is the word and
// the rest is empty. Only a space separates; a tab does not.
std::pair<QString, QString> splitWord(const QString& argument) {
    const QString trimmed = argument.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    if (space < 0) return {trimmed, {}};
    return {trimmed.left(space), trimmed.mid(space + 1).trimmed()};
}

// Parses a decimal int after trimming. Empty text, text that is not a number, and a number outside
// int's range all give nullopt rather than 0.
std::optional<int> number(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Accepts only on and off, in any case and with surrounding spaces. Anything else, yes or 1
// included, is nullopt, and callers answer that with misuse.
std::optional<bool> onOrOff(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"on") return true;
    if (t == u"off") return false;
    return std::nullopt;
}

// Minutes and zero-padded seconds: 185 gives 3:05 and 59 gives 0:59. A zero or negative length
// shows as -.
QString lengthText(int seconds) {
    if (seconds <= 0) return QStringLiteral("-");
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Files as the remote sends them: one per line, each a local regular file.
std::optional<QStringList> localFiles(const QString& argument, QString* error) {
    QStringList files;
    for (const QString& line : argument.split(u'\n', Qt::SkipEmptyParts)) {
        const QFileInfo file(line);
        // A relative path fails here too. Its message depends on whether the path exists relative
        // to the working directory. The first bad line ends the whole check with its own error.
        if (!file.isAbsolute() || !file.isFile()) {
            *error = (file.exists() ? QStringLiteral("not a regular file: %1")
                                    : QStringLiteral("no such file: %1"))
                         .arg(line);
            return std::nullopt;
        }
        files << file.absoluteFilePath();
    }
    // Blank lines are skipped, so an argument of only newlines counts as no file given. The error
    // text is written only when nullopt is returned.
    if (files.isEmpty()) *error = QStringLiteral("no file given");
    return files.isEmpty() ? std::nullopt : std::optional(files);
}

// The kind word in each controls row. TrackBar and ScrollBar both read slider, Button and
// BitButton read button, and GroupBox and Panel read group. A value outside the switch falls back
// to control.
const char* kindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Edit:
        return "text";
    case ControlKind::ComboBox:
        return "list";
    case ControlKind::SpinEdit:
        return "number";
    case ControlKind::CheckBox:
        return "check";
    case ControlKind::RadioButton:
        return "radio";
    case ControlKind::RadioGroup:
        return "choice";
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar:
        return "slider";
    case ControlKind::SpeedButton:
        return "toggle";
    case ControlKind::Button:
    case ControlKind::BitButton:
        return "button";
    case ControlKind::MenuItem:
        return "menu";
    case ControlKind::Label:
        return "label";
    case ControlKind::GroupBox:
    case ControlKind::Panel:
        return "group";
    case ControlKind::ProgressBar:
        return "meter";
    case ControlKind::TabSet:
        return "tabs";
    case ControlKind::DateTimePicker:
        return "datetime";
    case ControlKind::StatusBar:
        return "statusbar";
    case ControlKind::ListView:
        return "listview";
    }
    return "control";
}

// `destination N on|off`: a server besides the main one ([DestinationN]) on or off, kept in the
// settings; while the show runs it starts or stops at once and the main server is left alone.
TRemoteReply switchDestination(TForm1& form, const QString& argument) {
    const auto [slot, word] = splitWord(argument);
    const auto n = number(slot);
    const auto on = onOrOff(word);
    if (!n || *n < 1 || *n > kMaxOtherDestinations || !on)
        return TRemoteReply::misuse(QStringLiteral("destination takes a number from 1 to %1 and on or off")
                                        .arg(kMaxOtherDestinations));
    TDestinationSet& destinations = form.Broadcaster.destinations();
    // A false return from setEnabled is reported as a slot without a server.
    if (!destinations.setEnabled(*n, *on))
        return TRemoteReply::failure(
            QStringLiteral("destination %1 has no server: fill in Server of [Destination%1] in setting.ini "
                           "or in the Destinations dialog")
                .arg(*n));
    // The slot number is 1-based, and the model's list is 0-based, so destination 1 is entry 0.
    const QString name = form.Model.Destinations[size_t(*n - 1)].name();
    if (!*on) return TRemoteReply::success(name + QStringLiteral(" off"));
    // Off air, it goes along from the next start.
    return TRemoteReply::success(name + (destinations.running() ? QStringLiteral(" on, connecting")
                                                                : QStringLiteral(" on from the next start")));
}

} // namespace

// Returns nullopt for anything that is not one of the show's commands. This includes play while a
// file is open, press of any control but ToolPlay, and get or set of any name but ListView1.
std::optional<TRemoteReply> TRemoteCommands::showCommand(const QString& c, const QString& argument) {
    if (c == u"help") return TRemoteReply::success(QString::fromUtf8(kRemoteHelp).trimmed());
    if (c == u"playlist") return playlist(argument);
    if (c == u"next" || c == u"prev") {
        if (!argument.trimmed().isEmpty()) return TRemoteReply::misuse(c + QStringLiteral(" takes nothing"));
        // Waiting first makes CurrentTrack and the list size reflect files still being added. Next
        // from the last entry, or prev from the first, fails before anything is played.
        m_form.Player.waitAdded(kAddWaitMs);
        const int to = m_form.Player.CurrentTrack + (c == u"next" ? 1 : -1);
        if (to < 0 || to >= int(m_form.Player.PlayList().size()))
            return TRemoteReply::failure(c == u"next" ? QStringLiteral("no next entry in the playlist")
                                                      : QStringLiteral("no previous entry in the playlist"));
        return playEntry(to);
    }
    if (c == u"open") return openFile(argument);
    // This branch is skipped when a file is already open. An empty list also falls out with
    // nullopt.
    if (c == u"play" && !m_form.Player.isOpen()) {
        // Nothing open yet: the selected entry, else the first.
        m_form.Player.waitAdded(kAddWaitMs);
        const int selected = m_form.Player.SelectedRow;
        if (!m_form.Player.PlayList().empty())
            return playEntry(selected >= 0 && selected < int(m_form.Player.PlayList().size()) ? selected : 0);
        return std::nullopt;
    }
    if (c == u"pads" || c == u"pad" || c == u"pad-stop") return pads(c, argument);
    if (c == u"live-in") {
        const auto on = onOrOff(argument);
        if (!on) return TRemoteReply::misuse(QStringLiteral("live-in takes on or off"));
        TSpeedButton& input = m_form.Model.Form1.SpeedMute; // down: the live input is on
        // A disabled button is refused here instead of being switched anyway.
        if (!input.effectivelyEnabled())
            return TRemoteReply::failure(QStringLiteral("the live input cannot be switched now"));
        input.setDown(*on);
        return runHandler(input);
    }
    if (c == u"destination") return switchDestination(m_form, argument);
    if (c == u"language") return language(argument);
    if (c == u"quit") {
        // The reply is success whatever RequestClose then does.
        m_form.RequestClose();
        return TRemoteReply::success(QStringLiteral("closing"));
    }
    if (c == u"controls") return controls(argument.trimmed());
    // The window's play button plays the selected row; without one it would do nothing at all.
    if (c == u"press" && argument.trimmed().compare(QLatin1String("ToolPlay"), Qt::CaseInsensitive) == 0) {
        m_form.Player.waitAdded(kAddWaitMs);
        const int row = m_form.Player.SelectedRow;
        // With a valid row selected, the result is nullopt, so the press itself goes ahead
        // elsewhere.
        if (row < 0 || row >= int(m_form.Player.PlayList().size()))
            return TRemoteReply::failure(
                QStringLiteral("ToolPlay plays the selected row and none is selected: set ListView1 N first, "
                               "or playlist goto N"));
        return std::nullopt;
    }
    // The playlist's view: its selected row.
    if (c == u"get" || c == u"set") {
        const auto [name, value] = splitWord(argument);
        // Only ListView1, in any case, is handled here; every other name falls through.
        if (name.compare(QLatin1String("ListView1"), Qt::CaseInsensitive) != 0) return std::nullopt;
        TInternalPlayer& player = m_form.Player;
        // get answers at once without waiting for additions. A value of -1 means no row is
        // selected.
        if (c == u"get") return TRemoteReply::success(QString::number(player.SelectedRow));
        player.waitAdded(kAddWaitMs);
        const int n = int(player.PlayList().size());
        const auto row = number(value);
        // Rows from -1 to n-1 are accepted: with 5 entries, 0 to 4 or -1. With an empty list, only
        // -1 passes.
        if (!row || *row < -1 || *row >= n)
            return TRemoteReply::failure(
                QStringLiteral("ListView1 takes a row from 0 to %1 (-1: none); `playlist list` shows them")
                    .arg(n - 1));
        player.SelectedRow = *row;
        return TRemoteReply::success();
    }
    return std::nullopt;
}

// Two failures are kept apart. The reply from runReportingFailure already carries an error of the
// operation itself. A false played flag with error text is playIndex refusing, and that is shown
// to the DJ only when the index lies inside the list.
TRemoteReply TRemoteCommands::playEntry(int index) {
    QString error;
    bool played = false;
    const TRemoteReply reply = runReportingFailure([&] { played = m_form.Player.playIndex(index, &error); });
    if (!reply.ok) return reply;
    if (!played) {
        // A file that cannot be played is the DJ's news too (an index out of range only the caller's).
        if (index >= 0 && index < int(m_form.Player.PlayList().size())) m_form.ShowError(error);
        return TRemoteReply::failure(error);
    }
    // On success the selection follows the playing entry, so a later ToolPlay press or get
    // ListView1 sees it.
    m_form.Player.SelectedRow = index;
    return TRemoteReply::success();
}

TRemoteReply TRemoteCommands::openFile(const QString& path) {
    QString error;
    const auto files = localFiles(path, &error);
    // An argument naming several valid files is refused too: open takes exactly one.
    if (!files || files->size() != 1)
        return TRemoteReply::failure(files ? QStringLiteral("open takes one file") : error);
    TInternalPlayer& player = m_form.Player;
    // After what is still being added, so the index is the entry's for good.
    player.waitAdded(kAddWaitMs);
    // A negative index means appendPlayable refused the file, with the reason in error.
    const int index = player.appendPlayable(files->front(), &error);
    if (index < 0) return TRemoteReply::failure(error);
    // Never dead air: a playing track plays on, the file waits in the list.
    if (player.isPlaying()) return TRemoteReply::success(QStringLiteral("added as entry %1").arg(index));
    const TRemoteReply played = playEntry(index);
    // A failed playEntry keeps its own text as the reply.
    return played.ok ? TRemoteReply::success(QStringLiteral("playing entry %1").arg(index)) : played;
}

TRemoteReply TRemoteCommands::playlist(const QString& argument) {
    const auto [verb, rest] = splitWord(argument);
    const QString v = verb.toLower();
    TInternalPlayer& player = m_form.Player;
    // The wait comes before every verb, list and clear included, so each one works on the settled
    // list.
    player.waitAdded(kAddWaitMs);
    if (v == u"list") {
        QStringList rows;
        const auto& list = player.PlayList();
        for (size_t i = 0; i < list.size(); ++i) {
            const TTrackInfo& t = list[i];
            // Each row holds the index, a tab, "Artist - Title" (just Title when Artist is empty),
            // a tab, and the length, as in 0, Band - Song, 3:05.
            rows << QStringLiteral("%1\t%2\t%3")
                        .arg(i)
                        .arg(t.Artist.isEmpty() ? t.Title : t.Artist + QStringLiteral(" - ") + t.Title,
                             lengthText(t.Seconds));
        }
        const QString text = rows.join(u'\n');
        // The limit counts UTF-8 bytes, not characters. An oversized list is refused whole rather
        // than cut short.
        if (text.toUtf8().size() > kMaxListReply)
            return TRemoteReply::failure(
                QStringLiteral("the playlist has %1 entries, too many to list in one reply")
                    .arg(list.size()));
        return TRemoteReply::success(text);
    }
    if (v == u"clear") {
        player.clear();
        return TRemoteReply::success();
    }
    if (v == u"goto") {
        const auto n = number(rest);
        if (!n) return TRemoteReply::misuse(QStringLiteral("playlist goto takes an entry number (from 0)"));
        // The number is not range-checked here. playIndex refuses an index outside the list, and
        // playEntry then shows the DJ no error.
        return playEntry(*n);
    }
    if (v == u"load" || v == u"add") {
        QString error;
        const auto files = localFiles(rest, &error);
        if (!files) return TRemoteReply::failure(error);
        QStringList paths;
        if (v == u"load") {
            if (files->size() != 1)
                return TRemoteReply::failure(QStringLiteral("playlist load takes one file"));
            // load reads the entries of one playlist file. A file that cannot be read is refused
            // before the current list is touched.
            const auto read = ReadPlaylist(files->front(), &error);
            if (!read) return TRemoteReply::failure(error);
            paths = *read;
        } else {
            // Every file is checked before any is added: a refusal changes nothing.
            for (const QString& file : *files) {
                TAudioError audioError;
                // For add, a single file that cannot be opened refuses the whole command, naming
                // that file and the audio error.
                if (!TPlayerSource::open(file, &audioError))
                    return TRemoteReply::failure(QStringLiteral("cannot play %1: %2")
                                                     .arg(QFileInfo(file).fileName(), audioError.message));
            }
            paths = *files;
        }
        // The list is cleared only after the playlist was read, so a failed load keeps the old
        // list.
        if (v == u"load") player.clear();
        player.InternalListAdd(paths);
        // A false result means the 5-second wait ran out first, so the count is only partial.
        const bool whole = player.waitAdded(kAddWaitMs);
        const int n = int(player.PlayList().size());
        return TRemoteReply::success(
            whole ? QStringLiteral("%1 entries").arg(n)
                  : QStringLiteral("%1 entries so far, more still being added").arg(n));
    }
    return TRemoteReply::misuse(
        QStringLiteral("playlist takes load FILE, add FILE..., clear, list or goto N"));
}

// pads lists every pad from 1 to kPads as its number, its file (- when none) and its volume. pad
// and pad-stop take one pad number.
TRemoteReply TRemoteCommands::pads(const QString& c, const QString& argument) {
    TEffectPads& pads = m_form.EffectPads;
    if (c == u"pads") {
        QStringList rows;
        for (int n = 1; n <= TEffectPads::kPads; ++n) {
            const QString file = pads.padFile(n);
            rows << QStringLiteral("%1\t%2\t%3")
                        .arg(n)
                        .arg(file.isEmpty() ? QStringLiteral("-") : file)
                        .arg(pads.padVolume(n));
        }
        return TRemoteReply::success(rows.join(u'\n'));
    }
    const auto n = number(argument);
    if (!n || *n < 1 || *n > TEffectPads::kPads)
        return TRemoteReply::misuse(
            c + QStringLiteral(" takes a pad number from 1 to %1").arg(TEffectPads::kPads));
    // Stopping needs no sound check. Playing does, so an empty pad is refused with a hint on how
    // to fill it.
    if (c == u"pad-stop") return runReportingFailure([&] { pads.StopEffect(*n); });
    if (!pads.hasSound(*n))
        return TRemoteReply::failure(
            QStringLiteral("pad %1 has no sound; choose a file of the sound folder with "
                           "set EffectComboBox%1 FILE")
                .arg(*n));
    return runReportingFailure([&] { pads.PlayEffect(*n); });
}

// Maps ja or japanese and en or english, in any case, to their .lng file names. The file must
// appear in languageFiles, and its position there becomes the combo box's item index. The change
// then goes through the combo box's own handler.
TRemoteReply TRemoteCommands::language(const QString& argument) {
    const QString code = argument.trimmed().toLower();
    const QString file = code == u"ja" || code == u"japanese"  ? QStringLiteral("Japanese.lng")
                         : code == u"en" || code == u"english" ? QStringLiteral("English.lng")
                                                               : QString();
    if (file.isEmpty()) return TRemoteReply::misuse(QStringLiteral("language takes ja or en"));
    TComboBox& combo = m_form.Model.Form1.ComboLanguage;
    const qsizetype at = m_form.languageFiles().indexOf(file);
    if (at < 0) return TRemoteReply::failure(QStringLiteral("%1 is not in the program folder").arg(file));
    if (!combo.effectivelyEnabled())
        return TRemoteReply::failure(QStringLiteral("the language cannot be changed now"));
    combo.setItemIndex(int(at));
    return runHandler(combo);
}

// One row per control of every form: the name, prefixed with its form's name and a dot outside the
// main form, then the kind word, then the value. Tabs and newlines in the value become spaces.
// Controls of the list, choice and tabs kinds get a fourth column of index:name pairs, such as
// 0:Off 1:On.
TRemoteReply TRemoteCommands::controls(const QString& filter) {
    QStringList rows;
    for (TForm* form : m_form.Model.forms()) {
        const bool main = form == &m_form.Model.Form1;
        for (TControl* c : form->controls()) {
            const QString name = main ? c->name() : form->name() + u'.' + c->name();
            // The filter is a case-insensitive substring of the full name, form prefix included.
            if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive)) continue;
            QString value;
            // A password field's text never reaches the reply; only whether it is empty does.
            if (IsSecretControl(*c))
                value = static_cast<const TEdit*>(c)->text().isEmpty() ? QStringLiteral("(empty)")
                                                                       : QStringLiteral("(hidden)");
            else if (c->kind() == ControlKind::ListView && c == &m_form.Model.Form1.ListView1)
                value = QString::number(m_form.Player.SelectedRow);
            else
                value = get(name).text;
            QString row = name + u'\t' + QString::fromLatin1(kindName(c->kind())) + u'\t' +
                          value.replace(u'\t', u' ').replace(u'\n', u' ');
            if (c->kind() == ControlKind::ComboBox || c->kind() == ControlKind::RadioGroup ||
                c->kind() == ControlKind::TabSet) {
                const QStringList names = m_choices.names(*static_cast<const TItemsControl*>(c));
                QStringList items;
                for (qsizetype i = 0; i < names.size(); ++i)
                    items << QStringLiteral("%1:%2").arg(i).arg(names[i]);
                row += u'\t' + items.join(u' ');
            }
            rows << row;
        }
    }
    QString text = rows.join(u'\n');
    // Over the limit, rows are kept while they fit in kMaxListReply minus 200 bytes, each counted
    // with its newline, which leaves room for the trailer. With 1000 rows of 100 bytes (101 with
    // the newline), 592 rows fit below 59800, and the trailer reports 408 more.
    if (text.toUtf8().size() > kMaxListReply) {
        qsizetype shown = 0, bytes = 0;
        while (shown < rows.size() && bytes + rows[shown].toUtf8().size() + 1 < kMaxListReply - 200)
            bytes += rows[shown++].toUtf8().size() + 1;
        text = rows.mid(0, shown).join(u'\n') +
               QStringLiteral("\n... %1 more: `controls TEXT` lists the names that hold TEXT")
                   .arg(rows.size() - shown);
    }
    return TRemoteReply::success(text);
}

} // namespace kz
