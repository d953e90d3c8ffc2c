/*
 * Holds the rules that judge a published session and the mapping from the panel SDK's models to
 * the app's own records. The mappers normalise as they copy: missing subscription numbers become
 * zero, missing texts become empty and the panel's zero dates become "no date". The predicates
 * rely on those forms, so a missing plan, for example, arrives as plan id 0 and makes a
 * subscription unusable. The functions are free of shared state and depend only on their
 * arguments.
 */
#include "account/session/user_auth_state.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace kestivo::account {

namespace {

/// The access token of a subscription address: its "token" query value, else
/// a last path segment of at least 16 lower-case hexadecimal digits.
std::optional<QString> subscriptionToken(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid())
        return std::nullopt;
    const QUrlQuery query(url);
    // The query value wins over the path, even when it is empty: "?token=" gives an empty token,
    // not none.
    if (query.hasQueryItem(QStringLiteral("token")))
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16,}$"));
    // A trailing slash leaves an empty last segment, which the pattern rejects.
    const QString last = url.path().section(u'/', -1);
    if (hex.match(last).hasMatch())
        return last;
    return std::nullopt;
}

/// The panel's zero time means "no date".
std::optional<DateTime> panelDate(const std::optional<DateTime>& date)
{
    // Testing the year instead of the exact instant covers time zones: zero time reads as 1969
    // west of Greenwich and 1970 elsewhere.
    if (!date || date->toQDateTime().date().year() <= 1970)
        return std::nullopt;
    return date;
}

qint64 truncated(double value)
{
    // Converting NaN or a value outside the 64-bit range is undefined behaviour, so these give 0.
    // The bound 9.2e18 lies just below 2^63, about 9.223e18; 10.9 becomes 10.
    if (!(value == value) || value >= 9.2e18 || value <= -9.2e18)
        return 0;
    return qint64(value);
}

} // namespace

bool isAccountDataLoadFailed(const UserAuthState& state)
{
    return state.isAuthenticated && state.errorMessage == kPartialLogin;
}

bool shouldClearPartialLogin(const std::optional<QString>& errorMessage, bool gotSubscription, bool gotUser)
{
    return errorMessage == kPartialLogin && gotSubscription && gotUser;
}

bool subscriptionResetDetected(const QString& newUrl, const QString& newUuid, const QString& oldUrl,
                               const std::optional<QString>& oldUuid)
{
    const QString previousUuid = oldUuid.value_or(QString());
    // Two known uuids decide alone, even if the addresses differ. Otherwise only the tokens count,
    // so the same token on another host is no reset, and a token that cannot be found never
    // reports one.
    if (!newUuid.isEmpty() && !previousUuid.isEmpty())
        return newUuid != previousUuid;
    if (newUrl.isEmpty() || oldUrl.isEmpty())
        return false;
    const auto newToken = subscriptionToken(newUrl);
    const auto oldToken = subscriptionToken(oldUrl);
    if (!newToken || !oldToken)
        return false;
    return *newToken != *oldToken;
}

bool subscriptionUnusable(const std::optional<DomainSubscription>& subscription)
{
    if (!subscription || subscription->planId == 0)
        return true;
    if (DomainSubscriptionX::isExpired(*subscription))
        return true;
    // The limit is tested first because a zero limit means unlimited traffic, which cannot be
    // exhausted.
    return subscription->transferLimit > 0 && DomainSubscriptionX::isTrafficExhausted(*subscription);
}

DomainUser mapUser(const boardsdk::UserModel& user)
{
    DomainUser mapped;
    mapped.email = user.email;
    mapped.uuid = user.uuid;
    mapped.avatarUrl = user.avatarUrl;
    mapped.planId = user.planId;
    mapped.transferLimit = truncated(user.transferEnable);
    mapped.balanceInCents = user.balance;
    mapped.commissionBalanceInCents = user.commissionBalance;
    mapped.expiredAt = panelDate(user.expiredAt);
    mapped.lastLoginAt = user.lastLoginAt;
    mapped.createdAt = user.createdAt;
    mapped.banned = user.banned;
    mapped.remindExpire = user.remindExpire;
    mapped.remindTraffic = user.remindTraffic;
    mapped.discount = user.discount;
    mapped.commissionRate = user.commissionRate;
    mapped.telegramId = user.telegramId;
    return mapped;
}

DomainSubscription mapSubscription(const boardsdk::SubscriptionModel& subscription)
{
    DomainSubscription mapped;
    mapped.subscribeUrl = subscription.subscribeUrl.value_or(QString());
    mapped.email = subscription.email.value_or(QString());
    mapped.uuid = subscription.uuid.value_or(QString());
    mapped.planId = subscription.planId.value_or(0);
    mapped.planName = subscription.plan ? subscription.plan->name : std::nullopt;
    mapped.token = subscription.token;
    mapped.transferLimit = subscription.transferEnable.value_or(0);
    mapped.uploadedBytes = subscription.u.value_or(0);
    mapped.downloadedBytes = subscription.d.value_or(0);
    // Keeps "no usage reported" apart from a real zero, which the two defaults above would
    // otherwise blur.
    mapped.hasUsageData = subscription.u.has_value() || subscription.d.has_value();
    mapped.speedLimit = subscription.speedLimit;
    mapped.deviceLimit = subscription.deviceLimit;
    mapped.expiredAt = panelDate(subscription.expiredAt);
    mapped.nextResetAt = subscription.nextResetAt;
    return mapped;
}

} // namespace kestivo::account
