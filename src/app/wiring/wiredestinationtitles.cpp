// Now playing -> the other destinations: every title the main server's sender is asked for goes to
// each destination's own sender, which sends it to that server after the destination's title delay
// while it is on air there. A destination that goes on air gets the current title at once.
#include "app/form1.h"

namespace kz {

void TForm1::wireDestinationTitles() {
    for (int i = 0; i < kMaxOtherDestinations; ++i) {
        auto sender = std::make_unique<TMetadataSender>(Model, Broadcaster, this);
        const int index = i + 1;
        sender->Target = [this, index]() -> std::optional<TMetadataTarget> {
            const TOtherDestination& d = Broadcaster.destinations().destination(index);
            if (d.status().state != TDestinationState::OnAir) return std::nullopt;
            return d.endpoint();
        };
        sender->StreamKind = [this, index] {
            return Broadcaster.destinations().destination(index).stream().Kind;
        };
        sender->DelaySeconds = [this, i] { return Model.Destinations[size_t(i)].TitleDelay; };
        sender->ChainTitle = [this, index](const TStreamTags& tags) {
            return Broadcaster.destinations().destination(index).chainTitle(tags);
        };
        connect(&MetadataSender, &TMetadataSender::titleAsked, sender.get(), &TMetadataSender::SendSong);
        DestinationTitles[size_t(i)] = std::move(sender);
    }
    connect(&Broadcaster.destinations(), &TDestinationSet::destinationOnAir, this,
            [this](int index, const QString&) { DestinationTitles[size_t(index - 1)]->BroadcastStarted(); });
}

} // namespace kz
