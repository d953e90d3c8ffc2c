/*
 * Decides for each panel request whether it goes directly or through the fallback client, and
 * tidies what comes back. onRequest tries the fallback first while DirectReachability prefers it
 * for the request's key; onResponse clears that preference after a direct success and parses the
 * body; onError resends a failed direct request through the fallback and may set the preference.
 * The tlsFallback flag on a request marks it as already routed that way and stops a second detour.
 * Requests that may have reached the panel are not repeated unless they are idempotent.
 */
#include "boardsdk/main_stage_interceptor.h"

#include "boardsdk/direct_reachability.h"
#include "boardsdk/http_service.h"
#include "boardsdk/normalize_interceptor.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "boardsdk/server_clock.h"

#include <QUrl>

namespace kestivo::boardsdk {

namespace {

const QString kWebPageFromFallback = QStringLiteral("兜底通道回的是网页,不是面板的答复");

QString keyOfRequest(const PanelRequest& request)
{
    return DirectReachability::keyOf(QUrl(request.url()));
}

void setFallbackFlags(PanelRequest& request, const QString& reason)
{
    request.flags[flag::tlsFallback] = true;
    request.flags[flag::fallbackReason] = reason;
}

} // namespace

// A web page instead of a panel answer is raised as a connection error, so both callers handle it
// in their TransportError branch and do not take it for a success.
QCoro::Task<PanelResponse> MainStageInterceptor::sendThroughFallback(PanelRequest request)
{
    auto client = m_service->fallbackClient();
    PanelResponse response = co_await client->fetch(std::move(request));
    if (isHtmlPage(response)) {
        TransportError error(TransportErrorKind::connectionError, response.request, kWebPageFromFallback);
        error.errorText = kWebPageFromFallback;
        throw error;
    }
    co_return response;
}

QCoro::Task<StageOutcome> MainStageInterceptor::onRequest(PanelRequest& request)
{
    const QString line = QStringLiteral("[HttpService] → %1 %2%3")
                             .arg(request.method, maskHost(QUrl(request.baseUrl).host()), request.logPath());
    if (HttpService::isSignInPath(request.path))
        SdkLogger::i(line);
    else
        SdkLogger::d(line);

    if (HttpService::contentLanguage) {
        const auto language = HttpService::contentLanguage();
        if (language && !language->isEmpty())
            request.setHeader(QStringLiteral("Content-Language"), *language);
    }
    // Set once: a request that comes through again with the flag keeps its first start time.
    if (!request.flags.contains(flag::startedMs))
        request.flags[flag::startedMs] = HttpService::monoMs();

    // The shared pointer keeps the service alive across the suspensions below.
    auto service = m_service->shared_from_this();
    if (request.flagTrue(flag::tlsFallback) || !service->fallbackProxy().settings())
        co_return StageOutcome::next();
    const QString key = keyOfRequest(request);
    if (!DirectReachability::preferFallback(key, request.method.toUpper() == QLatin1String("GET")))
        co_return StageOutcome::next();

    // The flags are set on the request itself, not just on the copy being sent. If the request
    // later goes on directly it still carries them, and onError tests tlsFallback before trying
    // the fallback.
    setFallbackFlags(request, QStringLiteral("network"));
    std::optional<TransportError> failure;
    try {
        PanelResponse response = co_await sendThroughFallback(request);
        ServerClock::recordDateHeader(response.header(QStringLiteral("date")));
        co_return StageOutcome::resolve(std::move(response));
    } catch (TransportError& e) {
        failure = std::move(e);
    } catch (const std::exception& e) {
        // Other exceptions become kind other, which does not count as undelivered below, so a
        // non-idempotent request is then rejected instead of repeated.
        failure = TransportError(TransportErrorKind::other, request, QString::fromUtf8(e.what()));
    }

    // The panel has answered, even if with an error, so that answer is final and no direct attempt
    // follows.
    if (isPanelAnswer(failure->response))
        co_return StageOutcome::reject(HttpService::extractError(*failure));
    const bool notDelivered = failure->kind == TransportErrorKind::connectTimeout
        || (failure->kind == TransportErrorKind::connectionError && definitelyNotDelivered(*failure));
    // Cleared before the checks below, so that later requests go directly first even when this one
    // is rejected.
    DirectReachability::clear(key);
    // A direct repeat needs an idempotent request or proof that the first one did not arrive. A
    // non-idempotent POST that ended in connectTimeout may go on; one that ended in receiveTimeout
    // is rejected, since the panel may have acted on it. With a path encryptor there is no direct
    // repeat at all.
    if ((!request.isIdempotent() && !notDelivered) || service->hasPathEncryptor())
        co_return StageOutcome::reject(HttpService::extractError(*failure));
    SdkLogger::w(QStringLiteral("[BoardSDK] [METRIC:fallback_sticky_off] 内置代理这次没通(")
                 + transportErrorKindName(failure->kind) + QStringLiteral("),恢复直连优先"));
    if (HttpService::budgetSpent(request))
        co_return StageOutcome::reject(HttpService::extractError(*failure));
    HttpService::impatient(request);
    co_return StageOutcome::next();
}

QCoro::Task<StageOutcome> MainStageInterceptor::onResponse(PanelResponse& response)
{
    const PanelRequest& request = response.request;
    // A response that came through the fallback says nothing about the direct way, so it must not
    // clear the preference.
    if (!request.flagTrue(flag::tlsFallback) && DirectReachability::clear(keyOfRequest(request)))
        SdkLogger::i(QStringLiteral("[BoardSDK] [METRIC:fallback_sticky_off] 直连恢复,回到直连优先"));
    ServerClock::recordDateHeader(response.header(QStringLiteral("date")));
    reportEndpointHealthy(*m_service, request);
    if (HttpService::isSignInPath(request.path))
        SdkLogger::i(
            QStringLiteral("[HttpService] ← %1 %2 %3").arg(request.method, request.logPath()).arg(response.status));
    response.body = normalizeResponse(parseResponseData(std::move(response.body)));
    co_return StageOutcome::next();
}

QCoro::Task<StageOutcome> MainStageInterceptor::onError(TransportError& error)
{
    auto service = m_service->shared_from_this();
    const PanelRequest& request = error.request;
    if (error.response)
        ServerClock::recordDateHeader(error.response->header(QStringLiteral("date")));

    // Uncertain means the panel may already have processed the request. A non-idempotent one is
    // then barred from the fallback for either reason, TLS or network, because a resend could
    // submit it twice.
    const bool uncertain = error.kind == TransportErrorKind::receiveTimeout
        || (error.kind == TransportErrorKind::connectionError && !definitelyNotDelivered(error));
    const bool forbidden = uncertain && !request.isIdempotent();
    if (forbidden)
        SdkLogger::w(QStringLiteral("[BoardSDK] ") + request.method
                     + QStringLiteral(" 遇 receiveTimeout(可能已送达服务端),不做 fallback 重放以防重复提交: ")
                     + request.logPath());

    if (!request.flagTrue(flag::tlsFallback) && !forbidden) {
        static const QList<TransportErrorKind> networkKinds {
            TransportErrorKind::connectionError, TransportErrorKind::connectTimeout, TransportErrorKind::sendTimeout,
            TransportErrorKind::receiveTimeout, TransportErrorKind::certificateFailure
        };
        // A certificate or handshake failure qualifies even before the proxy has settings; a
        // network failure needs them already present. The waiting below therefore matters for the
        // TLS case.
        const bool tlsReason = isCertHandshakeError(error);
        const bool networkReason = service->fallbackProxy().settings() && networkKinds.contains(error.kind);
        if (tlsReason || networkReason) {
            const QString reason = tlsReason ? QStringLiteral("tls") : QStringLiteral("network");
            SdkLogger::w(QStringLiteral("[BoardSDK] [METRIC:fallback_triggered] %1: %2")
                             .arg(tlsReason ? QStringLiteral("TLS 握手失败")
                                            : QStringLiteral("直连失败(") + transportErrorKindName(error.kind) + u')',
                                  error.message));
            FallbackProxy& proxy = service->fallbackProxy();
            // Starts verification when a proxy address is known but no check has produced settings
            // or is still running. The next step waits for it with a limit, and the resend goes
            // ahead whatever the outcome.
            if (!proxy.settings() && proxy.url() && !proxy.verificationPending()) {
                SdkLogger::i(QStringLiteral(
                    "[BoardSDK] [METRIC:fallback_prewarm_retry] 兜底代理 settings 为空, 触发 lazy retry prewarm"));
                proxy.startVerification();
            }
            if (proxy.verificationPending() && !proxy.settings())
                co_await proxy.awaitPending(6000);

            // A copy is flagged and moved away, so the request inside error stays as it was for
            // the key and the final report.
            PanelRequest resend = request;
            setFallbackFlags(resend, reason);
            HttpService::impatient(resend, std::nullopt, 20000);
            const QString key = keyOfRequest(request);
            try {
                PanelResponse response = co_await sendThroughFallback(std::move(resend));
                // Just the network reason marks the direct way as dead; a TLS failure sends this
                // one request round without changing later routing.
                if (reason == QLatin1String("network") && service->fallbackProxy().settings()
                    && response.request.flagTrue(flag::tlsFallback)) {
                    const auto duration = DirectReachability::markDirectDead(key);
                    // The duration is in seconds and the division drops the rest: 600 is logged as
                    // 10 minutes.
                    SdkLogger::i(QStringLiteral("[BoardSDK] [METRIC:fallback_sticky_on] 直连不通、内置代理可用,接下来 ")
                                 + QString::number(duration.count() / 60) + QStringLiteral(" 分钟优先走内置代理"));
                }
                co_return StageOutcome::resolve(std::move(response));
            } catch (TransportError& fallbackError) {
                // An error answer from the panel still proves that the fallback reaches it while
                // the direct way did not, so the preference is set here too. The panel's error
                // replaces the direct one.
                if (isPanelAnswer(fallbackError.response)) {
                    if (reason == QLatin1String("network") && service->fallbackProxy().settings())
                        DirectReachability::markDirectDead(key);
                    co_return StageOutcome::reject(HttpService::extractError(fallbackError));
                }
                SdkLogger::e(QStringLiteral("[BoardSDK] 兜底代理也失败了: ")
                                 + transportErrorKindName(fallbackError.kind),
                             fallbackError.message);
            } catch (const std::exception& e) {
                SdkLogger::e(QStringLiteral("[BoardSDK] 兜底代理也失败了"), QString::fromUtf8(e.what()));
            }
        }
    }
    // Reached when no fallback was tried or it failed without a panel answer. The caller then gets
    // the original direct error; the fallback's own failure is just logged.
    error = HttpService::extractError(error);
    co_return StageOutcome::next();
}

} // namespace kestivo::boardsdk
