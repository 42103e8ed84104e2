#pragma once
// The "再生コントロールミキサー" panel: four slots, each mirroring one item (volume, mute) of a
// device of the chosen mixer module, "playbackmixer.ini" to restore them at the next start, and
// the three buttons that open the desktop's volume program. The slot values live in the system
// mixer; the controls only mirror them, and changes made elsewhere show up in them.
//
// Threads: main thread only (module calls wait for the sound server, each request time-limited).
#include "audio/mixer/mixermodule.h"

#include <QString>
#include <memory>

namespace kz {

class TButton;
class TComboBox;
class TControl;
class TControlModel;
class TMessages;
class TSpeedButton;
class TTrackBar;

class TPlaybackMixer {
public:
    static constexpr int kSlots = 4;

    TPlaybackMixer(TControlModel& model, const TMessages& messages, const QString& programFolder);
    ~TPlaybackMixer();
    TPlaybackMixer(const TPlaybackMixer&) = delete;
    TPlaybackMixer& operator=(const TPlaybackMixer&) = delete;

    QString iniPath() const { return m_programFolder + QStringLiteral("playbackmixer.ini"); }
    bool moduleLoaded() const { return m_module != nullptr; }
    int device() const { return m_device; }

    // Lists the built-in modules in SelectMixerModule.
    // FindFile1Find: the module list (names table in docs/ARCHITECTURE.md)
    void FindFile1Find();
    // At start: the first module, its devices and the slots.
    void SelectFirstModule();

    void SelectMixerModuleChange();
    void SelectMixerDeviceChange();
    // Shared by the four slots; `sender` is any control of the slot (its tag is the slot number).
    // Mixer1..4: the system mixer's slots, not the broadcast mix (names table in docs/ARCHITECTURE.md)
    void MixerSelect1Change(const TControl& sender);
    void Mixer1Change(const TControl& sender);
    void MixerMute1Click(const TControl& sender);

    // At the first showing of the window, before capture starts.
    void LoadVolume();
    // When the window closes: writes the file (atomically), then closes the module.
    void SaveVolume();
    // Closes the module without writing anything (a program folder that cannot be written).
    void CloseModule();

    // pavucontrol on its output devices, input devices and playback streams tabs.
    void BitPlayControlClick();
    void BitRecControlClick();
    void BitVolumeControlClick();

private:
    struct Slot {
        TComboBox& list;
        TTrackBar& bar;
        TSpeedButton& mute;
        TButton& level;
    };
    Slot slot(int k) const; // k = 1..kSlots
    int slotOf(const TControl& sender) const;
    // Reads the selected item's volume and mute into the slot without setting anything.
    void showItem(int k);
    // The module's lists changed: the slots offer the new items and keep theirs where they can.
    void refreshItems();
    void showLevel(int k);
    void mixerChange(int k);
    void muteClick(int k);
    void startVolumeProgram(int tab);

    TControlModel& m_model;
    const TMessages& m_messages;
    QString m_programFolder;
    std::vector<TMixerModuleEntry> m_modules;
    std::unique_ptr<IMixerModule> m_module;
    int m_device = -1; // the chosen device, -1 without one
};

} // namespace kz
