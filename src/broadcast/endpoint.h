#pragma once
// The streaming server as every request beside the stream addresses it (the metadata update, the
// listener statistics, the listening address): one value, so that the scheme, the bracketed IPv6
// host and the trust of a TLS server are decided in one place.
//
// Threads: `TEndpoint` is a plain value for any thread, except `validate`, whose texts come from the
// language files (main thread). `BroadcastEndpoint` and `FormEndpoint` read the controls: main
// thread only.
#include "core/tlstrust.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kz {

class TBroadcaster;
class TControlModel;

inline constexpr int kIcecastServer = 0;   // ねとらじ-type, Icecast-style (admin/metadata)
inline constexpr int kShoutcastServer = 1; // SHOUTcast (admin.cgi)

struct TEndpoint {
    int ServerType = kIcecastServer;
    QString Host{};
    int Port = 0;
    QString Password{};
    QString Mount{}; // with its leading "/"
    // The source login an Icecast-style server takes beside pass=.
    QString User = QStringLiteral("source");
    TTlsTrust Trust{};

    // "http://HOST:PORT", or "https://" over TLS; an IPv6 literal goes in brackets ("[::1]:8000").
    QByteArray origin() const;
    // The host as the authority carries it: IPv6 literals bracketed, a zone's "%" as "%25".
    QString authorityHost() const;

    // What keeps these values from making an address, in the DJ's words; empty when nothing does.
    // `pinText` is the fingerprint as the DJ typed it ([Server] TlsFingerprint): with TLS on, a
    // text that is no fingerprint is refused rather than quietly falling back to the authorities.
    QString validate(const QString& pinText = QString()) const;
};

// "HOST:PORT MOUNT": a server as the program's one-line reports name it (the on-air line, a
// destination's fault).
QString ServerMountText(const QString& host, int port, const QString& mount);

// The trust the server settings ask for: none without TLS; the pin when `pinText` is a fingerprint.
TTlsTrust TrustFromSettings(bool tls, const QString& pinText);

// The server fields as the DJ typed them (host and mount trimmed), TLS and the pin included.
TEndpoint FormEndpoint(const TControlModel& model);

// Host, port, password and trust as the DJ typed them (in offline mode the broadcast's
// description holds the offline monitor's address instead, but the directory and the DJ know the
// server by these); server type and mount of the running broadcast. Nothing while the source
// connection is down.
std::optional<TEndpoint> BroadcastEndpoint(const TControlModel& model, const TBroadcaster& broadcaster);

} // namespace kz
