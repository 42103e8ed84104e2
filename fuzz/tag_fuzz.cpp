// Fuzz target for the tag reader and the playlist reader: any bytes, under the name of each sound
// format and of each playlist format, give a record with a title (at worst the file name) and a
// list or a refusal with a reason, never a crash or a hang.
#include "player/playlistfile.h"
#include "player/tagreader.h"

#include "corpusrunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

[[noreturn]] void fail(const char* what, const QString& path) {
    std::fprintf(stderr, "tag_fuzz: %s (%s)\n", what, qPrintable(path));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) fail("no temporary folder", dir.path());
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const char* ext : {"mp3", "ogg", "opus", "flac", "m4a", "wma", "wav"}) {
        const QString path = dir.filePath(QStringLiteral("input.") + QLatin1String(ext));
        if (!writeFile(path, bytes)) fail("cannot write", path);
        // On a small stack, so that reading that recurses on the input's depth shows at once.
        kz::TTagRecord record;
        RunOnSmallStack([&] { record = kz::ReadTags(path); });
        if (record.Title.isEmpty()) fail("no title", path);
        if (record.Seconds < 0) fail("negative length", path);
    }
    for (const char* ext : {"m3u", "m3u8", "pls"}) {
        const QString path = dir.filePath(QStringLiteral("input.") + QLatin1String(ext));
        if (!writeFile(path, bytes)) fail("cannot write", path);
        QString error;
        const auto entries = kz::ReadPlaylist(path, &error);
        if (!entries && error.isEmpty()) fail("refused without a reason", path);
        if (entries && entries->size() > 100000) fail("too many entries", path);
        if (entries)
            for (const QString& entry : *entries)
                if (entry.isEmpty()) fail("an empty entry", path);
    }
    return 0;
}
