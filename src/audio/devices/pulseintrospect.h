#pragma once
// The requests to the sound server that the call and loopback inputs need beyond opening streams:
// the outputs (sinks) and which one is the default, the playing streams (sink inputs) with the
// program that plays each, moving a stream to another output, loading and unloading modules.
// Each is one request on the shared connection, bounded by TPulseContext::kRequestTimeoutMs; a
// failure or a server that does not answer gives false / nullopt with *error set, never a hang.
//
// Threads: any thread but a libpulse callback (the main thread in the program); never the capture
// thread, since every call waits for the server.
#include "audio/streams/stream.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace kz {

struct TSinkInfo {
    uint32_t index = 0;
    QString name;
    QString description;
    QString monitorSource; // the source that captures what the sink plays
    uint32_t ownerModule = 0xFFFFFFFFu;
};

struct TSinkInputInfo {
    uint32_t index = 0;
    uint32_t sink = 0;
    QString processBinary;              // application.process.binary
    QString applicationName;            // application.name
    qint64 processId = 0;               // application.process.id; 0 when not given
    uint32_t ownerModule = 0xFFFFFFFFu; // the module that plays it (a loopback) or serves its client
    QString mediaName;                  // media.name (a browser tab, a track)
    bool hasClient = true;              // false for a stream a module plays itself (a loopback)
};

struct TModuleInfo {
    uint32_t index = 0;
    QString name;
    QString argument;
};

namespace pulse {

std::optional<QList<TSinkInfo>> listSinks(TAudioError* error = nullptr);
// The name of the output that streams without a device of their own play on.
std::optional<QString> defaultSinkName(TAudioError* error = nullptr);
std::optional<QList<TSinkInputInfo>> listSinkInputs(TAudioError* error = nullptr);
bool moveSinkInput(uint32_t sinkInput, uint32_t sink, TAudioError* error = nullptr);
// The stream's volume on every channel, 0..1 (1 = as played).
bool setSinkInputVolume(uint32_t sinkInput, double volume, TAudioError* error = nullptr);
// The new module's index.
std::optional<uint32_t> loadModule(const QString& name, const QString& arguments,
                                   TAudioError* error = nullptr);
bool unloadModule(uint32_t module, TAudioError* error = nullptr);
std::optional<QList<TModuleInfo>> listModules(TAudioError* error = nullptr);

} // namespace pulse
} // namespace kz
