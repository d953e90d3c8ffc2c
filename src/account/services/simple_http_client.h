#pragma once

// The remote configuration document's client: a direct GET first and, when it
// fails at the network level or has not answered within the hedge delay, the
// same GET through the built-in fallback proxy as well; the first text wins.
// A direct answer with another status than 200 ends the fetch: a proxy
// cannot help there.

#include "account/config/config_text_client.h"
#include "account/services/builtin_proxy_url.h"

#include <vector>

#include <chrono>

namespace kestivo::account {

class SimpleHttpClient : public ConfigTextClient {
public:
    static constexpr std::chrono::milliseconds kHedgeDelay { 3000 };
    static constexpr std::chrono::milliseconds kProxyLookupLimit { 2000 };
    static constexpr std::chrono::milliseconds kProxiedTimeout { 6000 };

    /// builtinProxyUrl by default.
    static ProxyUrlResolver proxyUrlResolver;
    static std::chrono::milliseconds hedgeDelay;

    QCoro::Task<std::optional<QString>> getString(QString url, std::chrono::milliseconds timeout) override;

    /// The first attempt that yields text; none when all yield none or fail.
    static QCoro::Task<std::optional<QString>> firstNonNull(std::vector<QCoro::Task<std::optional<QString>>> attempts);
};

} // namespace kestivo::account
