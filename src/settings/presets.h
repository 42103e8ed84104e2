#pragma once
// Programme presets: named sets of the programme fields on the server page, kept as the items of
// the editable list `SelectPreset` and stored in "presets.ini". The records live in the control
// model (`TControlModel::Presets`), one per item of `SelectPreset`, in the same order.
//
// Threads: main thread only.
#include <QString>
#include <QStringList>

namespace kz {

class TControlModel;
class TIniFile;
class TMessages;

// One preset. Public, ICQ, AIM and IRC are kept only while the program runs.
struct TProgramInfo {
    QString Title;
    QString Genre;
    QString Explain;
    QString URL;
    QString Mountpoint;
    QString DJ;
    bool Public = false;
    QString ICQ;
    QString AIM;
    QString IRC;

    bool operator==(const TProgramInfo&) const = default;
};

// The genres ticked in the genre dialog, in the order their boxes were created, as `EditGenre` shows them.
QString JoinGenres(const QStringList& ticked);

// Replaces the presets of the model by the sections of a presets file, in file order.
void ReadPresets(TControlModel& model, const TIniFile& file);
// The presets file for the current presets: one section per item of `SelectPreset`, in list order.
TIniFile WritePresets(const TControlModel& model);

class TPresets {
public:
    TPresets(TControlModel& model, const TMessages& messages);

    // `BitAdd` (also the Enter key): adds the preset named by the text of `SelectPreset`, or replaces
    // the fields of the one of that name (case-insensitively) where it stands in the list.
    // An empty name raises MSG_ENTER_PRESET and changes nothing.
    void BitAddClick();
    // `BitDel` (also the Escape key): deletes the selected preset, if one is selected.
    void BitDelClick();
    // `SelectPreset` changed: fills the programme fields from the selected preset.
    void SelectPresetChange();

    // The item of `SelectPreset` that is selected, or -1. While the DJ types a name that is not
    // the selected item's, no item counts as selected.
    int selectedIndex() const;

private:
    TControlModel& m_model;
    const TMessages& m_messages;
};

} // namespace kz
