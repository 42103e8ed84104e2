#include "ui/hotkeyfilter.h"

#include "player/effectpads.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace kz {

THotKeyFilter::THotKeyFilter(TEffectPads& pads, QObject* parent) : QObject(parent), m_pads(pads) {}

THotKeyFilter::~THotKeyFilter() = default;

void THotKeyFilter::releaseLater(int key, Qt::KeyboardModifiers modifiers) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(kRepeatPairMs);
    connect(timer.get(), &QTimer::timeout, this, [this, key, modifiers] {
        // The timer goes with its entry, after this call.
        QTimer* fired = m_pendingReleases[key].release();
        m_pendingReleases.erase(key);
        fired->deleteLater();
        m_pads.KeyReleased(key, modifiers, false, false);
    });
    timer->start();
    m_pendingReleases[key] = std::move(timer);
}

bool THotKeyFilter::isTextEntry(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QKeySequenceEdit*>(w))
            return true;
        if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->isEditable()) return true;
    }
    return false;
}

bool THotKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key the focused widget does not take climbs its parents, through this filter each
        // time; it counts once, where it starts: at the focus widget, or at a window without one.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (!widget || (focus ? widget != focus : !widget->isWindow())) break;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool textEntry = isTextEntry(focus);
        // A pad's key is the pad's alone outside text fields: a focused list or button never also
        // takes it (a letter would pick another capture device or pad file on air).
        const bool padKey = !textEntry && !m_pads.padsForKey(key->key(), false, false).empty();
        if (event->type() == QEvent::KeyPress) {
            // A press right after a release of its key: the release was the key's auto-repeat.
            m_pendingReleases.erase(key->key());
            m_pads.KeyPressed(key->key());
        } else if (padKey && !key->isAutoRepeat()) {
            releaseLater(key->key(), key->modifiers());
        } else {
            m_pads.KeyReleased(key->key(), key->modifiers(), key->isAutoRepeat(), textEntry);
        }
        if (padKey) return true;
        break;
    }
    case QEvent::ApplicationDeactivate:
        if (m_pads.ctrlHeld()) m_pads.KeyReleased(Qt::Key_Control, Qt::NoModifier, false, true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kz
