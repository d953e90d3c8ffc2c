#pragma once

// The proxies pages' neighbours, quiet: every name stands for itself, every
// delay is measured under the group's own address and comes back failed,
// nothing is stored, selected, sorted or logged, and no smart group has
// weights. Tests replace the members they watch.

#include "views/proxies/delay_testing.h"
#include "views/proxies/proxies_page_model.h"

namespace kestivo::test {

inline DelayTestDeps quietDelayTests()
{
    return DelayTestDeps {
        .resolveName = [](const QString& name) { return name; },
        .realTestUrl = [](const std::optional<QString>& testUrl) { return testUrl.value_or(QString()); },
        .setDelay = [](const Delay&) {},
        .getDelay = [](QString url, QString name, int) -> QCoro::Task<Delay> { co_return Delay { name, url, -1 }; },
        .addSortNum = [] {},
        .log = [](const QString&) {},
    };
}

inline ProxiesPageActions quietProxiesPageActions()
{
    return ProxiesPageActions {
        .selectProxy = [](const QString&, const QString&, GroupType) {},
        .updateCurrentGroupName = [](const QString&) {},
        .updateUnfoldSet = [](const OrderedSet<QString>&) {},
        .sortProxies = [](const QList<Proxy>& nodes, const std::optional<QString>&) { return nodes; },
        .delayTests = quietDelayTests(),
        .smartWeights = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; },
        .log = [](const QString&) {},
    };
}

} // namespace kestivo::test
