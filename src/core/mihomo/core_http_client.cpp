#include "core/mihomo/core_http_client.h"

namespace kestivo {

std::optional<Json> HttpResponse::json() const
{
    Json value = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

CoreHttpClient::CoreHttpClient(std::unique_ptr<HttpTransport> transport, Options options)
    : m_transport(std::move(transport))
    , m_options(std::move(options))
{ }

QCoro::Task<HttpResponse> CoreHttpClient::send(QString method, QString target, std::optional<Json> body,
                                               HttpCallOptions options)
{
    if (m_closed)
        throw HttpClientError(HttpErrorKind::connectionError, QStringLiteral("the client is closed"));
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.headers = m_options.headers;
    if (body) {
        request.headers.append({ QStringLiteral("Content-Type"), QStringLiteral("application/json") });
        request.body = QByteArray::fromStdString(body->dump());
    }
    request.headers.append(options.headers);
    request.connectTimeout = m_options.connectTimeout;
    request.receiveTimeout = options.receiveTimeout.value_or(m_options.receiveTimeout);
    request.cancel = std::move(options.cancel);

    HttpResponse response = co_await m_transport->fetch(std::move(request));
    if (response.status < 200 || response.status > 299) {
        throw HttpClientError(HttpErrorKind::badResponse,
                              QStringLiteral("status %1 %2").arg(response.status).arg(response.statusMessage),
                              { {}, {}, response.status, response.body, response.headers });
    }
    co_return response;
}

QCoro::Task<HttpResponse> CoreHttpClient::get(QString target, HttpCallOptions options)
{
    co_return co_await send(QStringLiteral("GET"), std::move(target), std::nullopt, std::move(options));
}

void CoreHttpClient::close(bool force)
{
    m_closed = true;
    m_transport->close(force);
}

} // namespace kestivo
