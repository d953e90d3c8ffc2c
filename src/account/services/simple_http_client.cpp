/*
 * Fetches a text over two routes without letting a failure of either request reach the caller, who
 * gets a text or none. Each step runs detached and settles a shared completer, so the direct
 * request can be watched by the hedge timer, awaited again when no proxy is usable, and finally
 * entered in a race against the proxied one. A request that loses is not cancelled; its result is
 * dropped.
 */
#include "account/services/simple_http_client.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "subscription/socks_host_resolver.h"
#include "subscription/socks_proxy_url.h"

#include <QTimer>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("RemoteConfigManager"));
    return instance;
}

using TextCompleter = Completer<std::optional<QString>>;

// Completes the completer on failure too, with none, so whoever awaits it is neither left hanging
// nor handed an exception.
QCoro::Task<> settleInto(QCoro::Task<std::optional<QString>> attempt, std::shared_ptr<TextCompleter> into)
{
    std::optional<QString> value;
    try {
        value = co_await std::move(attempt);
    } catch (...) {
        value.reset();
    }
    into->complete(std::move(value));
}

std::shared_ptr<TextCompleter> started(QCoro::Task<std::optional<QString>> attempt)
{
    auto into = TextCompleter::create();
    detachTask(settleInto(std::move(attempt), into));
    return into;
}

/// The completer's value, or none once the limit has passed.
QCoro::Task<std::optional<QString>> within(std::shared_ptr<TextCompleter> source, std::chrono::milliseconds limit)
{
    // A completer of its own keeps the time-out away from the source, which runs on; a value that
    // arrives after the limit is ignored.
    auto result = TextCompleter::create();
    detachTask([](std::shared_ptr<TextCompleter> from, std::shared_ptr<TextCompleter> to) -> QCoro::Task<> {
        auto text = co_await from->future();
        to->complete(std::move(text));
    }(source, result));
    QTimer::singleShot(limit, [result] { result->complete(std::nullopt); });
    co_return co_await result->future();
}

// Shared by the attempts of one race. It is reference-counted because a slow attempt may end long
// after the winner's text was returned.
struct FirstRace {
    std::shared_ptr<TextCompleter> done = TextCompleter::create();
    size_t remaining = 0;
};

QCoro::Task<> watchAttempt(std::shared_ptr<FirstRace> race, QCoro::Task<std::optional<QString>> attempt)
{
    std::optional<QString> value;
    try {
        value = co_await std::move(attempt);
    } catch (...) {
        value.reset();
    }
    // The text goes in before the count drops, so the final none only takes effect when no attempt
    // had a text. With two attempts, none then text: the count falls to 1, the text completes the
    // race, the count falls to 0 and the late none is ignored.
    if (value)
        race->done->complete(std::move(value));
    if (--race->remaining == 0)
        race->done->complete(std::nullopt);
}

QCoro::Task<std::optional<QString>> proxyUrlWithin(std::chrono::milliseconds limit)
{
    try {
        // Named first: g++ 12 mishandles temporaries built inside an awaited call.
        auto resolving = started(SimpleHttpClient::proxyUrlResolver());
        std::optional<QString> url = co_await within(std::move(resolving), limit);
        co_return url;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

ProxyUrlResolver SimpleHttpClient::proxyUrlResolver = [] { return builtinProxyUrl(); };
std::chrono::milliseconds SimpleHttpClient::hedgeDelay = SimpleHttpClient::kHedgeDelay;

QCoro::Task<std::optional<QString>>
SimpleHttpClient::firstNonNull(std::vector<QCoro::Task<std::optional<QString>>> attempts)
{
    // Without attempts nothing would count down to zero, and the wait below would not end.
    if (attempts.empty())
        co_return std::nullopt;
    auto race = std::make_shared<FirstRace>();
    // Set in full before the first attempt starts: counted up inside the loop, an attempt that
    // ended at once would bring it to zero and settle the race as none too early.
    race->remaining = attempts.size();
    for (auto& attempt : attempts)
        detachTask(watchAttempt(race, std::move(attempt)));
    co_return co_await race->done->future();
}

QCoro::Task<std::optional<QString>> SimpleHttpClient::getString(QString url, std::chrono::milliseconds timeout)
{
    // Shared with the request, which may still be running after this function has returned the
    // proxied text.
    auto netFail = std::make_shared<bool>(false);
    auto direct = started(DirectConfigTextClient::getOnce(url, timeout, netFail));

    // True when the direct request ended first, false when the hedge delay did.
    auto wake = Completer<bool>::create();
    detachTask([](std::shared_ptr<TextCompleter> attempt, std::shared_ptr<Completer<bool>> ended) -> QCoro::Task<> {
        co_await attempt->future();
        ended->complete(true);
    }(direct, wake));
    QTimer::singleShot(hedgeDelay, [wake] { wake->complete(false); });
    const bool ended = co_await wake->future();

    if (ended) {
        // Already settled here, so this does not wait. Only none together with the network failure
        // flag goes on to the proxy.
        auto value = co_await direct->future();
        if (value || !*netFail)
            co_return value;
    }

    // Whatever goes wrong while finding the proxy leaves this empty and so falls back to the
    // direct request alone. The address lookup and the host resolution are each given the lookup
    // limit.
    std::optional<QNetworkProxy> proxy;
    try {
        const auto proxyUrl = co_await proxyUrlWithin(kProxyLookupLimit);
        if (proxyUrl && !proxyUrl->isEmpty()) {
            const subscription::SocksProxyAddress address = subscription::parseSocksProxyUrl(*proxyUrl);
            const QString host
                = co_await subscription::resolveSocksProxyHost(address.host, int(kProxyLookupLimit.count()));
            QNetworkProxy socks(QNetworkProxy::Socks5Proxy, host, quint16(address.port),
                                address.username.value_or(QString()), address.password.value_or(QString()));
            // With this capability the proxy resolves the target's host name, so the fetch does
            // not depend on local name resolution for it.
            socks.setCapabilities(socks.capabilities() | QNetworkProxy::HostNameLookupCapability);
            proxy = socks;
        }
    } catch (...) {
        proxy.reset();
    }
    // Waits on if the direct request is still running, and returns its none at once if it had
    // already failed.
    if (!proxy)
        co_return co_await direct->future();

    logger().info(QStringLiteral("[SimpleHttpClient] 直连")
                  + (ended ? QStringLiteral("不通") : QStringLiteral("迟迟没结果"))
                  + QStringLiteral(",同时从内置代理取"));
    // Captures nothing: the request can outlive this function and with it the lambda, so it may
    // only use its own parameters.
    auto proxied = [](QString address, QNetworkProxy through) -> QCoro::Task<std::optional<QString>> {
        auto text = co_await DirectConfigTextClient::getOnce(address, kProxiedTimeout, {}, through);
        if (text)
            logger().info(QStringLiteral("[SimpleHttpClient] 经内置代理取到了"));
        co_return text;
    };
    std::vector<QCoro::Task<std::optional<QString>>> attempts;
    // If the direct request has already failed, this entry drops out at once and the proxied one
    // decides.
    attempts.push_back(direct->future());
    attempts.push_back(proxied(url, *proxy));
    co_return co_await firstNonNull(std::move(attempts));
}

} // namespace kestivo::account
