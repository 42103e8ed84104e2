// Fuzz target for the MIDI tempo-map reader: any bytes give a timing or a refusal, never a crash
// or a hang, and a timing's conversions stay sane.
#include "audio/streams/midistream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto timing = kz::TMidiTiming::scan(bytes, &error);
    if (!timing) {
        if (error.isEmpty()) {
            std::fprintf(stderr, "midi_timing_fuzz: refused without a reason\n");
            std::abort();
        }
        return 0;
    }
    const double length = timing->lengthSeconds();
    if (!std::isfinite(length) || length < 0) {
        std::fprintf(stderr, "midi_timing_fuzz: length %f\n", length);
        std::abort();
    }
    timing->tickAt(length / 2);
    return 0;
}

#include "corpusrunner.h"
