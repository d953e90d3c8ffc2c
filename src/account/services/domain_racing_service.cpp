/*
 * Finds reachable panel domains by requesting a test address from each candidate, directly and
 * through the given proxies. Both races turn the input into a numbered probe list and work it off
 * in waves: a wave starts several places, each a coroutine that runs probes one after another, and
 * the last probe to end decides whether another wave opens. selectFastest() stops at the first
 * answer and cancels the rest, while raceCollectAllDomains() returns early and delivers the full
 * list later. testSingleDomain() makes the single request. Race state is shared by the coroutines
 * without locks, so they must all run on one thread.
 */
#include "account/services/domain_racing_service.h"

#include "account/config/board_config.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/certificate_verifier.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/proxy_url_split.h"
#include "subscription/socks_host_resolver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("domain_racing"));
    return instance;
}

struct TrustState {
    QString certificatePath;
    // Filled after a successful load only, so a missing or unreadable certificate file is tried
    // again at the next call.
    std::optional<QSslConfiguration> cached;
};

TrustState& trust()
{
    static TrustState state;
    return state;
}

QString withoutScheme(const QString& text)
{
    if (text.startsWith(QLatin1String("https://")))
        return text.mid(8);
    if (text.startsWith(QLatin1String("http://")))
        return text.mid(7);
    return text;
}

QString routeText(const std::optional<QString>& proxyUrl)
{
    return proxyUrl ? QStringLiteral("代理: ") + DomainRacingService::proxyForDisplay(*proxyUrl)
                    : QStringLiteral("直连");
}

QString routeSuffix(bool viaProxy, const std::optional<QString>& proxyUrl)
{
    return viaProxy && proxyUrl ? QStringLiteral(" [代理: ") + DomainRacingService::proxyForDisplay(*proxyUrl) + u']'
                                : QStringLiteral(" [直连]");
}

// One domain over one route; no proxyUrl means the direct route. The number equals the position in
// the launch list and identifies the probe in log lines.
struct Probe {
    QString domain;
    std::optional<QString> proxyUrl;
    int number = 0;
};

// Keeps the routes of a domain together, the direct one first: domains A and B with proxy P give A
// direct 0, A via P 1, B direct 2, B via P 3. wavesFor() relies on this grouping.
QList<Probe> launchOrder(const QStringList& domains, const QStringList& proxyUrls)
{
    QList<Probe> probes;
    int number = 0;
    for (const auto& domain : domains) {
        probes << Probe { domain, std::nullopt, number++ };
        for (const auto& proxy : proxyUrls)
            probes << Probe { domain, proxy, number++ };
    }
    return probes;
}

// Every candidate is probed through every proxy: a document listing
// thousands would start millions of probes.
void keepRacedHead(QStringList& domains, QStringList& proxyUrls)
{
    if (domains.size() <= DomainRacingService::kMaxRacedDomains
        && proxyUrls.size() <= DomainRacingService::kMaxRacedProxies)
        return;
    logger().warning(QStringLiteral("[域名竞速] 最多试前 %1 个域名、前 %2 个代理 (给了 %3 个域名、%4 个代理)")
                         .arg(DomainRacingService::kMaxRacedDomains)
                         .arg(DomainRacingService::kMaxRacedProxies)
                         .arg(domains.size())
                         .arg(proxyUrls.size()));
    // What lies beyond the limits is not probed at all, so the order of the caller's lists decides
    // which entries count.
    domains = domains.mid(0, DomainRacingService::kMaxRacedDomains);
    proxyUrls = proxyUrls.mid(0, DomainRacingService::kMaxRacedProxies);
}

qsizetype placesFor(qsizetype probes)
{
    // A wave smaller than the limit gets one place per probe; a larger one is worked off as places
    // come free.
    return std::min(probes, DomainRacingService::kMaxProbesAtOnce);
}

/// Where the waves of a race stand: probes [0, end) belong to the waves
/// started so far.
struct Waves {
    // A multiple of the routes per domain, so a wave boundary does not split a domain.
    qsizetype probesPerWave = 0;
    // Exclusive bound that the places read before they take a probe; raising it is what releases
    // further probes.
    qsizetype end = 0;
    int started = 0;
    Scheduler* clock = nullptr;
    // Start of the whole race, not of the current wave; the time limit for opening waves counts
    // from here.
    Scheduler::TimePoint begun {};

    /// After every probe of the waves so far ended without an answer:
    /// whether another may start.
    bool mayStartAnother(qsizetype probes) const
    {
        // The limit restrains new waves only; probes already running keep their own time-out.
        return end < probes && clock->now() - begun < std::chrono::milliseconds(DomainRacingService::kWaveStartLimitMs);
    }
    /// Opens the next wave; the number of probes it adds.
    qsizetype open(qsizetype probes)
    {
        const qsizetype from = end;
        // The last wave may be shorter: with 4 probes per wave and 10 in all, the bound moves to
        // 4, 8 and 10, and the calls return 4, 4 and 2.
        end = std::min(end + probesPerWave, probes);
        if (++started > 1)
            logger().info(QStringLiteral("[域名竞速] 前面的都没有回应，开始第 %1 批 (探测 #%2-#%3)")
                              .arg(started)
                              .arg(from)
                              .arg(end - 1));
        return end - from;
    }
};

Waves wavesFor(qsizetype proxies, Scheduler& clock)
{
    // A domain takes one direct probe and one per proxy, so with two proxies a wave holds three
    // times kDomainsPerWave probes.
    return Waves { DomainRacingService::kDomainsPerWave * (proxies + 1), 0, 0, &clock, clock.now() };
}

QString failureLine(const Probe& probe, const QString& reason)
{
    // The last arg() call fills its three places in one pass, so a percent sign with a digit
    // inside the reason is not taken for a placeholder.
    return QStringLiteral("域名#%1 (%2) [%3]: %4")
        .arg(probe.number)
        .arg(maskDomain(probe.domain), routeText(probe.proxyUrl), reason);
}

// State of a fastest race, owned jointly by its running coroutines, so it outlives the block in
// selectFastest() that creates it.
struct FastRace {
    std::shared_ptr<Completer<std::optional<DomainRacingResult>>> done
        = Completer<std::optional<DomainRacingResult>>::create();
    QList<Probe> probes;
    // Index of the next probe to hand out; it moves forward only, so no probe runs twice.
    qsizetype next = 0;
    Waves waves;
    // One token per probe at the same index, which lets the winner cancel the others and spare
    // itself.
    std::vector<CancelToken> tokens;
    QStringList failures;
    qsizetype total = 0;
    qsizetype counted = 0;
    bool ensureHttps = false;

    /// Counts a failed probe; true when its wave was the last of those
    /// started, ended without an answer, and the next wave may start.
    bool count(const QString& reason)
    {
        failures << reason;
        // Places take no probe at or beyond waves.end, so the count reaches that bound exactly
        // when all probes released so far have ended.
        if (++counted < waves.end || done->isCompleted())
            return false;
        // The caller starts the wave, because that needs the shared pointer to the race, which
        // this object does not have.
        if (waves.mayStartAnother(total))
            return true;
        if (counted < total)
            logger().warning(QStringLiteral("[域名竞速] 已试 %1/%2 个探测,不再开始新的一批").arg(counted).arg(total));
        logger().warning(QStringLiteral("[域名竞速] 所有域名测试都失败: ") + failures.join(QStringLiteral("; ")));
        // The race ends without a winner; without this the caller of selectFastest() would never
        // resume.
        done->complete(std::nullopt);
        return false;
    }
};

// Declared ahead because a place runs probes, a failed probe can open a wave, and a wave starts
// places.
QCoro::Task<> runFastPlace(std::shared_ptr<FastRace> race);

void startFastWave(const std::shared_ptr<FastRace>& race)
{
    // open() is evaluated once, in the loop's initialiser, and has raised waves.end before the
    // first place runs; a place started earlier would find nothing to do and end.
    for (qsizetype i = placesFor(race->waves.open(race->total)); i > 0; --i)
        detachTask(runFastPlace(race));
}

QCoro::Task<> runFastProbe(std::shared_ptr<FastRace> race, Probe probe, qsizetype index)
{
    try {
        const DomainTestResult result = co_await DomainRacingService::testSingleDomain(
            probe.domain, race->tokens[size_t(index)], probe.number, probe.proxyUrl.has_value(), probe.proxyUrl,
            *race->waves.clock);
        // Another probe has won meanwhile. This result is dropped without being counted, which
        // also covers the probes cancelled by the winner.
        if (race->done->isCompleted())
            co_return;
        if (!result.isSuccess()) {
            if (race->count(failureLine(probe, result.error().value_or(QString()))))
                startFastWave(race);
            co_return;
        }
        logger().info(QStringLiteral("[域名竞速] %1 获胜！响应时间: %2ms")
                          .arg(maskDomain(probe.domain))
                          .arg(result.responseTime()));
        // Changes just the reported address; the probe itself went to the address that
        // buildTestUrl() made.
        const QString domain = race->ensureHttps ? DomainRacingService::convertToHttpsUrl(probe.domain) : probe.domain;
        // Completed before the others are cancelled, so that their ends find the race decided and
        // are not logged as failures or used to open a wave.
        race->done->complete(
            DomainRacingResult { domain, probe.proxyUrl.has_value(), probe.proxyUrl, result.responseTime() });
        for (size_t i = 0; i < race->tokens.size(); ++i) {
            if (qsizetype(i) != index)
                race->tokens[i].cancel();
        }
    } catch (const std::exception& e) {
        // An exception must be counted like a failed probe; a probe left out would keep the count
        // below the wave's end and the race would never finish.
        if (!race->done->isCompleted()
            && race->count(QStringLiteral("域名#%1异常: %2").arg(probe.number).arg(QString::fromUtf8(e.what()))))
            startFastWave(race);
    }
}

// One place of a fastest race: runs the waiting probes of the current wave
// one after another until the race is decided or none is left.
QCoro::Task<> runFastPlace(std::shared_ptr<FastRace> race)
{
    while (!race->done->isCompleted() && race->next < race->waves.end) {
        // The index is taken and advanced before the co_await, so two places cannot pick the same
        // probe.
        const qsizetype index = race->next++;
        const Probe probe = race->probes[index];
        auto running = runFastProbe(race, probe, index);
        co_await std::move(running);
    }
}

// Two signals drive this race: early releases the caller at the first answer, final ends the
// collection. Both are also completed when nothing answers or the time limit strikes.
struct CollectRace {
    std::shared_ptr<Completer<bool>> early = Completer<bool>::create();
    std::shared_ptr<Completer<bool>> final = Completer<bool>::create();
    QList<DomainRacingResult> collected;
    QList<Probe> probes;
    qsizetype next = 0;
    Waves waves;
    std::shared_ptr<ScheduledCall> limit;
    qsizetype total = 0;
    qsizetype counted = 0;

    CollectRace() = default;
    CollectRace(const CollectRace&) = delete;
    CollectRace& operator=(const CollectRace&) = delete;
    ~CollectRace()
    {
        // The scheduled call would otherwise stay queued until the time limit although the race is
        // gone.
        if (limit)
            limit->cancel();
    }

    /// Counts an ended probe; true when its wave was the last of those
    /// started, nothing answered yet, and the next wave may start.
    bool count()
    {
        if (++counted < waves.end || final->isCompleted())
            return false;
        // A further wave is for the case of no answer at all. Once something was collected, the
        // race ends with the running wave and the remaining domains are not tried.
        if (collected.isEmpty() && waves.mayStartAnother(total))
            return true;
        if (limit)
            limit->cancel();
        // Completed here as well, for a race in which no probe answered: the caller is waiting on
        // early, not on final.
        early->complete(true);
        final->complete(true);
        return false;
    }
};

QCoro::Task<> runCollectPlace(std::shared_ptr<CollectRace> race);

void startCollectWave(const std::shared_ptr<CollectRace>& race)
{
    for (qsizetype i = placesFor(race->waves.open(race->total)); i > 0; --i)
        detachTask(runCollectPlace(race));
}

QList<DomainRacingResult> sortedByTime(QList<DomainRacingResult> list)
{
    // The stable sort leaves results with equal times in the order in which they arrived.
    std::stable_sort(list.begin(), list.end(), [](const DomainRacingResult& a, const DomainRacingResult& b) {
        return a.responseTime < b.responseTime;
    });
    return list;
}

QCoro::Task<> runCollectProbe(std::shared_ptr<CollectRace> race, Probe probe)
{
    try {
        // The fresh token is shared with nobody, so the first answer does not cancel the other
        // probes; they go on to fill the list.
        const DomainTestResult result = co_await DomainRacingService::testSingleDomain(
            probe.domain, CancelToken(), probe.number, probe.proxyUrl.has_value(), probe.proxyUrl, *race->waves.clock);
        if (result.isSuccess()) {
            const DomainRacingResult found { DomainRacingService::convertToHttpsUrl(probe.domain),
                                             probe.proxyUrl.has_value(), probe.proxyUrl, result.responseTime() };
            // Late answers land in a list nobody reads any more.
            race->collected << found;
            // The result is already in the list at this point, because raceCollectAllDomains()
            // reads it once early completes.
            if (!race->early->isCompleted()) {
                logger().info(QStringLiteral("[域名竞速] 🏆 首个可达域名: ") + racingResultText(found));
                race->early->complete(true);
            }
        }
    } catch (const std::exception& e) {
        logger().warning(
            QStringLiteral("[域名竞速] 域名#%1异常: %2").arg(probe.number).arg(QString::fromUtf8(e.what())));
    }
    // Reached after success, failure and exception alike, so each probe counts once. It must
    // follow the insertion above, as count() looks at whether the list is empty.
    if (race->count())
        startCollectWave(race);
}

// One place of a collect race: probes stop starting once the collection is
// over (the wave that answered counted, or the time limit).
QCoro::Task<> runCollectPlace(std::shared_ptr<CollectRace> race)
{
    while (!race->final->isCompleted() && race->next < race->waves.end) {
        const Probe probe = race->probes[race->next++];
        auto running = runCollectProbe(race, probe);
        co_await std::move(running);
    }
}

// Holds the race until final completes, which also keeps the weak pointer of the time limit valid.
// The list is sorted anew because answers may have come in since the early return.
QCoro::Task<> deliverCollected(std::shared_ptr<CollectRace> race,
                               std::function<void(QList<DomainRacingResult>)> onAllCollected)
{
    co_await race->final->future();
    const QList<DomainRacingResult> all = sortedByTime(race->collected);
    logger().info(QStringLiteral("[域名竞速] 后台收集完成：%1/%2 可达").arg(all.size()).arg(race->total));
    if (onAllCollected)
        onAllCollected(all);
}

} // namespace

DomainTestResult DomainTestResult::success(QString domain, qint64 responseTime, std::optional<QString> proxyUrl,
                                           bool viaProxy)
{
    DomainTestResult result;
    result.m_domain = std::move(domain);
    result.m_success = true;
    result.m_responseTime = responseTime;
    result.m_proxyUrl = std::move(proxyUrl);
    result.m_viaProxy = viaProxy;
    return result;
}

DomainTestResult DomainTestResult::failure(QString domain, QString error, qint64 responseTime,
                                           std::optional<QString> proxyUrl, bool viaProxy)
{
    // Sets no success flag: a failed result relies on the default of that member.
    DomainTestResult result;
    result.m_domain = std::move(domain);
    result.m_error = std::move(error);
    result.m_responseTime = responseTime;
    result.m_proxyUrl = std::move(proxyUrl);
    result.m_viaProxy = viaProxy;
    return result;
}

QString DomainTestResult::toString() const
{
    // The domain is masked and the proxy is shown without its user information, which makes the
    // text fit for log lines.
    QString text = QStringLiteral("DomainTestResult(domain: ") + maskDomain(m_domain)
        + routeSuffix(m_viaProxy, m_proxyUrl) + QStringLiteral(", success: ")
        + (m_success ? QStringLiteral("true") : QStringLiteral("false"));
    if (!m_success)
        text += QStringLiteral(", error: ") + m_error.value_or(QString());
    return text + QStringLiteral(", responseTime: %1ms)").arg(m_responseTime);
}

QString racingResultText(const DomainRacingResult& result)
{
    return QStringLiteral("DomainRacingResult(domain: ") + maskDomain(result.domain)
        + routeSuffix(result.viaProxy, result.proxyUrl)
        + QStringLiteral(", responseTime: %1ms)").arg(result.responseTime);
}

QCoro::Task<std::optional<DomainRacingResult>>
DomainRacingService::raceSelectFastestDomain(QStringList domains, bool ensureHttps, QStringList proxyUrls)
{
    co_return co_await selectFastest(std::move(domains), ensureHttps, std::move(proxyUrls));
}

QCoro::Task<std::optional<DomainRacingResult>>
DomainRacingService::selectFastest(QStringList domains, bool ensureHttps, QStringList proxyUrls, Scheduler& clock)
{
    if (domains.isEmpty())
        co_return std::nullopt;
    // Kept outside the try block because the local reference to the race ends with it; from then
    // on the coroutines own the race.
    std::shared_ptr<Completer<std::optional<DomainRacingResult>>> done;
    try {
        keepRacedHead(domains, proxyUrls);
        auto race = std::make_shared<FastRace>();
        race->ensureHttps = ensureHttps;
        race->probes = launchOrder(domains, proxyUrls);
        race->total = race->probes.size();
        race->waves = wavesFor(proxyUrls.size(), clock);
        // Sized before the start, since the probes address their tokens by index and the winner
        // walks through the whole vector.
        race->tokens.resize(size_t(race->total));
        logger().info(QStringLiteral("[域名竞速] 开始竞速: %1 个域名, %2 个探测").arg(domains.size()).arg(race->total));
        done = race->done;
        // Must come last: the tasks begin to run inside this call and read the fields set above.
        startFastWave(race);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("[域名竞速] 竞速测试异常: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    co_return co_await done->future();
}

QCoro::Task<QList<DomainRacingResult>>
DomainRacingService::raceCollectAllDomains(QStringList domains,
                                           std::function<void(QList<DomainRacingResult>)> onAllCollected,
                                           QStringList proxyUrls, Scheduler& clock)
{
    if (domains.isEmpty())
        co_return QList<DomainRacingResult> {};
    keepRacedHead(domains, proxyUrls);
    auto race = std::make_shared<CollectRace>();
    race->probes = launchOrder(domains, proxyUrls);
    race->total = race->probes.size();
    race->waves = wavesFor(proxyUrls.size(), clock);
    logger().info(QStringLiteral("[域名竞速] 全量收集: %1 个域名, %2 个探测, 最多 %3s")
                      .arg(domains.size())
                      .arg(race->total)
                      .arg(kCollectLimitMs / 1000));
    std::weak_ptr<CollectRace> weak = race;
    // Scheduled before the first wave so that count() can cancel it. At the limit both signals
    // complete, so the caller is released even if no probe has ended; the weak pointer keeps the
    // timer from prolonging the race.
    race->limit = clock.callAfter(std::chrono::milliseconds(kCollectLimitMs), [weak] {
        if (auto alive = weak.lock()) {
            alive->early->complete(true);
            alive->final->complete(true);
        }
    });
    startCollectWave(race);

    co_await race->early->future();
    // Nothing answered in time. onAllCollected is not called in this case, nor for an empty domain
    // list, so callers must act on the empty result itself.
    if (race->collected.isEmpty()) {
        logger().warning(QStringLiteral("[域名竞速] 全量收集完成：0/%1").arg(race->total));
        co_return QList<DomainRacingResult> {};
    }
    // A sorted copy of what has arrived so far; it may hold more than one entry if other probes
    // answered before this coroutine resumed.
    QList<DomainRacingResult> first = sortedByTime(race->collected);
    logger().info(QStringLiteral("[域名竞速] 提前返回 %1 个可达域名").arg(first.size()));
    detachTask(deliverCollected(race, std::move(onAllCollected)));
    co_return first;
}

QString DomainRacingService::apiPrefix()
{
    QString prefix;
    if (BoardConfig::isInitialized()) {
        try {
            prefix = BoardConfig::provider().getApiPrefix();
        } catch (...) {
            prefix.clear();
        }
    }
    // The result starts with a slash and loses one trailing slash: "api/v2/" becomes "/api/v2", an
    // empty or unreadable prefix becomes "/api/v1", and a lone "/" becomes empty.
    if (prefix.isEmpty())
        prefix = QStringLiteral("/api/v1");
    if (!prefix.startsWith(u'/'))
        prefix.prepend(u'/');
    if (prefix.endsWith(u'/'))
        prefix.chop(1);
    return prefix;
}

void DomainRacingService::setCertificatePath(const QString& path)
{
    trust().certificatePath = path;
    // Without this reset securityContext() would keep returning the settings made from the
    // previous file.
    trust().cached.reset();
}

QString DomainRacingService::buildTestUrl(const QString& candidate)
{
    QString url = candidate;
    // A candidate without a scheme is tested over https, matching what convertToHttpsUrl() later
    // reports for it.
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QStringLiteral("https://"));
    logger().info((isIpWithPort(withoutScheme(url)) ? QStringLiteral("[域名竞速] IP+端口测试: ")
                                                    : QStringLiteral("[域名竞速] 域名测试: "))
                  + maskUrl(url));
    // The prefix brings its own leading slash, so one left here would double it.
    if (url.endsWith(u'/'))
        url.chop(1);
    return url + apiPrefix() + QStringLiteral("/guest/comm/config");
}

bool DomainRacingService::isIpWithPort(const QString& text)
{
    // The port is required and nothing may follow it: a bare IPv4 address, or one with a path
    // after the port, does not match. testSingleDomain() chooses the trust settings by this
    // answer.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}|\\[?[0-9a-fA-F:]+\\]?):\\d+$"));
    return pattern.match(text).hasMatch();
}

QString DomainRacingService::convertToHttpsUrl(const QString& text)
{
    // An explicit http address stays as it is; it is not upgraded.
    if (text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://")))
        return text;
    return QStringLiteral("https://") + text;
}

RaceProxyParts DomainRacingService::parseProxyConfig(const QString& proxyUrl)
{
    const ProxyUrlSplit split = splitProxyUrl(proxyUrl, { "socks5://", "http://", "https://" });
    QString rest = split.hostPort;
    RaceProxyParts parts;
    if (split.userInfo) {
        // User information that cannot be split leaves both fields unset, and the proxy is then
        // used with empty credentials.
        if (const auto credentials = splitProxyCredentials(*split.userInfo)) {
            parts.username = credentials->username;
            parts.password = credentials->password;
        }
    }
    // The message names the address without its credentials.
    const QString shown = rest;
    // The last colon separates the port, so colons inside the host stay with it: "a:b:80" gives
    // host "a:b" and port "80".
    const auto colon = rest.lastIndexOf(u':');
    if (colon < 0)
        throw std::invalid_argument(("代理配置格式错误，缺少端口号: " + shown).toStdString());
    parts.host = rest.left(colon);
    // The port stays text here; testSingleDomain() checks that it is a number in range.
    parts.port = rest.mid(colon + 1);
    if (parts.host.isEmpty() || parts.port.isEmpty())
        throw std::invalid_argument(("代理配置格式错误: " + shown).toStdString());
    return parts;
}

QString DomainRacingService::proxyForDisplay(const QString& proxyUrl)
{
    QString rest = proxyUrl.trimmed();
    const auto scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    // The last "@" is the border, so a password that contains one is cut off completely:
    // "u:p@q@host:1080" is shown as "host:1080".
    const auto at = rest.lastIndexOf(u'@');
    return at >= 0 ? rest.mid(at + 1) : rest;
}

QSslConfiguration DomainRacingService::securityContext()
{
    TrustState& state = trust();
    if (state.cached)
        return *state.cached;
    if (state.certificatePath.isEmpty()) {
        logger().info(QStringLiteral("[域名竞速] 未配置CA证书路径，跳过证书加载"));
        return boardsdk::CertificateVerifier::systemTls();
    }
    logger().info(QStringLiteral("[域名竞速] 加载自定义CA证书: ") + state.certificatePath);
    QFile file(state.certificatePath);
    QList<QSslCertificate> certificates;
    if (file.open(QIODevice::ReadOnly)) {
        // The read is capped at 1 MiB, so a wrong path to a huge file cannot fill the memory.
        const QByteArray bytes = file.read(1024 * 1024);
        // PEM is tried first and DER second; an empty list means that the bytes held no
        // certificate in that format.
        certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
        if (certificates.isEmpty())
            certificates = QSslCertificate::fromData(bytes, QSsl::Der);
    }
    // A file that could not be opened ends up here too. The system settings are returned but not
    // cached, so a file that appears later is picked up.
    if (certificates.isEmpty()) {
        logger().error(QStringLiteral("[域名竞速] CA证书加载失败: ") + file.errorString());
        return boardsdk::CertificateVerifier::systemTls();
    }
    QSslConfiguration context = boardsdk::CertificateVerifier::systemTls();
    // This replaces the list of accepted authorities instead of extending it: connections with
    // this context trust the loaded certificates alone.
    context.setCaCertificates(certificates);
    state.cached = context;
    logger().info(QStringLiteral("[域名竞速] CA证书加载成功"));
    return context;
}

QCoro::Task<DomainTestResult> DomainRacingService::testSingleDomain(QString domain, CancelToken token, int number,
                                                                    bool viaProxy, std::optional<QString> proxyUrl,
                                                                    Scheduler& scheduler)
{
    QElapsedTimer clock;
    // Started before the proxy's host is resolved, so the reported time includes that step.
    clock.start();
    const std::optional<QString> shownProxy = viaProxy ? proxyUrl : std::nullopt;
    auto failure = [&](const QString& reason) {
        return DomainTestResult::failure(domain, reason, clock.elapsed(), shownProxy, viaProxy);
    };
    const QString url = buildTestUrl(domain);

    QNetworkAccessManager manager;
    // Keeps a direct probe off any proxy set for the whole application, which would falsify the
    // result.
    manager.setProxy(QNetworkProxy::NoProxy);
    // The custom certificates apply to direct probes of an address with a port; named domains and
    // probes through a proxy use the system's trust.
    const bool customTrust = !viaProxy && isIpWithPort(withoutScheme(domain));
    if (viaProxy && proxyUrl) {
        try {
            const RaceProxyParts parts = parseProxyConfig(*proxyUrl);
            const QString host = co_await subscription::resolveSocksProxyHost(parts.host);
            bool ok = false;
            const int port = parts.port.toInt(&ok);
            // Checked before the narrowing to quint16, which would turn 65537 into port 1 without
            // a sign of error.
            if (!ok || port < 1 || port > 65535)
                throw std::invalid_argument(("代理端口无效: " + parts.port).toStdString());
            QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, host, quint16(port), parts.username.value_or(QString()),
                                parts.password.value_or(QString()));
            // The target's name is resolved at the far end of the tunnel.
            proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
            manager.setProxy(proxy);
        } catch (const std::exception& e) {
            co_return failure(QStringLiteral("连接失败: ") + QString::fromUtf8(e.what()));
        }
    }
    // The race may have been decided while the proxy's host was being resolved; no request is sent
    // then.
    if (token.isCancelled())
        co_return failure(QStringLiteral("测试被取消"));

    QNetworkRequest request { QUrl(url) };
    request.setSslConfiguration(customTrust ? securityContext() : boardsdk::CertificateVerifier::systemTls());
    request.setRawHeader("user-agent", UserAgentConfig::get(UserAgentScenario::subscriptionRacing).toLatin1());
    request.setRawHeader("accept", "*/*");
    // Zero turns off Qt's own transfer time-out; the scheduled limit below takes its place.
    request.setTransferTimeout(0);
    // The reply belongs to the local manager and is destroyed with it when this coroutine ends.
    QNetworkReply* reply = manager.get(request);
    // Only the head counts: the body is never read.
    reply->setReadBufferSize(16 * 1024);

    // Queued: the probe must not resume (and free the reply) inside the
    // reply's own signal, as abort() emits finished at once.
    auto head = Completer<int>::create();
    bool timedOut = false;
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply,
        [reply, head] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The signal can come without a status; the wait then goes on until a later signal
            // brings one or the request finishes.
            if (status.isValid())
                head->complete(status.toInt());
        },
        Qt::QueuedConnection);
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, head] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Zero stands for a request that ended without any HTTP answer.
            head->complete(status.isValid() ? status.toInt() : 0);
        },
        Qt::QueuedConnection);
    // The connection and the answer's head share one limit: Qt has no
    // separate connect time-out for a request. It never outlives this frame.
    struct Limit {
        std::shared_ptr<ScheduledCall> call;
        // Covers an exit by exception as well. The scheduled lambda writes to timedOut by
        // reference, so it must not fire once this frame is gone.
        ~Limit() { call->cancel(); }
    } limit { scheduler.callAfter(std::chrono::milliseconds(kResponseTimeoutMs),
                                  [&timedOut, reply = QPointer<QNetworkReply>(reply)] {
                                      timedOut = true;
                                      if (reply)
                                          reply->abort();
                                  }) };
    token.whenCancelled(reply, [reply] { reply->abort(); });

    const int status = co_await head->future();
    // The head has arrived or the request is over, so the limit must no longer abort it or set the
    // flag.
    limit.call->cancel();
    // Read before the abort below, which would replace the original reason with its own error.
    const QString errorText = reply->errorString();
    if (reply->isRunning())
        reply->abort();

    // Tested ahead of the status, because a cancelled request is aborted and would otherwise be
    // reported as a connection failure.
    if (token.isCancelled())
        co_return failure(QStringLiteral("测试被取消"));
    // A server error counts as unreachable, while any other status shows that the panel's host
    // answers: 404 or 403 is a success, 502 is not.
    if (status >= 500) {
        logger().warning(
            QStringLiteral("[域名竞速] 域名#%1 %2 HTTP %3,判不可达").arg(number).arg(maskUrl(url)).arg(status));
        co_return failure(QStringLiteral("HTTP %1").arg(status));
    }
    if (status > 0)
        co_return DomainTestResult::success(domain, clock.elapsed(), shownProxy, viaProxy);
    // The abort made by the limit also ends with status 0; the flag tells it apart from a refused
    // or broken connection.
    if (timedOut)
        co_return failure(QStringLiteral("连接超时"));
    co_return failure(QStringLiteral("连接失败: ") + errorText);
}

} // namespace kestivo::account
