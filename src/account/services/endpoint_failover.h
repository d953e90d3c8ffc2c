#pragma once

// Health of the panel endpoints one panel client has used: an endpoint that
// fails three times in a row is avoided for a jittered, exponentially growing
// time (at most five minutes), may then be tried again, and one success heals
// it. Endpoints are compared by their exact text; the caller normalises them.

#include "common/enum_traits.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestivo::account {

KESTIVO_ENUM(EndpointState, healthy, degraded, open, halfOpen)

struct EndpointHealth {
    int consecutiveFailures = 0;
    std::optional<qint64> openedAtMs;
    qint64 backoffMs = 0;
    std::optional<qint64> latencyMs;
};

class EndpointFailover {
public:
    static constexpr int kFailureThreshold = 3;
    static constexpr qint64 kBaseBackoffMs = 5000;
    static constexpr qint64 kMaxBackoffMs = 300000;
    static constexpr qint64 kUnknownLatencyMs = qint64(1) << 30;

    EndpointFailover();

    /// Milliseconds since the epoch; the wall clock by default.
    std::function<qint64()> clock;
    /// A factor in [0.8, 1.2), drawn anew for every opening.
    std::function<double()> jitter;

    void recordSuccess(const QString& url, std::optional<qint64> latencyMs = std::nullopt);
    void recordFailure(const QString& url);
    EndpointState stateOf(const QString& url) const;
    bool isAvailable(const QString& url) const { return stateOf(url) != EndpointState::open; }
    /// The healthiest, then fastest available candidate not excluded; when
    /// all are open, the one that recovers first (which is not available).
    std::optional<QString> pickNext(const QStringList& candidates, const QSet<QString>& exclude) const;
    std::optional<qint64> latencyOf(const QString& url) const;
    int healthRank(const QString& url) const;
    bool knows(const QString& url) const { return find(url) != nullptr; }

private:
    EndpointHealth& record(const QString& url);
    const EndpointHealth* find(const QString& url) const;
    qint64 recoverAtMs(const QString& url) const;
    bool byHealthThenLatency(const QString& a, const QString& b) const;

    // Insertion-ordered; a handful of endpoints at most.
    std::vector<std::pair<QString, EndpointHealth>> m_health;
};

} // namespace kestivo::account
