#pragma once
// Wires the meters' tick to the main window: what of them shows (the window, the scope and
// internal pages, docked or floated, and the scopes' sizes), the scopes and spectra to repaint
// with the tick's points, and the peak hold of the gauges.
//
// Threads: main thread only.
class QWidget;

namespace kz {

class TLevelMeters;

void WireMeters(TLevelMeters& meters, QWidget& window);

} // namespace kz
