// A web page as any site may send it: discovery never throws, ends, and a feed found is an
// absolute address.
#include "corpusrunner.h"
#include "feeds/feeddiscovery.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "feed_head_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* page : {"http://host/dir/page.html", "https://host/dir/page.html"}) {
        const auto link = kz::FindFeedLink(text, QString::fromLatin1(page));
        if (link) check(link->startsWith(QLatin1String("http")), "a feed address that is not absolute");
    }
    return 0;
}
