/*
 * Builds a tool window with six counter rows, each with a label, a read-only field and, for all
 * rows but DroppedBlocks, a Reset button. Only the MeterQueue and DroppedBlocks fields are enabled
 * and ever filled. A timer that runs only between show and hide refreshes them from the thread
 * syncs and the encoder pipeline, and moves and resizes made while the window is visible are
 * reported through `changed`.
 */
#include "ui/queueshow.h"

#include "broadcast/threadsyncs.h"
#include "core/errorpath.h"
#include "encoders/encoderpipeline.h"
#include "settings/messages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kz {

TQueueShow::TQueueShow(TThreadSyncs& threadSyncs, const TEncoderPipeline& pipeline, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_threadSyncs(threadSyncs), m_pipeline(pipeline) {
    setObjectName(QStringLiteral("QueueShow"));
    setWindowTitle(QStringLiteral("Queues"));
    auto* grid = new QGridLayout(this);
    // The order of these names is the order of m_labels, and applyTexts relies on that order when
    // it replaces the labels from MSG_QUEUE_NAMES.
    const char* queues[] = {"LiveQueue",      "PlayerQueue", "SkypeMyselfQueue",
                            "SkypeDestQueue", "MeterQueue",  "DroppedBlocks"};
    int row = 0;
    for (const char* name : queues) {
        const QString n = QString::fromLatin1(name);
        auto* label = new QLabel(n, this);
        label->setObjectName(n + QStringLiteral("Label"));
        grid->addWidget(label, row, 0);
        m_labels << label;
        auto* field = new QLineEdit(this);
        field->setObjectName(n);
        field->setReadOnly(true);
        field->setAlignment(Qt::AlignRight);
        grid->addWidget(field, row, 1);
        const bool live = n == QLatin1String("MeterQueue") || n == QLatin1String("DroppedBlocks");
        field->setEnabled(live);
        if (n != QLatin1String("DroppedBlocks")) {
            auto* reset = new QPushButton(QStringLiteral("Reset"), this);
            reset->setObjectName(n + QStringLiteral("Reset"));
            // Every Reset button stays disabled, and none of them is connected here.
            reset->setEnabled(false);
            m_resets << reset;
            grid->addWidget(reset, row, 2);
        }
        if (n == QLatin1String("MeterQueue")) m_meterQueue = field;
        if (n == QLatin1String("DroppedBlocks")) m_droppedBlocks = field;
        ++row;
    }
    Timer11.setInterval(kRefreshMs);
    connect(&Timer11, &QTimer::timeout, this, [this] { guarded([this] { refresh(); }); });
}

void TQueueShow::applyTexts(const TMessages& messages) {
    if (const QString title = messages.text("MSG_QUEUE_TITLE"); !title.isEmpty()) setWindowTitle(title);
    const QStringList names = messages.text("MSG_QUEUE_NAMES").split(u';');
    // The names replace the labels only when the semicolon-separated list has exactly one entry
    // per row, six in all. A list of any other length leaves every label as it is, and that
    // includes an empty text, which splits into a single entry.
    if (names.size() == m_labels.size())
        for (qsizetype i = 0; i < names.size(); ++i)
            m_labels[i]->setText(names[i]);
    if (const QString reset = messages.text("MSG_QUEUE_RESET"); !reset.isEmpty())
        for (QPushButton* button : m_resets)
            button->setText(reset);
}

void TQueueShow::refresh() {
    // The meter copies are collected first, and the size of MeterQueue is read after that.
    m_threadSyncs.collectMeterCopies();
    m_meterQueue->setText(QString::number(m_threadSyncs.MeterQueue.size()));
    m_droppedBlocks->setText(QString::number(m_pipeline.droppedBlocks()));
}

void TQueueShow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshing once on show fills the fields at once, instead of after the first 30 ms tick.
    refresh();
    Timer11.start();
}

void TQueueShow::hideEvent(QHideEvent* event) {
    // The timer is stopped before the base handler runs, so no tick happens while the window is
    // hidden.
    Timer11.stop();
    QWidget::hideEvent(event);
}

void TQueueShow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The isVisible check keeps moves and resizes made while the window is hidden, such as its
    // first placement, from being reported.
    if (changed && isVisible()) changed();
}

void TQueueShow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (changed && isVisible()) changed();
}

} // namespace kz
