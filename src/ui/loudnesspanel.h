#pragma once
// The loudness beside the level meters: the figures (M, S, I, LRA, TP), the limiter's gain
// reduction as a bar with its figure, and the short-term loudness of the last five minutes as a
// plot with the target as a dashed line. It only paints what the readout holds (made on the
// meters' tick, audio/engine/loudnessreadout.h).
//
// Threads: main thread only.
#include "audio/engine/loudnessreadout.h"

#include <QFrame>

namespace kz::ui {

class TLoudnessPanel : public QFrame {
    Q_OBJECT
public:
    // The plot's and the bar's ranges.
    static constexpr double kPlotTop = 0.0, kPlotBottom = -48.0; // LUFS
    static constexpr double kReductionFullDb = 12.0;

    explicit TLoudnessPanel(QWidget* parent = nullptr);
    void setReadout(const TLoudnessReadout& readout);
    const TLoudnessReadout& readout() const { return m_readout; }
    // Where the plot goes, in this widget's pixels (below the figures and the bar).
    QRect plotArea() const;
    // The height of the plot for a level, clamped to the plot's range.
    int plotY(double lufs) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int rowHeight() const;
    TLoudnessReadout m_readout;
};

} // namespace kz::ui
