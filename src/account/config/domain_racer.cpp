/*
 * Sends one request per combination of candidate and route, all at once, and returns the first
 * combination whose answer has a status below 500. The state lives in a Race that the signal
 * handlers share. win completes the result and aborts the other requests, while finishProbe counts
 * each probe's end, reports failure if nobody won, and releases the network managers after the
 * last one. Each probe must therefore reach finishProbe exactly once, or the wait may never end
 * and the managers are not released.
 */
#include "account/config/domain_racer.h"

#include "common/async/completer.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "subscription/socks_proxy_url.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace kestivo::account {

namespace {

constexpr int kProbeLimitMs = 18000; // 8 s to connect and 10 s for the answer's head

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("domain_racer"));
    return instance;
}

// Kept alive by the handlers connected to the replies. The managers own those replies, so deleting
// the managers also drops the handlers and with them the last references to the Race.
struct Race {
    std::shared_ptr<Completer<std::optional<DomainRacingResult>>> done
        = Completer<std::optional<DomainRacingResult>>::create();
    std::vector<QNetworkAccessManager*> managers;
    std::vector<QPointer<QNetworkReply>> replies;
    QStringList failures;
    QElapsedTimer clock;
    qsizetype remaining = 0;
    bool ensureHttps = false;

    void finishProbe()
    {
        // The managers go only after the last probe has ended, even when a winner was found long
        // before.
        if (--remaining > 0)
            return;
        if (!done->isCompleted()) {
            logger().warning(QStringLiteral("[域名竞速] 所有域名测试都失败: ") + failures.join(QStringLiteral("; ")));
            done->complete(std::nullopt);
        }
        // deleteLater is needed because this can run inside a finished handler of a reply that one
        // of these managers owns; deleting at once would destroy the sender during its own signal.
        for (auto* manager : std::exchange(managers, {}))
            manager->deleteLater();
    }

    void win(const QString& domain, const std::optional<QString>& proxy)
    {
        // Several probes may answer before the aborts take effect, and one reply can signal its
        // metadata more than once; only the first call counts.
        if (done->isCompleted())
            return;
        QString shown = domain;
        if (ensureHttps && !shown.startsWith(QLatin1String("https://")) && !shown.startsWith(QLatin1String("http://")))
            shown.prepend(QStringLiteral("https://"));
        logger().info(
            QStringLiteral("[域名竞速] %1 获胜！响应时间: %2ms").arg(maskDomain(domain)).arg(clock.elapsed()));
        // Completed before the aborts below, since abort() emits finished and so runs finishProbe:
        // the last probe to end would otherwise find no result and report that all had failed. The
        // time runs from the start of the race, not of this probe.
        done->complete(DomainRacingResult { shown, proxy.has_value(), proxy, clock.elapsed() });
        for (const auto& reply : replies) {
            if (reply && reply->isRunning())
                reply->abort();
        }
    }
};

} // namespace

FirstAnswerRacer::FirstAnswerRacer(QString apiPrefix)
    : m_apiPrefix(std::move(apiPrefix))
{ }

// Removes one trailing slash from the candidate and puts exactly one in front of the prefix. A
// prefix "api/v2/" gives the path /api/v2/guest/comm/config, and a prefix "/" shrinks to nothing
// and gives /guest/comm/config.
QString FirstAnswerRacer::buildTestUrl(const QString& candidate, const QString& apiPrefix)
{
    QString url = candidate;
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QStringLiteral("https://"));
    if (url.endsWith(u'/'))
        url.chop(1);
    QString prefix = apiPrefix.isEmpty() ? QStringLiteral("/api/v1") : apiPrefix;
    if (!prefix.startsWith(u'/'))
        prefix.prepend(u'/');
    if (prefix.endsWith(u'/'))
        prefix.chop(1);
    return url + prefix + QStringLiteral("/guest/comm/config");
}

// The lists are taken by value because a coroutine can outlive the caller's arguments once it
// suspends.
QCoro::Task<std::optional<DomainRacingResult>>
FirstAnswerRacer::raceSelectFastestDomain(QStringList domains, bool ensureHttps, QStringList proxyUrls)
{
    if (domains.isEmpty())
        co_return std::nullopt;
    auto race = std::make_shared<Race>();
    race->ensureHttps = ensureHttps;
    // The extra one is the direct route: 3 domains and 2 proxies make 9 probes, and the second
    // domain gets number 3 directly and 4 and 5 through the proxies.
    race->remaining = domains.size() * (proxyUrls.size() + 1);
    race->clock.start();
    logger().info(QStringLiteral("[域名竞速] 开始竞速: %1 个域名, %2 个探测").arg(domains.size()).arg(race->remaining));

    int number = 0;
    for (const auto& domain : domains) {
        QList<std::optional<QString>> routes { std::nullopt };
        for (const auto& proxy : proxyUrls)
            routes << proxy;
        for (const auto& route : routes) {
            const int probe = number++;
            // The proxy is set on the manager, so each probe gets a manager of its own.
            auto* manager = new QNetworkAccessManager();
            race->managers.push_back(manager);
            const QString routeText = route ? QStringLiteral("代理") : QStringLiteral("直连");
            if (route) {
                try {
                    const subscription::SocksProxyAddress address = subscription::parseSocksProxyUrl(*route);
                    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, address.host, quint16(address.port),
                                        address.username.value_or(QString()), address.password.value_or(QString()));
                    // Lets the proxy resolve the candidate's name instead of a local lookup.
                    proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
                    manager->setProxy(proxy);
                } catch (const std::exception& e) {
                    race->failures << QStringLiteral("域名#%1 (%2) [%3]: 连接失败: %4")
                                          .arg(probe)
                                          .arg(maskDomain(domain), routeText, QString::fromUtf8(e.what()));
                    // A probe that never started still has to be counted. The zero timer does so
                    // from the event loop, after this loop has finished adding managers and
                    // replies.
                    QTimer::singleShot(0, manager, [race] { race->finishProbe(); });
                    continue;
                }
            } else {
                // Set explicitly, since a manager without a proxy of its own would follow the
                // application's proxy settings and the probe would not be direct.
                manager->setProxy(QNetworkProxy::NoProxy);
            }
            QNetworkRequest request { QUrl(buildTestUrl(domain, m_apiPrefix)) };
            request.setRawHeader("accept", "*/*");
            request.setTransferTimeout(kProbeLimitMs);
            QNetworkReply* reply = manager->get(request);
            race->replies.emplace_back(reply);
            // Only the status counts: the body is never read, whatever it holds.
            reply->setReadBufferSize(16 * 1024);
            // Decides as soon as the status is known, without waiting for the body. A 404 wins
            // because the host did answer, while a 502 is aborted and recorded by the finished
            // handler below.
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [race, reply, domain, route] {
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!status.isValid())
                    return;
                if (status.toInt() < 500)
                    race->win(domain, route);
                else if (reply->isRunning())
                    reply->abort();
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [race, reply, domain, routeText, probe] {
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid() && status.toInt() >= 500)
                    race->failures << QStringLiteral("域名#%1 (%2) [%3]: HTTP %4")
                                          .arg(probe)
                                          .arg(maskDomain(domain), routeText)
                                          .arg(status.toInt());
                else if (!status.isValid())
                    race->failures << QStringLiteral("域名#%1 (%2) [%3]: 连接失败: %4")
                                          .arg(probe)
                                          .arg(maskDomain(domain), routeText, reply->errorString());
                race->finishProbe();
            });
        }
    }
    // The result handle is kept apart from the Race, so this coroutine can drop its reference and
    // leave the Race's lifetime to the handlers.
    auto done = race->done;
    race.reset();
    co_return co_await done->future();
}

} // namespace kestivo::account
