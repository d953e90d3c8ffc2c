/*
 * Refreshes one profile by running fetch, decoding, node check and write in that order. Each step
 * before the write throws on failure, so the body on disk is replaced only by text that passed
 * them all. The profile returned is the caller's copy with a new update time and, where the reply
 * carries it, new subscription information.
 */
#include "app/profiles/direct_profile_update.h"

#include "common/async/flow_await.h"
#include "common/http_headers.h"
#include "common/reply_limit.h"
#include "common/security/encrypted_profile_io.h"
#include "common/zuvi_http_overrides.h"
#include "pipeline/config_sanity.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace kestivo {

namespace {

struct Download {
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

QCoro::Task<Download> fetch(QUrl url, std::chrono::milliseconds timeout)
{
    std::unique_ptr<HttpClient> client(ZuviHttpOverrides::createHttpClient());
    QNetworkRequest request(url);
    // Redirects are followed, but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt counts this as time without any bytes moving, so a slow but steady download may take
    // longer in total.
    request.setTransferTimeout(int(timeout.count()));
    QNetworkReply* reply = client->get(request);
    limitReplySize(reply, DirectProfileUpdate::kMaxBodyBytes);
    co_await carryFlow(qCoro(reply).waitForFinished());
    std::unique_ptr<QNetworkReply> owned(reply);
    // Checked ahead of the network error, so that an oversized body is reported as such.
    if (replyOverLimit(reply))
        throw SubscriptionDownloadError("订阅内容过大");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived, for example on a refused connection, and Qt's own
    // text is used. A 404 also sets an error but is reported by its status below.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw SubscriptionDownloadError("订阅下载失败: " + reply->errorString().toStdString());
    if (status < 200 || status >= 300)
        throw SubscriptionDownloadError("订阅下载失败: HTTP " + std::to_string(status));
    Download download;
    download.body = reply->readAll();
    download.headers = reply->rawHeaderPairs();
    co_return download;
}

} // namespace

DirectProfileUpdate::DirectProfileUpdate(Services services)
    : m_services(std::move(services))
{ }

// The address is asked for at each update, so a changed subscription address is used without
// editing the profile. A missing or blank answer falls back to the profile's own.
QString DirectProfileUpdate::sourceOf(const Profile& profile) const
{
    if (m_services.subscribeUrl) {
        if (const auto current = m_services.subscribeUrl(); current && !current->trimmed().isEmpty())
            return current->trimmed();
    }
    return profile.url.trimmed();
}

QCoro::Task<Profile> DirectProfileUpdate::update(Profile profile)
{
    // The path first: an id that could leave the profiles directory is
    // refused before anything is fetched.
    const QString path = m_services.profilePath(profile.id);
    const QUrl url(sourceOf(profile), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty())
        throw SubscriptionDownloadError("订阅地址无效");

    const Download download = co_await fetch(url, m_services.timeout);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding happens in this conversion to QString, so hasError() is meaningful only
    // afterwards.
    const QString text = decoder.decode(download.body);
    if (decoder.hasError())
        throw SubscriptionDownloadError("订阅内容不是 UTF-8 文本");
    if (!configHasRealNodes(text))
        throw SubscriptionDownloadError("订阅中没有可用节点");

    QDir().mkpath(QFileInfo(path).path());
    co_await EncryptedProfileIo::writeAsString(path, text);

    // The time moves only after the write succeeded.
    profile.lastUpdateDate = m_services.now ? m_services.now() : DateTime::now();
    // Without the header the earlier subscription information stays.
    if (const auto info = readSubscriptionUserinfo(download.headers))
        profile.subscriptionInfo = SubscriptionInfo::formHString(*info);
    co_return profile;
}

} // namespace kestivo
