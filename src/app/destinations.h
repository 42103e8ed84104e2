#pragma once
// The destinations dialog's logic ("配信先"): the rows of the servers besides the main one with
// their live state, and the edit form's load, refusals and store. UI-free despite "Dlg"; its window
// is `TDestinationsDlgWindow` (ui/destinationsdlg.h), which only draws the rows and opens the form.
// A change takes effect at once: the set restarts a running destination with its new settings, and
// the autosave writes `[DestinationN]` with the next tick.
//
// Threads: main thread only.
#include "settings/destinationsettings.h"

#include <QObject>
#include <QString>
#include <vector>

namespace kz {

class IDialogs;
class TControlModel;
class TDestinationSet;
class TMessages;

struct TDestinationRow {
    int index = 0; // 1 for [Destination1]
    bool enabled = false;
    QString name;
    QString format;
    QString bitrate;
    QString titleDelay;
    QString state; // in the window's language
};

// TDestinationsDlg: the destinations dialog's logic (names table in docs/ARCHITECTURE.md)
class TDestinationsDlg : public QObject {
    Q_OBJECT
public:
    TDestinationsDlg(TControlModel& model, TDestinationSet& set, const TMessages& messages, IDialogs& dialogs,
                     QObject* parent = nullptr);

    // The destinations with a server, in slot order.
    std::vector<TDestinationRow> rows() const;
    // The row the DJ selected, by destination index (1..8); 0 for none.
    int SelectedIndex = 0;
    // Add while a slot is blank; Edit and Remove with a selection.
    void updateButtons();

    // The check box of a row.
    void setEnabled(int index, bool on);
    // Add: the edit form filled for the first blank slot; false when all are used.
    bool ButtonAddClick();
    // Edit: the edit form filled from the selected destination; false without one.
    bool ButtonEditClick();
    // Remove: asks, then blanks the selected slot (a running destination stops).
    void ButtonRemoveClick();

    // The slot the edit form works on (1..8), 0 while it is closed.
    int editing() const { return m_editing; }
    // The edit form's server type or TLS changed: the mount point and the fingerprint follow.
    void GroupRadioTypeClick();
    void CheckTlsClick();
    // OK: the form's settings, refused with the reason on the form while they cannot work, else
    // stored and the destination restarted. True when stored.
    bool BitBtn1Click();
    // Cancel (or the form closed): nothing is stored.
    void BitBtn2Click();

    // What the form's values cannot do, in the DJ's words; empty when they work.
    QString refusal(const TDestinationSetting& s) const;
    // The form's values as settings (the slot's Enabled kept; a new destination is on).
    TDestinationSetting formSetting() const;

signals:
    // The rows changed (a state, a setting): the window draws them again.
    void listChanged();

private:
    void loadForm(const TDestinationSetting& s);
    QString text(const char* key, const char* fallback) const;

    TControlModel& m_model;
    TDestinationSet& m_set;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    int m_editing = 0;
};

} // namespace kz
