#pragma once

// The one channel through which the core's events reach the application: a
// poster adds a map {"type": kind, "data": payload}; the bus decodes it and
// calls every listener in registration order, later, from the event loop,
// in the order the maps were posted.

#include "common/json.h"
#include "models/connection.h"
#include "models/core_records.h"
#include "models/log.h"

#include <QList>

namespace kestivo {

class AppMessageListener {
public:
    virtual ~AppMessageListener() = default;
    virtual void onLog(const Log&) { }
    virtual void onDelay(const Delay&) { }
    virtual void onRequest(const Connection&) { }
    virtual void onLoaded(const QString&) { }
};

class MihomoMessage {
public:
    static MihomoMessage& instance();

    /// Adding or removing while a message is being dispatched takes effect
    /// and ends that dispatch as an error.
    void addListener(AppMessageListener* listener);
    void removeListener(AppMessageListener* listener);

    /// Queues one message; returns before any listener runs. An error of a
    /// listener or of decoding goes to the handler of unhandled errors.
    void post(Json message);

private:
    MihomoMessage() = default;
    void dispatch(const Json& message);

    QList<AppMessageListener*> m_listeners;
    bool m_dispatching = false;
    bool m_modified = false;
};

/// The process-wide bus.
MihomoMessage& clashMessage();

} // namespace kestivo
