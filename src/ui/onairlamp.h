#pragma once
// TOnAirLamp: the lamp beside the start button: red with the show's time on air (and its drops,
// when a connection was lost and made again), amber with the countdown while a retry waits, grey
// off air. A text longer than the lamp is set smaller rather than cut.
//
// Threads: main thread only.
#include <QLabel>

namespace kz {

class TOnAirLamp : public QLabel {
    Q_OBJECT
public:
    enum class TState { OffAir, OnAir, Retrying };

    explicit TOnAirLamp(QWidget* parent = nullptr);
    // `seconds`: the show's time so far; `drops`: connections lost and made again in it.
    void setOnAir(qint64 seconds, int drops = 0);
    void setRetrying(int inSeconds);
    void setOffAir();
    bool onAir() const { return m_state == TState::OnAir; }
    TState state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState(TState state, const QString& text);

    TState m_state = TState::OffAir;
    bool m_painted = false;
    int m_basePixels = 12; // the font's own size, the largest the text gets
    int m_pixels = 0;      // the size shown
};

} // namespace kz
