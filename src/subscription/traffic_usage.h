#pragma once

// How much traffic the account has used out of how much, and where the
// figures came from. The panel's plan record is preferred when it reported
// usage; the subscription's user-info header fills in when it did not.

#include "account/models/domain_subscription.h"
#include "account/models/domain_user.h"
#include "common/enum_traits.h"
#include "models/profile.h"

#include <QString>

#include <optional>

namespace kestivo::subscription {

/// api: the panel's plan record; profileHeader: the subscription's user-info
/// header; quotaOnly: only the user's quota is known, nothing used; none: no
/// figures at all.
KESTIVO_ENUM(TrafficSource, api, profileHeader, quotaOnly, none)

class TrafficUsage {
public:
    constexpr TrafficUsage() = default;
    /// A negative used count (nonsense from outside) counts as nothing used.
    constexpr TrafficUsage(qint64 used, qint64 total, TrafficSource source)
        : m_used(used < 0 ? 0 : used)
        , m_total(total)
        , m_source(source)
    { }

    /// Figures from the best source at hand (see the class comment): the plan
    /// record with usage data, else a header with figures, else the plan
    /// record anyway, else the user's quota, else none.
    static TrafficUsage resolve(const std::optional<account::DomainSubscription>& plan,
                                const std::optional<SubscriptionInfo>& profile = std::nullopt,
                                const std::optional<account::DomainUser>& user = std::nullopt);

    /// "1.5 KB", "10 GB", "512 B": binary steps up to TB, three significant
    /// places at most, trailing zeros dropped; a negative count is "0 B".
    static QString format(double bytes);
    static QString format(qint64 bytes) { return format(static_cast<double>(bytes)); }

    qint64 used() const { return m_used; }
    /// 0 or less: unknown or unlimited.
    qint64 total() const { return m_total; }
    TrafficSource source() const { return m_source; }

    bool exhausted() const { return m_total >= 1 && m_used >= m_total; }
    qint64 remaining() const;
    /// used / total within 0.0 … 1.0; 0.0 without a total.
    double progress() const;
    /// At least 90 % used but not all of it.
    bool low() const;
    QString formattedUsed() const { return format(m_used); }
    /// An em dash without a total.
    QString formattedTotal() const;
    QString formattedRemaining() const { return format(remaining()); }

    /// "TrafficUsage(used: 1, total: 2, source: api)".
    QString toString() const;

    friend bool operator==(const TrafficUsage&, const TrafficUsage&) = default;

private:
    qint64 m_used = 0;
    qint64 m_total = 0;
    TrafficSource m_source = TrafficSource::none;
};

/// The value without figures.
inline constexpr TrafficUsage kNoTrafficUsage {};

} // namespace kestivo::subscription
