#pragma once
// A playback-mixer module: the system mixer seen as devices, each with items (lines, streams) that
// have a volume and a mute switch. Modules are built into the program (the program folder is
// writable by the user, so no library is ever loaded from it); SelectMixerModule lists them by name.
//
// Threads: main thread only; a call may wait for the sound server (each request time-limited).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kz {

class IMixerModule {
public:
    static constexpr int kFailed = -2; // ItemVolume / ItemMute: the item could not be read or set
    static constexpr int kRead = -1;   // ItemVolume / ItemMute: read instead of set

    virtual ~IMixerModule() = default;

    // Prepares the module; false when it cannot work here (then nothing else is called but Final).
    virtual bool Init() = 0;
    // Takes a fresh list of the devices and their items.
    virtual void Scan() = 0;
    virtual int DeviceCount() const = 0;
    virtual QString DeviceName(int device) const = 0;
    virtual int ItemCount(int device) const = 0;
    virtual QString ItemName(int device, int item) const = 0;
    // value kRead reads the volume (1..100); 1..100 sets it (and answers it); kFailed on failure.
    virtual int ItemVolume(int device, int item, int value) = 0;
    // value kRead reads the mute state (1 muted, 0 not); 0 or 1 sets it; kFailed on failure.
    virtual int ItemMute(int device, int item, int value) = 0;
    virtual void Final() = 0;

    // Called on the main thread when volumes or mutes may have changed outside the program (a
    // burst of changes calls it once). Set before Init.
    std::function<void()> changedElsewhere;
    // Called on the main thread after devices or items came or went and the module took its lists
    // again. Set before Init.
    std::function<void()> changedLists;
};

struct TMixerModuleEntry {
    QString name;
    std::function<std::unique_ptr<IMixerModule>()> create;
};

// The built-in modules, in the order SelectMixerModule lists them.
std::vector<TMixerModuleEntry> BuiltInMixerModules();

} // namespace kz
