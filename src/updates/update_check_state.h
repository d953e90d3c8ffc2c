#pragma once

// The outcome of the last update check, as the automatic check reads it and
// the update dialog shows it, and the failures a check can end with.

#include "common/enum_traits.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

KESTIVO_ENUM(UpdateCheckFailure, noUpdateConfig, noPlatformInfo, configNotReady, unknown)

/// A known failure of the check; its message is for the log.
struct UpdateCheckProblem {
    UpdateCheckFailure failure = UpdateCheckFailure::unknown;
    QString message;
};

/// "UpdateCheckFailure.<member>".
QString failureText(UpdateCheckFailure failure);

struct UpdateCheckState {
    bool isChecking = false;
    bool hasUpdate = false;
    std::optional<QString> currentVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> updateUrl;
    std::optional<QString> expectedSha256;
    std::optional<QString> releaseNotes;
    bool forceUpdate = false;
    std::optional<UpdateCheckFailure> failureReason;
    /// A text the user may read.
    std::optional<QString> error;

    /// The fields a change names; the result fields keep their values, the
    /// failure and its text are cleared unless given.
    struct Change {
        std::optional<bool> isChecking;
        std::optional<bool> hasUpdate;
        std::optional<std::optional<QString>> currentVersion;
        std::optional<std::optional<QString>> latestVersion;
        std::optional<std::optional<QString>> updateUrl;
        std::optional<std::optional<QString>> expectedSha256;
        std::optional<std::optional<QString>> releaseNotes;
        std::optional<bool> forceUpdate;
        std::optional<UpdateCheckFailure> failureReason;
        std::optional<QString> error;
    };
    UpdateCheckState copyWith(const Change& change) const;
    /// The change the function fills.
    UpdateCheckState copyWith(const std::function<void(Change&)>& fill) const;
};

} // namespace kestivo
