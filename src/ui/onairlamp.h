#pragma once
// TOnAirLamp: the lamp beside the start button, red with the time on air while the broadcast is
// on air, grey otherwise.
//
// Threads: main thread only.
#include <QLabel>

namespace kz {

class TOnAirLamp : public QLabel {
    Q_OBJECT
public:
    explicit TOnAirLamp(QWidget* parent = nullptr);
    // `seconds`: the time on air so far (ignored off air).
    void setOnAir(bool onAir, qint64 seconds = 0);
    bool onAir() const { return m_onAir; }

private:
    bool m_onAir = false;
};

} // namespace kz
