/*
 * Builds and checks the streaming server's address. It covers the URL authority and origin, the
 * checks on the DJ's input, the TLS trust taken from the settings, and an endpoint read from the
 * window's fields. BroadcastEndpoint starts from FormEndpoint, then takes the server type and
 * mount from the running broadcast's description.
 */
#include "broadcast/endpoint.h"

#include "broadcast/broadcaster.h"
#include "core/messagetexts.h"
#include "settings/controlmodel.h"

namespace kz {

QString TEndpoint::authorityHost() const {
    // Already bracketed, or a name: as typed.
    if (!Host.contains(u':') || Host.startsWith(u'[')) return Host;
    // Reached only for an unbracketed host that holds a colon, which is taken as an IPv6 literal:
    // "fe80::1%eth0" becomes "[fe80::1%25eth0]".
    QString literal = Host;
    literal.replace(u'%', QStringLiteral("%25")); // a zone ("fe80::1%eth0") is %-encoded in a URL
    return u'[' + literal + u']';
}

QByteArray TEndpoint::origin() const {
    const QByteArray scheme = Trust.Tls ? "https://" : "http://";
    return scheme + authorityHost().toUtf8() + ':' + QByteArray::number(Port);
}

// Checks run in order, and only the first fault found is reported: host, port range, mount (not
// for SHOUTcast), then the pin.
QString TEndpoint::validate(const QString& pinText) const {
    if (Host.trimmed().isEmpty())
        return MessageTexts::text("MSG_ENDPOINT_NO_HOST", "Enter the server's address.");
    if (Port < 1 || Port > 65535)
        return MessageTexts::text("MSG_ENDPOINT_BAD_PORT", "The port must be between 1 and 65535 (it is %1).")
            .arg(Port);
    // SHOUTcast has one stream per port: its mount is never sent.
    if (ServerType != kShoutcastServer && !Mount.startsWith(u'/'))
        return MessageTexts::text("MSG_ENDPOINT_BAD_MOUNT", "The mount point must start with \"/\": %1")
            .arg(Mount);
    // The pin is checked only with TLS on and a non-blank text, so a blank pin or TLS off always
    // passes.
    if (Trust.Tls && !pinText.trimmed().isEmpty() && !ParseFingerprint(pinText.trimmed()))
        return MessageTexts::text("MSG_ENDPOINT_BAD_FINGERPRINT",
                                  "The trusted certificate's fingerprint must be 64 hex digits (SHA-256): %1")
            .arg(pinText);
    return {};
}

QString ServerMountText(const QString& host, int port, const QString& mount) {
    return host + u':' + QString::number(port) + u' ' + mount;
}

TTlsTrust TrustFromSettings(bool tls, const QString& pinText) {
    TTlsTrust trust;
    trust.Tls = tls;
    // A text that does not parse leaves PinnedSha256 unset rather than failing; validate is where
    // such text is refused.
    if (tls)
        if (const std::optional<QByteArray> pin = ParseFingerprint(pinText.trimmed()))
            trust.PinnedSha256 = *pin;
    return trust;
}

TEndpoint FormEndpoint(const TControlModel& model) {
    const TMainForm& f = model.Form1;
    TEndpoint endpoint;
    // Any item index other than SHOUTcast's becomes Icecast-style.
    endpoint.ServerType =
        f.GroupRadioType.itemIndex() == kShoutcastServer ? kShoutcastServer : kIcecastServer;
    endpoint.Host = f.EditServer.text();
    endpoint.Port = f.SpinPort.value();
    endpoint.Password = f.EditPassword.text();
    endpoint.Mount = f.EditMount.text();
    endpoint.Trust = TrustFromSettings(f.CheckTls.checked(), f.EditTlsFingerprint.text());
    return endpoint;
}

std::optional<TEndpoint> BroadcastEndpoint(const TControlModel& model, const TBroadcaster& broadcaster) {
    if (!broadcaster.connection().isConnected()) return std::nullopt;
    const TStreamDescription& d = broadcaster.Description;
    TEndpoint endpoint = FormEndpoint(model);
    // This uses the same mapping as FormEndpoint, but reads the type the broadcast actually runs
    // with.
    endpoint.ServerType = d.ServerType == kShoutcastServer ? kShoutcastServer : kIcecastServer;
    endpoint.Mount = d.MountPoint;
    return endpoint;
}

} // namespace kz
