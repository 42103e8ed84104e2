// The statistics answers of SHOUTcast and icecast servers: whatever comes back, the figures are
// counts (at most eight digits from the SHOUTcast page), and a page without a tag yields 0 for it.
#include "corpusrunner.h"
#include "directory/serverstats.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const kz::TServerCounts page = kz::ScanShoutcastStats(bytes);
    for (const int count : {page.current, page.total, page.max})
        if (count < 0 || count > 99'999'999) std::abort();
    if (!bytes.contains("<CURRENTLISTENERS>") && page.current != 0) std::abort();

    for (const char* mount : {"/live", "/", ""}) {
        kz::TServerCounts status;
        if (kz::ParseIcecastStatus(bytes, QString::fromLatin1(mount), &status) &&
            (status.current < 0 || status.max < 0 || status.total != 0))
            std::abort();
    }
    return 0;
}
