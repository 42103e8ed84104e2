#include "ui/onairlamp.h"

namespace kz {

TOnAirLamp::TOnAirLamp(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("OnAirLamp"));
    setAlignment(Qt::AlignCenter);
    setOnAir(false);
}

void TOnAirLamp::setOnAir(bool onAir, qint64 seconds) {
    const bool changed = onAir != m_onAir || styleSheet().isEmpty();
    m_onAir = onAir;
    if (onAir)
        setText(QStringLiteral("● ON AIR %1:%2:%3")
                    .arg(seconds / 3600)
                    .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    else
        setText(QStringLiteral("OFF AIR"));
    if (!changed) return;
    setStyleSheet(onAir ? QStringLiteral("QLabel { background: #d32f2f; color: white; font-weight: bold; "
                                         "border-radius: 3px; }")
                        : QStringLiteral("QLabel { background: #b0b0b0; color: #f4f4f4; font-weight: bold; "
                                         "border-radius: 3px; }"));
}

} // namespace kz
