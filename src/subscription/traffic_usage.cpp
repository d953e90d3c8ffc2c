/*
 * Reduces the plan record, the header and the user's quota to one pair of used and total, then
 * derives the other figures from that pair alone. resolve takes its figures from a single source
 * and does not mix two. A total below 1 gives no limit to measure against, so the derived figures
 * fall back to zero, false or a dash.
 */
#include "subscription/traffic_usage.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kestivo::subscription {

namespace {

/// Upload plus download as the panel reports them: figures near the type's
/// limits (a hostile or broken panel) stop at the limit instead of wrapping
/// round to a small or negative use.
qint64 usedBytes(qint64 upload, qint64 download)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(upload, download, &sum))
        return sum;
    // Two signed numbers overflow only when their signs agree, so the sign of upload alone tells
    // which limit was passed. The lower limit ends up as 0 in the constructor.
    return upload > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

TrafficUsage TrafficUsage::resolve(const std::optional<account::DomainSubscription>& plan,
                                   const std::optional<SubscriptionInfo>& profile,
                                   const std::optional<account::DomainUser>& user)
{
    const auto fromPlan = [](const account::DomainSubscription& p) {
        return TrafficUsage(usedBytes(p.uploadedBytes, p.downloadedBytes), p.transferLimit, TrafficSource::api);
    };
    if (plan && plan->hasUsageData)
        return fromPlan(*plan);
    // A header of zeros says nothing, so it yields to the plan record, whose total may still be
    // useful.
    if (profile && (profile->total > 0 || profile->upload > 0 || profile->download > 0))
        return TrafficUsage(usedBytes(profile->upload, profile->download), profile->total,
                            TrafficSource::profileHeader);
    if (plan)
        return fromPlan(*plan);
    if (user && user->transferLimit > 0)
        return TrafficUsage(0, user->transferLimit, TrafficSource::quotaOnly);
    return kNoTrafficUsage;
}

QString TrafficUsage::format(double bytes)
{
    static constexpr std::array<const char*, 5> units { "B", "KB", "MB", "GB", "TB" };
    if (bytes < 0)
        return QStringLiteral("0 B");
    double value = bytes;
    size_t unit = 0;
    while (value >= 1024 && unit < units.size() - 1) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    QString text = QString::number(value, 'f', decimals);
    // Only a fraction may lose zeros: 1536 gives 1.50 and then 1.5, while 100 has no point and
    // must not shrink to 1.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text + u' ' + QLatin1String(units[unit]);
}

qint64 TrafficUsage::remaining() const
{
    if (m_total < 1)
        return 0;
    // The check above keeps the upper bound over the lower one, as clamp requires. With used never
    // negative, the subtraction cannot overflow.
    return std::clamp(m_total - m_used, qint64(0), m_total);
}

double TrafficUsage::progress() const
{
    if (m_total < 1)
        return 0.0;
    return std::clamp(static_cast<double>(m_used) / static_cast<double>(m_total), 0.0, 1.0);
}

bool TrafficUsage::low() const
{
    const double p = progress();
    return m_total > 0 && p >= 0.9 && p < 1.0;
}

QString TrafficUsage::formattedTotal() const
{
    return m_total < 1 ? QStringLiteral("\u2014") : format(m_total);
}

QString TrafficUsage::toString() const
{
    return QStringLiteral("TrafficUsage(used: %1, total: %2, source: %3)")
        .arg(m_used)
        .arg(m_total)
        .arg(enumName(m_source));
}

} // namespace kestivo::subscription
