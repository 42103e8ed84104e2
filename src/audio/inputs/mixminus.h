#pragma once
// The mix-minus return: a microphone of the sound server ("Kazaguru mix-minus", a remap source
// over the monitor of our null output "kazaguru_mixminus") that carries the broadcast mix without
// the call's share. The call program takes it as its microphone, so the partner hears the show
// without hearing themselves. The capture callback makes the signal (TAudioEngine::MixMinusOn);
// a playback plays it into the null output.
//
// The modules are ours: loaded by start(), unloaded by stop(); ones left behind by a run that did
// not end cleanly are found by their arguments and taken over.
//
// Threads: main thread only; every call waits for the sound server within its time limits.
#include "audio/streams/stream.h"

#include <cstdint>
#include <memory>

namespace kz {

class TAudioEngine;
class TPlayback;
class TPushStream;

class TMixMinus {
public:
    static constexpr const char* kSinkName = "kazaguru_mixminus";
    static constexpr const char* kSourceName = "kazaguru_mixminus_mic";

    explicit TMixMinus(TAudioEngine& engine);
    ~TMixMinus();
    TMixMinus(const TMixMinus&) = delete;
    TMixMinus& operator=(const TMixMinus&) = delete;

    // False with *error set, and nothing left loaded, when the sound server refuses.
    bool start(TAudioError* error);
    void stop();
    bool running() const { return m_playback != nullptr; }

private:
    void unload();

    TAudioEngine& m_engine;
    std::shared_ptr<TPushStream> m_stream; // held while its playback pulls it
    std::unique_ptr<TPlayback> m_playback;
    uint32_t m_sinkModule = 0xFFFFFFFFu;
    uint32_t m_sourceModule = 0xFFFFFFFFu;
};

} // namespace kz
