#pragma once
// The main window's size and its floated pages as setting.ini keeps them between runs:
// [Window] Placement "W,H" or "W,H,maximized" (the normal size), FloatedPages "TAG:X,Y,W,H;...",
// Queue "X,Y,W,H" (the queue window).
#include <QRect>
#include <QString>
#include <map>
#include <optional>

namespace kz::ui {

struct TWindowPlacement {
    QSize size;
    bool maximized = false;
};

QString PlacementText(const TWindowPlacement& placement);
// nullopt for an empty or unreadable text (the window keeps its designed size).
std::optional<TWindowPlacement> ParsePlacement(const QString& text);

// "X,Y,W,H"; nullopt for an unreadable text or an empty rectangle.
QString RectText(const QRect& rect);
std::optional<QRect> ParseRect(const QString& text);

// Where a window of the owner's opens: where it was last (while that still lies on the screen),
// else centred over the owner and inside the screen.
QRect ChildWindowGeometry(const std::optional<QRect>& last, const QSize& size, const QRect& owner,
                          const QRect& screen);

// What to keep of a window's `now` geometry: all of it where the platform places windows; else
// its size at the position `kept` (the last one the platform told), or at 0,0 without one.
QRect KeptGeometry(const QRect& now, const std::optional<QRect>& kept, bool platformPlaces);

QString FloatedPagesText(const std::map<int, QRect>& pages);
// Unreadable entries are left out.
std::map<int, QRect> ParseFloatedPages(const QString& text);

} // namespace kz::ui
