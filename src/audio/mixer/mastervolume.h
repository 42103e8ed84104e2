#pragma once
// The master faders of the broadcast mix (left and right, linked by MasterClip) and the link
// between the player's listening and broadcast volumes. The capture callback reads the bars
// themselves; these handlers keep the entries, the linked bar and the typed gains in step.
//
// Threads: main thread only.
#include <QChar>

namespace kz {

class TControlModel;
class TEdit;
class TTrackBar;

class TMasterVolume {
public:
    explicit TMasterVolume(TControlModel& model) : m_model(model) {}

    void MasterLChange();
    void MasterRChange();
    // Enter in an entry (or on the MasterR bar, which reads MasterRValue): the bar takes the typed
    // gain and the key is swallowed (set to 0). Other keys pass untouched.
    void MasterLValueKeyPress(QChar& key);
    void MasterRValueKeyPress(QChar& key);
    void MasterRKeyPress(QChar& key) { MasterRValueKeyPress(key); }
    void MasterNClick();

    // The player volume link; both leave the bars alone while the settings load.
    void InternalVolumeChange();
    void InternalVolume2Change();

private:
    // One side changed: its entry shows the gain, and with the link the other bar follows.
    void sideChanged(TTrackBar& bar, TEdit& entry, TTrackBar& other, TEdit& otherEntry);
    void typedGain(QChar& key, TEdit& entry, TTrackBar& bar);
    // The other player bar takes `value` times the link ratio (or divided by it).
    void linkPlayerVolume(int value, bool toBroadcast);

    TControlModel& m_model;
};

} // namespace kz
