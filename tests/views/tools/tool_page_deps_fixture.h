#pragma once

// The logs, connections and custom rules pages' neighbours, quiet: the core
// has no connections and closes nothing, exports save nothing, the profile's
// configuration is empty, every question is declined and every dialog
// dismissed. Tests replace the members they watch.

#include "views/tools/connections_model.h"
#include "views/tools/logs_model.h"
#include "views/tools/override_profile_model.h"

namespace kestivo::test {

inline ConnectionsDeps quietConnectionsDeps(HolderContainer& holders)
{
    return ConnectionsDeps {
        .holders = holders,
        .fetch = []() -> QCoro::Task<std::optional<QList<Connection>>> { co_return std::nullopt; },
        .closeOne = [](QString) {},
        .closeAll = []() -> QCoro::Task<bool> { co_return false; },
        .confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; },
        .notify = [](QString) {},
        .copy = [](QString) {},
    };
}

inline LogsDeps quietLogsDeps(HolderContainer& holders)
{
    return LogsDeps {
        .holders = holders,
        .exportLogs = []() -> QCoro::Task<bool> { co_return false; },
        .showMessage = [](QString, QString) {},
    };
}

inline OverrideProfileDeps quietOverrideProfileDeps(HolderContainer& holders)
{
    return OverrideProfileDeps {
        .holders = holders,
        .readProfileConfig = [](QString) -> QCoro::Task<Json> { co_return Json::object(); },
        .setupDebounce = [] {},
        .addRuleDialog = [](std::optional<ClashConfigSnippet>,
                            std::optional<Rule>) -> QCoro::Task<std::optional<Rule>> { co_return std::nullopt; },
        .confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; },
    };
}

} // namespace kestivo::test
