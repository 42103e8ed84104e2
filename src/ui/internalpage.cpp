// "インターナル": the playlist player and the inputs beside the live one (player, Skype, virtual mix).
#include "ui/mainpages.h"
#include "ui/meters.h"
#include "ui/playlistview.h"
#include "ui/widgetkit.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace kz::ui {
namespace {

// Drawn on a 16-unit square at each size a toolbar asks for, in the button text's colour.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(ink);
        draw(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Continuous play: the list's rows with an arrow running down them, from one track to the next
// (not the fast-forward of a transport).
QIcon continuousIcon() {
    return drawnIcon([](QPainter& p) {
        for (const double y : {3.0, 8.0, 13.0})
            p.drawLine(QPointF(7.5, y), QPointF(14.5, y));
        p.drawLine(QPointF(3, 2), QPointF(3, 11.5));
        p.drawPolygon(QPolygonF{QPointF(0.5, 10.5), QPointF(5.5, 10.5), QPointF(3, 14.5)});
    });
}

// Repeat: a loop closing on its own arrow.
QIcon repeatIcon() {
    return drawnIcon([](QPainter& p) {
        QPainterPath loop;
        loop.moveTo(10, 4);
        loop.lineTo(5, 4);
        loop.arcTo(QRectF(1.5, 4, 7, 8), 90, 180);
        loop.lineTo(11, 12);
        loop.arcTo(QRectF(7.5, 4, 7, 8), 270, 135);
        p.setBrush(Qt::NoBrush);
        p.drawPath(loop);
        p.setBrush(p.pen().color());
        p.drawPolygon(QPolygonF{QPointF(9, 1), QPointF(12.5, 4), QPointF(9, 7)});
    });
}

} // namespace

void buildInternalPage(QWidget* page) {
    using R = QRect;
    QGroupBox* player = group(page, "GroupPlayer", R(4, 2, 292, 394));
    const std::pair<const char*, QStyle::StandardPixmap> listTools[] = {
        {"ToolOpen", QStyle::SP_DialogOpenButton},
        {"ToolDelete", QStyle::SP_TrashIcon},
        {"ToolPlay", QStyle::SP_MediaPlay},
        {"ToolStop", QStyle::SP_MediaStop},
        {"ToolCont", QStyle::SP_CustomBase},
        {"ToolRepeat", QStyle::SP_CustomBase},
        {"ToolUp", QStyle::SP_ArrowUp},
        {"ToolDown", QStyle::SP_ArrowDown},
    };
    int x = 8;
    for (const auto& [name, icon] : listTools) {
        const bool checkable = QByteArray(name) == "ToolCont" || QByteArray(name) == "ToolRepeat";
        QToolButton* tool = toolButton(player, name, R(x, 20, 28, 26), icon, checkable);
        // The desktop's own icons where its theme has them: "in order" and "again" as the DJ knows
        // them from other players; else our own drawing (Qt's style has neither).
        if (QByteArray(name) == "ToolCont")
            tool->setIcon(QIcon::fromTheme(QStringLiteral("media-playlist-consecutive"), continuousIcon()));
        else if (QByteArray(name) == "ToolRepeat")
            tool->setIcon(QIcon::fromTheme(QStringLiteral("media-playlist-repeat"), repeatIcon()));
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
