/*
 * Decides whether a failed request should move to another panel address and, if so, resends it
 * there. isAddressFault judges the failure; onError then checks the switch count and time budget,
 * picks a target, points the whole service at it and fetches again. The count travels in the
 * request's flags, so it carries over when the resend fails too. A window of two seconds lets
 * requests that fail together settle on one address.
 */
#include "boardsdk/failover_interceptor.h"

#include "boardsdk/http_service.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"

namespace kestivo::boardsdk {

namespace {
constexpr qint64 kSwitchWindowMs = 2000;
}

bool isAddressFault(const TransportError& error)
{
    const auto kind = error.kind;
    // Status 0 stands for no response, so the status tests below also guard the reads of the
    // response body.
    const int status = error.response ? error.response->status : 0;
    // These kinds count whatever the method, unlike a lost answer, where the panel may already
    // have acted on the request.
    if (kind == TransportErrorKind::connectTimeout || kind == TransportErrorKind::sendTimeout
        || kind == TransportErrorKind::certificateFailure)
        return true;
    if (kind == TransportErrorKind::errorStatus && status == 429 && !isPanelBusinessJson(error.response->body))
        return true;
    const bool lostInTransit
        = kind == TransportErrorKind::receiveTimeout || kind == TransportErrorKind::connectionError;
    // A server error whose body is the panel's own message is the panel
    // answering (V2Board refuses business requests with 500), not a dead
    // address. 502 and 504 only ever come from a gateway in front of it.
    const bool gateway = status == 502 || status == 504;
    const bool serverFault = kind == TransportErrorKind::errorStatus && status >= 500 && status <= 599
        && (gateway || !isPanelBusinessJson(error.response->body));
    if (error.request.isIdempotent() && (lostInTransit || serverFault))
        return true;
    // The flag lets a non-idempotent request move after a lost answer but not after a server
    // error: a receive timeout qualifies, a 503 does not.
    return error.request.flagTrue(flag::replaySafe) && lostInTransit;
}

QCoro::Task<StageOutcome> FailoverInterceptor::onError(TransportError& error)
{
    const int status = error.response ? error.response->status : 0;
    if (!isAddressFault(error)) {
        SdkLogger::d(QStringLiteral("[HttpService] 故障转移不触发：type=%1 status=%2 path=%3")
                         .arg(transportErrorKindName(error.kind),
                              error.response ? QString::number(status) : QStringLiteral("null"),
                              error.request.logPath()));
        co_return StageOutcome::next();
    }
    const qint64 count = error.request.flagInt(flag::failoverCount).value_or(0);
    // A request that has never moved has count 0, and each resend carries one more than the last.
    if (count >= HttpService::kMaxFailovers) {
        SdkLogger::w(QStringLiteral("[HttpService] ⛔ 故障转移次数已达上限 (%1)，放弃重试").arg(count));
        co_return StageOutcome::next();
    }
    if (HttpService::budgetSpent(error.request)) {
        SdkLogger::w(QStringLiteral("[HttpService] ⛔ 这个请求已经折腾超过 45 秒,不再换域名"));
        co_return StageOutcome::next();
    }

    // Keeps the service alive across the awaits below, since m_service is a bare pointer.
    auto service = m_service->shared_from_this();
    QString target;
    const auto& window = service->switchWindow;
    // A target chosen less than 2 s ago is reused, so simultaneous failures do not use up one
    // candidate each. If this request failed at that very target, a new candidate is taken
    // instead; slashes are stripped so that both spellings compare equal.
    if (window && HttpService::monoMs() - window->atMs < kSwitchWindowMs
        && stripTrailingSlash(window->target) != stripTrailingSlash(error.request.baseUrl)) {
        target = window->target;
        SdkLogger::d(QStringLiteral("[HttpService] 复用 2s 窗口内的切换目标: ") + maskHost(QUrl(target).host()));
    } else {
        const auto next = co_await service->nextUrl();
        if (!next) {
            SdkLogger::w(QStringLiteral("[HttpService] ⛔ 无更多候选 URL，放弃重试"));
            co_return StageOutcome::next();
        }
        target = stripTrailingSlash(*next);
        service->switchWindow = HttpService::SwitchWindow { HttpService::monoMs(), target };
    }

    SdkLogger::w(
        QStringLiteral("[HttpService] 🔄 [%1%2] 故障，切换到候选 #%3: %4")
            .arg(transportErrorKindName(error.kind), error.response ? u'/' + QString::number(status) : QString())
            .arg(count + 1)
            .arg(maskHost(QUrl(target).host())));

    // Later requests move as well, not just this one.
    service->setBaseUrlEverywhere(target);
    // Works on a copy, so the request held in `error` keeps the address and flags it failed with.
    PanelRequest resend = error.request;
    resend.baseUrl = target;
    resend.flags[flag::failoverCount] = count + 1;
    std::shared_ptr<PanelClient> client;
    // A request sent to the fallback client for TLS reasons stays there if that client exists.
    // Otherwise both fallback marks are erased, so the new address is first tried on the main
    // client.
    if (resend.flagTrue(flag::tlsFallback) && resend.flagText(flag::fallbackReason) == QStringLiteral("tls")
        && service->existingFallbackClient()) {
        client = service->existingFallbackClient();
    } else {
        resend.flags.erase(flag::tlsFallback);
        resend.flags.erase(flag::fallbackReason);
        client = service->mainClientPtr();
    }
    HttpService::impatient(resend);
    try {
        PanelResponse response = co_await client->fetch(std::move(resend));
        co_return StageOutcome::resolve(std::move(response));
    } catch (TransportError& again) {
        // The newest failure replaces the first, so the next stage judges the address tried last.
        error = std::move(again);
    }
    co_return StageOutcome::next();
}

} // namespace kestivo::boardsdk
