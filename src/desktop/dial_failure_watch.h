#pragma once

// Classifies the core's log lines about outbound connections it failed to
// open, counts them by kind in a fixed 120 s window, and hands out one
// summary when 30 gather, at most once per half hour.

#include "common/async/scheduler.h"
#include "common/enum_traits.h"
#include "common/log/crash_event.h"
#include "common/ordered_map.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace kestivo {

KESTIVO_ENUM(DialTransport, tcp, udp, other)
KESTIVO_ENUM(DialOutbound, direct, reject, proxy)
KESTIVO_ENUM(DialReason, dnsResolveFailed, connectionRefused, connectionReset, ioTimeout, networkUnreachable,
             noRouteToHost, deadlineExceeded, canceled, other)

struct DialFailureKey {
    DialTransport transport = DialTransport::other;
    DialOutbound outbound = DialOutbound::proxy;
    DialReason reason = DialReason::other;

    /// "tcp/proxy/io_timeout"
    QString tag() const;
    bool operator==(const DialFailureKey&) const = default;
};

size_t qHash(const DialFailureKey& key, size_t seed = 0) noexcept;

/// Counts per failure kind, in the order the kinds first failed.
using DialFailureSummary = OrderedMap<DialFailureKey, int>;

/// None when the line is not a failed dial.
std::optional<DialFailureKey> classifyDialFailure(const QString& line);

/// "dial_fail_total", "dial_fail_kinds", "dial_fail_dominant",
/// "dial_fail_dominant_count"; nothing for an empty summary.
CrashTags dialFailureTags(const DialFailureSummary& summary);

class DialFailureWatch {
public:
    static constexpr int kThreshold = 30;
    static constexpr std::chrono::seconds kWindow { 120 };
    static constexpr std::chrono::seconds kReportInterval { 1800 };

    explicit DialFailureWatch(Scheduler& clock = Scheduler::system());

    /// The summary when this line completes a burst.
    std::optional<DialFailureSummary> feed(const QString& line);

private:
    Scheduler& m_clock;
    DialFailureSummary m_counts;
    std::optional<Scheduler::TimePoint> m_windowStart;
    std::optional<Scheduler::TimePoint> m_lastSummary;
};

/// The process's watch, fed with every core log line.
DialFailureWatch& dialFailureWatch();

} // namespace kestivo
