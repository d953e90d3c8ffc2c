/*
 * Sends a request to a panel through a chain of interceptor stages. fetch fills in the client's
 * defaults, shows the request to the stages, calls transmit and hands its response or error to the
 * same stages, which may settle the outcome early. transmit follows redirects hop by hop and sorts
 * the last hop into a response or a TransportError. exchange performs a single hop under a clock,
 * a size cap and a certificate check. Replies in flight are kept in a shared set so that close can
 * abort them.
 */
#include "boardsdk/panel_client.h"

#include "boardsdk/answer_body.h"
#include "boardsdk/reply_clock.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "common/async/flow_await.h"
#include "common/json_reader.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>

namespace kestivo::boardsdk {

namespace {

// Five redirects are followed and a sixth is refused, so one request makes at most six exchanges.
constexpr int kMaxRedirects = 5;

// Fills in the scheme's default port, so an https address with ":443" and one without a port
// compare equal.
int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
}

// The scheme counts as well: a redirect from https to http on the same host is another origin.
bool sameOrigin(const QUrl& from, const QUrl& to)
{
    return from.scheme() == to.scheme() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
        && effectivePort(from) == effectivePort(to);
}

// Other 3xx codes, such as 304, are not followed and are judged by their status like any other
// answer.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// The client must be owned by a shared_ptr, because fetch, exchange and transmit call
// shared_from_this.
std::shared_ptr<PanelClient> PanelClient::create(QString baseUrl)
{
    return std::shared_ptr<PanelClient>(new PanelClient(std::move(baseUrl)));
}

PanelClient::PanelClient(QString baseUrl)
    : baseUrl(std::move(baseUrl))
    , m_nam(std::make_unique<QNetworkAccessManager>())
{
    // Set explicitly, since a manager left at its default would use the application-wide proxy.
    m_nam->setProxy(QNetworkProxy::NoProxy);
    // Redirects are followed within the panel's own origin only: headers
    // (the token) and, on 307 and 308, the body (a password) are resent.
    // Each hop is checked against the one before, so a chain never leaves it;
    // transmit() follows them itself.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

PanelClient::~PanelClient()
{
    close(true);
}

void PanelClient::setProxy(const std::optional<QNetworkProxy>& proxy)
{
    // Kept besides the manager's own setting because exchange hands it to each reply's clock; the
    // two must change together.
    m_proxy = proxy;
    m_nam->setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
}

void PanelClient::close(bool cutInFlight)
{
    // Set before the aborts, so nothing that runs in response to one can start a new transmission.
    // Without cutInFlight, requests under way finish normally, later redirect hops included.
    m_closed = true;
    if (!cutInFlight)
        return;
    // An abort may resume the exchange waiting on that reply, which then removes it from
    // m_inFlight. Walking a copy keeps the loop valid.
    const auto replies = m_inFlight;
    for (QNetworkReply* reply : replies)
        reply->abort();
}

QCoro::Task<PanelResponse> PanelClient::fetch(PanelRequest request)
{
    // Keeps the client alive across the awaits below, even if the caller drops its pointer
    // meanwhile.
    auto self = shared_from_this();
    const auto chain = interceptors; // the chain of this attempt, even if replaced meanwhile
    if (request.baseUrl.isEmpty())
        request.baseUrl = baseUrl;
    // The request's own values win and the client's only fill gaps. exchange later dereferences
    // the connect and receive timeouts without checking them, so they must be set by then.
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

    // Stages run in the same order in all three phases. Resolving here answers without sending
    // anything and skips the onResponse stages; rejecting skips the onError stages too.
    for (const auto& stage : chain) {
        StageOutcome outcome = co_await stage->onRequest(request);
        if (outcome.kind == StageOutcome::Kind::resolve)
            co_return std::move(*outcome.response);
        if (outcome.kind == StageOutcome::Kind::reject)
            throw std::move(*outcome.error);
    }

    // The error is carried out of the handler because C++ forbids co_await inside a catch block,
    // and the stages have to be awaited. Exceptions of other types go straight to the caller.
    std::optional<TransportError> error;
    std::optional<PanelResponse> response;
    try {
        response = co_await transmit(request);
    } catch (TransportError& e) {
        error = std::move(e);
    }

    if (response) {
        // Each stage may change the response in place for the next one. A rejection or exception
        // here goes to the caller without passing the onError stages.
        for (const auto& stage : chain) {
            StageOutcome outcome = co_await stage->onResponse(*response);
            if (outcome.kind == StageOutcome::Kind::resolve)
                co_return std::move(*outcome.response);
            if (outcome.kind == StageOutcome::Kind::reject)
                throw std::move(*outcome.error);
        }
        co_return std::move(*response);
    }

    // Only a failure of transmit gets here. If no stage settles it, the error is thrown as the
    // stages left it.
    for (const auto& stage : chain) {
        StageOutcome outcome = co_await stage->onError(*error);
        if (outcome.kind == StageOutcome::Kind::resolve)
            co_return std::move(*outcome.response);
        if (outcome.kind == StageOutcome::Kind::reject)
            throw std::move(*outcome.error);
    }
    throw std::move(*error);
}

namespace {

/// What has arrived, up to `remaining` bytes: read(n) allocates n bytes
/// whatever is there, a cap's worth for every few kilobytes that arrive.
QByteArray readAvailable(QIODevice& device, qint64 remaining)
{
    // An aborted or timed-out reply is closed: reading it only warns.
    if (!device.isOpen() || device.bytesAvailable() <= 0 || remaining <= 0)
        return {};
    return device.read(qMin(device.bytesAvailable(), remaining));
}

} // namespace

// Reports network errors, timeouts and oversize as fields of the Hop instead of throwing, so
// transmit can judge them in one place. Both arguments are references and must live until the task
// ends; transmit keeps them in its own frame.
QCoro::Task<PanelClient::Hop> PanelClient::exchange(const PanelRequest& request, const QUrl& url)
{
    auto self = shared_from_this();
    const QString host = url.host();
    const int port = effectivePort(url);
    QNetworkRequest qrequest(url);
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        qrequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    qrequest.setSslConfiguration(tls);
    qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply
        = m_nam->sendCustomRequest(qrequest, request.method.toUtf8(), request.body.value_or(QByteArray()));
    m_inFlight.insert(reply);

    Hop hop;
    // Also the context object of the connections below. Their lambdas refer to locals of this
    // frame, so the connections must end with it.
    ReplyClock clock(reply, { *request.connectTimeoutMs, *request.receiveTimeoutMs }, m_proxy);
    // The answer is taken in as it arrives, through a small buffer, so that
    // one that declares or reaches more than the cap is cut off in bounded memory.
    reply->setReadBufferSize(kAnswerReadBufferBytes);
    QByteArray received;
    auto capAt = [&, reply](qint64 bytes) {
        // The flag is set before the abort, since aborting can run the handlers again; it also
        // keeps the abort from happening twice.
        if (bytes > kMaxAnswerBytes && !hop.tooLarge) {
            hop.tooLarge = true;
            received.clear();
            reply->abort();
        }
    };
    // A declared length over the cap ends the transfer before the body is taken in. An answer
    // without a length is caught by the count in readyRead.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &clock, [&, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            capAt(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &clock, [&, reply] {
        if (hop.tooLarge)
            return;
        // Reading may go one byte past the cap: with a cap of 100, the 101st byte trips capAt,
        // while an answer of exactly 100 passes.
        received += readAvailable(*reply, kMaxAnswerBytes + 1 - received.size());
        capAt(received.size() + reply->bytesAvailable());
    });
    // The decision has to fall inside this signal, as the handshake fails unless the errors are
    // ignored here. With no callback set the certificate is rejected.
    QObject::connect(reply, &QNetworkReply::sslErrors, &clock, [&, reply](const QList<QSslError>& errors) {
        const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
        const bool accept
            = certificates.onVerificationFailed && certificates.onVerificationFailed(certificate, host, port);
        if (accept)
            reply->ignoreSslErrors(errors);
        else
            hop.certificateRejected = true;
    });

    co_await carryFlow(qCoro(reply).waitForFinished());
    clock.stop();
    hop.timedOut = clock.timedOut();
    // The reply is still read below. deleteLater keeps it valid because nothing suspends between
    // here and the end.
    m_inFlight.remove(reply);
    reply->deleteLater();

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 means that no HTTP answer came, which transmit treats as a transport failure.
    hop.status = statusValue.isValid() ? statusValue.toInt() : 0;
    // Names are lower-cased so that transmit finds "location" however the panel spells it.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        hop.headers.insert(QString::fromUtf8(name).toLower(), QString::fromUtf8(value));
    // Picks up what arrived after the last readyRead.
    if (!hop.tooLarge)
        received += readAvailable(*reply, kMaxAnswerBytes + 1 - received.size());
    hop.body = hop.tooLarge ? QByteArray() : received;
    if (url.scheme() == QLatin1String("https")) {
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (!peer.isNull())
            hop.certificate = peer;
    }
    hop.error = reply->error();
    hop.errorText = reply->errorString();
    co_return hop;
}

QCoro::Task<PanelResponse> PanelClient::transmit(PanelRequest request)
{
    auto self = shared_from_this();
    // Checked once, before the first hop, and thrown before anything is sent.
    if (m_closed)
        throw TransportError(TransportErrorKind::cancelled, request, QStringLiteral("client closed"));

    const QUrl url(request.url());
    // Host and port of the first address hold for every hop, since only redirects within one
    // origin are followed.
    const QString host = url.host();
    const int port = effectivePort(url);

    // Redirects are followed here, one exchange per hop, each with its own
    // copy of the body: a 307 or 308 resends it exactly once to the new
    // location, and the network layer never replays it on its own.
    PanelRequest hopRequest = request;
    QUrl hopUrl = url;
    Hop hop;
    int redirects = 0;
    std::optional<int> refusedRedirect;
    for (;; ++redirects) {
        Hop answer = co_await exchange(hopRequest, hopUrl);
        hop = std::move(answer);
        const QString location = hop.headers.value(QStringLiteral("location"));
        // Only a transfer that ended without error counts as a redirect. A 302 without a location
        // is treated as an ordinary answer.
        const bool redirect = isRedirectStatus(hop.status) && !location.isEmpty() && hop.error == QNetworkReply::NoError
            && !hop.timedOut && !hop.tooLarge;
        if (!redirect)
            break;
        // A relative location is resolved against the current hop: "b" seen from "/x/a" leads to
        // "/x/b".
        const QUrl target = hopUrl.resolved(QUrl(location)).adjusted(QUrl::RemoveFragment);
        if (!sameOrigin(hopUrl, target) || redirects == kMaxRedirects) {
            refusedRedirect = hop.status;
            SdkLogger::w(QStringLiteral("[HttpService] 面板的转向未跟随(别的站点或转向过多): ")
                         + maskHost(target.host()));
            break;
        }
        // The body goes on only to a peer whose answer is trusted.
        if (certificates.onAnswer && !certificates.onAnswer(hop.certificate, host, port)) {
            throw TransportError(TransportErrorKind::certificateFailure, request,
                                 QStringLiteral("The certificate of the response is not trusted"));
        }
        // After 301, 302 or 303 a POST goes on as a GET without its body, and Content-Type is
        // dropped along with the body it described. 307 and 308 keep both, and HEAD stays HEAD.
        if (hop.status != 307 && hop.status != 308 && hopRequest.method != QLatin1String("HEAD")) {
            hopRequest.method = QStringLiteral("GET");
            hopRequest.body.reset();
            for (const QString& name : hopRequest.headers.keys()) {
                if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                    hopRequest.headers.remove(name);
            }
        }
        hopUrl = target;
    }
    // Past the first hop the panel already has the request: a hop that never
    // got going is no sign of an address that cannot be reached.
    if (redirects > 0 && hop.timedOut == TransportErrorKind::connectTimeout)
        hop.timedOut = TransportErrorKind::receiveTimeout;

    PanelResponse response;
    // The caller's request, not the last hop's: stages and errors see what was asked for, even
    // after a redirect changed the method.
    response.request = request;
    response.status = hop.status;
    response.headers = hop.headers;
    const QByteArray body = hop.body;
    const std::optional<QSslCertificate> certificate = hop.certificate;
    const auto timedOut = hop.timedOut;
    const bool tooLarge = hop.tooLarge;
    const bool certificateRejected = hop.certificateRejected;
    const auto networkError = hop.error;
    UnderlyingError underlying { hop.errorText, networkError };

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
    // Must come before the cancelled check, because Qt reports the abort in capAt as
    // OperationCanceledError.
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
    // Qt reports a 404 as a network error too, but it has a status and is handled here as an
    // answer. A 200 cut off midway goes to the classification below.
    if (response.status > 0 && !transferFailed) {
        // Every answer, error statuses included, passes the certificate decision.
        if (certificates.onAnswer && !certificates.onAnswer(certificate, host, port)) {
            throw TransportError(TransportErrorKind::certificateFailure, request,
                                 QStringLiteral("The certificate of the response is not trusted"));
        }
        std::optional<QString> refused;
        try {
            response.body = co_await decodeAnswerBody(body);
        } catch (const JsonTooDeep&) {
            refused = QStringLiteral("面板的答复嵌套过深,已拒收");
        } catch (const JsonTooLarge&) {
            refused = QStringLiteral("面板的答复值过多,已拒收");
        }
        // Refused content gives the kind "other" whatever the status, with no response attached.
        if (refused)
            throw TransportError(TransportErrorKind::other, request, *refused);
        // acceptedStatuses widens the 2xx range for one request: a listed 404 is returned as a
        // normal response.
        const bool accepted
            = (response.status >= 200 && response.status <= 299) || request.acceptedStatuses.contains(response.status);
        if (accepted)
            co_return response;
        TransportError error(TransportErrorKind::errorStatus, request,
                             QStringLiteral("The request returned an invalid status code of %1").arg(response.status));
        // The decoded answer travels with the error, so an onError stage can read what the panel
        // said.
        error.response = response;
        error.underlying = underlying;
        throw error;
    }

    underlying.tlsHandshake = networkError == QNetworkReply::SslHandshakeFailedError;
    // Both must hold: a rejected certificate counts only when the handshake really failed because
    // of TLS.
    underlying.certificateRejected = underlying.tlsHandshake && certificateRejected;
    underlying.httpProtocolError = networkError == QNetworkReply::ProtocolFailure
        || networkError == QNetworkReply::ProtocolUnknownError
        || networkError == QNetworkReply::ProtocolInvalidOperationError;
    const bool undecodable = networkError == QNetworkReply::UnknownContentError;
    // Whatever is neither a protocol error nor an undecodable body counts as a connection error.
    // That includes a failed handshake, which tlsHandshake tells apart.
    underlying.socketError = !underlying.httpProtocolError && !undecodable;
    TransportError error(underlying.socketError ? TransportErrorKind::connectionError : TransportErrorKind::other,
                         request, underlying.text);
    error.underlying = underlying;
    throw error;
}

} // namespace kestivo::boardsdk
