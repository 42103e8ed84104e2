// The directory list parser: whatever a directory server sends (as CP932, or as UTF-8 when a list
// was saved elsewhere), no line break ends up inside a field, every number is a count, and the
// first record is found again by its own server, port and mount.
#include "corpusrunner.h"
#include "directory/directorylist.h"

#include <cstdlib>

namespace {

void check(const QList<kz::TDirectoryRecord>& records) {
    for (const kz::TDirectoryRecord& r : records) {
        if (r.fields().isEmpty()) std::abort();
        for (const auto& [key, value] : r.fields())
            if (key.contains(u'\n') || key.contains(u'\r') || value.contains(u'\n') || value.contains(u'\r'))
                std::abort();
    }
    if (records.isEmpty()) return;
    const kz::TDirectoryRecord& first = records.first();
    const int port = kz::ReadDirectoryNumber(first.value(u"prt"));
    const auto own = kz::FindOwnBroadcast(records, first.value(u"srv"), port, first.value(u"mnt"));
    if (!own || own->current < 0 || own->total < 0 || own->max < 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(kz::ParseDirectoryList(bytes));
    check(kz::ParseDirectoryList(QString::fromUtf8(bytes)));
    return 0;
}
