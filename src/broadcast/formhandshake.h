#pragma once
// The source handshake's values as the window holds them, for the main server and every
// destination alike.
//
// Threads: main thread (reads the controls).
#include "broadcast/handshake.h"
#include "broadcast/streamdescription.h"

namespace kz {

class TControlModel;

// The values for stream `d`: its mount point and stream fields, the station's texts, the DJ and
// the main server's password (a destination puts its own in). The texts go as UTF-8 when [Meta]
// Charset says so, and always for an Ogg stream.
THandshakeValues FormHandshakeValues(const TControlModel& model, const TStreamDescription& d);

} // namespace kz
