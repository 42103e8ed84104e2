/*
 * Carries out remote-control commands against the main form. run brackets dispatch so that
 * messages the handlers would have shown in boxes are collected and put before the reply. dispatch
 * maps command words to post (numeric codes), copyData (text codes), get, set and press on named
 * controls, and a few direct actions. Every change made to a control ends in runHandler, which
 * runs the control's own handler as a click in the window would. A thrown exception is shown to
 * the DJ and also returned as a failure.
 */
#include "app/remotecommands.h"

#include "app/form1.h"
#include "app/statusjson.h"
#include "core/errorpath.h"
#include "core/errors.h"

#include <QFileInfo>

namespace kz {
namespace {

// Case-insensitive after trimming; "down" and "up" suit speed buttons. Any other word gives
// nothing, not false.
std::optional<bool> onOff(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"on" || t == u"true" || t == u"1" || t == u"down" || t == u"yes") return true;
    if (t == u"off" || t == u"false" || t == u"0" || t == u"up" || t == u"no") return false;
    return std::nullopt;
}

std::optional<qint64> integer(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    // "0x1F" gives 31. Both "0x" alone and "-0x10" fail to parse and give nothing.
    const qint64 value =
        t.startsWith(u"0x", Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An item by its exact text, else by its number: in a list of numbers ("8", "16", ... "320") the
// text the DJ reads is what is meant.
std::optional<int> itemOf(const TItemsControl& items, const QString& value) {
    // The exact text wins, with case and no trimming of the item: in "8", "16", "32", the value
    // "16" picks index 1, not index 16.
    if (const qsizetype at = items.items().indexOf(value.trimmed()); at >= 0) return int(at);
    if (const auto n = integer(value); n && *n >= -1 && *n < items.items().size()) return int(*n);
    return std::nullopt;
}

// "COMMAND WORD REST": the first word and the rest of the argument.
std::pair<QString, QString> firstWord(const QString& argument) {
    // Only the first space splits: "Edit1 hello world" gives "Edit1" and "hello world". Extra
    // spaces after the first stay at the start of the rest.
    const QString trimmed = argument.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    if (space < 0) return {trimmed, {}};
    return {trimmed.left(space), trimmed.mid(space + 1)};
}

} // namespace

// Any edit whose name contains "Password" in any case; get refuses to return its text.
bool IsSecretControl(const TControl& control) {
    return control.kind() == ControlKind::Edit && control.name().contains(u"Password", Qt::CaseInsensitive);
}

TRemoteCommands::TRemoteCommands(TForm1& form) : m_form(form), m_choices(form.programFolder()) {}

// No box of the command's handlers waits for the DJ (the remote would get no answer): what they
// said joins the reply.
TRemoteReply TRemoteCommands::run(const QString& command, const QString& argument) {
    IDialogs& dialogs = m_form.dialogs();
    // Must come before dispatch, so boxes raised by handlers during the command are collected
    // instead of waiting for the DJ.
    dialogs.beginRemoteCommand();
    TRemoteReply reply = dispatch(command, argument);
    QStringList said = dialogs.endRemoteCommand();
    if (said.isEmpty()) return reply;
    if (!reply.text.isEmpty()) said << reply.text;
    // Said ["Cannot connect"] and reply "x" give "Cannot connect; x".
    reply.text = said.join(QStringLiteral("; "));
    return reply;
}

TRemoteReply TRemoteCommands::dispatch(const QString& command, const QString& argument) {
    const QString c = command.toLower();
    // showCommand is asked first, so any word it answers is never looked up below.
    if (auto reply = showCommand(c, argument)) return *reply;
    if (c == u"start") return post(rcStart, 0);
    if (c == u"stop") return post(rcStop, 0);
    if (c == u"play") return post(rcPlay, 0);
    if (c == u"stop-player") return post(rcStopPlayer, 0);
    if (c == u"player-in" || c == u"link") {
        const auto on = onOff(argument);
        if (!on) return TRemoteReply::misuse(c + QStringLiteral(" takes on or off"));
        // link posts 1 or 0 under one code; player-in posts one of two codes with no value.
        return c == u"link" ? post(rcVolumeLink, *on ? 1 : 0) : post(*on ? rcPlayerInOn : rcPlayerInOff, 0);
    }
    if (c == u"volume") {
        const auto n = integer(argument);
        if (!n) return TRemoteReply::misuse(QStringLiteral("volume takes a whole number"));
        // Named, a volume out of range is a slip the DJ hears about rather than a silent clamp.
        const TTrackBar& volume = m_form.Model.Form1.InternalVolume;
        // With a volume range of 0 to 100, "volume 150" fails here, while "post" with the volume
        // code clamps it to 100.
        if (*n < volume.min() || *n > volume.max())
            return TRemoteReply::failure(
                QStringLiteral("volume takes a number from %1 to %2").arg(volume.min()).arg(volume.max()));
        return post(rcVolume, *n);
    }
    if (c == u"record") {
        const auto on = onOff(argument);
        if (!on) return TRemoteReply::misuse(QStringLiteral("record takes on or off"));
        TSpeedButton& record = m_form.Model.Form1.ButtonRecord;
        // The state is set before the handler runs, so the handler acts on the new state.
        record.setDown(*on);
        return runHandler(record);
    }
    if (c == u"meta") return copyData(rcNowPlayingText, argument);
    if (c == u"open") return copyData(rcOpenFile, argument);
    if (c == u"messenger") {
        if (!m_form.NowPlaying.MessengerMessage(argument))
            return TRemoteReply::failure(
                QStringLiteral("not a now-playing announcement: fewer than seven \\0 fields"));
        return TRemoteReply::success();
    }
    if (c == u"status") return TRemoteReply::success(QString::fromUtf8(StatusJson(m_form)));
    if (c == u"loudness-reset") {
        m_form.Loudness.reset(); // integrated, range and true peak from now on
        return TRemoteReply::success();
    }
    if (c == u"get") return get(argument.trimmed());
    if (c == u"press") return press(argument.trimmed());
    if (c == u"set") {
        const auto [name, value] = firstWord(argument);
        if (name.isEmpty())
            return TRemoteReply::misuse(QStringLiteral("set takes a control name and a value"));
        return set(name, value);
    }
    if (c == u"post" || c == u"copydata") {
        const auto [codeText, rest] = firstWord(argument);
        const auto code = integer(codeText);
        // The code may be hex or decimal, as in "post 0x10 5".
        if (!code) return TRemoteReply::failure(c + QStringLiteral(" takes a code first"));
        if (c == u"copydata") return copyData(int(*code), rest);
        // A missing value posts 0.
        const auto value = rest.isEmpty() ? std::optional<qint64>(0) : integer(rest);
        if (!value) return TRemoteReply::failure(QStringLiteral("post takes an integer after the code"));
        return post(int(*code), *value);
    }
    // The message keeps the command as the caller typed it, not lower-cased.
    return TRemoteReply::misuse(QStringLiteral("unknown command: %1").arg(command));
}

TRemoteReply TRemoteCommands::post(int code, qint64 value) {
    TMainForm& f = m_form.Model.Form1;
    switch (code) {
    case rcStart:
        // The DJ's words, not the buttons': the state of the broadcast is what refuses.
        if (m_form.Broadcaster.Stopping)
            return TRemoteReply::failure(
                QStringLiteral("the broadcast is stopping: start again in a moment"));
        if (m_form.Broadcaster.isActive()) return TRemoteReply::failure(QStringLiteral("already on air"));
        return clickWhenEnabled(f.BitStart);
    case rcStop:
        // A stop already under way counts as done.
        if (m_form.Broadcaster.Stopping) return TRemoteReply::success();
        if (!m_form.Broadcaster.isActive()) {
            // Neither on air nor with Timer7 running: there is nothing to stop.
            if (!m_form.Broadcaster.Timer7.isActive())
                return TRemoteReply::failure(QStringLiteral("not on air"));
            m_form.Broadcaster.CancelReconnect(); // the reconnect that waits is called off
            return TRemoteReply::success();
        }
        return clickWhenEnabled(f.BitFinal);
    case rcPlayerInOn:
    case rcPlayerInOff:
        // The button's state is set before its handler runs, so the handler sees on or off.
        f.InternalInButton.setDown(code == rcPlayerInOn);
        return runHandler(f.InternalInButton);
    case rcPlay:
        if (!m_form.Player.isOpen())
            return TRemoteReply::failure(QStringLiteral("no file is open in the player"));
        return runReportingFailure([this] { m_form.Player.InternalPlay(); });
    case rcStopPlayer:
        return runReportingFailure([this] { m_form.Player.InternalStop(); });
    case rcVolume:
        // The posted code clamps, as the control does: older controlling programs rely on it.
        f.InternalVolume.setValue(
            int(std::clamp<qint64>(value, f.InternalVolume.min(), f.InternalVolume.max())));
        return runHandler(f.InternalVolume);
    case rcVolumeLink:
        // Only the low byte counts: 0x100 unchecks and 0x101 checks.
        f.CheckVolumeLink.setChecked((value & 0xFF) != 0);
        return runHandler(f.CheckVolumeLink);
    case rcNotify:
        return TRemoteReply::failure(QStringLiteral("listen for the end of tracks with the notify command"));
    default:
        // Code 300 reads "unknown command code 0x12c".
        return TRemoteReply::failure(QStringLiteral("unknown command code 0x%1").arg(code, 0, 16));
    }
}

TRemoteReply TRemoteCommands::copyData(int code, const QString& text) {
    // The text counts up to its first NUL, as a window message's text did.
    const QString t = text.left(text.indexOf(QChar(u'\0')));
    switch (code) {
    case rcNowPlayingText: {
        TMainForm& f = m_form.Model.Form1;
        // The source is switched to manual first, so the text sent is the one used.
        f.SelectMetaSource.setItemIndex(msManual);
        f.EditMetaData.setText(t);
        return TRemoteReply::success();
    }
    case rcOpenFile:
        return openFile(t);
    default:
        return TRemoteReply::failure(QStringLiteral("unknown text code 0x%1").arg(code, 0, 16));
    }
}

TRemoteReply TRemoteCommands::runReportingFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        m_form.ApplicationEvents1Exception(e);
        return TRemoteReply::failure(errorMessage(e));
    }
    return TRemoteReply::success();
}

TControl* TRemoteCommands::control(const QString& name) const {
    // "Form.Control" for the dialogs' controls; a bare name is the main window's.
    const qsizetype dot = name.indexOf(u'.');
    // Only the first dot splits: "Form2.Edit1" looks up Edit1 in Form2. An unknown form gives
    // nullptr, which callers report as "no control named".
    TForm* form = dot < 0 ? &m_form.Model.Form1 : m_form.Model.form(name.left(dot));
    return form ? form->find(dot < 0 ? name : name.mid(dot + 1)) : nullptr;
}

TRemoteReply TRemoteCommands::runHandler(TControl& c) {
    const THandlerTable::Handler* handler = m_form.Handlers.find(c);
    // A control with no handler has only its value changed, and that is success.
    if (!handler || !*handler) return TRemoteReply::success();
    try {
        (*handler)();
    } catch (const std::exception& e) {
        // The DJ sees it as after a click in the window; the caller learns it too.
        m_form.ApplicationEvents1Exception(e);
        return TRemoteReply::failure(errorMessage(e));
    }
    return TRemoteReply::success();
}

// A control the broadcast holds still says so in the DJ's words; others keep their name.
TRemoteReply TRemoteCommands::disabled(const TControl& c) const {
    // Stopping is checked first, so a held control during a stop gets the try-again message rather
    // than the stop-first one.
    if (m_form.Broadcaster.Stopping && m_form.Broadcaster.heldOnAir(c))
        return TRemoteReply::failure(
            QStringLiteral("%1: the broadcast is stopping, try again in a moment").arg(c.name()));
    if (m_form.Broadcaster.heldOnAir(c))
        return TRemoteReply::failure(
            QStringLiteral("%1 cannot change while on air: stop the broadcast first").arg(c.name()));
    return TRemoteReply::failure(QStringLiteral("%1 is disabled now").arg(c.name()));
}

// Used for Start and Stop, whose broadcast states post has already answered, so only the plain
// message remains.
TRemoteReply TRemoteCommands::clickWhenEnabled(TControl& button) {
    if (!button.effectivelyEnabled())
        return TRemoteReply::failure(QStringLiteral("%1 is disabled now").arg(button.name()));
    return runHandler(button);
}

TRemoteReply TRemoteCommands::get(const QString& name) const {
    const TControl* c = control(name);
    if (!c) return TRemoteReply::failure(QStringLiteral("no control named %1").arg(name));
    // A script's output ends up in logs and terminals: a password never does.
    if (IsSecretControl(*c))
        return TRemoteReply::failure(
            QStringLiteral("%1 is a password and is never shown (`controls %1` says whether it is set)")
                .arg(c->name()));
    switch (c->kind()) {
    case ControlKind::Edit:
        return TRemoteReply::success(static_cast<const TEdit*>(c)->text());
    case ControlKind::ComboBox:
        // The language list shows language names; the remote keeps the file's name (as saved).
        if (c == &m_form.Model.Form1.ComboLanguage) return TRemoteReply::success(m_form.Model.LanguageFile);
        return TRemoteReply::success(static_cast<const TComboBox*>(c)->text());
    case ControlKind::RadioGroup:
    case ControlKind::TabSet:
        return TRemoteReply::success(QString::number(static_cast<const TItemsControl*>(c)->itemIndex()));
    case ControlKind::StatusBar:
    case ControlKind::ListView:
        // The items are joined with tabs, so a caller can split them on "\t".
        return TRemoteReply::success(static_cast<const TItemsControl*>(c)->items().join(u'\t'));
    case ControlKind::SpinEdit:
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar:
    case ControlKind::ProgressBar:
        return TRemoteReply::success(QString::number(static_cast<const TRangeControl*>(c)->value()));
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::SpeedButton:
        return TRemoteReply::success(static_cast<const TToggle*>(c)->isOn() ? QStringLiteral("on")
                                                                            : QStringLiteral("off"));
    case ControlKind::DateTimePicker:
        return TRemoteReply::success(
            static_cast<const TDateTimePicker*>(c)->dateTime().toString(Qt::ISODate));
    default:
        // The remaining kinds report their caption.
        return TRemoteReply::success(c->caption());
    }
}

TRemoteReply TRemoteCommands::set(const QString& name, const QString& value) {
    TControl* c = control(name);
    if (!c) return TRemoteReply::failure(QStringLiteral("no control named %1").arg(name));
    // Checked before the value is parsed, so a disabled control refuses any value with the
    // broadcast's reason.
    if (!c->effectivelyEnabled()) return disabled(*c);
    const auto refuse = [&](const QString& what) {
        return TRemoteReply::failure(QStringLiteral("%1 takes %2").arg(c->name(), what));
    };
    switch (c->kind()) {
    case ControlKind::Edit:
        static_cast<TEdit*>(c)->setText(value);
        break;
    case ControlKind::ComboBox: {
        auto* combo = static_cast<TComboBox*>(c);
        // Exact text or number first; then TChoiceNames tries shipped-language texts and names.
        auto item = itemOf(*combo, value);
        if (!item) item = m_choices.itemOf(*combo, value);
        // An editable box takes any text. It selects an item only when the untrimmed value equals
        // an item's text exactly; item plays no part here.
        if (combo->style() == TComboBox::Style::Editable) {
            if (const qsizetype at = combo->items().indexOf(value); at >= 0) combo->setItemIndex(int(at));
            combo->setText(value);
        } else if (item && combo->itemEnabled(*item)) {
            combo->setItemIndex(*item);
        } else {
            return refuse(QStringLiteral(
                              "one of its items: its number, its text or its name (`controls %1` lists them)")
                              .arg(c->name()));
        }
        break;
    }
    case ControlKind::RadioGroup:
    case ControlKind::TabSet: {
        auto* items = static_cast<TItemsControl*>(c);
        auto item = itemOf(*items, value);
        if (!item) item = m_choices.itemOf(*items, value);
        if (!item || !items->itemEnabled(*item))
            return refuse(QStringLiteral(
                              "one of its items: its number, its text or its name (`controls %1` lists them)")
                              .arg(c->name()));
        items->setItemIndex(*item);
        break;
    }
    case ControlKind::SpinEdit:
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar: {
        const auto n = integer(value);
        if (!n) return refuse(QStringLiteral("a whole number"));
        // Clamped only to int's range; any range the control keeps is left to setValue.
        static_cast<TRangeControl*>(c)->setValue(int(std::clamp<qint64>(*n, INT_MIN, INT_MAX)));
        break;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::SpeedButton: {
        const auto on = onOff(value);
        if (!on) return refuse(QStringLiteral("on or off"));
        static_cast<TToggle*>(c)->setOn(*on);
        break;
    }
    case ControlKind::DateTimePicker: {
        const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        // An ISO date and time; anything QDateTime cannot parse is refused.
        if (!when.isValid()) return refuse(QStringLiteral("a date and time such as 2026-12-31T21:00:00"));
        static_cast<TDateTimePicker*>(c)->setDateTime(when);
        break;
    }
    default:
        // Buttons and similar kinds have no value and are left to press.
        return TRemoteReply::failure(QStringLiteral("%1 has no value to set; press it").arg(c->name()));
    }
    // Reached only after a value was set, so each set runs the control's handler once.
    return runHandler(*c);
}

TRemoteReply TRemoteCommands::press(const QString& name) {
    TControl* c = control(name);
    if (!c) return TRemoteReply::failure(QStringLiteral("no control named %1").arg(name));
    if (!c->effectivelyEnabled()) return disabled(*c);
    switch (c->kind()) {
    case ControlKind::Button:
    case ControlKind::BitButton:
    case ControlKind::MenuItem:
    case ControlKind::StatusBar:
        // Unlike runHandler, which treats a missing handler as success, a button with no handler
        // is refused, since pressing it would do nothing.
        if (!m_form.Handlers.find(*c))
            return TRemoteReply::failure(QStringLiteral("%1 works only in the window").arg(c->name()));
        return runHandler(*c);
    case ControlKind::CheckBox:
        // A check box flips; a radio button below is only ever turned on.
        static_cast<TToggle*>(c)->setOn(!static_cast<TToggle*>(c)->isOn());
        return runHandler(*c);
    case ControlKind::RadioButton:
        static_cast<TToggle*>(c)->setOn(true);
        return runHandler(*c);
    case ControlKind::SpeedButton: {
        auto* button = static_cast<TSpeedButton*>(c);
        // A latched button of a group that must keep one down stays down.
        const bool staysDown = button->down() && button->groupIndex() != 0 && !button->allowAllUp();
        if (!staysDown) button->setDown(!button->down());
        return runHandler(*c);
    }
    default:
        // The remaining kinds take a value through set.
        return TRemoteReply::failure(QStringLiteral("%1 is not a button; set its value").arg(c->name()));
    }
}

} // namespace kz
