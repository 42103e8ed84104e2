// "RSS": the subscribed feeds and the feed view.
#include "ui/feedview.h"
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QHeaderView>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTreeWidget>

namespace kz::ui {

// Places the RSS page's six tool buttons, the feed list, and the feed browser with its status bar,
// all at fixed pixel positions.
void buildRssPage(QWidget* page) {
    using R = QRect;
    const std::pair<const char*, QStyle::StandardPixmap> tools[] = {
        {"ToolRSSOpen", QStyle::SP_FileDialogNewFolder}, {"ToolRSSDelete", QStyle::SP_TrashIcon},
        {"ToolRSSReload", QStyle::SP_BrowserReload},     {"ToolRSSUp", QStyle::SP_ArrowUp},
        {"ToolRSSDown", QStyle::SP_ArrowDown},           {"ToolLiveToggle", QStyle::SP_MediaVolume},
    };
    int x = 4;
    for (const auto& [name, icon] : tools) {
        // The buttons are 28 wide on a 30-pixel pitch, running from x 4 to x 154; only
        // ToolLiveToggle passes true as the last argument.
        toolButton(page, name, R(x, 2, 28, 26), icon, QByteArray(name) == "ToolLiveToggle");
        x += 30;
    }
    auto* feeds = new TFeedListView(page);
    feeds->setObjectName(QStringLiteral("ListView2"));
    feeds->setGeometry(4, 32, 236, 364);
    feeds->setRootIsDecorated(false);
    feeds->setColumnCount(3); // the headers come from the control model
    // The three sections of 150, 100 and 100 pixels add up to 350, which is wider than the
    // 236-pixel list.
    feeds->header()->resizeSection(0, 150);
    feeds->header()->resizeSection(1, 100);
    feeds->header()->resizeSection(2, 100);

    auto* view = new TFeedBrowser(page);
    view->setObjectName(QStringLiteral("UIWebBrowser1"));
    view->setGeometry(244, 2, 366, 370);
    // The status bar sits below the browser, which ends at 2 + 370 = 372, so there is a 2-pixel
    // gap before 374; the bar's size grip is switched off.
    auto* status = new QStatusBar(page);
    status->setObjectName(QStringLiteral("StatusBar2"));
    status->setGeometry(244, 374, 366, 22);
    status->setSizeGripEnabled(false);
}

} // namespace kz::ui
