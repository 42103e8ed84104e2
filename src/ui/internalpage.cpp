// "インターナル": the playlist player and the inputs beside the live one (player, Skype, virtual mix).
#include "ui/mainpages.h"
#include "ui/meters.h"
#include "ui/playlistview.h"
#include "ui/widgetkit.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace kz::ui {

void buildInternalPage(QWidget* page) {
    using R = QRect;
    QGroupBox* player = group(page, "GroupPlayer", R(4, 2, 292, 394));
    const std::pair<const char*, QStyle::StandardPixmap> listTools[] = {
        {"ToolOpen", QStyle::SP_DialogOpenButton},
        {"ToolDelete", QStyle::SP_TrashIcon},
        {"ToolPlay", QStyle::SP_MediaPlay},
        {"ToolStop", QStyle::SP_MediaStop},
        {"ToolCont", QStyle::SP_MediaSeekForward},
        {"ToolRepeat", QStyle::SP_BrowserReload},
        {"ToolUp", QStyle::SP_ArrowUp},
        {"ToolDown", QStyle::SP_ArrowDown},
    };
    int x = 8;
    for (const auto& [name, icon] : listTools) {
        const bool checkable = QByteArray(name) == "ToolCont" || QByteArray(name) == "ToolRepeat";
        QToolButton* tool = toolButton(player, name, R(x, 20, 28, 26), icon, checkable);
        // The desktop's own icons where its theme has them: "in order" and "again" as the DJ knows
        // them from other players.
        const char* themed = QByteArray(name) == "ToolCont"     ? "media-playlist-consecutive"
                             : QByteArray(name) == "ToolRepeat" ? "media-playlist-repeat"
                                                                : nullptr;
        if (themed) tool->setIcon(QIcon::fromTheme(QString::fromLatin1(themed), tool->icon()));
        x += 30;
    }
    auto* list = new TPlayListView(player);
    list->setObjectName(QStringLiteral("ListView1"));
    list->setGeometry(8, 50, 276, 232);
    list->setColumnCount(3); // the headers come from the control model; the view sizes them

    seekTrack(player, "YTrackBar1", R(8, 288, 276, 24));
    const std::pair<const char*, QStyle::StandardPixmap> transport[] = {
        {"ToolIntlPrev", QStyle::SP_MediaSkipBackward},
        {"ToolIntlPlay", QStyle::SP_MediaPlay},
        {"ToolIntlStop", QStyle::SP_MediaStop},
        {"ToolIntlNext", QStyle::SP_MediaSkipForward},
    };
    x = 8;
    for (const auto& [name, icon] : transport) {
        toolButton(player, name, R(x, 316, 28, 26), icon);
        x += 30;
    }
    label(player, "TimeLabel", R(136, 316, 60, 26));
    label(player, "LabelTimeLag", R(8, 348, 276, 22));
    label(player, "LabelPlayable", R(8, 370, 64, 20));
    dropDown(player, "ComboBox1", R(74, 370, 210, 20));

    QGroupBox* control = group(page, "GroupControl", R(300, 2, 310, 394));
    toggle(control, "InternalInButton", R(8, 20, 144, 28));
    toggle(control, "SkypeInButton", R(158, 20, 144, 28));
    toggle(control, "VirtualMixButton", R(8, 52, 294, 28));
    label(control, "LabelListenVolume", R(8, 86, 86, 22));
    hTrack(control, "InternalVolume", R(96, 86, 206, 22));
    label(control, "LabelInternalVolume", R(8, 110, 86, 22));
    hTrack(control, "InternalVolume2", R(96, 110, 206, 22));
    label(control, "LabelCombine", R(8, 134, 86, 20));
    hScroll(control, "InternalCombine", R(96, 136, 206, 16));
    check(control, "CheckVolumeLink", R(8, 158, 294, 22));

    QGroupBox* balance = group(control, "GroupSkypeBalancer", R(8, 184, 96, 204));
    label(balance, "LabelLive", R(8, 18, 80, 18));
    vTrack(balance, "InnerMixer", R(35, 36, 26, 112));
    label(balance, "LabelFriends", R(8, 148, 80, 18));
    button(balance, "InnerN", R(8, 172, 80, 24));

    QGroupBox* skype = group(control, "GroupSkype", R(108, 184, 60, 204));
    label(skype, "LabelSkypeDest", R(8, 18, 44, 18));
    vTrack(skype, "SkypeDest", R(17, 36, 26, 130));
    button(skype, "SkypeDestN", R(8, 172, 44, 24));

    QGroupBox* vmix = group(control, "GroupVMix", R(172, 184, 130, 204));
    vTrack(vmix, "VMixMixer", R(14, 24, 26, 142));
    for (const auto& [name, left] : {std::pair{"MusicGauge3", 60}, std::pair{"MusicGauge4", 84}}) {
        auto* gauge = new TMusicGauge(vmix);
        gauge->setObjectName(QString::fromLatin1(name));
        gauge->setGeometry(left, 24, 18, 142);
    }
    button(vmix, "VMixN", R(8, 172, 114, 24));

    // The call's settings: its programs, the caller in the DJ's ears, streams picked as the call. No
    // room on the page: a panel over the controls, shown and hidden from the controls' title row.
    QPushButton* openCall = button(control, "ButtonCallSettings", R(206, 0, 98, 18));
    auto* callPanel = new QFrame(page);
    callPanel->setObjectName(QStringLiteral("CallSettingsPanel"));
    callPanel->setFrameShape(QFrame::StyledPanel);
    callPanel->setAutoFillBackground(true);
    callPanel->setGeometry(348, 22, 262, 190);
    callPanel->hide();
    QGroupBox* call = group(callPanel, "GroupCallSettings", R(4, 4, 254, 182));
    label(call, "LabelCallPrograms", R(8, 20, 238, 20));
    edit(call, "EditCallPrograms", R(8, 42, 238, 22));
    check(call, "CheckHearCaller", R(8, 70, 238, 22));
    hTrack(call, "TrackHearCaller", R(8, 94, 238, 22));
    dropDown(call, "ComboCallStreams", R(8, 124, 238, 22));
    button(call, "ButtonCallStreamPick", R(8, 150, 116, 24));
    button(call, "ButtonCallStreamsRefresh", R(130, 150, 116, 24));
    QObject::connect(openCall, &QPushButton::clicked, callPanel, [callPanel] {
        callPanel->setVisible(!callPanel->isVisible());
        callPanel->raise();
    });
}

} // namespace kz::ui
