/*
 * Keeps one process-wide event object and emits its signal until close() is called, which cannot
 * be undone.
 */
#include "boardsdk/board_auth_events.h"

namespace kestivo::boardsdk {

BoardAuthEvents& BoardAuthEvents::instance()
{
    static BoardAuthEvents events;
    return events;
}

void BoardAuthEvents::notifyUnauthorized()
{
    auto& events = instance();
    if (!events.m_closed)
        Q_EMIT events.onUnauthorized();
}

} // namespace kestivo::boardsdk
