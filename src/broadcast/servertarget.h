#pragma once
// The server a running broadcast is aimed at, as the requests beside the stream (the metadata
// update, the listener statistics) address it.
#include <QString>
#include <optional>

namespace kz {

class TBroadcaster;
class TControlModel;

struct TServerTarget {
    int ServerType = 0; // 0: ねとらじ-type (Icecast-style), 1: SHOUTcast
    QString Host;
    int Port = 0;
    QString Password;
    QString Mount; // with its leading "/"
};

// Host, port and password as the DJ typed them (in offline mode the broadcast's description holds
// the offline monitor's address instead, but the directory and the DJ know the server by these);
// server type and mount of the running broadcast. Nothing while the source connection is down.
// Main thread only.
std::optional<TServerTarget> BroadcastServerTarget(const TControlModel& model,
                                                   const TBroadcaster& broadcaster);

} // namespace kz
