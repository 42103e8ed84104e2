/*
 * Makes the process priority follow the relief button through the optional priority service,
 * throwing the priority message when there is no service or it refuses.
 */
#include "audio/engine/reliefmode.h"

#include "core/errors.h"
#include "core/processpriority.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

namespace kz {

void TReliefMode::SpeedReliefClick() {
    if (!m_priority || !m_priority->setHigh(m_form.SpeedRelief.down()))
        throw TKazaguruError(m_messages.text("MSG_CANT_PROCESS_PRIORITY"));
}

void TReliefMode::end() {
    if (m_priority) m_priority->setHigh(false);
}

} // namespace kz
