#pragma once
// TQueueShow: the queue monitor. While it shows it refreshes every 30 ms the length of the meter
// queue and the number of PCM blocks the encoder pipeline dropped because the network was too
// slow; the other queues have no counterpart in this program and stay empty.
#include "app/form1.h"

#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace kz {

class TQueueShow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 30;

    explicit TQueueShow(TForm1& form, QWidget* parent = nullptr);
    // One refresh (the timer's tick).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TForm1& m_form;
    QTimer m_timer;
    QLineEdit* m_meterQueue = nullptr;
    QLineEdit* m_droppedBlocks = nullptr;
};

} // namespace kz
