/*
 * Judges a signed-in account by a chain of checks in which the first match wins: sign-in, ban,
 * presence of a subscription, expiry, then traffic. The expiry is merged from the plan record and
 * the header, after a header date outside the calendar has been reset to 0. Verdicts carry
 * functions instead of strings, so each text is looked up when it is read. Nothing is stored
 * between calls, but the clock is read anew at each comparison.
 */
#include "subscription/subscription_status_service.h"

#include "boardsdk/server_clock.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "subscription/traffic_usage.h"

namespace kestivo::subscription {

namespace {

constexpr qint64 kDayMs = 86'400'000;
/// 9999-12-31T23:59:59Z, the last second a calendar date holds.
constexpr qint64 kLastDateSec = 253'402'300'799;

SubscriptionStatusResult::Text keyText(TextKey key)
{
    return [key] { return localizedText(key); };
}

// Only the pointer is captured, so the key must outlive every copy of the result; the callers here
// pass string literals.
SubscriptionStatusResult::Text keyTextWith(const char* key, QString arg)
{
    return [key, arg] { return localizedText(TextKey(key), { arg }); };
}

/// Whole days from now until the expiry, truncated toward zero.
qint64 wholeDaysUntil(const QDateTime& expiry)
{
    // An expiry five hours ago gives 0 just like one five hours ahead, so callers must rule out a
    // past expiry first.
    return boardsdk::ServerClock::now().msecsTo(expiry) / kDayMs;
}

QString formatDate(const QDateTime& when)
{
    const QDate date = when.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<SubscriptionInfo> saneHeader(const std::optional<SubscriptionInfo>& header)
{
    // Both ends are inclusive, and 0 passes because it already means no expiry.
    if (!header || (header->expire >= 0 && header->expire <= kLastDateSec))
        return header;
    return header->copyWith([](SubscriptionInfo& info) { info.expire = 0; });
}

std::optional<QString> SubscriptionStatusResult::getDetailMessage() const
{
    // Calling an empty std::function throws, so a missing detail has to be caught here.
    if (!m_detailMessage)
        return std::nullopt;
    return m_detailMessage();
}

qint64 effectiveExpireSeconds(const std::optional<account::DomainSubscription>& plan,
                              const std::optional<SubscriptionInfo>& rawHeader)
{
    const std::optional<SubscriptionInfo> header = saneHeader(rawHeader);
    const bool headerCounts = header && header->isNotEmpty();
    const bool planCounts = plan && plan->planId > 0;
    if (!headerCounts && !planCounts)
        return 0;
    const qint64 headerValue = headerCounts ? header->expire : 0;
    qint64 planValue = 0;
    // Whole-number division drops the fraction: 1,999,999 microseconds become 1 second.
    if (planCounts && plan->expiredAt)
        planValue = plan->expiredAt->microsecondsSinceEpoch() / 1'000'000;
    // This must come before the maximum below: with a header of 0 and a plan ending at
    // 1,800,000,000 the answer is 0, no end, while the maximum would pick the date.
    if ((headerCounts && headerValue == 0) || (planCounts && planValue == 0))
        return 0;
    if (headerCounts && planCounts)
        return std::max(headerValue, planValue);
    return headerCounts ? headerValue : planValue;
}

std::optional<QDateTime> effectiveExpiry(const std::optional<account::DomainSubscription>& plan,
                                         const std::optional<SubscriptionInfo>& header)
{
    const qint64 seconds = effectiveExpireSeconds(plan, header);
    if (seconds == 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}

bool isSubscriptionExpired(const std::optional<QDateTime>& expiry)
{
    // At the exact moment of expiry the subscription still counts as running.
    return expiry && boardsdk::ServerClock::now() > *expiry;
}

SubscriptionStatusResult
SubscriptionStatusService::checkSubscriptionStatus(const std::optional<account::DomainSubscription>& plan,
                                                   const std::optional<SubscriptionInfo>& rawHeader,
                                                   const account::UserAuthState& auth) const
{
    const std::optional<SubscriptionInfo> header = saneHeader(rawHeader);
    using Type = SubscriptionStatusType;
    if (!auth.isAuthenticated)
        return { Type::notLoggedIn, keyText(msg::subscriptionNotLoggedIn), keyText(msg::subscriptionNotLoggedInDetail),
                 std::nullopt };
    if (auth.userInfo && auth.userInfo->banned)
        return { Type::banned, keyText(msg::xboardAccountBanned), keyText(msg::xboardAccountBannedDetail),
                 std::nullopt };
    // A header without volume still passes if it has an expiry, so a purely time-limited
    // subscription goes on to the checks below.
    if (!header || (header->total <= 0 && header->expire == 0))
        return { Type::noSubscription, keyText(msg::subscriptionNoSubscription),
                 keyText(msg::subscriptionNoSubscriptionDetail), std::nullopt };

    const std::optional<QDateTime> expiry = effectiveExpiry(plan, header);
    if (expiry) {
        if (boardsdk::ServerClock::now() > *expiry)
            return { Type::expired, keyText(msg::subscriptionExpired),
                     keyTextWith("subscriptionExpiredDetail", formatDate(*expiry)), expiry };
        // The past has been ruled out above, so 0 means less than a full day left.
        const qint64 days = wholeDaysUntil(*expiry);
        if (days == 0)
            return { Type::valid, keyText(msg::subscriptionExpiresToday), keyText(msg::subscriptionExpiresTodayDetail),
                     expiry };
        // Truncation makes 3 days and 23 hours count as 3, so the notice starts just under four
        // days ahead.
        if (days >= 1 && days <= 3)
            return { Type::valid, keyText(msg::subscriptionExpiringInDays),
                     keyTextWith("subscriptionExpiringInDaysDetail", QString::number(days)), expiry };
    }

    const TrafficUsage usage = TrafficUsage::resolve(plan, header);
    // A total of 0 sets no limit to measure against and so can't be exhausted.
    if (usage.total() > 0 && usage.exhausted())
        return { Type::exhausted, keyText(msg::subscriptionTrafficExhausted),
                 keyText(msg::subscriptionTrafficExhaustedDetail), std::nullopt };

    // The empty braces make an empty function, which hasDetailMessage() reports as false.
    if (!expiry)
        return { Type::valid, keyText(msg::subscriptionValid), {}, std::nullopt };
    const qint64 days = wholeDaysUntil(*expiry);
    return { Type::valid, keyText(msg::subscriptionValid),
             keyTextWith("subscriptionValidDetail", QString::number(days)), expiry };
}

} // namespace kestivo::subscription
