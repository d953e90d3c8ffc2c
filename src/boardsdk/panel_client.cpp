#include "boardsdk/panel_client.h"

#include "boardsdk/answer_body.h"
#include "boardsdk/reply_clock.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "common/async/flow_await.h"
#include "common/json_depth.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>

namespace kestivo::boardsdk {

namespace {

constexpr int kMaxRedirects = 5;

} // namespace

std::shared_ptr<PanelClient> PanelClient::create(QString baseUrl)
{
    return std::shared_ptr<PanelClient>(new PanelClient(std::move(baseUrl)));
}

PanelClient::PanelClient(QString baseUrl)
    : baseUrl(std::move(baseUrl))
    , m_nam(std::make_unique<QNetworkAccessManager>())
{
    m_nam->setProxy(QNetworkProxy::NoProxy);
    // Redirects are followed within the panel's own origin only: headers
    // (the token) and, on 307 and 308, the body (a password) are resent.
    // Each hop is checked against the one before, so a chain never leaves it.
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PanelClient::~PanelClient()
{
    close(true);
}

void PanelClient::setProxy(const std::optional<QNetworkProxy>& proxy)
{
    m_proxy = proxy;
    m_nam->setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
}

void PanelClient::close(bool cutInFlight)
{
    m_closed = true;
    if (!cutInFlight)
        return;
    const auto replies = m_inFlight;
    for (QNetworkReply* reply : replies)
        reply->abort();
}

QCoro::Task<PanelResponse> PanelClient::fetch(PanelRequest request)
{
    auto self = shared_from_this();
    const auto chain = interceptors; // the chain of this attempt, even if replaced meanwhile
    if (request.baseUrl.isEmpty())
        request.baseUrl = baseUrl;
    if (!request.connectTimeoutMs)
        request.connectTimeoutMs = connectTimeoutMs;
    if (!request.sendTimeoutMs)
        request.sendTimeoutMs = sendTimeoutMs;
    if (!request.receiveTimeoutMs)
        request.receiveTimeoutMs = receiveTimeoutMs;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!request.header(it.key()))
            request.setHeader(it.key(), it.value());
    }

    for (const auto& stage : chain) {
        StageOutcome outcome = co_await stage->onRequest(request);
        if (outcome.kind == StageOutcome::Kind::resolve)
            co_return std::move(*outcome.response);
        if (outcome.kind == StageOutcome::Kind::reject)
            throw std::move(*outcome.error);
    }

    std::optional<TransportError> error;
    std::optional<PanelResponse> response;
    try {
        response = co_await transmit(request);
    } catch (TransportError& e) {
        error = std::move(e);
    }

    if (response) {
        for (const auto& stage : chain) {
            StageOutcome outcome = co_await stage->onResponse(*response);
            if (outcome.kind == StageOutcome::Kind::resolve)
                co_return std::move(*outcome.response);
            if (outcome.kind == StageOutcome::Kind::reject)
                throw std::move(*outcome.error);
        }
        co_return std::move(*response);
    }

    for (const auto& stage : chain) {
        StageOutcome outcome = co_await stage->onError(*error);
        if (outcome.kind == StageOutcome::Kind::resolve)
            co_return std::move(*outcome.response);
        if (outcome.kind == StageOutcome::Kind::reject)
            throw std::move(*outcome.error);
    }
    throw std::move(*error);
}

QCoro::Task<PanelResponse> PanelClient::transmit(PanelRequest request)
{
    auto self = shared_from_this();
    if (m_closed)
        throw TransportError(TransportErrorKind::cancelled, request, QStringLiteral("client closed"));

    const QUrl url(request.url());
    const QString host = url.host();
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    QNetworkRequest qrequest(url);
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        qrequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    qrequest.setSslConfiguration(tls);
    qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    qrequest.setMaximumRedirectsAllowed(kMaxRedirects);

    QNetworkReply* reply
        = m_nam->sendCustomRequest(qrequest, request.method.toUtf8(), request.body.value_or(QByteArray()));
    m_inFlight.insert(reply);

    bool certificateRejected = false;
    ReplyClock clock(reply, { *request.connectTimeoutMs, *request.receiveTimeoutMs }, m_proxy);
    std::optional<int> refusedRedirect;
    // The answer is taken in as it arrives, through a small buffer, so that
    // one that declares or reaches more than the cap is cut off in bounded memory.
    reply->setReadBufferSize(kAnswerReadBufferBytes);
    QByteArray received;
    bool tooLarge = false;
    auto capAt = [&, reply](qint64 bytes) {
        if (bytes > kMaxAnswerBytes && !tooLarge) {
            tooLarge = true;
            received.clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &clock, [&, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            capAt(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &clock, [&, reply] {
        if (tooLarge)
            return;
        received += reply->read(kMaxAnswerBytes + 1 - received.size());
        capAt(received.size() + reply->bytesAvailable());
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, &clock, [&, reply](const QList<QSslError>& errors) {
        const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
        const bool accept
            = certificates.onVerificationFailed && certificates.onVerificationFailed(certificate, host, port);
        if (accept)
            reply->ignoreSslErrors(errors);
        else
            certificateRejected = true;
    });

    co_await carryFlow(qCoro(reply).waitForFinished());
    clock.stop();
    const auto timedOut = clock.timedOut();
    m_inFlight.remove(reply);
    reply->deleteLater();

    PanelResponse response;
    response.request = request;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.status = statusValue.isValid() ? statusValue.toInt() : 0;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.insert(QString::fromUtf8(name).toLower(), QString::fromUtf8(value));
    if (!tooLarge)
        received += reply->read(kMaxAnswerBytes + 1 - received.size());
    const QByteArray body = tooLarge ? QByteArray() : received;
    std::optional<QSslCertificate> certificate;
    if (url.scheme() == QLatin1String("https")) {
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (!peer.isNull())
            certificate = peer;
    }
    const auto networkError = reply->error();
    if (networkError == QNetworkReply::InsecureRedirectError || networkError == QNetworkReply::TooManyRedirectsError) {
        refusedRedirect = response.status;
        SdkLogger::w(QStringLiteral("[HttpService] 面板的转向未跟随(别的站点或转向过多): ")
                     + maskHost(QUrl(response.headers.value(QStringLiteral("location"))).host()));
    }
    UnderlyingError underlying { reply->errorString(), networkError };

    if (timedOut) {
        TransportError error(
            *timedOut, request,
            *timedOut == TransportErrorKind::connectTimeout
                ? QStringLiteral("The request connection took longer than %1 ms").arg(*request.connectTimeoutMs)
                : QStringLiteral("The request took longer than %1 ms to receive data").arg(*request.receiveTimeoutMs));
        throw error;
    }
    if (refusedRedirect) {
        // The redirect itself is the answer: an error status, never resent elsewhere.
        response.status = *refusedRedirect;
        response.body = Json(std::string());
        TransportError error(TransportErrorKind::errorStatus, request,
                             QStringLiteral("The request was redirected to another origin or too often"));
        error.response = response;
        throw error;
    }
    if (tooLarge)
        throw TransportError(TransportErrorKind::other, request,
                             QStringLiteral("面板的答复超过 %1 MB,已停止接收").arg(kMaxAnswerBytes / (1024 * 1024)));
    if (networkError == QNetworkReply::OperationCanceledError) {
        TransportError error(TransportErrorKind::cancelled, request, QStringLiteral("The request was cancelled"));
        error.underlying = underlying;
        throw error;
    }
    // The client reports error statuses itself only from 400 on; below that
    // an error ended the transfer (cut off, undecodable) and what arrived is
    // not the answer.
    const bool transferFailed = networkError != QNetworkReply::NoError && response.status < 400;
    if (response.status > 0 && !transferFailed) {
        // Every answer, error statuses included, passes the certificate decision.
        if (certificates.onAnswer && !certificates.onAnswer(certificate, host, port)) {
            throw TransportError(TransportErrorKind::certificateFailure, request,
                                 QStringLiteral("The certificate of the response is not trusted"));
        }
        bool tooDeep = false;
        try {
            response.body = co_await decodeAnswerBody(body);
        } catch (const JsonTooDeep&) {
            tooDeep = true;
        }
        if (tooDeep)
            throw TransportError(TransportErrorKind::other, request, QStringLiteral("面板的答复嵌套过深,已拒收"));
        const bool accepted
            = (response.status >= 200 && response.status <= 299) || request.acceptedStatuses.contains(response.status);
        if (accepted)
            co_return response;
        TransportError error(TransportErrorKind::errorStatus, request,
                             QStringLiteral("The request returned an invalid status code of %1").arg(response.status));
        error.response = response;
        error.underlying = underlying;
        throw error;
    }

    underlying.tlsHandshake = networkError == QNetworkReply::SslHandshakeFailedError;
    underlying.certificateRejected = underlying.tlsHandshake && certificateRejected;
    underlying.httpProtocolError = networkError == QNetworkReply::ProtocolFailure
        || networkError == QNetworkReply::ProtocolUnknownError
        || networkError == QNetworkReply::ProtocolInvalidOperationError;
    const bool undecodable = networkError == QNetworkReply::UnknownContentError;
    underlying.socketError = !underlying.httpProtocolError && !undecodable;
    TransportError error(underlying.socketError ? TransportErrorKind::connectionError : TransportErrorKind::other,
                         request, underlying.text);
    error.underlying = underlying;
    throw error;
}

} // namespace kestivo::boardsdk
