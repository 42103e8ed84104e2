// How long the main thread is held when the DJ chooses a pad's file: EffectComboBox1Change for a
// 60-second MP3 (44.1 kHz stereo, the usual jingle file), chosen over and over, alternating
// between two such files so that every choice opens one anew; min, median, max in milliseconds.
//
// It starts a PulseAudio test daemon of its own (the integration tests' fixture), so the pads'
// output opens as in the program; that happens at the first choice, which is left out.
//
//   pad_choose [--choices N] [--seconds S]   (defaults 10, 60)
#include "padbench.h"
#include "player/effectpads.h"
#include "settings/controlmodel.h"
#include "support/peers.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kz;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int choices = bench::positiveOption(argc, argv, "--choices", 10);
    const int seconds = bench::positiveOption(argc, argv, "--seconds", 60);
    bench::PadBench rig;
    if (!rig.start()) return 1;
    const QTemporaryDir& dir = rig.dir;
    for (const char* name : {"a.mp3", "b.mp3"}) {
        const test::ProcessResult made = test::runProcess(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=exprs=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=%1")
                 .arg(seconds - 0.5), // just under the old limit, which counted the decoder's padding
             QStringLiteral("-b:a"), QStringLiteral("192k"), dir.filePath(QStringLiteral("sound/") + name)},
            60000);
        if (!made.ok()) {
            std::fprintf(stderr, "ffmpeg: %s%s\n", made.err.constData(), qPrintable(made.error));
            return 1;
        }
    }
    TControlModel model;
    TEffectPads pads(model, dir.path(), rig.server.sinkName());
    pads.ScanSoundFolder();
    TComboBox& list = model.Form1.EffectComboBox1;
    std::vector<double> held;
    for (int i = 0; i <= choices; ++i) {
        list.setItemIndex(i % 2);
        const Clock::time_point start = Clock::now();
        pads.EffectComboBox1Change(list);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i > 0) held.push_back(ms); // the first also opens the output
    }
    std::sort(held.begin(), held.end());
    std::printf("choosing a %d s pad file holds the main thread: min %.2f ms, median %.2f ms, max %.2f ms "
                "(%zu choices)\n",
                seconds, held.front(), held[held.size() / 2], held.back(), held.size());
    return 0;
}
