// Feeds: the feed reader's links open on the desktop. (Its fetcher runs from FormCreate to
// FormDestroy; its page and list are the window's.)
#include "app/form1.h"

namespace kz {

void TForm1::wireFeeds() {
    Feeds.OpenUrl = [this](const QString& url) { return m_urlOpener && m_urlOpener->openUrl(url); };
}

} // namespace kz
