// Fuzz target for the frame-sync finders and the listener start plan of the offline monitor: the
// bytes a source streams to it. A result must lie inside the bytes, and more bytes after the ones
// searched must never move a confirmed frame or uncover one before where the search stopped. Built
// with -fsanitize=fuzzer and -DKZ_LIBFUZZER it is a libFuzzer target; without, it is a program that
// runs every file named on its command line.
#include "offline/framesync.h"
#include "offline/sourceheader.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "framesync_fuzz: %s\n", what);
        std::abort();
    }
}

using Finder = kz::TFrameSync (*)(QByteArrayView, qsizetype);

void checkFinder(Finder find, QByteArrayView all, qsizetype from, qsizetype cut) {
    using Result = kz::TFrameSync::Result;
    const kz::TFrameSync whole = find(all, from);
    if (whole.result == Result::NotFound) {
        check(whole.at == -1, "nothing found, yet a position");
    } else {
        check(whole.at >= from && whole.at < all.size(), "position outside the bytes searched");
    }
    if (whole.result == Result::Found) {
        check(whole.length > 0 && whole.at + whole.length <= all.size(), "frame runs past the bytes");
        const kz::TFrameSync again = find(all, whole.at);
        check(again.result == Result::Found && again.at == whole.at && again.length == whole.length,
              "a frame is not found again from its own start");
    }

    // The same search over the first `cut` bytes only, as a listener joining earlier would see them.
    const kz::TFrameSync prefix = find(all.first(cut), from);
    switch (prefix.result) {
    case Result::Found:
        check(whole.result == Result::Found && whole.at == prefix.at && whole.length == prefix.length,
              "more bytes moved a confirmed frame");
        break;
    case Result::NeedMore:
        check(whole.result == Result::NotFound || whole.at >= prefix.at,
              "a frame before where the search waited");
        break;
    case Result::NotFound:
        check(whole.result == Result::NotFound || whole.at >= cut, "a frame in bytes judged frameless");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView all(reinterpret_cast<const char*>(data), qsizetype(size));
    // Where to start and where to cut, taken from the data itself.
    const qsizetype from = size ? data[0] % 8 : 0;
    const qsizetype cut = size ? qsizetype((size_t(data[size - 1]) * 257 + data[size / 2]) % (size + 1)) : 0;
    for (const Finder find :
         {Finder(&kz::FindMpegAudioFrame), Finder(&kz::FindAdtsFrame), Finder(&kz::FindOggPage)})
        checkFinder(find, all, from, cut);

    for (const int kind : {kz::okMpeg, kz::okOgg, kz::okAac, kz::okOther})
        for (const bool haveHeader : {false, true}) {
            const kz::TListenerStart start = kz::PlanListenerStart(kind, all, haveHeader);
            check(start.skip >= 0 && start.skip <= all.size(), "start outside the bytes");
            check(!start.sendOggHeader || (kind == kz::okOgg && haveHeader), "a header that is not there");
        }
    return 0;
}

#include "corpusrunner.h"
