/*
 * Makes one GET with a client created for that call and reports its status or its failure. Two
 * paths race to complete the same future: the reply's finished signal and the caller's time-out.
 * The time-out only releases the caller; the request runs on until it finishes or reaches
 * kRequestBound, and the finished handler then disposes of the client.
 */
#include "diagnostics/net_check_http.h"

#include "common/async/completer.h"
#include "common/http_client.h"
#include "common/http_environment.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <stdexcept>

namespace kestivo {

QCoro::Task<NetCheckHttpOutcome> QtNetCheckHttp::get(QUrl url, NetCheckRoute route, std::chrono::milliseconds timeout)
{
    auto done = Completer<NetCheckHttpOutcome>::create();
    // A client of the probe's own: a proxy set on it overrides the
    // application's rule for exactly this request.
    auto* client = new HttpClient();
    client->refuseInvalidCertificates();
    client->setUserAgentSource([] {
        const auto& read = HttpEnvironment::current().userAgent;
        if (!read)
            throw std::runtime_error("no user agent");
        return read();
    });
    client->setProxy(route.proxyPort ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                     quint16(*route.proxyPort))
                                     : QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request(url);
    // This bound starts anew whenever bytes arrive, so a trickling peer could stretch it; the
    // single-shot timer below sets the absolute limit.
    request.setTransferTimeout(int(std::chrono::milliseconds(kRequestBound).count()));
    QNetworkReply* reply = client->get(request);
    // Only the status matters: the body is dropped as it comes.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    QTimer::singleShot(kRequestBound, reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::finished, client, [done, reply, client] {
        NetCheckHttpOutcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Any status counts as answered, even if the reply also carries an error, as it does for a
        // 404. Judging the status is left to the caller.
        if (status.isValid() && status.toInt() > 0) {
            outcome.status = status.toInt();
        } else {
            outcome.outcome = NetCheckHttpOutcome::Outcome::failed;
            outcome.error = reply->errorString();
        }
        client->deleteLater();
        done->complete(std::move(outcome));
    });
    // With the client as context, the timer is dropped once the client is deleted. If it fires
    // first, the finished handler completes the future a second time later, so Completer has to
    // tolerate that.
    QTimer::singleShot(timeout, client, [done] { done->complete({ NetCheckHttpOutcome::Outcome::timedOut, 0, {} }); });
    NetCheckHttpOutcome outcome = co_await done->future();
    co_return outcome;
}

} // namespace kestivo
