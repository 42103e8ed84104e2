// An OPML file as anyone may hand it over: only http and https addresses come out, each once,
// within the feed bound, and a file that gives nothing says why. The read runs on a small stack:
// the file's nesting must never be the depth of a recursion.
#include "corpusrunner.h"
#include "feeds/opml.h"

#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "opml_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    QStringList addresses;
    RunOnSmallStack([&] { addresses = kz::ReadOPML(bytes, &error); });
    check(addresses.size() <= kz::kMaxOpmlFeeds, "more feeds than the bound");
    check(!addresses.isEmpty() || !error.isEmpty() || bytes.contains("opml"),
          "nothing read without a reason");
    check(addresses.removeDuplicates() == 0, "an address twice");
    for (const QString& address : addresses) {
        const QUrl url(address);
        check(url.scheme() == u"http" || url.scheme() == u"https", "an address that is not a web address");
    }
    return 0;
}
