#pragma once
// The built-in playback-mixer module over the sound server. Devices: "Outputs" (sinks), "Inputs"
// (sources, the monitors of the outputs left out) and "Applications" (playing streams). Items are
// named by their description (streams by their application's name). Volumes are linear amplitudes
// in percent: 50 is pa_sw_volume_from_linear(0.5), so that 20 log10(v / 100) is the dB figure the
// sound server's own tools show; setting keeps the channels' balance.
//
// Threads: main thread only. Every request waits at most TPulseContext::kRequestTimeoutMs. The
// server's events are delivered on the thread that created the module (TPulseEvents), once per
// burst: a device or stream that came or went takes the lists again (changedLists), a change of
// volume or mute calls changedElsewhere.
#include "audio/mixer/mixermodule.h"

#include <QElapsedTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct pa_operation;

namespace kz {

class TPulseContext;
class TPulseEvents;

class TPulseMixerModule : public IMixerModule {
public:
    static constexpr const char* kName = "PulseAudio";
    // After a request ran out of time, the following ones fail at once for this long: a server
    // that stopped answering costs the DJ one time limit, not one per slot and per read.
    static constexpr int kStallBackoffMs = 5000;

    TPulseMixerModule() = default;
    ~TPulseMixerModule() override;

    bool Init() override;
    void Scan() override;
    int DeviceCount() const override { return int(m_items.size()); }
    QString DeviceName(int device) const override;
    int ItemCount(int device) const override;
    QString ItemName(int device, int item) const override;
    int ItemVolume(int device, int item, int value) override;
    int ItemMute(int device, int item, int value) override;
    void Final() override;

    enum Device { Outputs, Inputs, Applications };

private:
    struct Item {
        uint32_t index; // the server's index of the sink, source or stream
        QString name;
    };
    // The item's server index, or false when device or item is out of range.
    bool serverIndex(int device, int item, uint32_t* index) const;
    bool connected();
    // Lists the devices' items on the current connection (which must be there).
    void takeLists();
    // Under a Lock: waits for the operation; false when it failed, ran out of time or the server
    // is taken to be stalled.
    bool finished(pa_operation* operation);

    std::shared_ptr<TPulseContext> m_context;
    std::unique_ptr<TPulseEvents> m_events;
    QElapsedTimer m_stalledSince; // valid after a request ran out of time
    std::array<std::vector<Item>, 3> m_items;
};

} // namespace kz
