/*
 * Picks the fallback proxy in a fixed order: a configured address is returned as it stands, the
 * loopback one only while a port is active, and an exception counts as none.
 */
#include "account/services/builtin_proxy_url.h"

#include "account/config/board_config.h"
#include "common/api_fallback.h"

namespace kestivo::account {

QCoro::Task<std::optional<QString>> builtinProxyUrl()
{
    try {
        const QString configured = BoardConfig::apiProxyUrl();
        if (!configured.isEmpty())
            co_return configured;
        if (!ApiFallback::activePort())
            co_return std::nullopt;
        co_return co_await ApiFallback::inboundSocksUrlWithAuth();
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace kestivo::account
