// What a test needs of a sound server, whichever it is, so that one test runs against PulseAudio
// and PipeWire's PulseAudio service alike (a parameterised fixture). Each has one null sink
// "kztest", the default output, whose monitor "kztest.monitor" captures what is played into it.
#pragma once

#include "support/peers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace kz::test {

class SoundServer {
public:
    virtual ~SoundServer() = default;
    virtual bool start() = 0;
    virtual QString errorText() const = 0;
    virtual QString address() const = 0;
    virtual ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const = 0;
    QString sinkName() const { return QStringLiteral("kztest"); }
    QString monitorName() const { return QStringLiteral("kztest.monitor"); }
    // The rows of `pactl list short WHAT`, each split at its tabs (index, name, ...); empty on failure.
    QList<QStringList> listShort(const QString& what) const;
};

// "pulseaudio" or "pipewire".
std::unique_ptr<SoundServer> makeSoundServer(const QString& kind);

// The servers a parameterised test runs on (also its name part).
inline const QString kSoundServers[] = {QStringLiteral("pulseaudio"), QStringLiteral("pipewire")};

// Why a test cannot run on `kind` on this machine (PipeWire not installed), or empty when it can.
QString soundServerMissing(const QString& kind);

} // namespace kz::test
