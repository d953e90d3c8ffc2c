/*
 * Times an HTTP GET from its start to the arrival of the response head, adds the configured extra
 * and hands the sum to the callback. Input that cannot be measured is answered from a timer, so
 * the callback does not run inside measure(). Nothing is reported once the context object is gone.
 */
#include "delay_prober.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace kestivo::zuvicore {

DelayProber::DelayProber(QObject* parent)
    : QObject(parent)
{
    network_.setProxy(QNetworkProxy::NoProxy);
}

void DelayProber::measure(const QString& url, int timeoutMs, int extraMs, QObject* context, Callback callback)
{
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || target.host().isEmpty() || extraMs < 0) {
        QTimer::singleShot(0, context, [callback] { callback(Outcome::failed, 0); });
        return;
    }
    // An extra of 1200 ms against a timeout of 1000 ms sends no request and reports a timeout
    // after 1000 ms. Past this point the transfer timeout is above zero; zero would switch it off.
    if (extraMs >= timeoutMs) {
        QTimer::singleShot(timeoutMs, context, [callback] { callback(Outcome::timeout, 0); });
        return;
    }
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs - extraMs);
    request.setRawHeader("User-Agent", "ZuviCore");
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = network_.get(request);
    auto done = std::make_shared<bool>(false);
    // Runs for both the head and the end of the reply; the copies share done, so the first call
    // alone reports.
    const auto finish = [reply, clock, callback, done, extraMs, context = QPointer<QObject>(context)] {
        if (*done)
            return;
        *done = true;
        // A status code of whatever value counts as an answer, so a 404 or an unfollowed redirect
        // still gives a delay.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        const auto error = reply->error();
        const int delay = static_cast<int>(clock->elapsed()) + extraMs;
        if (!context)
            return;
        if (answered)
            callback(Outcome::ok, std::max(delay, 1));
        else
            callback(error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
                         ? Outcome::timeout
                         : Outcome::failed,
                     0);
    };
    // The answer's head is enough; the body is not read.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, finish] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            finish();
            // Aborting emits finished, which leads to deleteLater; it is queued to stay out of the
            // reply's own signal.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::finished, reply, finish);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace kestivo::zuvicore
