/*
 * Binds the level meters to the window's widgets, found by object name and by tag. WireMeters
 * hands the scopes and spectra pointers into the meters' point buffers once, gives the meters a
 * View callback that reports which parts are visible and the scope sizes, and on each tick runs
 * the gauges' hold and, on scope ticks, repaints the scopes and spectra. WireLoudnessPanel sets
 * the loudness panel's readout on each tick. QPointer guards let a tick find a deleted widget
 * missing instead of dangling.
 */
#include "ui/meterwiring.h"

#include "audio/engine/levelmeters.h"
#include "audio/engine/loudnessreadout.h"
#include "settings/controls.h"
#include "ui/loudnesspanel.h"
#include "ui/meters.h"

#include <memory>

#include <QPointer>
#include <QVariant>

namespace kz {
namespace {

constexpr int kScopePageTag = 3;
constexpr int kInternalPageTag = 4;
const QColor kLeftColor(128, 128, 128);  // gray
const QColor kRightColor(255, 128, 128); // the colour 8421631

// A page by its tag; a floated page stays a descendant of the window (its sheet's parent).
QWidget* pageTagged(QWidget& window, int tag) {
    // Only the first match in findChildren's order counts; with none, the result is null.
    for (QWidget* w : window.findChildren<QWidget*>())
        if (const QVariant t = w->property("tag"); t.isValid() && t.toInt() == tag) return w;
    return nullptr;
}

} // namespace

void WireMeters(TLevelMeters& meters, QWidget& window) {
    using ui::TMusicGauge;
    using ui::TScopeView;
    using ui::TSpectrumGrid;
    QPointer<QWidget> scopePage = pageTagged(window, kScopePageTag);
    QPointer<QWidget> internalPage = pageTagged(window, kInternalPageTag);
    QPointer<TScopeView> scopes[2] = {window.findChild<TScopeView*>(QStringLiteral("PaintBox1")),
                                      window.findChild<TScopeView*>(QStringLiteral("PaintBox2"))};
    QPointer<TSpectrumGrid> spectra[2] = {window.findChild<TSpectrumGrid*>(QStringLiteral("FFTLGrid")),
                                          window.findChild<TSpectrumGrid*>(QStringLiteral("FFTRGrid"))};
    const QColor colors[2] = {kLeftColor, kRightColor};
    for (int c = 0; c < 2; ++c) {
        // The views keep these pointers, so the meters' buffers must stay in place while the
        // window shows them; the counts are the meters' fixed numbers of frames and bins.
        if (scopes[c]) scopes[c]->setPoints(meters.ScopePoints(c).data(), TLevelMeters::kFrames, colors[c]);
        if (spectra[c])
            spectra[c]->setPoints(meters.SpectrumPoints(c).data(), TLevelMeters::kBins, colors[c]);
    }

    QPointer<QWidget> main = &window;
    // The callback holds QPointers by value, so a widget deleted later reads as not visible and
    // leaves its scope size at TMeterView's default.
    meters.View = [main, scopePage, internalPage, scopes]() {
        TMeterView view;
        view.window = main && main->isVisible();
        view.scope = scopePage && scopePage->isVisible();
        view.internal = internalPage && internalPage->isVisible();
        if (scopes[0]) view.leftScope = scopes[0]->size();
        if (scopes[1]) view.rightScope = scopes[1]->size();
        return view;
    };
    // Cleared with the window, so that a tick after it has gone counts as headless.
    QObject::connect(&window, &QObject::destroyed, &meters, [&meters] { meters.View = nullptr; });

    // The gauges are collected once, here; a gauge added to the window later gets no hold tick.
    const QList<TMusicGauge*> gauges = window.findChildren<TMusicGauge*>();
    QObject::connect(&meters, &TLevelMeters::ticked, &window, [gauges, scopes, spectra](bool scope) {
        for (TMusicGauge* gauge : gauges)
            gauge->holdTick();
        // Every tick runs the gauges' hold; only a tick flagged scope repaints the scopes and
        // spectra.
        if (!scope) return;
        for (int c = 0; c < 2; ++c) {
            if (scopes[c]) scopes[c]->update();
            if (spectra[c]) spectra[c]->update();
        }
    });
}

void WireLoudnessPanel(TLevelMeters& meters, const TLoudnessWatch& watch, TLimiter& limiter,
                       const TSpinEdit& target, QWidget& window) {
    QPointer<ui::TLoudnessPanel> panel =
        window.findChild<ui::TLoudnessPanel*>(QStringLiteral("LoudnessPanel"));
    if (!panel) return;
    // The shared maker lives as long as the connection, which ends with the panel; target is
    // captured by reference and read on each tick.
    auto maker = std::make_shared<TLoudnessReadoutMaker>(watch, limiter);
    QObject::connect(&meters, &TLevelMeters::ticked, panel,
                     [panel, maker, &target](bool) { panel->setReadout(maker->tick(target.value())); });
}

} // namespace kz
