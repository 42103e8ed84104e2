#pragma once
// What a TLS connection to a server trusts: the system's certificate authorities and the host name,
// or exactly one certificate the DJ has chosen to trust (its SHA-256 fingerprint), never "any".
//
// Threads: plain values; any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kz {

struct TTlsTrust {
    // The connection is TLS at all (https, or a TLS source connection).
    bool Tls = false;
    // 32 bytes: the SHA-256 of the one certificate (DER) accepted in place of the system's checks.
    // Empty: the system's authorities and the host name decide.
    QByteArray PinnedSha256;

    bool isPinned() const { return !PinnedSha256.isEmpty(); }
    bool operator==(const TTlsTrust&) const = default;
};

// A fingerprint as a DJ pastes it: 64 hex digits, colons or spaces between pairs allowed, any case.
// The 32 bytes, or nothing when it is not such a fingerprint. Empty text is nothing too.
std::optional<QByteArray> ParseFingerprint(const QString& text);
// The 32 bytes as they are shown: upper-case hex pairs joined by colons ("AB:CD:…").
QString FormatFingerprint(const QByteArray& sha256);

} // namespace kz
