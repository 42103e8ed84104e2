#pragma once
// The servers the show goes to besides the main one: `[Destination1]` … `[Destination8]` of
// setting.ini. Each names its server (as the main server's fields do), its stream (a format and a
// bit rate, empty for the main stream's) and its title delay. A destination's password is kept
// like the main server's (keptsecrets.h).
//
// Threads: plain values; read and written on the main thread with the settings.
#include <QString>

#include <array>

namespace kz {

class TIniFile;

inline constexpr int kMaxOtherDestinations = 8;
// The longest title delay a destination (or the main server, [Meta] TitleDelay) takes, in seconds.
inline constexpr int kMaxTitleDelaySeconds = 60;

struct TDestinationSetting {
    bool Enabled = false;
    QString Server{};
    int Port = 8000;
    QString Password{};
    bool ShoutCast = false;
    QString Mountpoint{};
    bool Tls = false;
    QString TlsFingerprint{};
    // A format's name ("mp3", "opus"; kStreamFormats); empty: the main stream's format.
    QString Format{};
    // kbit/s as typed; empty: the format's rate on the main window.
    QString Bitrate{};
    int TitleDelay = 0;

    // Nothing was ever filled in: the section is not written.
    bool isBlank() const;
    // "host:port/mount" (a SHOUTcast server has no mount): how lists, the remote and messages name it.
    QString name() const;
    friend bool operator==(const TDestinationSetting&, const TDestinationSetting&) = default;
};

using TDestinationSettings = std::array<TDestinationSetting, kMaxOtherDestinations>;

// "Destination1" for index 0.
QString DestinationSection(int index);

// The section's values (the password as the file holds it); a missing section is blank.
TDestinationSetting ReadDestination(const TIniFile& file, int index);
// Writes the section whole, or erases it for a blank destination. The password is written as
// given: the caller moves it to the keyring afterwards.
void WriteDestination(TIniFile& file, int index, const TDestinationSetting& d);

} // namespace kz
