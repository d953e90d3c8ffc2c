#pragma once

// Where the start-up of the panel side stands: which phase runs, the panel
// address the client is bound to, and why the last run failed.

#include "common/enum_traits.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(InitializationStatus, idle, checkingDomain, initializingSDK, ready, failed)

struct InitializationState {
    InitializationStatus status = InitializationStatus::idle;
    std::optional<QString> currentDomain;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastChecked;
    std::optional<QString> currentStepDescription;

    bool operator==(const InitializationState&) const = default;
};

} // namespace kestivo::account
