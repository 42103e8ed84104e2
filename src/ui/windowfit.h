#pragma once
// What keeps the windows inside the screen the DJ has: pages that scroll when the window is smaller
// than they were designed, and window sizes bounded by the room the desktop leaves (panels, title
// bars). A window manager or a Wayland compositor that is asked for a size it cannot give either
// cuts the window or ends the program, so nothing here ever asks for more than the room.
//
// Threads: main thread only.
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace kz::ui {

// Puts `content` (its children at their designed places) into a frameless scroll area that
// stretches it over the view, but never below `smallest` (then it scrolls). The content's designed
// size is the extent of its children plus a margin.
QScrollArea* ScrollingContent(QWidget* content, QSize smallest, QWidget* parent = nullptr);
// The extent of `content`'s children (from its top left corner).
QSize ChildrenExtent(const QWidget& content);

// The room a window may take: the screen's free area less what the desktop puts around the window
// (`frame`: the title bar and borders) and, where the desktop does not tell its panels (Wayland),
// `panels`.
QSize WindowRoom(const QRect& available, QSize frame, QSize panels = {});
// A window's smallest size: `wanted` where `room` holds it, else `room` (the window's content
// scrolls), never below `floor`.
QSize FittedMinimum(QSize wanted, QSize room, QSize floor);

// Whether the platform lets a program place its windows (X11 does; Wayland leaves it to the
// compositor, and reads every window's position as 0,0).
bool PlatformPlacesWindows();
// Whether the window manager decides nothing (offscreen rendering): no screen to fit.
bool PlatformHasNoDesktop();

} // namespace kz::ui
