#pragma once
// What the now-playing sources need from the desktop: media players that announce their tracks
// and can be asked for the current one, and the titles of other programs' windows. The Linux
// implementations live in platform/ (MPRIS 2 over the D-Bus session bus; X11 through xcb).
//
// Threads: main thread only; the handler is called on the main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kz {

struct TPlayerTrack {
    QString title;
    QString artist; // several artists joined with ", "
};

class IMediaPlayers {
public:
    virtual ~IMediaPlayers() = default;
    // Called for every track change that any player on the bus announces (its Metadata changed),
    // the way media players once told the instant messenger what they play.
    virtual void setAnnouncementHandler(std::function<void(const TPlayerTrack&)> handler) = 0;
    // The track of a player already on the bus (none is ever started): the one that is Playing
    // first, else the first one with a track. Bounded by a short time-out; nothing when there is
    // no bus, no player or no track.
    virtual std::optional<TPlayerTrack> currentTrack() = 0;
    // Which players count, for both of the above: those whose bus name (after
    // "org.mpris.MediaPlayer2.") contains one of `parts`, compared without case; with no parts,
    // every player except web browsers (a browser tab's preview is no song on air).
    virtual void setPlayerFilter(const QStringList& parts) = 0;
};

class IWindowTitles {
public:
    virtual ~IWindowTitles() = default;
    // The title of the first top-level window whose class (either part of WM_CLASS, compared
    // without case) is `className`, at most 1023 characters; nothing without such a window or
    // without an X server.
    virtual std::optional<QString> titleOfClass(const QString& className) = 0;
};

} // namespace kz
