/*
 * Shows one of three states on a label, each with its own text, tooltip and colours, and fits the
 * bold text to the label's width. Each setter builds its text and hands it to showState, which
 * steps down from the font's own pixel size to the first size that fits. The style sheet is
 * rewritten only when the state or that size changed; resizeEvent reruns the fit on the current
 * text.
 */
#include "ui/onairlamp.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace kz {
namespace {
// This is the floor for the fitting loop; at this size the text is used even if it is still too
// wide.
constexpr int kSmallestPixels = 7;
}

TOnAirLamp::TOnAirLamp(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("OnAirLamp"));
    setAlignment(Qt::AlignCenter);
    m_basePixels = QFontInfo(font()).pixelSize();
    setOffAir();
}

void TOnAirLamp::setOnAir(qint64 seconds, int drops) {
    // For example, 3725 seconds shows as 1:02:05: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
    QString text = QStringLiteral("● ON AIR %1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (drops > 0)
        text += drops == 1 ? QStringLiteral(" · 1 drop") : QStringLiteral(" · %1 drops").arg(drops);
    setToolTip(drops > 0 ? QStringLiteral("The connection was lost %1 time(s) and made again").arg(drops)
                         : QString());
    showState(TState::OnAir, text);
}

void TOnAirLamp::setRetrying(int inSeconds) {
    setToolTip({});
    showState(TState::Retrying, QStringLiteral("OFF AIR · retry in %1 s").arg(inSeconds));
}

void TOnAirLamp::setOffAir() {
    setToolTip({});
    showState(TState::OffAir, QStringLiteral("OFF AIR"));
}

void TOnAirLamp::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showState(m_state, text());
}

// The text in bold, as large as the lamp's width lets it be (a longer one shrinks, never cut).
void TOnAirLamp::showState(TState state, const QString& text) {
    setText(text);
    QFont bold = font();
    bold.setBold(true);
    int pixels = m_basePixels;
    for (; pixels > kSmallestPixels; --pixels) {
        bold.setPixelSize(pixels);
        // The 6 pixels leave a margin inside the label's width.
        if (QFontMetrics(bold).horizontalAdvance(text) <= width() - 6) break;
    }
    // A repeat of the same state and size keeps the current style sheet instead of setting it
    // again.
    if (m_painted && state == m_state && pixels == m_pixels) return;
    m_painted = true;
    m_state = state;
    m_pixels = pixels;
    const char* colours = state == TState::OnAir      ? "background: #d32f2f; color: white;"
                          : state == TState::Retrying ? "background: #f0a020; color: black;"
                                                      : "background: #b0b0b0; color: #f4f4f4;";
    setStyleSheet(QStringLiteral("QLabel { %1 font-weight: bold; font-size: %2px; border-radius: 3px; }")
                      .arg(QString::fromLatin1(colours))
                      .arg(pixels));
}

} // namespace kz
