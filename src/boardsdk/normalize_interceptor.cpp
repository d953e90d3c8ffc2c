/*
 * Reports the address that answered, then replaces the raw body with its normalised form and
 * passes the response on.
 */
#include "boardsdk/normalize_interceptor.h"

#include "boardsdk/http_service.h"
#include "boardsdk/response_guard.h"
#include "common/log/ignored_failure.h"

namespace kestivo::boardsdk {

void reportEndpointHealthy(HttpService& service, const PanelRequest& request)
{
    if (!service.options().onEndpointHealthy)
        return;
    // The report is only a side effect: an exception from the callback is logged and dropped, so
    // the answer still goes on.
    try {
        service.options().onEndpointHealthy(request.baseUrl);
    } catch (...) {
        logIgnoredFailure(u"NormalizeInterceptor");
    }
}

QCoro::Task<StageOutcome> NormalizeInterceptor::onResponse(PanelResponse& response)
{
    reportEndpointHealthy(*m_service, response.request);
    response.body = normalizeResponse(parseResponseData(std::move(response.body)));
    co_return StageOutcome::next();
}

} // namespace kestivo::boardsdk
