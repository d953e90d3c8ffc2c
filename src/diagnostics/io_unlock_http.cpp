/*
 * Sends GET and POST requests through the local proxy port as coroutines. get and post both hand
 * over to send, which loops over hops: exchange makes one request with the matching cookies from
 * m_cookies, send stores the cookies of the answer, then either moves on to the redirect's target
 * or turns this hop into the response. The cookies and the closed flag belong to the object, so
 * successive calls share them. An HTTP error status comes back as a normal response, while a
 * failed connection, a time-out or a closed client is thrown as std::runtime_error out of the
 * awaited task.
 */
#include "diagnostics/io_unlock_http.h"

#include "common/async/flow_await.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <stdexcept>

namespace kestivo {

namespace {

/// Qt's own jar would keep the cookies by its rules and send them by its
/// rules; this client keeps its own, so Qt's keeps nothing.
class DiscardingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

/// Errors Qt derives from an HTTP status carry an answer; those below 200
/// are failures of the connection, the proxy or TLS.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // ContentAccessDenied is 201, the first of the errors that stand for an HTTP answer. A refused
    // connection (1) is therefore a transport error, a 404 (203) is not.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

std::runtime_error requestFailure(const QUrl& url, const QString& why)
{
    // The address may carry a token in its query: only its host is named.
    return std::runtime_error(QStringLiteral("unlock request to %1 failed: %2").arg(url.host(), why).toStdString());
}

bool isRedirect(const QByteArray& method, int status)
{
    if (method == "GET" || method == "HEAD")
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A POST answered with 301, 302, 307 or 308 is handed back as it is, so its body is never sent
    // on to a second address.
    return method == "POST" && status == 303;
}

} // namespace

struct IoUnlockHttp::Hop {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const
    {
        // The first match wins, whatever its case. A missing header and an empty one look alike to
        // the caller.
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

const QString& IoUnlockHttp::defaultUserAgent()
{
    static const QString agent
        = QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/122.0.0.0 Safari/537.36");
    return agent;
}

IoUnlockHttp::IoUnlockHttp(int proxyPort)
    : m_client(std::make_unique<QNetworkAccessManager>())
{
    // Every address, https tunnelled by CONNECT, through the core; a proxy
    // set on the manager wins over the application's proxy rule.
    m_client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(proxyPort)));
    m_client->setCookieJar(new DiscardingCookieJar(m_client.get()));
    m_client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

IoUnlockHttp::~IoUnlockHttp()
{
    close();
}

void IoUnlockHttp::close()
{
    // Set before the aborts: abort() emits finished at once, which can resume a waiting send, and
    // the flag stops that one from starting another hop.
    m_closed = true;
    if (!m_client)
        return;
    // The manager is the parent of its replies, so this finds each request in progress. Finished
    // replies still awaiting deletion are passed over by the isRunning test.
    for (QNetworkReply* reply : m_client->findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

QCoro::Task<UnlockResponse> IoUnlockHttp::get(QString url, UnlockHeaders headers, bool followRedirects)
{
    co_return co_await send("GET", QUrl(url), std::move(headers), {}, {}, followRedirects);
}

QCoro::Task<UnlockResponse> IoUnlockHttp::post(QString url, QString body, QString contentType, UnlockHeaders headers)
{
    QByteArray bytes = body.toUtf8();
    // exchange reads a null array as "no body" and then sets no content type, so a POST must pass
    // a non-null one even when there is nothing to send.
    if (bytes.isNull())
        bytes = QByteArray("");
    co_return co_await send("POST", QUrl(url), std::move(headers), std::move(bytes), std::move(contentType), true);
}

QCoro::Task<UnlockResponse> IoUnlockHttp::send(QByteArray method, QUrl uri, UnlockHeaders headers, QByteArray body,
                                               QString contentType, bool followRedirects)
{
    if (!uri.isValid() || uri.host().isEmpty())
        throw requestFailure(uri, QStringLiteral("not an address"));
    QUrl current = uri;
    int hops = 0;
    for (;;) {
        // The headers are handed over as the caller gave them on each hop, together with the first
        // and the current address; what one hop drops is not lost for the next.
        const Hop hop = co_await exchange(method, current, headersForHop(uri, current, headers), body, contentType);
        // Stored before the redirect is judged, so that a cookie set by a redirecting answer can
        // already go out with the next hop. The host is that of this hop, not of the first
        // address.
        storeCookies(current.host(), hop.header("set-cookie"));
        const QByteArray location = hop.header("location");
        // Qt joins a repeated header with ", ", which no address holds.
        if (location.contains(", "))
            throw requestFailure(current, QStringLiteral("more than one Location"));
        // The limit does not throw: after ten redirects, an eleventh redirecting answer is
        // returned as the response.
        bool follow = followRedirects && isRedirect(method, hop.status) && !location.isEmpty() && hops < kMaxRedirects;
        QUrl next;
        if (follow) {
            // Location may be relative: "/next" keeps the scheme and host of the current address.
            // The target is then subject to redirectAllowed, and a refusal makes the redirect
            // itself the response.
            next = current.resolved(QUrl::fromEncoded(location.trimmed()));
            follow = redirectAllowed(current, next);
        }
        if (!follow) {
            UnlockResponse response;
            response.statusCode = hop.status;
            response.body = QString::fromUtf8(hop.body);
            for (const auto& [name, value] : hop.headers) {
                // Names are lowered so that lookups need not care about case, and values whose
                // names differ only in case are joined with a comma.
                const QString key = QString::fromLatin1(name).toLower();
                const QString text = QString::fromUtf8(value);
                const auto it = response.headers.find(key);
                if (it == response.headers.end())
                    response.headers.insert(key, text);
                else
                    *it += u',' + text;
            }
            // The address that gave this answer, not the target of a redirect that was not
            // followed.
            response.finalUri = current;
            co_return response;
        }
        current = next;
        // After 301, 302 or 303 the next hop is a GET; the null body makes exchange leave out the
        // content type as well. 307 and 308 keep the method and body.
        if (hop.status != 307 && hop.status != 308) {
            method = "GET";
            body = QByteArray();
            contentType.clear();
        }
        ++hops;
    }
}

QCoro::Task<IoUnlockHttp::Hop> IoUnlockHttp::exchange(QByteArray method, QUrl url, UnlockHeaders headers,
                                                      QByteArray body, QString contentType)
{
    // Checked on each hop, so a close() during a redirect chain ends it here.
    if (m_closed)
        throw requestFailure(url, QStringLiteral("the check is over"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("user-agent", defaultUserAgent().toUtf8());
    // The order decides who wins, as setRawHeader replaces an earlier value: the caller may
    // override the user agent, while stored cookies and the content type below override the
    // caller's.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (const QString cookies = cookieHeaderFor(url); !cookies.isEmpty())
        request.setRawHeader("cookie", cookies.toUtf8());
    const bool hasBody = !body.isNull();
    if (hasBody)
        request.setRawHeader("content-type", contentType.toUtf8());

    QNetworkReply* reply
        = hasBody ? m_client->sendCustomRequest(request, method, body) : m_client->sendCustomRequest(request, method);

    struct Reading {
        QByteArray buffer;
        bool capped = false;
        bool timedOut = false;
    };
    // Shared with the lambdas, which live as long as the reply and so may outlive this coroutine's
    // frame.
    auto reading = std::make_shared<Reading>();
    // Qt reads ahead only this far, so a large body arrives in chunks and
    // what lies past the cap is never taken in.
    reply->setReadBufferSize(kReadChunk);
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, reading] {
        reading->timedOut = true;
        reply->abort();
    });
    // Either signal shows that the server was reached. From then on this timer no longer limits
    // how long the answer takes.
    for (auto reached : { &QNetworkReply::requestSent, &QNetworkReply::metaDataChanged })
        QObject::connect(reply, reached, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, reading] {
        if (reading->capped)
            return;
        reading->buffer += reply->readAll();
        // The chunk that crossed the cap stays; the rest is never read.
        if (reading->buffer.size() > kBodyCap) {
            // Set before abort(), which ends the request at once: the code after the wait must
            // already see that the cut was deliberate. A body of exactly kBodyCap bytes is not
            // cut.
            reading->capped = true;
            reply->abort();
        }
    });
    connectTimer->start(m_connectTimeout);

    co_await carryFlow(qCoro(reply).waitForFinished());
    // Deletion waits for the event loop, and nothing below awaits, so the reply can still be read
    // until the return.
    reply->deleteLater();

    // Bytes may remain that no readyRead has taken. They can cross the cap too, hence the second
    // test.
    if (!reading->capped) {
        reading->buffer += reply->readAll();
        reading->capped = reading->buffer.size() > kBodyCap;
    }
    // Tested before the reply's error, which after our abort would only say that the operation was
    // cancelled.
    if (reading->timedOut)
        throw requestFailure(url, QStringLiteral("no connection within %1 ms").arg(m_connectTimeout.count()));
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A cut at the cap also ends in OperationCanceledError, which counts as a transport error.
    // Here the status and the shortened body are still a usable answer; an abort by close() is not
    // excused this way.
    const bool cutByUs = reading->capped && error == QNetworkReply::OperationCanceledError;
    if (status <= 0 || (isTransportError(error) && !cutByUs)) {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
        throw requestFailure(url, name ? QString::fromLatin1(name) : QString::number(int(error)));
    }
    co_return Hop { status, std::move(reading->buffer), reply->rawHeaderPairs() };
}

QString IoUnlockHttp::cookieHeaderFor(const QUrl& url) const
{
    const QString host = url.host().toLower();
    QStringList pairs;
    for (const auto& [key, cookies] : m_cookies) {
        if (host != key && !host.endsWith(u'.' + key))
            continue;
        for (const auto& [name, value] : cookies)
            pairs << name + u'=' + value;
    }
    return pairs.join(QStringLiteral("; "));
}

void IoUnlockHttp::storeCookies(const QString& host, const QByteArray& setCookie)
{
    if (setCookie.isEmpty())
        return;
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(setCookie)) {
        // Without a key for this host and the cookie's domain, the cookie is dropped and the
        // others are still stored.
        const std::optional<QString> key = cookieDomainFor(host, cookie.domain());
        if (!key)
            continue;
        auto cookies = m_cookies.value(*key);
        cookies.insert(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()));
        m_cookies.insert(*key, cookies);
    }
}

} // namespace kestivo
