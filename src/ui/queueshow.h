#pragma once
// TQueueShow: the queue monitor. While it shows it refreshes every 30 ms the length of the meter
// queue and the number of PCM blocks the encoder pipeline dropped because the network was too
// slow; the other queues have no counterpart in this program and stay empty.
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kz {

class TEncoderPipeline;
class TMessages;
class TThreadSyncs;

// TQueueShow: the queue monitor (ButtonQueue) (names table in docs/ARCHITECTURE.md)
class TQueueShow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 30;

    TQueueShow(TThreadSyncs& threadSyncs, const TEncoderPipeline& pipeline, QWidget* parent = nullptr);
    // One refresh (the timer's tick).
    void refresh();
    // The window's texts in the chosen language (MSG_QUEUE_*); keys without text leave them be.
    void applyTexts(const TMessages& messages);
    // Called when the DJ moves or resizes the window, so that its owner keeps where it is.
    std::function<void()> changed;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TThreadSyncs& m_threadSyncs;
    const TEncoderPipeline& m_pipeline;
    // Timer11 (names table in docs/ARCHITECTURE.md): the refresh, every kRefreshMs while shown.
    QTimer Timer11;
    QLineEdit* m_meterQueue = nullptr;
    QLineEdit* m_droppedBlocks = nullptr;
    QList<QLabel*> m_labels;
    QList<QPushButton*> m_resets;
};

} // namespace kz
