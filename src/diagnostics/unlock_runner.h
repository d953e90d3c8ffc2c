#pragma once

// Runs every probe of the unlock check at once over one client: each is
// bounded by a time-out, tried again once after a network failure or a
// time-out, and its verdict handed on the moment it is known.

#include "common/async/scheduler.h"
#include "diagnostics/unlock_probes.h"

#include <QList>

#include <chrono>
#include <functional>

namespace kestivo {

using UnlockProbe = std::function<QCoro::Task<UnlockResult>(UnlockHttpRef)>;

struct UnlockProbeEntry {
    UnlockService service;
    UnlockProbe probe;
};

/// One probe per service, in service order, asking those origins.
QList<UnlockProbeEntry> unlockProbeTable(const UnlockOrigins& origins);

struct UnlockRunOptions {
    /// The probes; the real table over the build values' origins when empty.
    QList<UnlockProbeEntry> probes;
    Scheduler* scheduler = nullptr; ///< the system clock when null
    std::chrono::milliseconds attemptLimit { 10000 };
};

/// Ends when every probe has ended. `onResult` gets each verdict once, in
/// the order the probes finish; once `isStale` answers true nothing more is
/// reported or retried. Never fails. A timed-out attempt is not stopped: it
/// runs on until its requests end or the client is closed.
QCoro::Task<> runUnlockChecks(UnlockHttpRef http, std::function<void(const UnlockResult&)> onResult,
                              std::function<bool()> isStale, UnlockRunOptions options = {});

} // namespace kestivo
