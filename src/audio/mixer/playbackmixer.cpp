/*
 * Drives the four mixer slots from whichever module is chosen. The module list fills
 * SelectMixerModule, a chosen module lists its devices, and a chosen device lists its items in
 * every slot's combo box. Each slot reads its item's volume and mute into its bar and mute button,
 * and moving them writes back through the module. The module's two callbacks keep the slots and
 * lists in step with changes made elsewhere. The current module and m_device are shared by all
 * handlers, and every slot action checks for both first. LoadVolume and SaveVolume move the choice
 * and the slot values to and from the ini file.
 */
#include "audio/mixer/playbackmixer.h"

#include "audio/mixer/volumeprograms.h"
#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <climits>
#include <cmath>

namespace kz {

namespace {

const QString kSettings = QStringLiteral("Settings");
// Sections of slots 1 to 4, in slot order; slotSection(k) takes entry k - 1.
const char* const kSlotSections[TPlaybackMixer::kSlots] = {"A", "B", "C", "D"};

QString slotSection(int k) {
    return QString::fromLatin1(kSlotSections[k - 1]);
}

} // namespace

// The folder always ends in '/', so iniPath can append the file name directly: "/opt/k" and
// "/opt/k/" both give "/opt/k/playbackmixer.ini".
TPlaybackMixer::TPlaybackMixer(TControlModel& model, const TMessages& messages, const QString& programFolder)
    : m_model(model), m_messages(messages),
      m_programFolder(programFolder.endsWith(u'/') ? programFolder : programFolder + u'/'),
      m_modules(BuiltInMixerModules()) {}

TPlaybackMixer::~TPlaybackMixer() {
    // Lets a live module run Final before the unique_ptr destroys it.
    CloseModule();
}

TPlaybackMixer::Slot TPlaybackMixer::slot(int k) const {
    TMainForm& f = m_model.Form1;
    // Controls are found by name plus slot number, e.g. "Mixer" and 3 give "Mixer3".
    const auto find = [&f, k](const char* row) {
        return f.find(QString::fromLatin1(row) + QString::number(k));
    };
    return {*static_cast<TComboBox*>(find("MixerSelect")), *static_cast<TTrackBar*>(find("Mixer")),
            *static_cast<TSpeedButton*>(find("MixerMute")), *static_cast<TButton*>(find("MixerLevel"))};
}

int TPlaybackMixer::slotOf(const TControl& sender) const {
    const int k = sender.tag();
    // A tag outside 1..kSlots gives 0, which the handlers' `if (k)` treat as no slot.
    return k >= 1 && k <= kSlots ? k : 0;
}

// ---- modules and devices ----

void TPlaybackMixer::FindFile1Find() {
    QStringList names;
    for (const TMixerModuleEntry& entry : m_modules)
        names << entry.name;
    m_model.Form1.SelectMixerModule.setItems(names);
}

void TPlaybackMixer::SelectFirstModule() {
    m_model.Form1.SelectMixerModule.setItemIndex(0);
    SelectMixerModuleChange();
}

void TPlaybackMixer::SelectMixerModuleChange() {
    // The old module runs Final and m_device drops to -1 before anything else, so a failed or
    // missing choice leaves no module behind.
    CloseModule();
    const int index = m_model.Form1.SelectMixerModule.itemIndex();
    if (index < 0 || index >= int(m_modules.size())) return;
    auto module = m_modules[size_t(index)].create();
    // The callbacks go in before Init, as the interface requires. A change of volume or mute
    // elsewhere rereads all four slots.
    module->changedElsewhere = [this] {
        for (int k = 1; k <= kSlots; ++k)
            showItem(k);
    };
    module->changedLists = [this] { refreshItems(); };
    // A module that cannot work here leaves the device list as it was and is not kept: closing
    // the window must not write its empty slots over the stored ones.
    if (!module->Init()) {
        module->Final();
        return;
    }
    m_module = std::move(module);
    m_module->Scan();
    QStringList devices;
    for (int d = 0; d < m_module->DeviceCount(); ++d)
        devices << m_module->DeviceName(d);
    TComboBox& list = m_model.Form1.SelectMixerDevice;
    list.setItems(devices);
    // With no devices the index is -1, and SelectMixerDeviceChange then clears the slots.
    list.setItemIndex(devices.isEmpty() ? -1 : 0);
    SelectMixerDeviceChange();
}

void TPlaybackMixer::SelectMixerDeviceChange() {
    const TComboBox& devices = m_model.Form1.SelectMixerDevice;
    const int index = devices.itemIndex();
    // Without a module, or with an index out of range, m_device becomes -1 and the slots get empty
    // lists.
    m_device = m_module && index >= 0 && index < devices.items().size() ? index : -1;
    // The streams playing now, not those of when the module was chosen.
    if (m_device >= 0) m_module->Scan();
    QStringList items;
    if (m_device >= 0)
        for (int i = 0, n = m_module->ItemCount(m_device); i < n; ++i)
            items << m_module->ItemName(m_device, i);
    for (int k = 1; k <= kSlots; ++k) {
        TComboBox& list = slot(k).list;
        list.setItems(items);
        // Slot k starts on item k - 1. With two items, slots 1 and 2 show items 0 and 1, and slots
        // 3 and 4 stay empty (-1).
        list.setItemIndex(items.size() > k - 1 ? k - 1 : -1);
        showItem(k);
    }
}

void TPlaybackMixer::refreshItems() {
    if (!m_module || m_device < 0) return;
    QStringList items;
    for (int i = 0, n = m_module->ItemCount(m_device); i < n; ++i)
        items << m_module->ItemName(m_device, i);
    // Each slot keeps its item while it is there; one that went leaves the slot empty, never
    // pointing at some other item the DJ did not choose.
    for (int k = 1; k <= kSlots; ++k) {
        TComboBox& list = slot(k).list;
        const QString chosen = list.selectedText();
        // A slot whose list is unchanged keeps its selection and is not reread.
        if (list.items() == items) continue;
        list.setItems(items);
        // indexOf gives -1 for an item that went, which empties the slot.
        list.setItemIndex(chosen.isEmpty() ? -1 : int(items.indexOf(chosen)));
        showItem(k);
    }
}

// ---- the slots ----

void TPlaybackMixer::showItem(int k) {
    const Slot s = slot(k);
    const int item = s.list.itemIndex();
    const bool selected = m_module && m_device >= 0 && item >= 0;
    const int volume =
        selected ? m_module->ItemVolume(m_device, item, IMixerModule::kRead) : IMixerModule::kFailed;
    const int mute =
        selected ? m_module->ItemMute(m_device, item, IMixerModule::kRead) : IMixerModule::kFailed;
    // What cannot be read stays disabled.
    if (volume != IMixerModule::kFailed) {
        s.bar.setPosition(volume);
        showLevel(k);
    } else {
        s.level.setEnabled(false);
        s.level.setCaption(QStringLiteral("dB"));
    }
    s.bar.setEnabled(volume != IMixerModule::kFailed);
    // The button keeps its old state when mute cannot be read; it is only disabled.
    if (mute != IMixerModule::kFailed) s.mute.setDown(mute == 1);
    s.mute.setEnabled(mute != IMixerModule::kFailed);
}

void TPlaybackMixer::showLevel(int k) {
    const Slot s = slot(k);
    s.level.setEnabled(true);
    // One decimal, halves to even; + 0.0 keeps "-0" away.
    const double db = std::nearbyint(20 * std::log10(s.bar.position() / 100.0) * 10) / 10 + 0.0;
    s.level.setCaption(QString::number(db) + QStringLiteral("dB"));
}

void TPlaybackMixer::MixerSelect1Change(const TControl& sender) {
    // Choosing an item only shows it: its volume is not rounded to the bar's steps or cut to 100 %.
    if (const int k = slotOf(sender)) showItem(k);
}

void TPlaybackMixer::mixerChange(int k) {
    const Slot s = slot(k);
    // Nothing is sent without a module, a device and a selected item.
    if (!m_module || m_device < 0 || s.list.itemIndex() < 0) return;
    showLevel(k);
    m_module->ItemVolume(m_device, s.list.itemIndex(), s.bar.position());
}

void TPlaybackMixer::muteClick(int k) {
    const Slot s = slot(k);
    if (!m_module || m_device < 0 || s.list.itemIndex() < 0) return;
    // The button's down state is sent as 1 (muted) or 0.
    m_module->ItemMute(m_device, s.list.itemIndex(), s.mute.down() ? 1 : 0);
}

void TPlaybackMixer::Mixer1Change(const TControl& sender) {
    if (const int k = slotOf(sender)) mixerChange(k);
}

void TPlaybackMixer::MixerMute1Click(const TControl& sender) {
    if (const int k = slotOf(sender)) muteClick(k);
}

// ---- playbackmixer.ini ----

void TPlaybackMixer::LoadVolume() {
    TMainForm& f = m_model.Form1;
    QString error;
    const TIniFile ini = TIniFile::load(iniPath(), &error);
    // The checkbox takes the stored Enable (false when absent) before a read error is raised.
    f.MixerLoad.setChecked(ini.readBool(kSettings, QStringLiteral("Enable"), false));
    if (!error.isEmpty()) throw TKazaguruError(error);
    if (!f.MixerLoad.checked()) return;

    const int module =
        int(f.SelectMixerModule.items().indexOf(ini.readString(kSettings, QStringLiteral("Module"))));
    // A stored module that is not listed leaves the current module and its devices as they are.
    if (module >= 0) {
        f.SelectMixerModule.setItemIndex(module);
        SelectMixerModuleChange();
    }
    const int device =
        int(f.SelectMixerDevice.items().indexOf(ini.readString(kSettings, QStringLiteral("Device"))));
    if (device >= 0) {
        f.SelectMixerDevice.setItemIndex(device);
        SelectMixerDeviceChange();
    }
    for (int k = 1; k <= kSlots; ++k) {
        const QString section = slotSection(k);
        // A slot is applied whole or not at all: an item that is gone, or a missing or malformed
        // value, must not set a real device (a missing Value would mean 1 %).
        if (!ini.valueExists(section, QStringLiteral("Name")) ||
            !ini.valueExists(section, QStringLiteral("Mute")))
            continue;
        // INT_MIN stands for a missing or unreadable Value, which no bar position can take.
        const int value = ini.readInteger(section, QStringLiteral("Value"), INT_MIN);
        const Slot s = slot(k);
        const int item = int(s.list.items().indexOf(ini.readString(section, QStringLiteral("Name"))));
        if (value == INT_MIN || item < 0) continue;
        s.list.setItemIndex(item);
        // The item is read first so the bar and mute button are enabled to match it. The stored
        // values then replace what was read and are sent to the server.
        showItem(k);
        s.bar.setPosition(value);
        s.mute.setDown(ini.readBool(section, QStringLiteral("Mute"), false));
        mixerChange(k);
        muteClick(k);
    }
}

void TPlaybackMixer::SaveVolume() {
    // Without a module the file is left as it is.
    if (!m_module) return;
    const TMainForm& f = m_model.Form1;
    // Keys of other versions survive; a file that cannot be read is replaced.
    TIniFile ini = TIniFile::load(iniPath());
    ini.writeString(kSettings, QStringLiteral("Module"), f.SelectMixerModule.selectedText());
    ini.writeString(kSettings, QStringLiteral("Device"), f.SelectMixerDevice.selectedText());
    ini.writeBool(kSettings, QStringLiteral("Enable"), f.MixerLoad.checked());
    for (int k = 1; k <= kSlots; ++k) {
        const Slot s = slot(k);
        const QString section = slotSection(k);
        ini.writeString(section, QStringLiteral("Name"), s.list.selectedText());
        ini.writeInteger(section, QStringLiteral("Value"), s.bar.position());
        ini.writeBool(section, QStringLiteral("Mute"), s.mute.down());
    }
    QString error;
    const bool saved = ini.save(iniPath(), &error);
    // The module is closed before a failed save throws, so closing the window always ends it.
    CloseModule();
    if (!saved) throw TKazaguruError(error);
}

void TPlaybackMixer::CloseModule() {
    if (!m_module) return;
    m_module->Final();
    m_module.reset();
    // With -1, the slot handlers' checks stop any further use of the closed module.
    m_device = -1;
}

// ---- the desktop's volume program ----

void TPlaybackMixer::startVolumeProgram(int tab) {
    // A program that cannot be started is reported with the MSG_NO_VOLUME_PROGRAM text.
    if (!StartVolumeProgram(TVolumeTab(tab))) throw TKazaguruError(m_messages.text("MSG_NO_VOLUME_PROGRAM"));
}

void TPlaybackMixer::BitPlayControlClick() {
    startVolumeProgram(int(TVolumeTab::OutputDevices));
}
void TPlaybackMixer::BitRecControlClick() {
    startVolumeProgram(int(TVolumeTab::InputDevices));
}
void TPlaybackMixer::BitVolumeControlClick() {
    startVolumeProgram(int(TVolumeTab::PlaybackStreams));
}

} // namespace kz
