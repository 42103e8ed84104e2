#pragma once
// Wires the meters' tick to the main window: what of them shows (the window, the scope and
// internal pages, docked or floated, and the scopes' sizes), the scopes and spectra to repaint
// with the tick's points, the peak hold of the gauges, and the loudness panel.
//
// Threads: main thread only.
class QWidget;

namespace kz {

class TLevelMeters;
class TLimiter;
class TLoudnessWatch;
class TSpinEdit;

void WireMeters(TLevelMeters& meters, QWidget& window);
// The loudness panel (ui::TLoudnessPanel "LoudnessPanel") follows the meters' tick: the watch's
// figures and plot, the target of `target`, the limiter's held gain reduction.
void WireLoudnessPanel(TLevelMeters& meters, const TLoudnessWatch& watch, TLimiter& limiter,
                       const TSpinEdit& target, QWidget& window);

} // namespace kz
