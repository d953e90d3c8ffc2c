#pragma once

// What the chain state asks of the application controller: rebuild and
// apply the core configuration, read the core's groups again, select a
// member of a group, the groups and mode as they are now, and what the
// configuration's last build made of the chains. The application view fills
// it at start-up; an empty member means there is no controller (yet), which
// the chain state logs as a failed rebuild.

#include "chains/proxy_chain_injector.h"
#include "common/reactive.h"
#include "enum/enums.h"
#include "models/group.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct ProxyChainControllerPort {
    /// Rebuilds the core configuration (the chains from the saved store) and
    /// applies it; throws when that fails. Answers what the rebuild made of
    /// the chains, nothing when it injected none.
    std::function<QCoro::Task<std::optional<ProxyChainApplyResult>>()> setupClashConfig;
    /// Reads the core's groups again and publishes them.
    std::function<QCoro::Task<>()> updateGroups;
    /// Selects the proxy in the group; false when the core did not take it.
    std::function<QCoro::Task<bool>(QString group, QString proxy)> changeProxy;
    /// The groups the running core last reported, in its order.
    std::function<QList<Group>()> groups;
    /// The stored routing mode.
    std::function<Mode()> mode;
    /// What the last build of the configuration, whoever asked for it, made
    /// of the chains.
    std::shared_ptr<reactive::Value<ProxyChainApplyResult>> chainBuild;
};

} // namespace kestivo
