#pragma once

// Subscription addresses as the client requests them: always with a scheme
// and with the "flag" parameter that tells the panel which client asks.

#include <QString>

namespace kestivo::account {

class SubscriptionUrlHelper {
public:
    /// The flag this client sends in the current configuration-source mode.
    static QString flagValue();
    /// The address with "https://" when it has no http(s) scheme and host,
    /// and with "flag" added unless its query has one. An address that cannot
    /// be parsed comes back as given. Never fails.
    static QString ensureZuviFlag(const QString& address);
};

} // namespace kestivo::account
