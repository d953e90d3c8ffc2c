/*
 * Keeps a health record for each endpoint address and picks the one to try next. Reported
 * successes and failures write the record, while state, rank and recovery time are worked out from
 * it on each query. An endpoint therefore passes from open to half open merely by the clock
 * advancing, with no timer. Asking about an address that was never reported adds no record and
 * counts it as healthy.
 */
#include "account/services/endpoint_failover.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace kestivo::account {

EndpointFailover::EndpointFailover()
    : clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , jitter([] { return 0.8 + QRandomGenerator::global()->generateDouble() * 0.4; })
{ }

EndpointHealth& EndpointFailover::record(const QString& url)
{
    for (auto& [key, health] : m_health) {
        if (key == url)
            return health;
    }
    m_health.emplace_back(url, EndpointHealth {});
    return m_health.back().second;
}

const EndpointHealth* EndpointFailover::find(const QString& url) const
{
    for (const auto& [key, health] : m_health) {
        if (key == url)
            return &health;
    }
    return nullptr;
}

void EndpointFailover::recordSuccess(const QString& url, std::optional<qint64> latencyMs)
{
    EndpointHealth& health = record(url);
    health.consecutiveFailures = 0;
    health.openedAtMs.reset();
    health.backoffMs = 0;
    // A success reported without a latency keeps the earlier measurement.
    if (latencyMs)
        health.latencyMs = latencyMs;
}

void EndpointFailover::recordFailure(const QString& url)
{
    EndpointHealth& health = record(url);
    ++health.consecutiveFailures;
    if (health.consecutiveFailures < kFailureThreshold)
        return;
    // The failure that reaches the threshold gives exponent 0 and the base wait; three failures
    // later it is 3, eight times the base before the cap. The limit of 20 bounds the shift during
    // a long outage.
    const int exponent = std::min(health.consecutiveFailures - kFailureThreshold, 20);
    qint64 raw = kBaseBackoffMs << exponent;
    if (raw > kMaxBackoffMs || raw <= 0)
        raw = kMaxBackoffMs;
    const auto jittered = qint64(std::llround(double(raw) * jitter()));
    // Jitter can lift a capped wait above the maximum again, hence the second limit.
    health.backoffMs = std::clamp<qint64>(jittered, 0, kMaxBackoffMs);
    // Each further failure restarts the wait from now.
    health.openedAtMs = clock();
}

EndpointState EndpointFailover::stateOf(const QString& url) const
{
    const EndpointHealth* health = find(url);
    if (!health)
        return EndpointState::healthy;
    if (!health->openedAtMs)
        return health->consecutiveFailures == 0 ? EndpointState::healthy : EndpointState::degraded;
    return clock() < *health->openedAtMs + health->backoffMs ? EndpointState::open : EndpointState::halfOpen;
}

int EndpointFailover::healthRank(const QString& url) const
{
    switch (stateOf(url)) {
    case EndpointState::healthy:
        return 0;
    case EndpointState::degraded:
        return 1;
    case EndpointState::halfOpen:
        return 2;
    case EndpointState::open:
        return 3;
    }
    return 3;
}

std::optional<qint64> EndpointFailover::latencyOf(const QString& url) const
{
    const EndpointHealth* health = find(url);
    return health ? health->latencyMs : std::nullopt;
}

qint64 EndpointFailover::recoverAtMs(const QString& url) const
{
    const EndpointHealth* health = find(url);
    if (!health || !health->openedAtMs)
        return 0;
    return *health->openedAtMs + health->backoffMs;
}

bool EndpointFailover::byHealthThenLatency(const QString& a, const QString& b) const
{
    const int rankA = healthRank(a);
    const int rankB = healthRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    // An unmeasured endpoint compares as kUnknownLatencyMs.
    return latencyOf(a).value_or(kUnknownLatencyMs) < latencyOf(b).value_or(kUnknownLatencyMs);
}

std::optional<QString> EndpointFailover::pickNext(const QStringList& candidates, const QSet<QString>& exclude) const
{
    QStringList left;
    for (const auto& candidate : candidates) {
        if (!exclude.contains(candidate))
            left << candidate;
    }
    if (left.isEmpty())
        return std::nullopt;
    QStringList available;
    for (const auto& candidate : left) {
        if (isAvailable(candidate))
            available << candidate;
    }
    if (!available.isEmpty()) {
        // The stable sort leaves ties in the caller's order.
        std::stable_sort(available.begin(), available.end(),
                         [this](const QString& a, const QString& b) { return byHealthThenLatency(a, b); });
        return available.front();
    }
    // With nothing available, the earliest to recover is still returned, so only an empty or fully
    // excluded list yields none.
    std::stable_sort(left.begin(), left.end(),
                     [this](const QString& a, const QString& b) { return recoverAtMs(a) < recoverAtMs(b); });
    return left.front();
}

} // namespace kestivo::account
