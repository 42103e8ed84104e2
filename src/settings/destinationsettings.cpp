/*
 * Reads, writes and names the other destinations, one [DestinationN] section per slot.
 * ReadDestination starts from a default-built TDestinationSetting and overwrites each field from
 * the file, so a missing section reads back as blank. WriteDestination erases the section of a
 * blank destination, which keeps that round trip stable. On read, Format is trimmed and
 * lower-cased and TitleDelay is clamped; the other fields are kept as the file holds them.
 */
#include "settings/destinationsettings.h"

#include "core/ini.h"

#include <algorithm>

namespace kz {

bool TDestinationSetting::isBlank() const {
    // Blank means equal in every field to a default-built setting, so a destination with only
    // Enabled set, or only the port changed, still counts as filled in.
    return *this == TDestinationSetting{};
}

QString TDestinationSetting::name() const {
    // A host that contains a colon and is not already bracketed is treated as an IPv6 literal and
    // bracketed to keep the port apart: server " ::1 ", port 8000 and mount "/live" give
    // "[::1]:8000/live".
    const QString host = Server.trimmed().contains(u':') && !Server.trimmed().startsWith(u'[')
                             ? u'[' + Server.trimmed() + u']'
                             : Server.trimmed();
    const QString address = host + u':' + QString::number(Port);
    // The trimmed mountpoint is appended as it stands, with no slash added.
    return ShoutCast ? address : address + Mountpoint.trimmed();
}

QString DestinationSection(int index) {
    // Index 2 gives "Destination3".
    return QStringLiteral("Destination%1").arg(index + 1);
}

TDestinationSetting ReadDestination(const TIniFile& file, int index) {
    const QString s = DestinationSection(index);
    TDestinationSetting d;
    if (!file.sectionExists(s)) return d;
    d.Enabled = file.readBool(s, QStringLiteral("Enabled"), false);
    d.Server = file.readString(s, QStringLiteral("Server"));
    // Out-of-range ports are kept as typed: the start names the fault rather than a quiet default.
    d.Port = file.readInteger(s, QStringLiteral("Port"), d.Port);
    d.Password = file.readString(s, QStringLiteral("Password"));
    d.ShoutCast = file.readBool(s, QStringLiteral("ShoutCast"), false);
    d.Mountpoint = file.readString(s, QStringLiteral("Mountpoint"));
    d.Tls = file.readBool(s, QStringLiteral("Tls"), false);
    d.TlsFingerprint = file.readString(s, QStringLiteral("TlsFingerprint"));
    // " MP3 " is stored as "mp3", so later comparisons with format names need no case folding.
    d.Format = file.readString(s, QStringLiteral("Format")).trimmed().toLower();
    d.Bitrate = file.readString(s, QStringLiteral("Bitrate")).trimmed();
    // A missing key reads as 0; 90 becomes 60 and -5 becomes 0.
    d.TitleDelay = std::clamp(file.readInteger(s, QStringLiteral("TitleDelay"), 0), 0, kMaxTitleDelaySeconds);
    return d;
}

void WriteDestination(TIniFile& file, int index, const TDestinationSetting& d) {
    const QString s = DestinationSection(index);
    // Erasing instead of writing defaults keeps unused slots out of the file, and reading the slot
    // back then yields the same blank setting.
    if (d.isBlank()) {
        file.eraseSection(s);
        return;
    }
    file.writeBool(s, QStringLiteral("Enabled"), d.Enabled);
    file.writeString(s, QStringLiteral("Server"), d.Server);
    file.writeInteger(s, QStringLiteral("Port"), d.Port);
    file.writeString(s, QStringLiteral("Password"), d.Password);
    file.writeBool(s, QStringLiteral("ShoutCast"), d.ShoutCast);
    file.writeString(s, QStringLiteral("Mountpoint"), d.Mountpoint);
    file.writeBool(s, QStringLiteral("Tls"), d.Tls);
    file.writeString(s, QStringLiteral("TlsFingerprint"), d.TlsFingerprint);
    file.writeString(s, QStringLiteral("Format"), d.Format);
    file.writeString(s, QStringLiteral("Bitrate"), d.Bitrate);
    file.writeInteger(s, QStringLiteral("TitleDelay"), d.TitleDelay);
}

} // namespace kz
