/*
 * Turns the destination slots in the control model into dialog rows and runs the edit form that
 * changes them. Slots are addressed 1-based (slot n is `Destinations[n-1]`), both by
 * `SelectedIndex` and by `m_editing`, which stays nonzero only while the form is open. Add or Edit
 * sets `m_editing` and fills the form through `loadForm`; OK reads it back with `formSetting`,
 * checks it with `refusal`, and stores it. Cancel only clears `m_editing`. Each store or removal
 * tells the set which slot changed and emits `listChanged` so the window redraws.
 */
#include "app/destinations.h"

#include "broadcast/destinationset.h"
#include "broadcast/destinationstatus.h"
#include "broadcast/otherdestination.h"
#include "broadcast/streamchoice.h"
#include "core/dialogs.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <algorithm>
#include <iterator>

namespace kz {
namespace {

// Maps a format name to its combo item: a known encoder kind sits one item past its enum value,
// and an unknown or empty name gives `kDestinationFormatMain`.
int formatItemOf(const QString& format) {
    const std::optional<TEncoderKind> kind = StreamFormatFromName(format);
    return kind ? int(*kind) + 1 : kDestinationFormatMain;
}

} // namespace

TDestinationsDlg::TDestinationsDlg(TControlModel& model, TDestinationSet& set, const TMessages& messages,
                                   IDialogs& dialogs, QObject* parent)
    : QObject(parent), m_model(model), m_set(set), m_messages(messages), m_dialogs(dialogs) {
    // The set's own changes, such as a destination's live state, redraw the rows just like edits
    // here do.
    connect(&m_set, &TDestinationSet::changed, this, &TDestinationsDlg::listChanged);
}

// A message key with no text in the loaded language falls back to the built-in English.
QString TDestinationsDlg::text(const char* key, const char* fallback) const {
    const QString t = m_messages.text(key);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

std::vector<TDestinationRow> TDestinationsDlg::rows() const {
    const QStringList formats = m_model.DestinationEditDlg.ComboFormat.items();
    const QString asMain = text("MSG_DEST_AS_MAIN", "as main");
    std::vector<TDestinationRow> out;
    for (const TDestinationStatus& status : m_set.statuses()) {
        // `status.index` is 1-based, so the setting is read one slot lower.
        const TDestinationSetting& s = m_model.Destinations[size_t(status.index - 1)];
        if (s.Server.trimmed().isEmpty()) continue;
        TDestinationRow row;
        row.index = status.index;
        row.enabled = s.Enabled;
        row.name = status.name;
        // The format by the form's own words; one following the main stream says which it is now.
        const int item = formatItemOf(status.format);
        // Uses the combo's wording only for an item inside the combo's list; otherwise the
        // status's own format name is shown unchanged.
        const QString format =
            item != kDestinationFormatMain && item < formats.size() ? formats[item] : status.format;
        // An empty `Format` follows the main stream, so the row names the current format and adds
        // the "as main" text.
        row.format = s.Format.isEmpty() ? QStringLiteral("%1 (%2)").arg(format, asMain) : format;
        row.bitrate = s.Bitrate.isEmpty() ? asMain : s.Bitrate + QStringLiteral(" kbit/s");
        row.titleDelay = QString::number(s.TitleDelay);
        row.state = DestinationStateText(m_messages, status);
        out.push_back(row);
    }
    return out;
}

void TDestinationsDlg::updateButtons() {
    TDestinationsDlgForm& f = m_model.DestinationsDlg;
    const auto& destinations = m_model.Destinations;
    f.ButtonAdd.setEnabled(
        std::any_of(destinations.begin(), destinations.end(), [](const auto& s) { return s.isBlank(); }));
    // Checks the range before indexing, so a stale or out-of-range selection never reads past the
    // slots; a blank slot counts as no selection.
    const bool selected = SelectedIndex >= 1 && SelectedIndex <= kMaxOtherDestinations &&
                          !destinations[size_t(SelectedIndex - 1)].isBlank();
    // Resetting here lets the click handlers trust `SelectedIndex` after they call this method.
    if (!selected) SelectedIndex = 0;
    f.ButtonEdit.setEnabled(selected);
    f.ButtonRemove.setEnabled(selected);
}

void TDestinationsDlg::setEnabled(int index, bool on) {
    m_set.setEnabled(index, on);
}

bool TDestinationsDlg::ButtonAddClick() {
    const auto& destinations = m_model.Destinations;
    const auto blank =
        std::find_if(destinations.begin(), destinations.end(), [](const auto& s) { return s.isBlank(); });
    if (blank == destinations.end()) return false;
    // The iterator distance is 0-based, so one is added. For example, with slots 1 and 2 used and
    // slot 3 blank, `m_editing` becomes 3.
    m_editing = int(blank - destinations.begin()) + 1;
    loadForm(TDestinationSetting{});
    return true;
}

bool TDestinationsDlg::ButtonEditClick() {
    // Validates `SelectedIndex` first, since the slot may have been blanked since it was selected.
    updateButtons();
    if (SelectedIndex == 0) return false;
    m_editing = SelectedIndex;
    loadForm(m_model.Destinations[size_t(SelectedIndex - 1)]);
    return true;
}

void TDestinationsDlg::ButtonRemoveClick() {
    updateButtons();
    if (SelectedIndex == 0) return;
    const int index = SelectedIndex;
    const QString name = m_model.Destinations[size_t(index - 1)].name();
    if (!m_dialogs.askYesNo(
            text("MSG_DEST_REMOVE", "Remove %1? If the show goes there now, it stops there.").arg(name),
            m_messages.text("MSG_CONFIRM"), DialogIcon::Question))
        return;
    // Blanking the slot and calling `settingsChanged` lets the set stop a destination that is
    // running there.
    m_model.Destinations[size_t(index - 1)] = TDestinationSetting{};
    SelectedIndex = 0;
    m_set.settingsChanged(index);
    updateButtons();
    emit listChanged();
}

void TDestinationsDlg::loadForm(const TDestinationSetting& s) {
    TDestinationEditDlgForm& f = m_model.DestinationEditDlg;
    f.EditServer.setText(s.Server);
    f.SpinPort.setValue(s.Port);
    f.EditPassword.setText(s.Password);
    f.GroupRadioType.setItemIndex(s.ShoutCast ? 1 : 0);
    f.EditMount.setText(s.Mountpoint);
    f.CheckTls.setChecked(s.Tls);
    f.EditTlsFingerprint.setText(s.TlsFingerprint);
    f.ComboFormat.setItemIndex(formatItemOf(s.Format));
    f.EditBitrate.setText(s.Bitrate);
    f.SpinTitleDelay.setValue(s.TitleDelay);
    f.LabelError.setCaption(QString());
    f.LabelError.setVisible(false);
    // Re-applies the dependent enable states so the mount point and fingerprint fields match the
    // values just loaded.
    GroupRadioTypeClick();
    CheckTlsClick();
}

void TDestinationsDlg::GroupRadioTypeClick() {
    TDestinationEditDlgForm& f = m_model.DestinationEditDlg;
    // SHOUTcast has one stream per port: no mount point is sent.
    f.EditMount.setEnabled(f.GroupRadioType.itemIndex() != 1);
    f.LabelMount.setEnabled(f.EditMount.enabled());
}

void TDestinationsDlg::CheckTlsClick() {
    TDestinationEditDlgForm& f = m_model.DestinationEditDlg;
    f.EditTlsFingerprint.setEnabled(f.CheckTls.checked());
    f.LabelTlsFingerprint.setEnabled(f.CheckTls.checked());
}

TDestinationSetting TDestinationsDlg::formSetting() const {
    const TDestinationEditDlgForm& f = m_model.DestinationEditDlg;
    TDestinationSetting s;
    if (m_editing >= 1 && m_editing <= kMaxOtherDestinations) {
        const TDestinationSetting& was = m_model.Destinations[size_t(m_editing - 1)];
        // A slot that was blank becomes enabled; an existing slot keeps its on/off state. When
        // `m_editing` is out of range, `Enabled` keeps the default of `TDestinationSetting`.
        s.Enabled = was.isBlank() ? true : was.Enabled;
    }
    s.Server = f.EditServer.text().trimmed();
    s.Port = f.SpinPort.value();
    s.Password = f.EditPassword.text();
    s.ShoutCast = f.GroupRadioType.itemIndex() == 1;
    s.Mountpoint = f.EditMount.text().trimmed();
    s.Tls = f.CheckTls.checked();
    s.TlsFingerprint = f.EditTlsFingerprint.text().trimmed();
    const int item = f.ComboFormat.itemIndex();
    // Items from 1 to the size of `kStreamFormats` name a format; any other item stores an empty
    // format, which means "as main".
    s.Format = item > 0 && item <= int(kStreamFormats.size())
                   ? QString::fromLatin1(kStreamFormats[size_t(item - 1)].name)
                   : QString();
    s.Bitrate = f.EditBitrate.text().trimmed();
    s.TitleDelay = f.SpinTitleDelay.value();
    return s;
}

QString TDestinationsDlg::refusal(const TDestinationSetting& s) const {
    // The start's own rules, against the main stream the window would make now.
    TStreamDescription main;
    main.Kind = ChosenEncoderKind(m_model.Form1);
    // If `DescribeStream` gives nothing, only the chosen encoder kind is used to judge the plan.
    if (const auto described = DescribeStream(m_model.Form1, main.Kind)) main = *described;
    QString error;
    TOtherDestination::plan(s, m_model, main, error);
    return error;
}

bool TDestinationsDlg::BitBtn1Click() {
    if (m_editing < 1 || m_editing > kMaxOtherDestinations) return false;
    TDestinationEditDlgForm& f = m_model.DestinationEditDlg;
    const TDestinationSetting s = formSetting();
    // On a refusal `m_editing` stays set, so the form remains open showing the reason.
    if (const QString why = refusal(s); !why.isEmpty()) {
        f.LabelError.setCaption(why);
        f.LabelError.setVisible(true);
        return false;
    }
    const int index = m_editing;
    m_editing = 0;
    f.LabelError.setVisible(false);
    // The set is only told when the settings actually differ, so pressing OK without changes does
    // not restart a running destination.
    if (m_model.Destinations[size_t(index - 1)] != s) {
        m_model.Destinations[size_t(index - 1)] = s;
        m_set.settingsChanged(index);
    }
    SelectedIndex = index;
    updateButtons();
    emit listChanged();
    return true;
}

void TDestinationsDlg::BitBtn2Click() {
    m_editing = 0;
}

} // namespace kz
