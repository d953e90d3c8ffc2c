#pragma once

// The state managers' neighbours as inert stand-ins: each answers nothing and
// changes nothing, so a test replaces only the neighbours it watches.

#include "state/managers/app_state_manager.h"
#include "state/managers/clash_manager.h"

namespace kestivo::test {

inline ClashManager::Services inertClashServices()
{
    return ClashManager::Services {
        .feedDialFailure = [](const QString&) { return std::optional<DialFailureBurst>(); },
        .reportIssue = [](const QString&, const QString&, const QString&, const CrashTags&) {},
        .onNodesFailing = [](const QString&) {},
        .canHotToggleTun = [] { return false; },
        .setCoreState = [](const CoreState&) {},
        .startLog = [] {},
        .getExternalProvider = [](QString) -> QCoro::Task<std::optional<ExternalProvider>> { co_return std::nullopt; },
        .writeLogLine = [](const QString&) {},
        .clock = {},
    };
}

inline AppStateManager::Services inertAppStateServices()
{
    return AppStateManager::Services {
        .updateTraffic = [](std::optional<Traffic>) {},
        .setSystemDns = {},
        .startExitAddressCheck = [] {},
        .refreshProviderHealthChecks = []() -> QCoro::Task<int> { co_return 0; },
        .resumeRender = [] {},
        .clock = {},
    };
}

} // namespace kestivo::test
