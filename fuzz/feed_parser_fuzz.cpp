// A feed as any server may send it: the parser keeps at most its item bound and never throws,
// and the page built from it ends as a page should, whatever the values hold. The parse runs on
// a small stack: a feed's nesting must never be the depth of a recursion.
#include "corpusrunner.h"
#include "feeds/feeddiscovery.h"
#include "feeds/feedpage.h"
#include "feeds/feedparser.h"

#include <QLocale>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "feed_parser_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kz::TFeedParse parsed;
    RunOnSmallStack([&] { parsed = kz::ParseFeed(bytes); });
    check(parsed.feed.Items.size() <= size_t(kz::kMaxFeedItems), "more items than the bound");
    check(parsed.ok || !parsed.error.isEmpty(), "a failed parse without a reason");
    if (parsed.ok) check(kz::LooksLikeFeed(bytes), "a feed that discovery would not take for one");
    kz::TFeedPage page(kz::TemplateLines(QStringLiteral("%KAZARSS_MASTERTITLE%")),
                       kz::TemplateLines(QStringLiteral("%KAZA_ITEMTITLE% %KAZA_ITEMBODY%")), QLocale::c());
    const QString html = page.Render(parsed.feed);
    check(html.startsWith(QLatin1String("<html><head>\r\n")) &&
              html.endsWith(QLatin1String("</body></html>\r\n")),
          "the page is not whole");
    const QString viewable = kz::ViewableFeedHtml(html);
    static const QRegularExpression script(QStringLiteral("<script(?![a-z])"),
                                           QRegularExpression::CaseInsensitiveOption);
    check(!viewable.contains(script), "a script reaches the view");
    return 0;
}
