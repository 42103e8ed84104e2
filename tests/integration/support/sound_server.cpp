// The common part of the test's sound servers.
#include "support/sound_server.h"

#include "support/pipewire_server.h"
#include "support/pulse_server.h"

namespace kz::test {

// Blank lines are skipped; a line "3<TAB>kztest.monitor" becomes {"3", "kztest.monitor"}. A pactl
// failure gives no rows, which looks the same as an empty list.
QList<QStringList> SoundServer::listShort(const QString& what) const {
    const ProcessResult result = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
    QList<QStringList> rows;
    if (!result.ok()) return rows;
    for (const QByteArray& line : result.out.split('\n'))
        if (!line.trimmed().isEmpty()) rows << QString::fromUtf8(line).split(u'\t');
    return rows;
}

// Only PipeWire is checked; every other kind, pulseaudio included, is taken as available.
QString soundServerMissing(const QString& kind) {
    if (kind == QLatin1String("pipewire") && !PipeWireServer::installed())
        return QStringLiteral("PipeWire is not installed (packages pipewire, wireplumber, pipewire-pulse)");
    return {};
}

std::unique_ptr<SoundServer> makeSoundServer(const QString& kind) {
    // Any kind other than "pipewire", including a misspelt one, gives a PulseServer.
    if (kind == QLatin1String("pipewire")) return std::make_unique<PipeWireServer>();
    return std::make_unique<PulseServer>();
}

} // namespace kz::test
