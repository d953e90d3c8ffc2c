#pragma once

// What the chain state asks of the application controller: rebuild and
// apply the core configuration, read the core's groups again, select a
// member of a group, and the groups and mode as they are now. The
// application view fills it at start-up; an empty member means there is no
// controller (yet), which the chain state logs as a failed rebuild.

#include "enum/enums.h"
#include "models/group.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

struct ProxyChainControllerPort {
    /// Rebuilds the core configuration (the chains from the saved store) and
    /// applies it; throws when that fails.
    std::function<QCoro::Task<>()> setupClashConfig;
    /// Reads the core's groups again and publishes them.
    std::function<QCoro::Task<>()> updateGroups;
    /// Selects the proxy in the group; false when the core did not take it.
    std::function<QCoro::Task<bool>(QString group, QString proxy)> changeProxy;
    /// The groups the running core last reported, in its order.
    std::function<QList<Group>()> groups;
    /// The stored routing mode.
    std::function<Mode()> mode;
};

} // namespace kestivo
