/*
 * Saves on each timer tick only the parts that report a change, and only when the folder is
 * writable now. Every changed part is attempted even after one fails; the failures are joined into
 * one message, which is shown only when it differs from the last one.
 */
#include "settings/autosave.h"

#include "core/errordisplay.h"
#include "core/errorpath.h"
#include "core/errors.h"

#include <QStringList>

namespace kz {

TAutoSave::TAutoSave(std::function<bool()> canSave, IErrorDisplay& errors, QObject* parent)
    : QObject(parent), m_canSave(std::move(canSave)), m_errors(errors) {
    Timer.setInterval(kIntervalMs);
    // guarded wraps the timer's handler.
    connect(&Timer, &QTimer::timeout, this, [this] { guarded([this] { AutoSaveTimer(); }); });
}

void TAutoSave::AutoSaveTimer() {
    // Collects the changed parts before asking canSave, so an idle tick returns without checking
    // the folder.
    std::vector<const TPart*> due;
    for (const TPart& part : m_parts)
        if (part.changed()) due.push_back(&part);
    if (due.empty() || !m_canSave()) return;
    QStringList errors;
    for (const TPart* part : due)
        try {
            part->save();
        } catch (const std::exception& e) {
            errors << errorMessage(e);
        }
    const QString text = errors.join(u'\n');
    // When every save succeeds, m_lastError is reset to empty, so a failure that comes back after
    // a good save is shown again.
    if (!text.isEmpty() && text != m_lastError) m_errors.showError(text);
    m_lastError = text;
}

} // namespace kz
