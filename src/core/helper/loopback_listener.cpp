/*
 * Only the first listener reported for the port decides the answer; an empty list gives none.
 */
#include "core/helper/loopback_listener.h"

#include "common/loopback_listeners.h"

namespace kestivo {

std::optional<uid_t> loopbackListenerOwner(quint16 port)
{
    const QList<LoopbackListener> listeners = loopbackListeners(port);
    if (listeners.isEmpty())
        return std::nullopt;
    return listeners.first().uid;
}

} // namespace kestivo
