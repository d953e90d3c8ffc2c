#include "boardsdk/http_service.h"

#include "boardsdk/auth_interceptor.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/failover_interceptor.h"
#include "boardsdk/main_stage_interceptor.h"
#include "boardsdk/normalize_interceptor.h"
#include "boardsdk/path_encryption_interceptor.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "boardsdk/socks_assign.h"
#include "boardsdk/transition_retry_interceptor.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kestivo::boardsdk {

std::function<std::optional<QString>()> HttpService::contentLanguage;
std::function<std::optional<qint64>()> HttpService::transitionEpoch;
std::function<QCoro::Task<bool>()> HttpService::awaitTransitionSettled;
std::function<void(const QSslCertificate&)> HttpService::onUntrustedCertificate;

namespace {

constexpr int kGracefulCloseMs = 30000;

QString endpointCategory(const QString& path)
{
    const QString lower = path.toLower();
    if (lower.contains(QLatin1String("passport")) || lower.contains(QLatin1String("/auth/")))
        return QStringLiteral("auth");
    if (lower.contains(QLatin1String("/user/info")) || lower.contains(QLatin1String("getsubscribe")))
        return QStringLiteral("account");
    return QStringLiteral("other");
}

void closeLater(std::shared_ptr<PanelClient> client)
{
    if (!client)
        return;
    QTimer::singleShot(kGracefulCloseMs, [client] { client->close(false); });
}

} // namespace

qint64 HttpService::monoMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

bool HttpService::budgetSpent(const PanelRequest& request)
{
    const auto started = request.flagInt(flag::startedMs);
    return started && monoMs() - *started > kRequestBudgetMs;
}

void HttpService::impatient(PanelRequest& request, std::optional<int> connectMs, std::optional<int> receiveMs)
{
    if (connectMs)
        request.connectTimeoutMs
            = request.connectTimeoutMs ? std::min(*request.connectTimeoutMs, *connectMs) : *connectMs;
    if (receiveMs)
        request.receiveTimeoutMs
            = request.receiveTimeoutMs ? std::min(*request.receiveTimeoutMs, *receiveMs) : *receiveMs;
}

bool HttpService::isTransitionRetryable(const TransportError& error, const PanelRequest& request)
{
    switch (error.kind) {
    case TransportErrorKind::connectTimeout:
    case TransportErrorKind::sendTimeout:
        return true;
    case TransportErrorKind::connectionError:
    case TransportErrorKind::receiveTimeout:
        break;
    case TransportErrorKind::other:
        if (error.underlying && (error.underlying->socketError || error.underlying->httpProtocolError))
            break;
        return false;
    default:
        return false;
    }
    return request.isIdempotent() || request.flagTrue(flag::replaySafe);
}

bool HttpService::isSignInPath(const QString& path)
{
    return endpointCategory(path) == QLatin1String("auth");
}

TransportError HttpService::extractError(const TransportError& error)
{
    if (!error.response)
        return error;
    const int status = error.response->status;
    const Json body = parseResponseData(error.response->body);
    SdkLogger::w(QStringLiteral("[HttpService] %1 %2 -> %3 (%4)")
                     .arg(error.request.method, error.request.logPath())
                     .arg(status)
                     .arg(jsonTypeName(body)));
    const QString message = errorAnswerMessage(status, body);
    SdkLogger::w(QStringLiteral("[HttpService] ") + message);
    TransportError out(error.kind, error.request, message);
    out.response = error.response;
    out.underlying = error.underlying;
    out.errorText = message;
    return out;
}

namespace {

/// What failed, as the transport knows it: its own kind, else the network
/// layer's error code; none for a failure it cannot tell.
std::optional<FailureKind> transportFailureKind(const TransportError& error)
{
    switch (error.kind) {
    case TransportErrorKind::connectTimeout:
        return FailureKind::connectTimeout;
    case TransportErrorKind::sendTimeout:
        return FailureKind::sendTimeout;
    case TransportErrorKind::receiveTimeout:
        return FailureKind::receiveTimeout;
    case TransportErrorKind::certificateFailure:
        return FailureKind::tlsFailure;
    default:
        break;
    }
    if (!error.underlying)
        return error.kind == TransportErrorKind::connectionError ? std::optional(FailureKind::connectionFailed)
                                                                 : std::nullopt;
    if (error.underlying->tlsHandshake || error.underlying->certificateRejected)
        return FailureKind::tlsFailure;
    switch (error.underlying->code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return FailureKind::connectionRefused;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return FailureKind::connectionReset;
    case QNetworkReply::HostNotFoundError:
        return FailureKind::hostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return FailureKind::connectTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return FailureKind::tlsFailure;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return FailureKind::connectionFailed;
    default:
        break;
    }
    return error.kind == TransportErrorKind::connectionError || error.underlying->socketError
        ? std::optional(FailureKind::connectionFailed)
        : std::nullopt;
}

} // namespace

void HttpService::throwConverted(const TransportError& error)
{
    if (!error.response) {
        QString message = error.errorObjectText().value_or(error.message);
        if (message.isEmpty())
            message = transportErrorKindName(error.kind);
        throw NetworkException(message, std::nullopt, transportFailureKind(error));
    }
    QString message = error.message;
    if (message.isEmpty())
        message = error.errorObjectText().value_or(QStringLiteral("请求失败"));
    if (error.response->status == 401)
        throw AuthException(message, 401);
    throw ApiException(message, error.response->status);
}

HttpService::HttpService(Options options)
    : m_options(std::move(options))
    , m_certificates(m_options.config.enableCertificatePinning)
{ }

HttpService::~HttpService()
{
    if (m_main)
        m_main->close(true);
    if (m_fallback)
        m_fallback->close(true);
}

QCoro::Task<std::shared_ptr<HttpService>> HttpService::create(Options options)
{
    std::shared_ptr<HttpService> service(new HttpService(std::move(options)));
    if (service->m_options.config.enableCertificatePinning)
        service->m_certificates.load(service->m_options.config.certificatePath);
    const auto fallbackUrl = service->m_options.config.fallbackProxyUrl;
    if (fallbackUrl && !fallbackUrl->isEmpty()) {
        service->m_proxy.setUrl(fallbackUrl);
        service->m_proxy.startVerification();
    }
    service->buildMainClient();
    co_return service;
}

void HttpService::buildMainClient()
{
    m_main = PanelClient::create(stripTrailingSlash(m_options.baseUrl));
    m_main->connectTimeoutMs = m_options.config.connectTimeoutSeconds * 1000;
    m_main->receiveTimeoutMs = m_options.config.receiveTimeoutSeconds * 1000;
    m_main->sendTimeoutMs = m_options.config.sendTimeoutSeconds * 1000;
    m_main->headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    m_main->headers.insert(QStringLiteral("User-Agent"),
                           m_options.config.userAgent.value_or(QStringLiteral("Zuvi-SDK")));
    m_main->tls = CertificateVerifier::systemTls();
    const CertificateVerifier* verifier = &m_certificates;
    m_main->certificates.onVerificationFailed = [verifier](const QSslCertificate& c, const QString& host, int port) {
        return verifier->acceptMainFailure(c, host, port);
    };
    m_main->certificates.onAnswer = [verifier](const std::optional<QSslCertificate>& c, const QString& host, int port) {
        return verifier->acceptAnswer(c, host, port);
    };

    m_auth = std::make_shared<AuthInterceptor>(m_options.tokenManager, m_options.xboard);
    if (m_options.pathEncryptor)
        m_main->interceptors.push_back(std::make_shared<PathEncryptionInterceptor>(this));
    m_main->interceptors.push_back(std::make_shared<TransitionRetryInterceptor>(this));
    m_main->interceptors.push_back(std::make_shared<MainStageInterceptor>(this));
    m_main->interceptors.push_back(m_auth);
    m_main->interceptors.push_back(std::make_shared<FailoverInterceptor>(this));
}

std::shared_ptr<PanelClient> HttpService::fallbackClient()
{
    if (!m_fallback) {
        m_fallback = PanelClient::create(m_main->baseUrl);
        m_fallback->connectTimeoutMs = m_main->connectTimeoutMs;
        m_fallback->receiveTimeoutMs = m_main->receiveTimeoutMs;
        m_fallback->sendTimeoutMs = m_main->sendTimeoutMs;
        m_fallback->headers = m_main->headers;
        m_fallback->tls = m_certificates.fallbackTls();
        const CertificateVerifier* verifier = &m_certificates;
        m_fallback->certificates.onVerificationFailed
            = [verifier](const QSslCertificate& c, const QString& host, int port) {
                  return verifier->acceptFallbackFailure(c, host, port);
              };
        m_fallback->certificates.onAnswer = m_main->certificates.onAnswer;
        if (m_options.pathEncryptor)
            m_fallback->interceptors.push_back(std::make_shared<PathEncryptionInterceptor>(this));
        m_fallback->interceptors.push_back(std::make_shared<NormalizeInterceptor>(this));
        m_fallback->interceptors.push_back(m_auth);
        m_fallback->interceptors.push_back(std::make_shared<FailoverInterceptor>(this));
        SdkLogger::i(QStringLiteral("[BoardSDK] 兜底客户端已创建 (%1)")
                         .arg(m_proxy.settings() ? QStringLiteral("socks5") : QStringLiteral("direct")));
    }
    // A client built before the proxy passed its check goes through it once it has.
    if (!m_fallback->proxy() && m_proxy.settings()) {
        const VerifiedProxy& s = *m_proxy.settings();
        assignSocksProxy(*m_fallback, { SocksProxyEntry { s.address, s.port, s.username, s.password } });
    }
    return m_fallback;
}

QString HttpService::currentBaseUrl() const
{
    return m_main->baseUrl;
}

void HttpService::setBaseUrlEverywhere(const QString& address)
{
    m_main->baseUrl = address;
    if (m_fallback)
        m_fallback->baseUrl = address;
}

void HttpService::switchBaseUrl(const QString& address)
{
    const QString target = stripTrailingSlash(address);
    if (target.isEmpty() || target == m_main->baseUrl)
        return;
    setBaseUrlEverywhere(target);
    switchWindow.reset();
}

void HttpService::updateFallbackProxy(const std::optional<QString>& url)
{
    if (!m_proxy.setUrl(url))
        return;
    closeLater(std::exchange(m_fallback, nullptr));
    if (!m_proxy.url()) {
        SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理已撤掉(原地更新,未重建)"));
        return;
    }
    SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理已更换(原地更新,未重建),重新预检"));
    m_proxy.startVerification();
}

void HttpService::dispose(bool graceful)
{
    if (graceful) {
        closeLater(m_main);
        closeLater(m_fallback);
        return;
    }
    m_main->close(true);
    if (m_fallback)
        m_fallback->close(true);
    m_fallback.reset();
    m_proxy.clear();
    m_pendingNext.reset();
}

HttpService::InFlight::InFlight(HttpService& service)
    : m_service(service.shared_from_this())
{
    ++m_service->m_inFlight;
}

HttpService::InFlight::~InFlight()
{
    if (--m_service->m_inFlight == 0)
        m_service->releaseWhenIdle();
}

void HttpService::keepWhileBusy(std::shared_ptr<void> object)
{
    // With nothing in flight no request runs in the object: it goes at once.
    if (m_inFlight > 0)
        m_keptAlive.push_back(std::move(object));
}

void HttpService::releaseWhenIdle()
{
    if (m_keptAlive.empty())
        return;
    // The caller of the request that just ended resumes first and may start
    // its next one; only a transport still idle afterwards lets go.
    std::weak_ptr<HttpService> weak = weak_from_this();
    QTimer::singleShot(0, [weak] {
        const auto service = weak.lock();
        if (!service || service->m_inFlight > 0)
            return;
        const auto released = std::exchange(service->m_keptAlive, {});
    });
}

QCoro::Task<std::optional<QString>> HttpService::nextUrl()
{
    auto self = shared_from_this();
    auto pending = m_pendingNext;
    if (!pending) {
        pending = Completer<std::optional<QString>>::create();
        m_pendingNext = pending;
        [](std::shared_ptr<HttpService> self,
           std::shared_ptr<Completer<std::optional<QString>>> pending) -> QCoro::Task<> {
            try {
                std::optional<QString> next;
                if (self->m_options.nextUrlProvider)
                    next = co_await self->m_options.nextUrlProvider();
                if (self->m_pendingNext == pending)
                    self->m_pendingNext.reset();
                pending->complete(next);
            } catch (...) {
                if (self->m_pendingNext == pending)
                    self->m_pendingNext.reset();
                pending->completeError(std::current_exception());
            }
        }(self, pending);
    }
    co_return co_await pending->future();
}

QCoro::Task<PanelResponse> HttpService::timed(PanelRequest request)
{
    const qint64 start = monoMs();
    std::optional<PanelResponse> response;
    std::optional<TransportError> failure;
    try {
        response = co_await m_main->fetch(request);
    } catch (TransportError& e) {
        failure = std::move(e);
    }
    const qint64 took = monoMs() - start;
    const QString category = endpointCategory(request.path);
    if (category != QLatin1String("other") || took >= 3000) {
        const PanelRequest& last = response ? response->request : failure->request;
        const QString shownPath = hasPathEncryptor() ? u'[' + category + u']' : request.logPath();
        QString outcome;
        if (response)
            outcome = QStringLiteral("HTTP ") + QString::number(response->status);
        else if (failure->response)
            outcome = QStringLiteral("HTTP ") + QString::number(failure->response->status);
        else
            outcome = transportErrorKindName(failure->kind);
        QString line
            = QStringLiteral("[HttpService] ⏱ %1 %2 %3 %4ms").arg(request.method, shownPath, outcome).arg(took);
        const auto switches = last.flagInt(flag::failoverCount).value_or(0);
        if (switches >= 1)
            line += QStringLiteral(" 换域名×") + QString::number(switches);
        if (last.flagTrue(flag::tlsFallback))
            line += QStringLiteral(" 走了兜底代理");
        SdkLogger::i(line);
    }
    if (failure)
        throw std::move(*failure);
    co_return std::move(*response);
}

QCoro::Task<Json> HttpService::send(PanelRequest request)
{
    const InFlight busy(*this);
    try {
        PanelResponse response = co_await timed(std::move(request));
        // The answer moves through to the caller: a copy of a large answer
        // would hold it twice.
        Json map = castResponseToMap(std::move(response.body));
        checkBusinessError(map);
        co_return std::move(map);
    } catch (const BoardException&) {
        throw;
    } catch (const TransportError& e) {
        throwConverted(e);
    } catch (const std::exception& e) {
        throw ApiException(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<Json> HttpService::getRequest(QString path, Json extra)
{
    PanelRequest request;
    request.method = QStringLiteral("GET");
    request.path = m_options.apiPrefix + path;
    request.flags = extra.is_object() ? extra : Json::object();
    co_return co_await send(std::move(request));
}

QCoro::Task<Json> HttpService::postRequest(QString path, Json body, Json extra, std::optional<int> receiveTimeoutMs)
{
    PanelRequest request;
    request.method = QStringLiteral("POST");
    request.path = m_options.apiPrefix + path;
    request.flags = extra.is_object() ? extra : Json::object();
    request.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
    if (receiveTimeoutMs)
        request.receiveTimeoutMs = receiveTimeoutMs;
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpService::ConditionalResult> HttpService::conditionalGet()
{
    const InFlight busy(*this);
    PanelRequest request;
    request.method = QStringLiteral("GET");
    request.path = m_options.apiPrefix + QStringLiteral("/user/server/fetch");
    request.flags = Json { { flag::skipAuthError, true } };
    request.acceptedStatuses = { 304 };
    try {
        PanelResponse response = co_await timed(std::move(request));
        ConditionalResult out;
        if (response.body.is_string())
            out.body = response.body.get<QString>();
        else if (!response.body.is_null())
            out.body = jsonText(response.body);
        out.etag = response.header(QStringLiteral("etag"));
        out.status = response.status;
        co_return out;
    } catch (const BoardException&) {
        throw;
    } catch (const TransportError& e) {
        throwConverted(e);
    } catch (const std::exception& e) {
        throw ApiException(QString::fromUtf8(e.what()));
    }
}

} // namespace kestivo::boardsdk
