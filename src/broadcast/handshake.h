#pragma once
// The source handshakes, as pure builders from values to the exact bytes on the wire.
#include <QByteArray>
#include <QString>

namespace kz {

inline constexpr const char* kUserAgent = "Kazaguru/1.25";

struct THandshakeValues {
    QString MountPoint;
    QString ContentType;
    QString BitrateText;
    QString SampleRateText;
    QString ChannelsText;
    QString Title;
    QString URL;
    QString Genre;
    QString Description;
    QString Password;
    QString DJ;            // as typed, trip key included
    bool Public = false;   // SHOUTcast only
    QString ICQ, AIM, IRC; // SHOUTcast only
    // The header texts (stream name, genre, ...) as UTF-8 rather than CP932: the servers store
    // them as they come and serve them as UTF-8. [Meta] Charset chooses.
    bool Utf8Text = false;
};

// "Basic" credentials: Base64 of the Latin-1 bytes of "source:" + password.
// ReturnPassword: the credentials, not a password (names table in docs/ARCHITECTURE.md)
QByteArray ReturnPassword(const QString& password);

// Icecast-style source request of the ねとらじ-type: header lines in CP932 (or UTF-8), blank line.
QByteArray BuildLadioHandshake(const THandshakeValues& v);

// SHOUTcast source: the ASCII password line (not in offline mode), the icy-* header lines in CP932 (or
// UTF-8), the blank line and one more CR LF.
QByteArray BuildShoutcastHandshake(const THandshakeValues& v, bool offlineMode);

} // namespace kz
