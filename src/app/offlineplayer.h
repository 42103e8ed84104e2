#pragma once
// The offline monitor's player over the audio layer: the monitor's stream (or its recording)
// decoded and played on the output device.
//
// Threads: openUrl on the monitor's player job thread, openFile on the main thread; a playback is
// destroyed on either (see IOfflinePlayback).
#include "offline/offlineplayback.h"

#include <QString>

namespace kz {

class TAudioOfflinePlayer : public IOfflinePlayer {
public:
    // The output device ("" = the default output).
    explicit TAudioOfflinePlayer(QString outputDevice = {}) : m_outputDevice(std::move(outputDevice)) {}
    std::unique_ptr<IOfflinePlayback> openUrl(const QString& url, bool aacReader) override;
    std::unique_ptr<IOfflinePlayback> openFile(const QString& path) override;

private:
    QString m_outputDevice;
};

} // namespace kz
