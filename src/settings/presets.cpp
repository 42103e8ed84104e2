/*
 * Keeps named presets of program information: the names are SelectPreset's items and the records
 * sit in model.Presets at the same index. ReadPresets fills both from the sections of presets.ini,
 * and WritePresets builds such a file from them. TPresets serves the add, delete and select
 * actions, each of which calls keepParallel first, so that every index it uses is in range. The
 * file holds only Title, Genre, Explain, URL, Mountpoint and DJ; Public, ICQ, AIM and IRC live in
 * the records only until they are read again.
 */
#include "settings/presets.h"

#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

namespace kz {
namespace {

const QString kTitle = QStringLiteral("Title");
const QString kGenre = QStringLiteral("Genre");
const QString kExplain = QStringLiteral("Explain");
const QString kURL = QStringLiteral("URL");
const QString kMountpoint = QStringLiteral("Mountpoint");
const QString kDJ = QStringLiteral("DJ");

// Preset names are section names of presets.ini, which compare by case folding.
bool sameName(const QString& a, const QString& b) {
    return a.toCaseFolded() == b.toCaseFolded();
}

// The records follow the items one to one. Only a language file that names `SelectPreset` can
// replace the items behind the presets' back; the records are then padded or cut to match, so
// that no index ever points past them.
void keepParallel(TControlModel& model) {
    model.Presets.resize(size_t(model.Form1.SelectPreset.items().size()));
}

} // namespace

QString JoinGenres(const QStringList& ticked) {
    return ticked.join(QStringLiteral("、"));
}

void ReadPresets(TControlModel& model, const TIniFile& file) {
    QStringList names;
    std::vector<TProgramInfo> records;
    // Presets follow the order of the file's sections.
    for (const QString& name : file.sections()) {
        // "[]" cannot be a preset: a preset always has a name.
        if (name.isEmpty()) continue;
        TProgramInfo info;
        info.Title = file.readString(name, kTitle);
        info.Genre = file.readString(name, kGenre);
        info.Explain = file.readString(name, kExplain);
        info.URL = file.readString(name, kURL);
        info.Mountpoint = file.readString(name, kMountpoint);
        info.DJ = file.readString(name, kDJ);
        names << name;
        records.push_back(std::move(info));
    }
    // The records are in place before the items change, so the two lists never differ in size
    // here.
    model.Presets = std::move(records);
    model.Form1.SelectPreset.setItems(names);
}

TIniFile WritePresets(const TControlModel& model) {
    TIniFile file;
    const QStringList& names = model.Form1.SelectPreset.items();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A name without a record writes empty fields rather than reading past the records.
        const TProgramInfo info =
            size_t(i) < model.Presets.size() ? model.Presets[size_t(i)] : TProgramInfo();
        const QString& name = names[i];
        file.writeString(name, kTitle, info.Title);
        file.writeString(name, kGenre, info.Genre);
        file.writeString(name, kExplain, info.Explain);
        file.writeString(name, kURL, info.URL);
        file.writeString(name, kMountpoint, info.Mountpoint);
        file.writeString(name, kDJ, info.DJ);
    }
    return file;
}

TPresets::TPresets(TControlModel& model, const TMessages& messages) : m_model(model), m_messages(messages) {}

int TPresets::selectedIndex() const {
    const TComboBox& combo = m_model.Form1.SelectPreset;
    const int index = combo.itemIndex();
    // The index counts only when the combo's text still equals that item: with the item "Morning"
    // and the typed text "Mornin", nothing is selected.
    return index >= 0 && index < combo.items().size() && combo.items().at(index) == combo.text() ? index : -1;
}

void TPresets::BitAddClick() {
    keepParallel(m_model);
    TMainForm& f = m_model.Form1;
    // Surrounding spaces are dropped before the name is checked or stored.
    const QString name = f.SelectPreset.text().trimmed();
    if (name.isEmpty()) throw TKazaguruError(m_messages.text("MSG_ENTER_PRESET"));
    // The name becomes a section line of presets.ini, which cannot hold these.
    if (name.contains(u']') || name.contains(u'\n') || name.contains(u'\r'))
        throw TKazaguruError(
            QStringLiteral("A preset name cannot contain \"]\" or a line break: %1").arg(name));

    const QStringList& names = f.SelectPreset.items();
    qsizetype found = -1;
    // The first item that matches after case folding is taken; saving under an existing name
    // overwrites its record and keeps the item's old spelling.
    for (qsizetype i = 0; i < names.size() && found < 0; ++i)
        if (sameName(names[i], name)) found = i;

    TProgramInfo info;
    info.Title = f.EditTitle.text();
    info.Explain = f.EditDesc.text();
    info.URL = f.EditURL.text();
    info.Mountpoint = f.EditMount.text();
    info.Genre = f.EditGenre.text();
    const TInfoAddDlgForm& d = m_model.InfoAddDlg;
    info.DJ = d.EditDJ.text();
    info.Public = d.CheckPublicServer.checked();
    info.ICQ = d.EditICQ.text();
    info.AIM = d.EditAIM.text();
    info.IRC = d.EditIRC.text();

    // An existing preset changes only its record; the items stay as they are.
    if (found >= 0) {
        m_model.Presets[size_t(found)] = std::move(info);
        return;
    }
    // The record is appended before the item, so both lists grow to the same size.
    m_model.Presets.push_back(std::move(info));
    f.SelectPreset.setItems(names + QStringList{name});
}

void TPresets::BitDelClick() {
    keepParallel(m_model);
    const int index = selectedIndex();
    // With no selection, as when the typed text matches no item exactly, nothing is deleted.
    if (index < 0) return;
    TComboBox& combo = m_model.Form1.SelectPreset;
    QStringList names = combo.items();
    names.removeAt(index);
    // The item and its record are removed at the same index to keep them parallel.
    m_model.Presets.erase(m_model.Presets.begin() + index);
    // The selection is cleared before the shorter list replaces the items.
    combo.setItemIndex(-1);
    combo.setItems(names);
}

void TPresets::SelectPresetChange() {
    keepParallel(m_model);
    const int index = selectedIndex();
    // Text that matches no item leaves every field as it is.
    if (index < 0) return;
    const TProgramInfo& info = m_model.Presets[size_t(index)];
    TMainForm& f = m_model.Form1;
    f.EditTitle.setText(info.Title);
    f.EditDesc.setText(info.Explain);
    f.EditURL.setText(info.URL);
    f.EditMount.setText(info.Mountpoint);
    f.EditGenre.setText(info.Genre);
    TInfoAddDlgForm& d = m_model.InfoAddDlg;
    d.EditDJ.setText(info.DJ);
    d.CheckPublicServer.setChecked(info.Public);
    d.EditICQ.setText(info.ICQ);
    d.EditAIM.setText(info.AIM);
    d.EditIRC.setText(info.IRC);
}

} // namespace kz
