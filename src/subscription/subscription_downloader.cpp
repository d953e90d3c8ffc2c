/*
 * Fetches a subscription over several routes in turn: direct, the caller's proxy, direct again
 * after a reset connection, and last the port of the core running on this machine.
 * downloadSubscription classifies the body, stores it (or a hint config in its place) as a profile
 * and rewords common errors; fetchForUpdate hands back the raw bytes and leaves errors as they
 * are. Failures travel as exception_ptr, because C++ allows no co_await inside a catch block, and
 * their kind decides which route follows. The network epoch read before the first request shows
 * later whether the network changed meanwhile.
 */
#include "subscription/subscription_downloader.h"

#include "account/services/user_agent_config.h"
#include "boardsdk/server_clock.h"
#include "common/async/flow_await.h"
#include "common/async/network_transition_gate.h"
#include "common/http_environment.h"
#include "common/http_headers.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_sanitizer.h"
#include "common/proxy_url_split.h"
#include "common/security/encrypted_profile_io.h"
#include "common/storage/app_path.h"
#include "common/text_keys.h"
#include "subscription/socks_host_resolver.h"
#include "subscription/socks_proxy_url.h"
#include "subscription/subscribe_download_attempt.h"
#include "subscription/subscription_transfer.h"
#include "subscription/subscription_url_helper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestivo::subscription {

using Kind = DownloadError::Kind;

// Replaceable at run time; corePortNow copes with an empty function and with one that throws.
std::function<std::optional<int>()> SubscriptionDownloader::runningCoreProxyPort
    = &SubscriptionDownloader::defaultRunningCoreProxyPort;

// Both callables of the environment may be unset, so each is tested before it is called. A port of
// 0 or below counts as no running core.
std::optional<int> SubscriptionDownloader::defaultRunningCoreProxyPort()
{
    try {
        const HttpEnvironment& environment = HttpEnvironment::current();
        if (!environment.isConnected || !environment.mixedPort || !environment.isConnected())
            return std::nullopt;
        const int port = environment.mixedPort();
        if (port > 0)
            return port;
    } catch (...) {
        // An unreadable state counts as no running core.
    }
    return std::nullopt;
}

namespace {

const FileLogger& logger()
{
    // Built on first use, so it does not depend on the initialization order of statics in other
    // translation units.
    static const FileLogger instance(QStringLiteral("subscription_downloader"));
    return instance;
}

/// What one transfer yields: the status is 200 or 403.
struct RawResult {
    // The decoded body, used for classification and storage; bytes keeps the same body as
    // received, for fetchForUpdate and the sizes in the log.
    QString text;
    std::optional<QString> fileName;
    // Empty when the response headers carry no subscription user info.
    std::optional<SubscriptionInfo> info;
    QByteArray bytes;
    int status = 0;
};

// Rethrows the exception to learn its type and copies a match into holder, so the returned pointer
// is valid only as long as the caller's holder lives and is not reassigned. error must not be
// null: rethrowing a null exception_ptr is undefined.
const DownloadError* asDownloadError(const std::exception_ptr& error, std::optional<DownloadError>& holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        holder = e;
        return &*holder;
    } catch (...) {
        // Not a DownloadError: there is none to hand back.
    }
    return nullptr;
}

QString typeOf(const std::exception_ptr& error)
{
    std::optional<DownloadError> holder;
    const DownloadError* e = asDownloadError(error, holder);
    return e ? e->typeName() : QStringLiteral("Exception");
}

/// The proxy as host:port only: its credentials never reach a log line.
QString proxyLabel(const QString& proxyUrl)
{
    try {
        const ProxyConfig config = SubscriptionDownloader::parseProxyConfig(proxyUrl);
        return QStringLiteral("代理(%1:%2)").arg(config.host, config.port);
    } catch (...) {
        return QStringLiteral("代理(?)");
    }
}

// One request over one route: through proxyUrl if given, through corePort if given, otherwise
// direct. The callers here never set both. Parameters are taken by value because the coroutine's
// frame must own them across its suspensions.
QCoro::Task<RawResult> transfer(QString address, std::optional<QString> proxyUrl, std::optional<int> corePort,
                                std::chrono::milliseconds timeout, CancelToken cancel)
{
    // Checked before anything is resolved or sent, so each further attempt in the chain stops here
    // once the download is cancelled.
    if (cancel.isCancelled())
        throw DownloadError::cancelledError();
    TransferRequest request;
    request.cancel = cancel;
    if (proxyUrl) {
        ProxyConfig config;
        try {
            config = SubscriptionDownloader::parseProxyConfig(*proxyUrl);
        } catch (const SocksProxyUrlError& e) {
            // Rethrown as a socket error so that isTransportFailure and the retry test in
            // downloadWithProxy recognize it; under its own type both would treat it as unknown.
            throw DownloadError(Kind::socket, e.message());
        }
        QString host;
        try {
            host = co_await resolveSocksProxyHost(config.host);
        } catch (const SocksProxyUrlError& e) {
            throw DownloadError(Kind::socket, e.message());
        }
        bool ok = false;
        // The port has been text until now. "abc", "0" and "70000" all end in a format error,
        // which downloadWithProxy does not retry.
        const int port = config.port.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            throw DownloadError(Kind::format, QStringLiteral("Invalid radix-10 number: ") + config.port);
        request.socks = SocksEndpoint { host, port, config.username, config.password };
    }
    request.corePort = corePort;
    request.address = SubscriptionUrlHelper::ensureZuviFlagAndWrap(address);
    request.userAgent = account::UserAgentConfig::get(account::UserAgentScenario::subscription);
    request.headTimeout = timeout;
    // The body gets its own limit, derived from the head timeout of the route in use.
    request.bodyTimeout = bodyTimeoutFor(timeout);
    request.bodyTimeoutMessage = QStringLiteral("读取订阅内容超时");
    // 403 is let through because classifyResponse needs its body to tell an expired plan from a
    // firewall page or a dead address.
    request.acceptStatus = [](int status) { return status == 200 || status == 403; };
    const TransferResponse response = co_await SubscriptionTransfer::get(request);

    RawResult result;
    result.text = SubscriptionTransfer::decodeUtf8(response.body);
    result.fileName = SubscriptionTransfer::fileNameOf(response.header("content-disposition"));
    if (const auto info = readSubscriptionUserinfo(response.headers))
        result.info = SubscriptionInfo::formHString(*info);
    result.bytes = response.body;
    result.status = response.status;
    co_return result;
}

// Tries the proxy up to three times with a pause in between; the loop ends only by returning the
// result or rethrowing the last failure.
QCoro::Task<RawResult> downloadWithProxy(QString address, QString proxyUrl, CancelToken cancel)
{
    const QString label = proxyLabel(proxyUrl);
    for (int attempt = 1;; ++attempt) {
        // Kept outside the handler because the pause below is a co_await, which a catch block may
        // not contain.
        std::exception_ptr failure;
        try {
            RawResult result
                = co_await transfer(address, proxyUrl, std::nullopt, SubscriptionDownloader::timings().proxy, cancel);
            logger().info(QStringLiteral("%1 下载成功: %2 字节").arg(label).arg(result.bytes.size()));
            co_return result;
        } catch (...) {
            failure = std::current_exception();
        }
        std::optional<DownloadError> holder;
        const DownloadError* error = asDownloadError(failure, holder);
        // A 4xx is an answer from the server that a repeat would hardly change, so "HTTP 404" ends
        // the loop at once while "HTTP 503" is tried again. Handshake, format and foreign errors
        // are not retried either.
        const bool retryable = error
            && (error->kind() == Kind::http || error->kind() == Kind::socket || error->kind() == Kind::timeout)
            && !SubscriptionDownloader::isClientErrorStatus(failure);
        if (!retryable || attempt == 3) {
            logger().warning(QStringLiteral("%1 第 %2 次失败，不再重试: %3")
                                 .arg(label)
                                 .arg(attempt)
                                 .arg(DownloadError::textOf(failure)));
            std::rethrow_exception(failure);
        }
        logger().warning(
            QStringLiteral("%1 第 %2/3 次失败: %3").arg(label).arg(attempt).arg(DownloadError::textOf(failure)));
        co_await sleepFor(SubscriptionDownloader::timings().pause);
    }
}

// Repeats the direct request at most twice after a reset. epoch is the value read before the whole
// download began, not before this retry, so a network change during the first direct attempt or
// the proxy attempts is noticed too.
QCoro::Task<RawResult> retryDirectAfterReset(QString address, std::exception_ptr error, qint64 epoch,
                                             CancelToken cancel)
{
    std::exception_ptr last = error;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto& gate = NetworkTransitionGate::instance();
        // On an unchanged network a short pause is enough. If the core or tunnel was or is being
        // rebuilt, a request sent too early would run into the same reset, so the gate is awaited
        // instead.
        if (gate.epoch() == epoch && !gate.transitioning()) {
            logger().warning(QStringLiteral("连接被重置 (%1)，第 %2/2 次重试直连").arg(typeOf(last)).arg(attempt));
            co_await sleepFor(SubscriptionDownloader::timings().pause);
        } else {
            logger().warning(QStringLiteral("内核或隧道正在重建，等待网络稳定后重试直连 (%1/2)").arg(attempt));
            co_await gate.waitUntilSettled();
        }
        try {
            RawResult result = co_await transfer(address, std::nullopt, std::nullopt,
                                                 SubscriptionDownloader::timings().direct, cancel);
            logger().info(QStringLiteral("✅ 重试直连成功"));
            co_return result;
        } catch (...) {
            last = std::current_exception();
        }
        // Only another reset earns the second attempt; a timeout in the first one, for example, is
        // thrown straight away.
        if (!SubscriptionDownloader::isTransientReset(last))
            std::rethrow_exception(last);
    }
    std::rethrow_exception(last);
}

// Asked only after the other routes have failed, so the port reflects the core's state at that
// moment and not at the start of the download.
std::optional<int> corePortNow()
{
    try {
        if (SubscriptionDownloader::runningCoreProxyPort)
            return SubscriptionDownloader::runningCoreProxyPort();
    } catch (...) {
        logIgnoredFailure(u"download"); // the download goes direct
    }
    return std::nullopt;
}

// The last route. It either returns a 200 or rethrows the error it was given, so the caller sees
// why the earlier routes failed and not what happened here.
QCoro::Task<RawResult> viaRunningCoreOr(std::exception_ptr error, std::optional<int> port, QString address,
                                        CancelToken cancel)
{
    // Without a transport failure another route would not help: after "HTTP 404" or a format error
    // the core is not tried.
    if (!port || !SubscriptionDownloader::isTransportFailure(error))
        std::rethrow_exception(error);
    logger().warning(QStringLiteral("🛟 改走本机内核代理口再试 (") + typeOf(error) + u')');
    std::optional<RawResult> result;
    try {
        result = co_await transfer(address, std::nullopt, port, SubscriptionDownloader::timings().core, cancel);
    } catch (...) {
        logger().warning(QStringLiteral("本机内核代理口也失败: ") + typeOf(std::current_exception()));
    }
    // A 403 through the core is discarded here, unlike on the direct and proxy routes. If those
    // timed out and the core yields 403, the timeout is thrown and nothing gets classified as
    // expired.
    if (result && result->status == 200) {
        logger().info(QStringLiteral("通过本机内核代理口下载成功"));
        co_return *result;
    }
    std::rethrow_exception(error);
}

// Runs the chain and returns the first response that transfer accepts. A direct 403 is such a
// response: it ends the chain without trying the proxy.
QCoro::Task<RawResult> fetchWithFallbacks(QString address, std::optional<QString> proxyUrl, qint64 epoch,
                                          CancelToken cancel)
{
    logger().info(QStringLiteral("🌐 [direct-first] 直连尝试 (10s)..."));
    std::exception_ptr direct;
    try {
        RawResult result
            = co_await transfer(address, std::nullopt, std::nullopt, SubscriptionDownloader::timings().direct, cancel);
        logger().info(QStringLiteral("直连成功"));
        co_return result;
    } catch (...) {
        direct = std::current_exception();
    }
    const auto& gate = NetworkTransitionGate::instance();
    // True if the network was rebuilt since the download began or is being rebuilt now.
    const bool changed = gate.epoch() != epoch || gate.transitioning();
    const bool reset = SubscriptionDownloader::isTransientReset(direct);

    // The error that viaRunningCoreOr will judge and, if the core does not help, rethrow. It moves
    // on with each route that fails, except that a proxy failure does not replace a direct reset.
    std::exception_ptr escaped = direct;
    bool retryDirect = reset;
    // A reset during a network change is most likely caused by that change, so the proxy is
    // skipped and the direct retry, which waits for the network to settle, comes next. A reset on
    // a steady network goes to the proxy first and to the direct retry only if that fails.
    if (proxyUrl && !proxyUrl->isEmpty() && SubscriptionDownloader::isTransportFailure(direct) && !(changed && reset)) {
        logger().warning(QStringLiteral("直连失败 (%1)，改走 %2").arg(typeOf(direct), proxyLabel(*proxyUrl)));
        try {
            RawResult result = co_await downloadWithProxy(address, *proxyUrl, cancel);
            co_return result;
        } catch (...) {
            // After a reset the direct retry still follows and sets its own error; without one,
            // the proxy's error is the last word before the core.
            if (!reset)
                escaped = std::current_exception();
        }
    }
    if (retryDirect) {
        try {
            RawResult result = co_await retryDirectAfterReset(address, direct, epoch, cancel);
            co_return result;
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    const std::optional<int> port = corePortNow();
    RawResult result = co_await viaRunningCoreOr(escaped, port, address, cancel);
    co_return result;
}

QString messageOf(const DownloadError& error)
{
    return error.message();
}

/// The chain's final error as the import expects it.
[[noreturn]] void throwWrapped(const std::exception_ptr& failure)
{
    // Timeout, socket and http errors become plain ones with a readable prefix, so code above this
    // point can no longer tell them apart by kind. Everything else, such as the format guide
    // thrown by downloadAndStore, is rethrown unchanged.
    std::optional<DownloadError> holder;
    const DownloadError* error = asDownloadError(failure, holder);
    if (error && error->kind() == Kind::timeout) {
        logger().error(QStringLiteral("订阅下载超时: ") + error->text());
        throw DownloadError(Kind::plain, QStringLiteral("下载超时: ") + messageOf(*error));
    }
    if (error && error->kind() == Kind::socket) {
        logger().error(QStringLiteral("网络连接失败: ") + error->text());
        throw DownloadError(Kind::plain, QStringLiteral("网络连接失败: ") + messageOf(*error));
    }
    if (error && error->kind() == Kind::http) {
        logger().error(QStringLiteral("HTTP请求失败: ") + error->text());
        throw DownloadError(Kind::plain, QStringLiteral("HTTP请求失败: ") + messageOf(*error));
    }
    logger().error(QStringLiteral("订阅下载失败: ") + DownloadError::textOf(failure));
    std::rethrow_exception(failure);
}

// id is held by reference across suspensions, so it must outlive the coroutine; the callers here
// await it at once with the id of their own local profile.
QCoro::Task<QString> storeBody(const QString& id, QString text, std::function<QString(const QString&)> profilePath)
{
    // A caller's profilePath replaces the app's default location for the profile.
    const QString path = profilePath ? profilePath(id) : appPath().getProfilePath(id);
    // The folder must exist before the write below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    co_await EncryptedProfileIo::writeAsString(path, text);
    co_return path;
}

// Fetches, classifies and stores, in that order: nothing is written for invalid content, so an
// unusable response leaves no profile file behind.
QCoro::Task<Profile> downloadAndStore(QString address, bool banned, std::optional<qint64> panelExpiry,
                                      std::optional<QString> proxyUrl, CancelToken cancel,
                                      std::function<QString(const QString&)> profilePath)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Must be read before the first request; read later, it would already include a change that
    // broke the connection.
    const qint64 epoch = NetworkTransitionGate::instance().epoch();
    logger().info(QStringLiteral("开始下载订阅: ") + maskUrl(address));
    const RawResult raw = co_await fetchWithFallbacks(address, proxyUrl, epoch, cancel);
    logger().info(QStringLiteral("下载完成: %1 ms, %2 字节").arg(stopwatch.elapsed()).arg(raw.bytes.size()));

    // Classification and storage use this text, while the diagnosis further down is given the body
    // as it arrived.
    const QString text = SubscriptionUrlHelper::tryDecryptIfZuvi(raw.text);
    // Taken from the server clock, in seconds since the epoch, the unit in which the expiry times
    // are compared.
    const qint64 now = boardsdk::ServerClock::now().toSecsSinceEpoch();
    const SubResponseType type = SubscriptionDownloader::classifyResponse(text, raw.status, panelExpiry, raw.info, now);
    logger().info(
        QStringLiteral("订阅响应分类: %1, 状态 %2, %3 字节").arg(enumText(type)).arg(raw.status).arg(raw.bytes.size()));

    if (type == SubResponseType::invalid) {
        // The body often holds node credentials: only its size, class and
        // the diagnosis reach the log.
        logger().error(QStringLiteral("订阅内容无效: UA=%1, %2 字节, 诊断: %3")
                           .arg(account::UserAgentConfig::get(account::UserAgentScenario::subscription))
                           .arg(text.toUtf8().size())
                           .arg(SubscribeDownloadAttempt::diagnoseInvalidContent(raw.text)));
        throw DownloadError(Kind::plain, localizedText(msg::subFormatErrorGuide));
    }

    // An abandoned download writes nothing.
    if (cancel.isCancelled())
        throw DownloadError::cancelledError();
    Profile profile = Profile::normal(address);
    // An expired plan is no error: the profile is created with hint nodes in place of the body, so
    // the user sees the reason in the node list. banned changes only the wording, not the
    // classification.
    if (type == SubResponseType::expired) {
        co_await storeBody(profile.id, SubscriptionDownloader::buildExpiredHintYaml(banned), profilePath);
        profile.label = localizedText(banned ? msg::subscriptionBannedLabel : msg::subscriptionExpiredLabel);
    } else {
        co_await storeBody(profile.id, text, profilePath);
        // Falls back to the id when the response named no file.
        profile.label = raw.fileName ? *raw.fileName : profile.id;
        logger().info(QStringLiteral("订阅已保存: 共 %1 ms").arg(stopwatch.elapsed()));
    }
    profile.lastUpdateDate = DateTime::now();
    profile.subscriptionInfo = raw.info;
    co_return profile;
}

} // namespace

// Hands out one shared, mutable instance; a change applies to the attempts that start after it, in
// all downloads.
SubscriptionDownloader::Timings& SubscriptionDownloader::timings()
{
    static Timings instance;
    return instance;
}

// panelExpiry is the plan's end according to the panel, in epoch seconds, or empty if unknown. It
// can overrule an expiry claimed by the response, see classifyResponse.
QCoro::Task<Profile> SubscriptionDownloader::downloadSubscription(QString address, bool banned,
                                                                  std::optional<qint64> panelExpiry,
                                                                  std::optional<QString> proxyUrl, CancelToken cancel,
                                                                  std::function<QString(const QString&)> profilePath)
{
    std::exception_ptr failure;
    try {
        Profile profile = co_await downloadAndStore(address, banned, panelExpiry, proxyUrl, cancel, profilePath);
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    throwWrapped(failure);
}

// Neither decrypts nor classifies, so the caller must judge the bytes. Errors keep their kind,
// which lets the caller apply isClientErrorStatus and the other tests to them.
QCoro::Task<SubscriptionFetchResult>
SubscriptionDownloader::fetchForUpdate(QString address, std::optional<QString> proxyUrl, CancelToken cancel)
{
    const qint64 epoch = NetworkTransitionGate::instance().epoch();
    const RawResult raw = co_await fetchWithFallbacks(address, proxyUrl, epoch, cancel);
    // transfer accepts 200 and 403, so this turns a 403 into an http error whose message "HTTP
    // 403" matches the pattern of isClientErrorStatus.
    if (raw.status != 200)
        throw DownloadError(Kind::http, QStringLiteral("HTTP %1").arg(raw.status));
    co_return SubscriptionFetchResult { raw.bytes, raw.fileName, raw.info };
}

// Tells an answered request from a broken one by the exact message: "HTTP 502" matches, a longer
// text about a closed connection does not. Changing how status errors are worded would break this
// and isClientErrorStatus.
bool SubscriptionDownloader::isHttpStatusError(const DownloadError& error)
{
    static const QRegularExpression pattern(QStringLiteral("^HTTP \\d{3}$"));
    return error.kind() == Kind::http && pattern.match(error.message()).hasMatch();
}

bool SubscriptionDownloader::isClientErrorStatus(const std::exception_ptr& error)
{
    std::optional<DownloadError> holder;
    const DownloadError* e = asDownloadError(error, holder);
    static const QRegularExpression pattern(QStringLiteral("^HTTP 4\\d\\d$"));
    return e && e->kind() == Kind::http && pattern.match(e->message()).hasMatch();
}

// True when the connection was cut, which a new attempt may cure. Each error that passes here also
// passes isTransportFailure.
bool SubscriptionDownloader::isTransientReset(const std::exception_ptr& error)
{
    std::optional<DownloadError> holder;
    const DownloadError* e = asDownloadError(error, holder);
    if (!e)
        return false;
    switch (e->kind()) {
    case Kind::http:
        // An http error that is not a bare status means the exchange itself broke.
        return !isHttpStatusError(*e);
    // Only handshakes that were cut off count; one refused for another reason, such as a
    // certificate, would fail again.
    case Kind::handshake: {
        const QString text = e->message().toLower();
        return text.contains(QLatin1String("connection terminated"))
            || text.contains(QLatin1String("connection closed")) || text.contains(QLatin1String("connection reset"))
            || text.contains(QLatin1String("unexpected eof"));
    }
    case Kind::socket: {
        // The reset is often named only in the system's text, so both texts are searched, in lower
        // case.
        const QString text = (e->message() + u' ' + e->osMessage()).toLower();
        for (const char* marker : { "reset", "read failed", "broken pipe", "connection abort" })
            if (text.contains(QLatin1String(marker)))
                return true;
        return false;
    }
    // This includes timeouts: after one, the direct route is not repeated.
    default:
        return false;
    }
}

// True when another route might succeed. That covers every handshake failure, not just the cut
// ones, and server errors: "HTTP 502" gives true, "HTTP 404" false.
bool SubscriptionDownloader::isTransportFailure(const std::exception_ptr& error)
{
    std::optional<DownloadError> holder;
    const DownloadError* e = asDownloadError(error, holder);
    if (!e)
        return false;
    switch (e->kind()) {
    case Kind::socket:
    case Kind::timeout:
    case Kind::handshake:
        return true;
    case Kind::http:
        return !isClientErrorStatus(error);
    default:
        return false;
    }
}

// Accepts SOCKS5 URLs, which go to their own parser, and http, https or bare host:port forms. The
// SOCKS parser's SocksProxyUrlError passes through, so callers must expect it besides
// DownloadError.
ProxyConfig SubscriptionDownloader::parseProxyConfig(const QString& text)
{
    static const QRegularExpression socksScheme(QStringLiteral("^\\s*socks5h?://"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (socksScheme.match(text).hasMatch()) {
        const SocksProxyAddress address = parseSocksProxyUrl(text);
        return ProxyConfig { address.host, QString::number(address.port), address.username, address.password };
    }
    const ProxyUrlSplit split = splitProxyUrl(text, { "socks5://", "socks5h://", "http://", "https://" });
    QString rest = split.hostPort;
    ProxyConfig config;
    if (split.userInfo) {
        // User info that cannot be split is no error; the credentials then stay empty.
        if (const auto credentials = splitProxyCredentials(*split.userInfo)) {
            config.username = credentials->username;
            config.password = credentials->password;
        }
    }
    // Splits at the last colon, so the colons of a bracketed IPv6 host stay in the host:
    // "[::1]:1080" gives "[::1]" and "1080".
    const int colon = rest.lastIndexOf(u':');
    if (colon < 0)
        throw DownloadError(Kind::format, QStringLiteral("代理配置格式错误，缺少端口号: ") + maskUrl(text));
    config.host = rest.left(colon);
    config.port = rest.mid(colon + 1);
    // The port is only checked for being present; transfer checks that it is a number from 1 to
    // 65535.
    if (config.host.isEmpty() || config.port.isEmpty())
        throw DownloadError(Kind::format, QStringLiteral("代理配置格式错误: ") + maskUrl(text));
    return config;
}

// Decides whether a response may replace the stored config. expired leads to the hint config and
// invalid to an error, so expired is returned only if the panel does not show a running plan.
SubResponseType SubscriptionDownloader::classifyResponse(const QString& body, int status,
                                                         std::optional<qint64> panelExpiry,
                                                         const std::optional<SubscriptionInfo>& headerInfo, qint64 now)
{
    // An unknown panel expiry counts as not valid here, and so does one equal to now: with now =
    // 1000, 1000 is over and 1001 still runs.
    const bool panelValid = panelExpiry && *panelExpiry > now;
    // An expire of 0 or below is treated as not stated.
    const std::optional<qint64> headerExpiry
        = headerInfo && headerInfo->expire > 0 ? std::optional<qint64>(headerInfo->expire) : std::nullopt;
    if (status == 403) {
        // Tested before the expiry, since a web page says nothing about the plan even when the
        // panel shows it as ended.
        if (looksLikeHtml(body)) {
            logger().warning(QStringLiteral("403 返回网页 (防火墙或验证页)，保留旧配置"));
            return SubResponseType::invalid;
        }
        if (body.toLower().contains(QLatin1String("token"))) {
            logger().warning(QStringLiteral("403 提到 token: 订阅地址已失效"));
            return SubResponseType::invalid;
        }
        // An unknown panel expiry is enough for expired here, while an empty 200 further down
        // needs a known one.
        if (!panelValid)
            return SubResponseType::expired;
        logger().warning(QStringLiteral("403 但面板显示套餐有效，视为无效响应"));
        return SubResponseType::invalid;
    }
    if (status != 200)
        return SubResponseType::invalid;
    // Comes before the look at the body, so a header expiry in the past decides even if the body
    // holds nodes. With now = 1000, a header value of 999 is past and 1000 is not.
    if (headerExpiry && *headerExpiry < now) {
        if (!panelValid)
            return SubResponseType::expired;
        logger().warning(QStringLiteral("响应头显示已过期，但面板显示有效，视为无效响应"));
        return SubResponseType::invalid;
    }
    const QString trimmed = body.trimmed();
    if (!trimmed.isEmpty()) {
        // A plain substring search, not a YAML parse: one of these keys anywhere in the text is
        // enough.
        if (trimmed.contains(QLatin1String("proxies:")) || trimmed.contains(QLatin1String("proxy-groups:"))
            || trimmed.contains(QLatin1String("proxy-providers:")))
            return SubResponseType::ok;
        return SubResponseType::invalid;
    }
    // A past header expiry has returned above, so this one has not passed: the plan runs and an
    // empty body is no sign of its end.
    if (headerExpiry)
        return SubResponseType::invalid;
    if (panelValid) {
        logger().warning(QStringLiteral("空响应但面板显示有效，视为无效响应"));
        return SubResponseType::invalid;
    }
    // The panel's date is known and not in the future, which explains the empty body. Without a
    // date the body may just have been cut off, so the old config is kept.
    if (panelExpiry)
        return SubResponseType::expired;
    logger().warning(QStringLiteral("空响应且无到期信息，可能是传输被截断，保留旧配置"));
    return SubResponseType::invalid;
}

// Builds a small config whose two node names carry the message to the user; the nodes themselves
// point at this machine.
QString SubscriptionDownloader::buildExpiredHintYaml(bool banned)
{
    // The names go into double-quoted YAML strings on one line, where a quote or a line break
    // would spoil the document.
    auto clean = [](QString name) { return name.remove(u'"').replace(u'\n', u' '); };
    const QString a = clean(localizedText(banned ? msg::hintNodeBanned : msg::hintNodeExpired));
    const QString b = clean(localizedText(msg::hintNodeGoRenew));
    auto node = [](const QString& name) {
        return QStringLiteral("  - {name: \"%1\", type: ss, server: 127.0.0.1, port: 65535, cipher: aes-128-gcm, "
                              "password: \"x\"}\n")
            .arg(name);
    };
    // The group must list exactly the cleaned names the nodes were given, or it would refer to
    // nodes that do not exist. The two-argument arg() fills both places in one pass, so a "%2"
    // inside the first name is not replaced.
    return QStringLiteral("# _zuvi_expired_hint_marker\n") + QStringLiteral("proxies:\n") + node(a) + node(b)
        + QStringLiteral("proxy-groups:\n")
        + QStringLiteral("  - {name: PROXY, type: select, proxies: [\"%1\", \"%2\"]}\n").arg(a, b)
        + QStringLiteral("rules:\n") + QStringLiteral("  - MATCH,PROXY\n");
}

bool looksLikeHtml(const QString& text)
{
    QString start = text;
    int i = 0;
    while (i < start.size() && start.at(i).isSpace())
        ++i;
    // Empty or blank text is not a web page; classifyResponse handles it by the expiry dates.
    if (i == start.size())
        return false;
    // Only the first 256 characters after the leading white space are searched, in lower case. The
    // doctype and html tags must open the text, while head and body may stand anywhere in that
    // window, for instance after a comment.
    const QString head = start.mid(i, 256).toLower();
    return head.startsWith(QLatin1String("<!doctype html")) || head.startsWith(QLatin1String("<html"))
        || head.contains(QLatin1String("<head")) || head.contains(QLatin1String("<body"));
}

} // namespace kestivo::subscription
