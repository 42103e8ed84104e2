// What the pads' measurements share: their `--name N` options, and a PulseAudio test daemon of their
// own (the integration tests' fixture) with an empty sound folder beside it.
#pragma once

#include "support/pulse_server.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kz::bench {

// The value of `name` (e.g. "--presses") on the command line, at least 1; `fallback` without it.
inline int positiveOption(int argc, char** argv, const char* name, int fallback) {
    int value = fallback;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) value = std::max(1, std::atoi(argv[++i]));
    return value;
}

// The daemon and the folder whose "sound" sub-folder the pads read.
struct PadBench {
    test::PulseServer server;
    QTemporaryDir dir;

    // False, with the reason printed, when the daemon does not start.
    bool start() {
        if (!server.start()) {
            std::fprintf(stderr, "no PulseAudio test daemon: %s\n", qPrintable(server.errorText()));
            return false;
        }
        return QDir().mkpath(dir.filePath(QStringLiteral("sound")));
    }
};

} // namespace kz::bench
