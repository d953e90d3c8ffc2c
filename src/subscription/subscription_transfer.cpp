/*
 * Runs one GET as a coroutine on a client of its own and turns each way it can end into a response
 * or a DownloadError. Timers, the cancel token and the size check all stop a transfer alike: they
 * set their flag in the shared state, then abort the reply. The coroutine wakes when the reply
 * finishes and reads the flags before Qt's error code, since an abort by itself does not tell its
 * cause. The two static helpers decode the body and the file name of a finished response.
 */
#include "subscription/subscription_transfer.h"

#include "common/async/flow_await.h"
#include "common/http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace kestivo::subscription {

namespace {

using Kind = DownloadError::Kind;

/// What the callbacks of one transfer share; it outlives the coroutine frame,
/// since a cancel may come after the transfer ended.
struct TransferState {
    QNetworkReply* reply = nullptr;
    QByteArray received;
    bool headArrived = false;
    bool headTimedOut = false;
    bool bodyTimedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    QTimer headTimer;
    QTimer bodyTimer;

    // Aborting makes the reply emit its finished signal, which can wake the coroutine, so callers
    // must set their flag before they call this.
    void forceClose()
    {
        if (reply && reply->isRunning())
            reply->abort();
    }
};

/// Qt's codes below 200 are the connection's and the proxy's; from 200 on
/// they stand for HTTP statuses.
bool isConnectionFailure(QNetworkReply::NetworkError code)
{
    // A 404 arrives as a code above 200 and gives false here, so get() goes on to its status check
    // and reports "HTTP 404".
    return code != QNetworkReply::NoError && int(code) < 200;
}

QNetworkProxy proxyFor(const TransferRequest& request)
{
    // The SOCKS endpoint wins when a core port is set as well.
    if (request.socks) {
        QNetworkProxy socks(QNetworkProxy::Socks5Proxy, request.socks->host, quint16(request.socks->port),
                            request.socks->username.value_or(QString()), request.socks->password.value_or(QString()));
        // The proxy resolves the target's name: a poisoned local resolver is
        // often why the direct route failed.
        socks.setCapabilities(socks.capabilities() | QNetworkProxy::HostNameLookupCapability);
        return socks;
    }
    if (request.corePort)
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(*request.corePort));
    // NoProxy is set explicitly, because a default proxy would let the application's proxy
    // settings apply.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace

QByteArray TransferResponse::header(const QByteArray& name) const
{
    // The first match wins if a header is repeated. A missing header and an empty one both come
    // back as an empty array.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The request is taken by value so that it lives in the coroutine frame; a reference could dangle
// once the caller moves on during the wait.
QCoro::Task<TransferResponse> SubscriptionTransfer::get(TransferRequest request)
{
    // These two checks run before the client is allocated, so throwing here leaves nothing to
    // release.
    if (request.cancel.isCancelled())
        throw DownloadError::cancelledError();
    const QUrl url(request.address);
    if (!url.isValid() || url.host().isEmpty())
        throw DownloadError(Kind::format, QStringLiteral("无效的订阅地址"));

    auto* client = new HttpClient;
    client->refuseInvalidCertificates();
    client->setProxy(proxyFor(request));

    QNetworkRequest netRequest(url);
    // Zero switches off Qt's own transfer timeout and leaves the limits to the two timers below.
    netRequest.setTransferTimeout(0);
    netRequest.setRawHeader("user-agent", request.userAgent.toUtf8());
    // Set after the user agent, so an entry of the same name in the list replaces it.
    for (const auto& [name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    auto state = std::make_shared<TransferState>();
    state->reply = client->get(netRequest);
    QNetworkReply* reply = state->reply;

    state->headTimer.setSingleShot(true);
    state->bodyTimer.setSingleShot(true);
    // The callbacks hold the state weakly: the timers belong to it, and a strong capture would
    // keep it alive through its own connection.
    QObject::connect(&state->headTimer, &QTimer::timeout, reply, [weak = std::weak_ptr(state)] {
        if (auto s = weak.lock()) {
            s->headTimedOut = true;
            s->forceClose();
        }
    });
    QObject::connect(&state->bodyTimer, &QTimer::timeout, reply, [weak = std::weak_ptr(state)] {
        if (auto s = weak.lock()) {
            s->bodyTimedOut = true;
            s->forceClose();
        }
    });
    // Called from both signals and once more after the wait; only the first call that finds a
    // status switches from the head timer to the body timer.
    auto onHead = [weak = std::weak_ptr(state)] {
        auto s = weak.lock();
        if (!s || s->headArrived || !s->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        s->headArrived = true;
        s->headTimer.stop();
        // Started once and not restarted by later data, so it limits the whole body and not the
        // gap between chunks.
        s->bodyTimer.start();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onHead);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak = std::weak_ptr(state), onHead] {
        auto s = weak.lock();
        if (!s)
            return;
        onHead();
        s->received += s->reply->readAll();
        // Checked per chunk, so an endless body is cut off early. Exactly 67,108,864 bytes still
        // pass; one more is refused.
        if (s->received.size() > kMaxBody) {
            s->tooLarge = true;
            s->received.clear();
            s->forceClose();
        }
    });
    request.cancel.whenCancelled(reply, [weak = std::weak_ptr(state)] {
        if (auto s = weak.lock()) {
            s->cancelled = true;
            s->forceClose();
        }
    });
    state->headTimer.start(request.headTimeout);
    state->bodyTimer.setInterval(request.bodyTimeout);

    // Its destructor runs on every way out from here on, thrown errors included, so no exit below
    // has to stop timers or free the client.
    struct Cleanup {
        std::shared_ptr<TransferState> state;
        HttpClient* client;
        ~Cleanup()
        {
            state->headTimer.stop();
            state->bodyTimer.stop();
            state->forceClose();
            // The reply is a child of its client; both go once the finishing
            // signal has returned.
            client->deleteLater();
        }
    } cleanup { state, client };

    if (reply->isRunning())
        co_await carryFlow(qCoro(reply).waitForFinished());
    // Covers a reply that ended before its signals were handled, so that headArrived is right for
    // the checks below.
    onHead();

    // The flags come before reply->error(), because an abort made here would otherwise pass for a
    // network failure. Cancelling outranks a time-out that came at the same time.
    if (state->cancelled || request.cancel.isCancelled())
        throw DownloadError::cancelledError();
    if (state->headTimedOut)
        throw DownloadError(Kind::timeout, request.headTimeoutMessage, request.headTimeout);
    if (state->bodyTimedOut)
        throw DownloadError(Kind::timeout, request.bodyTimeoutMessage, request.bodyTimeout);
    if (state->tooLarge)
        throw DownloadError(Kind::format, QStringLiteral("订阅内容超过 %1 MiB").arg(kMaxBody / (1024 * 1024)));

    const auto code = reply->error();
    if (!state->headArrived) {
        if (code == QNetworkReply::SslHandshakeFailedError)
            throw DownloadError(Kind::handshake, reply->errorString());
        if (code == QNetworkReply::RemoteHostClosedError)
            throw DownloadError(Kind::http, QStringLiteral("Connection closed before full header was received"));
        throw DownloadError(Kind::socket, reply->errorString());
    }
    // A redirect that is not followed (round in a loop, or from https to
    // http) is the server's answer, not a broken connection: it names the
    // redirect's status and is not retried as a reset.
    if (code == QNetworkReply::TooManyRedirectsError || code == QNetworkReply::InsecureRedirectError)
        throw DownloadError(
            Kind::http,
            QStringLiteral("HTTP %1").arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
    // The head came but the body broke off: an incomplete reply.
    if (isConnectionFailure(code))
        throw DownloadError(Kind::http,
                            QStringLiteral("Connection closed while receiving data: ") + reply->errorString());

    TransferResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!request.acceptStatus(response.status))
        throw DownloadError(Kind::http, QStringLiteral("HTTP %1").arg(response.status));
    response.headers = reply->rawHeaderPairs();
    // Picks up bytes that arrived after the last readyRead was handled.
    state->received += reply->readAll();
    response.body = std::move(state->received);
    co_return response;
}

QString SubscriptionTransfer::decodeUtf8(const QByteArray& body)
{
    // Stateless makes a character cut off at the end of the body an error instead of keeping it
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so hasError() is meaningful only after this line;
    // with auto it would be asked too early.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw DownloadError(Kind::format, QStringLiteral("Unexpected extension byte (订阅内容不是有效的 UTF-8)"));
    return text;
}

std::optional<QString> SubscriptionTransfer::fileNameOf(const QByteArray& contentDisposition)
{
    // From attachment; filename="my plan.yaml" this captures my plan.yaml: the quotes are
    // optional, and a quote, semicolon or line break ends the name.
    static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\";\\n]+)\"?"));
    const auto match = pattern.match(QString::fromUtf8(contentDisposition));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).trimmed();
}

} // namespace kestivo::subscription
