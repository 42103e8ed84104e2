#pragma once
// The main window's size and its floated pages as setting.ini keeps them between runs:
// [Window] Placement "W,H" or "W,H,maximized" (the normal size), FloatedPages "TAG:X,Y,W,H;...".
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

QString FloatedPagesText(const std::map<int, QRect>& pages);
// Unreadable entries are left out.
std::map<int, QRect> ParseFloatedPages(const QString& text);

} // namespace kz::ui
