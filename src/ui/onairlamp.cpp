#include "ui/onairlamp.h"

namespace kz {

TOnAirLamp::TOnAirLamp(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("OnAirLamp"));
    setAlignment(Qt::AlignCenter);
    setOffAir();
}

void TOnAirLamp::setOnAir(qint64 seconds, int drops) {
    QString text = QStringLiteral("● ON AIR %1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (drops > 0)
        text += drops == 1 ? QStringLiteral(" · 1 drop") : QStringLiteral(" · %1 drops").arg(drops);
    setText(text);
    setToolTip(drops > 0 ? QStringLiteral("The connection was lost %1 time(s) and made again").arg(drops)
                         : QString());
    paintState(TState::OnAir);
}

void TOnAirLamp::setRetrying(int inSeconds) {
    setText(QStringLiteral("OFF AIR · retry in %1 s").arg(inSeconds));
    setToolTip({});
    paintState(TState::Retrying);
}

void TOnAirLamp::setOffAir() {
    setText(QStringLiteral("OFF AIR"));
    setToolTip({});
    paintState(TState::OffAir);
}

void TOnAirLamp::paintState(TState state) {
    if (m_painted && state == m_state) return;
    m_painted = true;
    m_state = state;
    const char* colours = state == TState::OnAir      ? "background: #d32f2f; color: white;"
                          : state == TState::Retrying ? "background: #f0a020; color: black;"
                                                      : "background: #b0b0b0; color: #f4f4f4;";
    setStyleSheet(QStringLiteral("QLabel { %1 font-weight: bold; border-radius: 3px; }")
                      .arg(QString::fromLatin1(colours)));
}

} // namespace kz
