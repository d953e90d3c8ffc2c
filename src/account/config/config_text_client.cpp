/*
 * Fetches the text of a configuration document with a single GET and reports every failure as an
 * empty result plus a log line. The request runs under a timer of its own and gathers the body
 * piece by piece, and both the timer and the size bound end it by aborting the reply. Once the
 * reply has finished, the outcomes are tested in a fixed order: time-out, size, missing status,
 * status other than 200, network error, decoding. That order decides whether the caller's failure
 * flag is set.
 */
#include "account/config/config_text_client.h"

#include "common/async/flow_await.h"
#include "common/log/file_logger.h"
#include "common/strict_codec.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("RemoteConfigManager"));
    return instance;
}

} // namespace

QCoro::Task<std::optional<QString>> DirectConfigTextClient::getString(QString url, std::chrono::milliseconds timeout)
{
    co_return co_await getOnce(std::move(url), timeout);
}

QCoro::Task<std::optional<QString>> DirectConfigTextClient::getOnce(QString url, std::chrono::milliseconds timeout,
                                                                    std::shared_ptr<bool> netFail,
                                                                    std::optional<QNetworkProxy> proxy)
{
    // The flag is only ever raised here, not cleared, so a caller that reuses one must reset it
    // before each attempt.
    auto failed = [&netFail] {
        if (netFail)
            *netFail = true;
    };
    logger().info(QStringLiteral("[SimpleHttpClient] 请求 OSS 配置"));
    QNetworkAccessManager manager;
    // NoProxy has to be set explicitly, because a manager without a proxy of its own uses the
    // application's.
    manager.setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request { QUrl(url) };
    // Follows redirects from http to https but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Switches off Qt's own transfer time-out, leaving the timer below as the one that bounds the
    // request.
    request.setTransferTimeout(0);
    QNetworkReply* reply = manager.get(request);

    bool timedOut = false;
    bool tooLarge = false;
    QTimer phase;
    phase.setSingleShot(true);
    QObject::connect(&phase, &QTimer::timeout, reply, [&] {
        // Set before abort(), which makes the reply finish and so ends the wait below; the code
        // after it needs the flag to tell a time-out from a network error.
        timedOut = true;
        reply->abort();
    });
    phase.start(timeout);
    // The head and then the body each get the whole time-out. Redirects are
    // part of the head: a source that keeps redirecting does not win a fresh
    // time-out with every hop.
    bool bodyPhase = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &phase, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // This signal can come more than once, so the flag lets the timer restart a single time.
        // With a 10 second time-out and a head that arrives after 9, the body may run until second
        // 19.
        if (bodyPhase || (status >= 300 && status < 400))
            return;
        bodyPhase = true;
        phase.start(timeout);
    });
    // Read as the data comes, with a small read buffer, so that a body that
    // does not end is cut off at the bound instead of filling memory.
    reply->setReadBufferSize(256 * 1024);
    QByteArray body;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        // A body of exactly 4194304 bytes is still accepted.
        if (body.size() > kMaxBodyBytes) {
            tooLarge = true;
            body.clear();
            reply->abort();
        }
    });

    co_await carryFlow(qCoro(reply).waitForFinished());
    phase.stop();
    // The reply is still used below. Deletion waits for the event loop, so no co_await may be
    // added between here and its last use.
    reply->deleteLater();

    if (timedOut) {
        failed();
        logger().warning(QStringLiteral("[SimpleHttpClient] 请求超时 (%1s)")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        co_return std::nullopt;
    }
    if (tooLarge) {
        failed();
        logger().error(QStringLiteral("[SimpleHttpClient] 请求失败: 响应体超过 %1 字节").arg(kMaxBodyBytes));
        co_return std::nullopt;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived at all, as with a refused connection.
    if (!statusValue.isValid()) {
        failed();
        logger().error(QStringLiteral("[SimpleHttpClient] 请求失败: NetworkError %1").arg(int(reply->error())));
        co_return std::nullopt;
    }
    const int status = statusValue.toInt();
    logger().info(QStringLiteral("[SimpleHttpClient] 响应: %1").arg(status));
    body += reply->readAll();
    // Tested before reply->error(), because Qt also reports an error for answers such as 404; in
    // the other order those would raise the failure flag.
    if (status != 200) {
        logger().warning(QStringLiteral("[SimpleHttpClient] 非200状态码: %1").arg(status));
        // Cutting the bytes before decoding bounds the work, and simplified() folds line breaks so
        // the excerpt stays on one log line.
        const QString shown = QString::fromUtf8(body.left(4096)).simplified();
        if (!shown.isEmpty()) {
            logger().warning(QStringLiteral("[SimpleHttpClient] 响应体: ")
                             + (shown.size() > 300 ? shown.left(300) + QStringLiteral("…") : shown));
        }
        co_return std::nullopt;
    }
    // A 200 whose transfer broke off midway ends here, so a partial document is not returned.
    if (reply->error() != QNetworkReply::NoError) {
        failed();
        logger().error(QStringLiteral("[SimpleHttpClient] 请求失败: NetworkError %1").arg(int(reply->error())));
        co_return std::nullopt;
    }
    auto text = strictUtf8Decode(body);
    if (!text) {
        failed();
        logger().error(QStringLiteral("[SimpleHttpClient] 请求失败: FormatException (UTF-8)"));
        co_return std::nullopt;
    }
    logger().info(QStringLiteral("[SimpleHttpClient] 成功，数据长度: %1").arg(text->size()));
    co_return text;
}

} // namespace kestivo::account
