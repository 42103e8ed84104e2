// Program -> remote control: the events `notify` listeners get, each once as it happens: a track's
// start and end (a stop by the DJ ends it; playing it again starts it anew), the playlist emptied,
// on and off air (with the reason), the reconnect's wait, errors, the audience, and each other
// destination going on air or failing (a failure told once, however often its retries fail).
// The silence and recording events are raised where those are handled.
#include "app/form1.h"
#include "app/remoteevent.h"

#include <utility>

namespace kz {

void TForm1::wireRemoteEvents() {
    connect(&Player, &TInternalPlayer::trackStarted, this, [this](int index) {
        const TTrackInfo info = Player.CurrentTrackInfo.value_or(TTrackInfo{});
        RaiseRemoteEvent(
            EventLine(QStringLiteral("track-start"), {{QStringLiteral("index"), QString::number(index)},
                                                      {QStringLiteral("artist"), info.Artist},
                                                      {QStringLiteral("title"), info.Title}}));
    });
    connect(&Player, &TInternalPlayer::trackEnded, this, [this](int index, bool skipped) {
        RaiseRemoteEvent(EventLine(
            QStringLiteral("track-end"),
            {{QStringLiteral("index"), QString::number(index)},
             {QStringLiteral("reason"), skipped ? QStringLiteral("skip") : QStringLiteral("end")}}));
    });
    connect(&Player, &TInternalPlayer::trackStopped, this, [this](int index) {
        RaiseRemoteEvent(
            EventLine(QStringLiteral("track-end"), {{QStringLiteral("index"), QString::number(index)},
                                                    {QStringLiteral("reason"), QStringLiteral("stopped")}}));
    });
    connect(&Player, &TInternalPlayer::cleared, this,
            [this] { RaiseRemoteEvent(QStringLiteral("playlist-cleared")); });
    connect(&Broadcaster, &TBroadcaster::started, this, [this] {
        m_errorSinceStart = false;
        m_toldOnAir = true;
        const TShowRun& show = Broadcaster.show();
        RaiseRemoteEvent(
            show.drops() == 0
                ? QStringLiteral("on-air")
                : EventLine(QStringLiteral("on-air"),
                            {{QStringLiteral("drops"), QString::number(show.drops())},
                             {QStringLiteral("off_air_seconds"),
                              QString::number(show.offAirSeconds(QDateTime::currentDateTime()))}}));
    });
    connect(&Broadcaster, &TBroadcaster::stopped, this, [this] {
        const QString reason = Broadcaster.StopRequested ? QStringLiteral("stopped")
                               : m_errorSinceStart       ? QStringLiteral("error")
                                                         : QStringLiteral("closed");
        m_errorSinceStart = false;
        // A start that never got on air ends nothing: its `error` line says why.
        if (std::exchange(m_toldOnAir, false))
            RaiseRemoteEvent(EventLine(QStringLiteral("off-air"), {{QStringLiteral("reason"), reason}}));
        if (Broadcaster.Timer7.isActive()) {
            TEventFields fields{
                {QStringLiteral("in"), QString::number(Broadcaster.Timer7.interval() / 1000)}};
            if (!Broadcaster.show().reason().isEmpty())
                fields.push_back({QStringLiteral("reason"), Broadcaster.show().reason()});
            RaiseRemoteEvent(EventLine(QStringLiteral("reconnecting"), fields));
        }
    });
    // Not `error`: a destination's fault leaves the show on air, and a script telling faults of the
    // main server from the others' needs the name.
    TDestinationSet& destinations = Broadcaster.destinations();
    connect(&destinations, &TDestinationSet::destinationOnAir, this, [this](int, const QString& name) {
        RaiseRemoteEvent(EventLine(QStringLiteral("destination-on-air"), {{QStringLiteral("name"), name}}));
    });
    connect(&destinations, &TDestinationSet::destinationLost, this,
            [this](int, const QString& name, const QString& text) {
                RaiseRemoteEvent(EventLine(QStringLiteral("destination-lost"),
                                           {{QStringLiteral("name"), name}, {QStringLiteral("text"), text}}));
            });
    connect(&ListenerStats, &TListenerStats::passEnded, this, [this] {
        const int current = ListenerStats.Figures.current;
        if (current == m_toldListeners) return;
        m_toldListeners = current;
        RaiseRemoteEvent(
            EventLine(QStringLiteral("listeners"), {{QStringLiteral("current"), QString::number(current)}}));
    });
}

void TForm1::TErrorEvents::showError(const QString& text) {
    m_display.showError(text);
    tell(text);
}

void TForm1::TErrorEvents::showActionError(const QString& text, const TMessageAction& action) {
    m_display.showActionError(text, action);
    tell(text);
}

void TForm1::TErrorEvents::tell(const QString& text) {
    m_form.m_errorSinceStart = true;
    m_form.RaiseRemoteEvent(EventLine(QStringLiteral("error"), {{QStringLiteral("text"), text}}));
}

} // namespace kz
