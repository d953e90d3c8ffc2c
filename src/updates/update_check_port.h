#pragma once

// What the automatic update check needs of the update feature: the check
// itself, its outcome, the signature of the update information it checked
// against, and the update dialog. The feature fills it; without one the
// automatic check does nothing.

#include "updates/update_check_state.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace kestivo {

class UpdateCheckPort {
public:
    virtual ~UpdateCheckPort() = default;
    /// Built from the remote configuration's update information for this
    /// platform; empty when there is none.
    virtual QString autoCheckSignature() = 0;
    virtual QCoro::Task<> checkForUpdates() = 0;
    virtual UpdateCheckState state() const = 0;
    /// Whether a window can show the dialog now.
    virtual bool canShowDialog() const = 0;
    /// Shows the update dialog; completes when it closes.
    virtual QCoro::Task<> showUpdateDialog(UpdateCheckState state, bool dismissible) = 0;
};

/// True when the last check is less than `windowMs` old and was made against
/// the same, non-empty update information.
bool shouldSkipAutoCheck(const QString& signature, qint64 lastMs, qint64 nowMs, const QString& storedSignature,
                         qint64 windowMs);

} // namespace kestivo
