#pragma once
// How the main window's widgets follow the window as the DJ resizes it: the pages, meters, scopes,
// lists and the feed view grow; the buttons and fields keep their size beside them.
class QTabWidget;
class QWidget;

namespace kz::ui {

// `central`: the main window's central widget, holding `pages` (each page tagged with its number).
void AnchorMainWindow(QWidget& central, QTabWidget& pages);

} // namespace kz::ui
