#pragma once
// TFormOfflineWindow: the window of the offline monitor ("Offline Mode"). A thin view of
// TFormOffline: it shows the monitor's state by the controls' names and turns clicks into the
// monitor's button handlers. Stays on top, slightly see-through, without system buttons: it
// closes when the offline broadcast stops, not by the DJ.
//
// Threads: main thread only. The window must go before the monitor it shows.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kz {

class TFormOffline;

class TFormOfflineWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOpacity = 200; // of 255

    // `readme`: the note in the DJ's language (MSG_OFFLINE_README; "\n" starts a new line).
    TFormOfflineWindow(TFormOffline& monitor, const QString& readme, QWidget* parent = nullptr);
    // Shows the monitor's current state (on every stateChanged).
    void refresh();

private:
    TFormOffline& m_monitor;
    QSpinBox* m_spinQueue = nullptr;
    QLabel* m_labelReceive = nullptr;
    QProgressBar* m_progressReceive = nullptr;
    QLabel* m_labelPlaying = nullptr;
    QProgressBar* m_progressPlaying = nullptr;
    QPushButton* m_speedRecord = nullptr;
    QPushButton* m_speedRecPlay = nullptr;
    QWidget* m_shape1 = nullptr;
};

} // namespace kz
