// A web page's head as any site may send it: the tokenizer ends after a bounded number of tokens
// or reports its error, and a feed found is an absolute address.
#include "core/errors.h"
#include "corpusrunner.h"
#include "feeds/feeddiscovery.h"
#include "feeds/feedtokenizer.h"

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
    try {
        kz::TMonaHtmlParser tokens(text);
        qsizetype count = 0;
        for (kz::TFeedToken token = tokens.next(); token.kind != kz::TFeedToken::End; token = tokens.next()) {
            check(++count <= text.size(), "more tokens than characters");
            check(!token.text.contains(u'\n') && !token.text.contains(u'\r'), "a line break in a token");
        }
    } catch (const kz::TKazaguruError& e) {
        check(e.message().startsWith(QStringLiteral("HTMLの解析に失敗しました:")),
              "an error of another kind");
    }
    for (const char* page : {"http://host/dir/page.html", "https://host/dir/page.html"}) {
        try {
            const auto link = kz::FindFeedLink(text, QString::fromLatin1(page));
            if (link) check(link->startsWith(QLatin1String("http")), "a feed address that is not absolute");
        } catch (const kz::TKazaguruError&) {
        }
    }
    return 0;
}
