/*
 * Turns a destination's state into words: a fixed identifier for the remote, or a sentence in the
 * window's language built from message keys with built-in English fallbacks. Both functions switch
 * over the states and leave Off to the shared return after the switch.
 */
#include "broadcast/destinationstatus.h"

#include "settings/messages.h"

namespace kz {

QString DestinationStateName(TDestinationState state) {
    switch (state) {
    case TDestinationState::Connecting:
        return QStringLiteral("connecting");
    case TDestinationState::OnAir:
        return QStringLiteral("on_air");
    case TDestinationState::Retrying:
        return QStringLiteral("retrying");
    case TDestinationState::Refused:
        return QStringLiteral("refused");
    case TDestinationState::Off:
        // Off breaks out of the switch, so Off and any value outside the listed cases both read as
        // "off".
        break;
    }
    return QStringLiteral("off");
}

QString DestinationStateText(const TMessages& messages, const TDestinationStatus& s) {
    const auto text = [&](const char* key, const char* fallback) {
        const QString t = messages.text(key);
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    // The retry text is built once for both Retrying and Refused: with retryInSeconds 3 it reads
    // "retrying in 3 s", and with -1 it stays empty.
    const QString retry = s.retryInSeconds >= 0
                              ? text("MSG_DEST_RETRYING", "retrying in %1 s").arg(s.retryInSeconds)
                              : QString();
    switch (s.state) {
    case TDestinationState::Connecting:
        return text("MSG_DEST_CONNECTING", "connecting");
    case TDestinationState::OnAir:
        return text("MSG_DEST_ON_AIR", "on air");
    case TDestinationState::Retrying:
        // Retrying with no wait to show reads as connecting.
        return retry.isEmpty() ? text("MSG_DEST_CONNECTING", "connecting") : retry;
    case TDestinationState::Refused: {
        const QString refused = text("MSG_DEST_REFUSED", "refused: %1").arg(s.error);
        return retry.isEmpty() ? refused : refused + QStringLiteral(" — ") + retry;
    }
    case TDestinationState::Off:
        break;
    }
    return text("MSG_DEST_OFF", "off");
}

} // namespace kz
