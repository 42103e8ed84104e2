/*
 * Keeps pages and windows within the available screen. ChildrenExtent measures the union of a
 * widget's child rectangles. ScrollingContent sizes the content to that extent plus a margin,
 * registers it with the anchors, and wraps it in a resizable frameless scroll area. WindowRoom and
 * FittedMinimum clamp sizes. The platform checks read Qt's platform name.
 */
#include "ui/windowfit.h"

#include "ui/anchors.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace kz::ui {
namespace {

constexpr int kMargin = 4; // as the anchors count a designed size

} // namespace

QSize ChildrenExtent(const QWidget& content) {
    QRect extent;
    for (QObject* child : content.children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) extent |= w->geometry();
    // With no child widgets the rectangle is null and right() is -1, giving 0 by 0. Otherwise a
    // child at 10,10 sized 100 by 20 gives 110 by 30.
    return QSize(std::max(0, extent.right() + 1), std::max(0, extent.bottom() + 1));
}

QScrollArea* ScrollingContent(QWidget* content, QSize smallest, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    // Sized before the area takes it: the anchors measure the designed size from here.
    content->resize(ChildrenExtent(*content) + QSize(kMargin, kMargin));
    TAnchors::of(*content);
    content->setMinimumSize(smallest);
    area->setWidget(content);
    return area;
}

QSize WindowRoom(const QRect& available, QSize frame, QSize panels) {
    // A frame or panel larger than the free area would give negative sizes; they are clamped to 0.
    return (available.size() - frame - panels).expandedTo(QSize(0, 0));
}

QSize FittedMinimum(QSize wanted, QSize room, QSize floor) {
    // The floor wins over the room. For example, wanted 800x600 with room 700x650 and floor
    // 400x300 gives 700x600.
    return wanted.boundedTo(room).expandedTo(floor);
}

bool PlatformPlacesWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool PlatformHasNoDesktop() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

} // namespace kz::ui
