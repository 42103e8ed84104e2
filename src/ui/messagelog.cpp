/*
 * Collects errors and notices in a bounded deque, oldest first, and emits added after each one.
 */
#include "ui/messagelog.h"

#include <QThread>

namespace kz {

void TMessageLog::showError(const QString& text) {
    // Only showError changes threads: from another thread the text is captured by value and added
    // later in the log's own thread, so the deque and added stay on that thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { add(text, true); }, Qt::QueuedConnection);
        return;
    }
    add(text, true);
}

void TMessageLog::showNotice(const QString& text) {
    add(text, false);
}

void TMessageLog::showActionError(const QString& text, const TMessageAction& action) {
    add(text, true, action);
}

void TMessageLog::showActionNotice(const QString& text, const TMessageAction& action) {
    add(text, false, action);
}

void TMessageLog::add(const QString& text, bool error, const TMessageAction& action) {
    // An empty text is dropped without a signal.
    if (text.isEmpty()) return;
    m_entries.push_back({QDateTime::currentDateTime(), text, error, action});
    // The oldest entries leave the front until kKept remain; the signal comes after the trimming.
    while (m_entries.size() > size_t(kKept))
        m_entries.pop_front();
    emit added();
}

} // namespace kz
