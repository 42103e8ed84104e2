/*
 * Paints a loudness readout as five caption/value rows, a gain-reduction row with a bar, and a
 * short-term history plot filling what is left below them. setReadout keeps a copy and schedules a
 * repaint, and paintEvent draws only from that stored copy. plotArea and plotY share the row
 * layout, so the plot always starts below the six rows. plotY maps a level linearly into the plot,
 * clamped to kPlotBottom..kPlotTop.
 */
#include "ui/loudnesspanel.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kz::ui {
namespace {

constexpr int kRows = 6; // five figures and the gain reduction
constexpr int kPad = 3;

} // namespace

TLoudnessPanel::TLoudnessPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(0, 255, 0));
    setPalette(p);
}

void TLoudnessPanel::setReadout(const TLoudnessReadout& readout) {
    m_readout = readout;
    update();
}

int TLoudnessPanel::rowHeight() const {
    // One spare pixel per row keeps neighbouring lines of text from touching.
    return fontMetrics().height() + 1;
}

QRect TLoudnessPanel::plotArea() const {
    const QRect inside = contentsRect().adjusted(kPad, kPad, -kPad, -kPad);
    // Skips all six rows plus one more pad; on a short widget the result can be tiny or empty,
    // which paintEvent checks before drawing the plot.
    return inside.adjusted(0, kRows * rowHeight() + kPad, 0, 0);
}

int TLoudnessPanel::plotY(double lufs) const {
    const QRect plot = plotArea();
    // Worked example: -24 LUFS gives share (0 + 24) / 48 = 0.5, so with a plot 101 pixels high it
    // lands at top + 50. Levels above 0 pin to the top, and those below -48 pin to the bottom.
    const double share = (kPlotTop - std::clamp(lufs, kPlotBottom, kPlotTop)) / (kPlotTop - kPlotBottom);
    return plot.top() + int(share * (plot.height() - 1) + 0.5);
}

void TLoudnessPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inside = contentsRect().adjusted(kPad, kPad, -kPad, -kPad);
    const int row = rowHeight();
    const std::pair<const char*, const QString*> figures[] = {{"M", &m_readout.momentary},
                                                              {"S", &m_readout.shortTerm},
                                                              {"I", &m_readout.integrated},
                                                              {"LRA", &m_readout.range},
                                                              {"TP", &m_readout.truePeak}};
    painter.setPen(palette().color(QPalette::WindowText));
    int y = inside.top();
    for (const auto& [caption, value] : figures) {
        const QRect line(inside.left(), y, inside.width(), row);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(caption));
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, *value);
        y += row;
    }

    // The gain reduction: a bar growing from the left, 12 dB across, and its figure.
    const QString reduction = QString::number(-m_readout.reductionDb, 'f', 1);
    const QRect line(inside.left(), y, inside.width(), row);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GR"));
    // Room is kept for the widest expected figure so the bar never runs under the number.
    const int figureWidth = fontMetrics().horizontalAdvance(QStringLiteral("-12.0"));
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, reduction);
    const int barLeft = inside.left() + fontMetrics().horizontalAdvance(QStringLiteral("GR ")),
              barRight = inside.right() - figureWidth - 2;
    if (barRight > barLeft) {
        const QRect bar(barLeft, y + row / 4, barRight - barLeft, row / 2);
        painter.fillRect(bar, QColor(40, 40, 40));
        // A reductionDb of 6 fills half the bar; negative values leave it empty, and anything past
        // 12 fills it.
        const double share = std::clamp(m_readout.reductionDb / kReductionFullDb, 0.0, 1.0);
        painter.fillRect(QRect(bar.left(), bar.top(), int(share * bar.width() + 0.5), bar.height()),
                         QColor(255, 160, 0));
    }

    // The plot: short-term over the last five minutes, the newest at the right; gaps where
    // nothing was measured.
    const QRect plot = plotArea();
    // A plot this small gets nothing, not even the target line.
    if (plot.height() < 8 || plot.width() < 8) return;
    painter.fillRect(plot, QColor(20, 20, 20));
    QPen target(QColor(255, 64, 64));
    target.setStyle(Qt::DashLine);
    painter.setPen(target);
    const int targetY = plotY(m_readout.targetLufs);
    painter.drawLine(plot.left(), targetY, plot.right(), targetY);
    const auto& history = m_readout.history;
    // At least two samples are needed, since the step below divides by size - 1.
    if (history.size() < 2) return;
    QPainterPath path;
    bool drawing = false;
    // The first sample sits at the left edge and the last at the right: width 101 with 11 samples
    // gives a step of 10.
    const double step = double(plot.width() - 1) / double(history.size() - 1);
    for (size_t i = 0; i < history.size(); ++i) {
        // A missing sample ends the current stroke, so the next measured point starts a new
        // subpath with moveTo.
        if (!history[i]) {
            drawing = false;
            continue;
        }
        const QPointF point(plot.left() + step * double(i), plotY(*history[i]));
        if (drawing)
            path.lineTo(point);
        else
            path.moveTo(point);
        drawing = true;
    }
    painter.setPen(QPen(QColor(0, 255, 0), 1));
    painter.drawPath(path);
}

} // namespace kz::ui
