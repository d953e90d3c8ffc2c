/*
 * Performs a GET as one coroutine that owns its own network manager, one phase timer and a few
 * flags. The signal handlers run while the coroutine waits for the reply to finish: they switch
 * the timer from the head limit to the body limit, collect the body, and abort the reply when a
 * bound is hit. An abort only ends the wait; the flag set just before it tells the code after the
 * wait what really happened. That code turns flags and reply state into a result, so failures come
 * back as values.
 */
#include "account/panel/direct_get.h"

#include "common/async/flow_await.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace kestivo::account {

namespace {

// Groups Qt's error codes into the kinds callers tell apart. Codes not listed, such as proxy
// errors or a cancelled operation, become "other".
DirectGetFailure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return DirectGetFailure::network;
    case QNetworkReply::TimeoutError:
        return DirectGetFailure::timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return DirectGetFailure::tls;
    default:
        return DirectGetFailure::other;
    }
}

} // namespace

QCoro::Task<DirectGetResult> directGet(QString url, DirectGetLimits limits, bool readBodyOnlyOn200)
{
    DirectGetResult result;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request { QUrl(url) };
    // Redirects are followed, but one leading from https down to http is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Zero turns off Qt's own transfer timeout, leaving the phase timer as the one clock.
    request.setTransferTimeout(0);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager.get(request);

    bool timedOut = false;
    bool tooLarge = false;
    bool stoppedAtHead = false;
    QTimer phase;
    phase.setSingleShot(true);
    QObject::connect(&phase, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    phase.start(limits.head);
    bool bodyPhase = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &phase, [&] {
        // A redirect's head does not count as the answer, so the head limit keeps running across
        // the hops. The signal can also come more than once for one answer; without the bodyPhase
        // check each repeat would restart the body limit.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (bodyPhase || (status >= 300 && status < 400))
            return;
        bodyPhase = true;
        result.status = status;
        if (readBodyOnlyOn200 && status != 200) {
            stoppedAtHead = true;
            phase.stop();
            reply->abort();
            return;
        }
        phase.start(limits.body);
    });
    // Read as the data comes so that a body that never ends is cut off at
    // the bound instead of filling memory.
    reply->setReadBufferSize(256 * 1024);
    // The size is checked after appending, so a body of exactly maxBodyBytes passes here and one
    // byte more aborts the transfer.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        result.body += reply->readAll();
        if (result.body.size() > limits.maxBodyBytes) {
            tooLarge = true;
            result.body.clear();
            reply->abort();
        }
    });

    co_await carryFlow(qCoro(reply).waitForFinished());
    phase.stop();
    reply->deleteLater();

    // The flags come before reply->error(), because our own abort also leaves an error on the
    // reply and would be reported as "other".
    if (stoppedAtHead) {
        result.body.clear();
        co_return result;
    }
    if (timedOut) {
        result.failure = DirectGetFailure::timeout;
        result.error = bodyPhase ? QStringLiteral("TimeoutException: 读取响应超时")
                                 : QStringLiteral("TimeoutException: 等待响应超时");
        result.body.clear();
        co_return result;
    }
    if (tooLarge) {
        result.failure = DirectGetFailure::tooLarge;
        result.error = QStringLiteral("响应体超过 %1 字节").arg(limits.maxBodyBytes);
        co_return result;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !statusValue.isValid()) {
        result.failure = failureOf(reply->error());
        result.error = reply->errorString();
        result.body.clear();
        co_return result;
    }
    result.status = statusValue.toInt();
    result.body += reply->readAll();
    // Codes below ContentAccessDenied are connection and proxy errors; those from it upwards come
    // from the server's answer. A 404 read with readBodyOnlyOn200 off therefore keeps its status
    // and body and is no failure.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
        // The body broke off after the head: not an answer to trust.
        result.failure = failureOf(reply->error());
        result.error = reply->errorString();
        result.body.clear();
    }
    co_return result;
}

} // namespace kestivo::account
