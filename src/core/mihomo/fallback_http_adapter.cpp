/*
 * Sends a request over TCP and, while no route is settled, repeats it over the pipe when the TCP
 * error allows that. Once settled, fetch goes straight to the chosen transport and lets its errors
 * through unchanged. The success count and the last error texts are kept across requests, and
 * settle turns them into one decision and one callback.
 */
#include "core/mihomo/fallback_http_adapter.h"

namespace kestivo {

QString controlRouteText(ControlRoute route)
{
    switch (route) {
    case ControlRoute::undecided:
        return QStringLiteral("ControlRoute.undecided");
    case ControlRoute::pipe:
        return QStringLiteral("ControlRoute.pipe");
    case ControlRoute::tcp:
        break;
    }
    return QStringLiteral("ControlRoute.tcp");
}

namespace {

// A request that may not have reached the core can go again over the other
// route; a POST that timed out while waiting may already have taken effect.
bool isRetryable(const HttpClientError& error, const QString& method)
{
    switch (error.kind()) {
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionTimeout:
        return true;
    case HttpErrorKind::receiveTimeout:
        return method.toUpper() == QLatin1String("GET");
    default:
        return false;
    }
}

} // namespace

FallbackHttpAdapter::FallbackHttpAdapter(std::unique_ptr<HttpTransport> tcp, std::unique_ptr<HttpTransport> pipe,
                                         RouteSettled onRouteSettled, int settleThreshold)
    : m_tcp(std::move(tcp))
    , m_pipe(std::move(pipe))
    , m_settleThreshold(settleThreshold)
    , m_onRouteSettled(std::move(onRouteSettled))
{ }

QCoro::Task<HttpResponse> FallbackHttpAdapter::fetch(HttpRequest request)
{
    if (m_route == ControlRoute::tcp)
        co_return co_await m_tcp->fetch(std::move(request));
    if (m_route == ControlRoute::pipe)
        co_return co_await m_pipe->fetch(std::move(request));

    // The body is already whole in memory, so the second attempt sends it
    // again unchanged.
    const QString method = request.method;
    std::exception_ptr tcpError;
    try {
        // Passes a copy, because the pipe attempt below still needs the request.
        HttpResponse response = co_await m_tcp->fetch(request);
        settle(ControlRoute::tcp);
        co_return response;
    } catch (const HttpClientError& error) {
        if (!isRetryable(error, method))
            throw;
        m_lastTcpError = httpErrorKindName(error.kind());
        // Kept for later because co_await is not allowed inside a catch handler, so the pipe
        // attempt has to run after it.
        tcpError = std::current_exception();
    }

    try {
        HttpResponse response = co_await m_pipe->fetch(std::move(request));
        // With a threshold of 2, the first rescue leaves the route undecided and the next request
        // tries TCP again; the second settles it.
        if (++m_pipeSuccesses >= m_settleThreshold)
            settle(ControlRoute::pipe);
        co_return response;
    } catch (const HttpClientError& error) {
        if (error.kind() == HttpErrorKind::connectionError) {
            const QString underlying = error.details().underlyingText;
            m_lastPipeError = underlying.isEmpty() ? error.message() : underlying;
        } else {
            m_lastPipeError = httpErrorKindName(error.kind());
        }
    }
    // Reached when the pipe failed too: the caller gets the TCP error, and the pipe's reason stays
    // in m_lastPipeError.
    std::rethrow_exception(tcpError);
}

void FallbackHttpAdapter::close(bool force)
{
    m_tcp->close(force);
}

void FallbackHttpAdapter::settle(ControlRoute route)
{
    // Requests begun while undecided can overlap and finish later; the first decision stands and
    // the callback runs once.
    if (m_route != ControlRoute::undecided)
        return;
    m_route = route;
    if (m_onRouteSettled)
        m_onRouteSettled(route, route == ControlRoute::pipe ? m_lastTcpError : std::nullopt);
}

} // namespace kestivo
