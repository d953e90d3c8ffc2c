#include "account/models/domain_subscription.h"

#include "boardsdk/server_clock.h"

#include <algorithm>
#include <limits>

namespace kestivo::account {

qint64 DomainSubscriptionX::remainingBytes(const DomainSubscription& s)
{
    // Cached or panel numbers may be anything: a sum or difference that
    // would wrap is taken as "nothing left" or "all left".
    qint64 used = 0;
    if (__builtin_add_overflow(s.uploadedBytes, s.downloadedBytes, &used))
        return s.uploadedBytes > 0 ? 0 : std::max<qint64>(s.transferLimit, 0);
    qint64 remaining = 0;
    if (__builtin_sub_overflow(s.transferLimit, used, &remaining))
        return s.transferLimit > 0 ? std::numeric_limits<qint64>::max() : 0;
    return remaining > 0 ? remaining : 0;
}

bool DomainSubscriptionX::isTrafficExhausted(const DomainSubscription& s)
{
    return remainingBytes(s) == 0;
}

bool DomainSubscriptionX::isExpired(const DomainSubscription& s)
{
    if (!s.expiredAt)
        return false;
    const qint64 nowMs = boardsdk::ServerClock::now().toMSecsSinceEpoch();
    return nowMs * 1000 > s.expiredAt->microsecondsSinceEpoch();
}

} // namespace kestivo::account
