// Now playing -> server: Timer3 (1 s) polls TNowPlaying's chosen source, among them the internal
// player's open track; TNowPlaying hands a changed title to its TMetadataSender, which sends it
// while on air (or puts it inside an Ogg stream as a new chained stream). The broadcast's start
// sends the current title.
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wireNowPlaying() {
    connect(&Broadcaster, &TBroadcaster::started, this, [this] { MetadataSender.BroadcastStarted(); });
    // An Ogg stream whose title travels inside it: the main encoder begins a chained stream.
    MetadataSender.ChainTitle = [this](const TStreamTags& tags) {
        return Pipeline.chainStream(nullptr, tags);
    };
    connect(&Timer3, &QTimer::timeout, this, [this] { guarded([this] { NowPlaying.Timer3Timer(); }); });
    // The file opened last, from the list or by the remote control alike.
    NowPlaying.InternalTrack = [this]() -> std::optional<TPlayerTrack> {
        if (!Player.CurrentTrackInfo) return std::nullopt;
        return TPlayerTrack{Player.CurrentTrackInfo->Title, Player.CurrentTrackInfo->Artist};
    };
}

} // namespace kz
