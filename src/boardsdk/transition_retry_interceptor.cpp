/*
 * Resends a request once when a transition of the data path interrupted it. onRequest stamps the
 * request with the current epoch; onError waits for the transition to settle and compares epochs
 * to decide whether to resend.
 */
#include "boardsdk/transition_retry_interceptor.h"

#include "boardsdk/http_service.h"
#include "boardsdk/sdk_logger.h"

namespace kestivo::boardsdk {

QCoro::Task<StageOutcome> TransitionRetryInterceptor::onRequest(PanelRequest& request)
{
    // A request that already carries a stamp keeps it.
    if (HttpService::transitionEpoch && !request.flags.contains(flag::transitionEpoch)) {
        if (auto epoch = HttpService::transitionEpoch())
            request.flags[flag::transitionEpoch] = *epoch;
    }
    co_return StageOutcome::next();
}

QCoro::Task<StageOutcome> TransitionRetryInterceptor::onError(TransportError& error)
{
    PanelRequest& request = error.request;
    const auto sentEpoch = request.flagInt(flag::transitionEpoch);
    if (!sentEpoch || !HttpService::transitionEpoch || !HttpService::awaitTransitionSettled
        || request.flagTrue(flag::transitionRetried) || !HttpService::isTransitionRetryable(error, request))
        co_return StageOutcome::next();
    const bool settled = co_await HttpService::awaitTransitionSettled();
    const auto currentEpoch = HttpService::transitionEpoch();
    // Gives up only if the wait failed and the epoch stood still: sent at 4 and still 4 passes the
    // error on, while 5 resends even unsettled.
    if (!settled && currentEpoch == sentEpoch)
        co_return StageOutcome::next();

    SdkLogger::i(QStringLiteral("[HttpService] 数据通路重建打断了请求,稳定后原地重发一次: ") + request.logPath());
    PanelRequest resend = request;
    // Stops a second failure from being resent again.
    resend.flags[flag::transitionRetried] = true;
    if (currentEpoch)
        resend.flags[flag::transitionEpoch] = *currentEpoch;
    auto client = m_service->mainClientPtr();
    try {
        PanelResponse response = co_await client->fetch(std::move(resend));
        co_return StageOutcome::resolve(std::move(response));
    } catch (TransportError& again) {
        co_return StageOutcome::reject(std::move(again));
    }
}

} // namespace kestivo::boardsdk
