/*
 * Runs the fallback step in its required order, port first, then credentials, then the document
 * edit, and turns an exception into false.
 */
#include "account/services/account_api_fallback.h"

#include "account/services/api_fallback_injector.h"
#include "common/api_fallback.h"

namespace kestivo::account {

QCoro::Task<bool> AccountApiFallback::inject(Json& config, const std::optional<QString>& nodeText)
{
    try {
        co_await ApiFallback::pickInboundPort(ApiFallbackInjector::usedPortsExcludingOurs(config));
        const InboundCredentials credentials = co_await ApiFallback::inboundCredentials();
        // Recorded before the edit, so it stands even when apply() returns false.
        m_lastApplied = nodeText;
        co_return ApiFallbackInjector::apply(config, nodeText, credentials);
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace kestivo::account
