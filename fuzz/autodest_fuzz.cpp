// The two inputs of the congestion dialog: "Destinations.ini" (a file the DJ may edit) and the
// directory list (from the network). Whatever the bytes, the destinations are bounded, each comes
// from a trimmed line with a ":" and names that line's first field; a listed broadcast's values are
// single lines of the text.
#include "core/codepage.h"
#include "core/textfile.h"
#include "corpusrunner.h"
#include "directory/autodest.h"
#include "directory/autodestlist.h"

#include <cstdlib>

namespace {

void checkDestinations(const QString& text) {
    const std::vector<kz::TDestinationLine> destinations = kz::ParseDestinations(text);
    if (destinations.size() > size_t(kz::kMaxAutoDestinations)) std::abort();
    for (const kz::TDestinationLine& d : destinations) {
        if (d.line != d.line.trimmed() || !d.line.contains(u':')) std::abort();
        if (d.info.server != d.line.section(u':', 0, 0) || d.info.total != 0 || d.info.count != 0)
            std::abort();
        if (d.line.contains(u'\n') || d.line.contains(u'\r')) std::abort();
    }
}

void checkList(const QString& text) {
    for (const kz::TListedBroadcast& b : kz::ReadListedBroadcasts(text))
        for (const QString* value : {&b.srv, &b.prt, &b.cln})
            if (value->contains(u'\n') || value->contains(u'\r') || !text.contains(*value)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkDestinations(kz::decodeTextFile(bytes));
    // The list as it comes over the wire (CP932).
    checkList(kz::fromAnsi(bytes));
    return 0;
}
