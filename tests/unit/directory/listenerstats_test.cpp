// The listener display and the index indicator, driven as the job and the DJ drive them: the
// figures a pass hands over, the reset off air, and the indicator as a link that only opens web
// pages. (Passes against real servers: the integration tests.)
#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "directory/listenerstats.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

class ListenerDisplay : public ::testing::Test {
protected:
    ListenerDisplay() {
        stats.OpenURL = [this](const QString& url) { opened << url; };
        QObject::connect(&stats, &TListenerStats::figuresChanged, [this] { ++changes; });
    }
    // What the display shows: the three numbers, the three bars, the indicator.
    std::tuple<QString, QString, QString, int, int, int, bool> shown() const {
        return {f.LabelListener.caption(),  f.LabelTotalListener.caption(),  f.LabelMAXListener.caption(),
                f.GaugeListener.position(), f.GaugeTotalListener.position(), f.GaugeMAXListener.position(),
                f.RadioIndex.checked()};
    }
    void listed(const QString& pageUrl) {
        stats.DirectoryPageURL = pageUrl;
        stats.KThdComp2Synchronize(0, 1);
    }

    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TListenerStats stats{model, broadcaster};
    QStringList opened;
    int changes = 0;
};

TEST_F(ListenerDisplay, ShowsWhatAPassHandsOver) {
    EXPECT_EQ(shown(), std::make_tuple(QString("0"), QString("0"), QString("0"), 0, 0, 0, false));
    EXPECT_FALSE(f.RadioIndex.enabled());

    stats.KThdComp2Synchronize(0, 1);
    stats.KThdComp2Synchronize(1, 3);
    stats.KThdComp2Synchronize(2, 10);
    stats.KThdComp2Synchronize(3, 250); // a full bar, the whole number
    EXPECT_EQ(shown(), std::make_tuple(QString("3"), QString("10"), QString("250"), 3, 10, 200, true));
    EXPECT_TRUE(f.RadioIndex.enabled());
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Link);
    EXPECT_EQ(stats.Figures, (TListenerFigures{3, 10, 250, true}));

    // Not listed any more: unchecked, disabled, plain.
    stats.KThdComp2Synchronize(0, 0);
    EXPECT_FALSE(f.RadioIndex.checked());
    EXPECT_FALSE(f.RadioIndex.enabled());
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Plain);
    EXPECT_FALSE(stats.Figures.listed);
}

TEST_F(ListenerDisplay, OffAirATickResetsEverythingButTheIndicatorsLook) {
    stats.Target = [] { return std::optional<TStatsTarget>(); }; // the source connection is down
    stats.KThdComp2Synchronize(0, 1);
    stats.KThdComp2Synchronize(1, 4);
    stats.KThdComp2Synchronize(3, 6);
    changes = 0;

    stats.Timer8Timer();
    EXPECT_EQ(shown(), std::make_tuple(QString("0"), QString("0"), QString("0"), 0, 0, 0, false));
    EXPECT_EQ(stats.Figures, TListenerFigures{});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(stats.KThdComp2.running());
    EXPECT_TRUE(f.RadioIndex.enabled()) << "the tick leaves the enabled state as it is";
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Link);

    stats.Timer8Timer();
    EXPECT_EQ(changes, 1) << "nothing changed, nothing to announce";
}

TEST_F(ListenerDisplay, AnOfflineBroadcastIsNotCounted) {
    stats.Target = [] {
        TStatsTarget offline;
        offline.Host = QStringLiteral("127.0.0.1");
        offline.Offline = true;
        return std::optional<TStatsTarget>(offline);
    };
    stats.KThdComp2Synchronize(1, 4);
    stats.Timer8Timer();
    EXPECT_FALSE(stats.KThdComp2.running());
    EXPECT_EQ(f.LabelListener.caption(), QStringLiteral("4"));
}

TEST_F(ListenerDisplay, TheIndicatorIsALinkWhileListed) {
    // Not listed: the mouse changes nothing and a click opens nothing.
    stats.RadioIndexMouseEnter();
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Plain);
    stats.DirectoryPageURL = QStringLiteral("http://ladio.example/p/1");
    stats.RadioIndexMouseUp();
    EXPECT_TRUE(opened.isEmpty());

    listed(QStringLiteral("http://ladio.example/p/1"));
    stats.RadioIndexMouseEnter();
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Hover);
    stats.RadioIndexMouseUp();
    stats.RadioIndexMouseLeave();
    EXPECT_EQ(stats.RadioIndexStyle, TLinkStyle::Link);
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://ladio.example/p/1")});

    // Off air the tick unchecks it but leaves it enabled: a click then opens nothing.
    stats.Target = [] { return std::optional<TStatsTarget>(); };
    stats.Timer8Timer();
    stats.RadioIndexMouseUp();
    EXPECT_EQ(opened.size(), 1);
}

// The tweet's directory link: a new broadcast starts without the previous one's page.
TEST_F(ListenerDisplay, ANewBroadcastForgetsThePreviousDirectoryPage) {
    listed(QStringLiteral("http://ladio.example/p/1"));
    emit broadcaster.started();
    EXPECT_EQ(stats.DirectoryPageURL, QString());
    stats.FirstPassTimer.stop();
}

TEST_F(ListenerDisplay, OnlyWebPagesAreOpened) {
    // The page address comes from the network.
    for (const char* url : {"https://ladio.example/p?id=1", "HTTP://ladio.example/"}) {
        opened.clear();
        listed(QString::fromUtf8(url));
        stats.RadioIndexMouseUp();
        EXPECT_EQ(opened, QStringList{QString::fromUtf8(url)});
    }
    for (const char* url :
         {"", "file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "smb://host/share", "-http://x/",
          "http:///nohost", "http://x/\nfile:///etc/passwd"}) {
        opened.clear();
        listed(QString::fromUtf8(url));
        stats.RadioIndexMouseUp();
        EXPECT_TRUE(opened.isEmpty()) << url;
    }
}

} // namespace
} // namespace kz
