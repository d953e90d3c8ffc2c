#pragma once

// Whether the signed-in account may use the service, from the panel's plan
// record, the subscription's user-info header and the sign-in state. Pure
// rules without state; expiry is judged on the panel-corrected clock so that
// a machine whose clock is off neither locks out nor lets through.

#include "account/models/domain_subscription.h"
#include "account/session/user_auth_state.h"
#include "common/enum_traits.h"
#include "common/text_key.h"
#include "models/profile.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo::subscription {

KESTIVO_ENUM(SubscriptionStatusType, valid, noSubscription, expired, exhausted, banned, notLoggedIn)

/// A verdict with its texts, read from the message catalogue only when asked
/// for, so that they follow the language shown at that moment.
class SubscriptionStatusResult {
public:
    using Text = std::function<QString()>;

    SubscriptionStatusResult(SubscriptionStatusType type, Text title, Text detailMessage,
                             std::optional<QDateTime> expireTime)
        : m_type(type)
        , m_title(std::move(title))
        , m_detailMessage(std::move(detailMessage))
        , m_expireTime(std::move(expireTime))
    { }

    SubscriptionStatusType type() const { return m_type; }
    QString title() const { return m_title(); }
    bool hasDetailMessage() const { return bool(m_detailMessage); }
    /// None for a valid subscription without expiry.
    std::optional<QString> getDetailMessage() const;
    /// The expiry the verdict was based on: set for expired and every valid
    /// result that has one.
    const std::optional<QDateTime>& expireTime() const { return m_expireTime; }

private:
    SubscriptionStatusType m_type;
    Text m_title;
    Text m_detailMessage;
    std::optional<QDateTime> m_expireTime;
};

/// The header with an expiry outside the calendar (before 1970 or past the
/// year 9999) read as no expiry: the figure comes from the subscription
/// server, is no date, and must not overflow into one in the past.
std::optional<SubscriptionInfo> saneHeader(const std::optional<SubscriptionInfo>& header);

/// Seconds since the epoch of the subscription's end, 0 for none known or
/// none at all. A source that counts (a non-empty header, a plan record with
/// a plan) and says "no end" wins over a date from the other; two dates give
/// the later one.
qint64 effectiveExpireSeconds(const std::optional<account::DomainSubscription>& plan,
                              const std::optional<SubscriptionInfo>& header);
/// The same as a local date-time; none for 0.
std::optional<QDateTime> effectiveExpiry(const std::optional<account::DomainSubscription>& plan,
                                         const std::optional<SubscriptionInfo>& header);
/// The panel-corrected clock lies after the expiry; false without one.
bool isSubscriptionExpired(const std::optional<QDateTime>& expiry);

class SubscriptionStatusService {
public:
    /// Never throws, never waits. Only the header argument decides whether
    /// there is a subscription at all: without one every signed-in, unbanned
    /// account reads as having none.
    SubscriptionStatusResult checkSubscriptionStatus(const std::optional<account::DomainSubscription>& plan,
                                                     const std::optional<SubscriptionInfo>& header,
                                                     const account::UserAuthState& auth) const;
};

inline constexpr SubscriptionStatusService subscriptionStatusService {};

} // namespace kestivo::subscription
