/*
 * Builds the target from the DJ's typed host, port and password and the running broadcast's type
 * and mount, or nothing when not connected.
 */
#include "broadcast/servertarget.h"

#include "broadcast/broadcaster.h"
#include "settings/controlmodel.h"

namespace kz {

std::optional<TServerTarget> BroadcastServerTarget(const TControlModel& model,
                                                   const TBroadcaster& broadcaster) {
    if (!broadcaster.connection().isConnected()) return std::nullopt;
    const TMainForm& f = model.Form1;
    const TStreamDescription& d = broadcaster.Description;
    TServerTarget target;
    // Any server type other than 1 becomes 0.
    target.ServerType = d.ServerType == 1 ? 1 : 0;
    target.Host = f.EditServer.text();
    target.Port = f.SpinPort.value();
    target.Password = f.EditPassword.text();
    target.Mount = d.MountPoint;
    return target;
}

} // namespace kz
