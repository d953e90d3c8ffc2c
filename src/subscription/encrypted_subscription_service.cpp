/*
 * Turns a subscription token into configuration text. getSubscriptionSmart() picks the route:
 * without a token it takes one from the panel's address, otherwise it goes to the encrypted or the
 * plain fetch. Both run the same steps, chooseAddress() and then fetchEncryptedData(), which hands
 * the body to parseBody(); the encrypted one decrypts the payload afterwards. A step that fails
 * ends the chain with its own text, and exceptions become failure results. The process-wide
 * timings and the two replaceable functions are the state the calls share.
 */
#include "subscription/encrypted_subscription_service.h"

#include "account/config/board_config.h"
#include "account/services/builtin_proxy_url.h"
#include "account/services/sdk_ready_guard.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/board_sdk.h"
#include "common/async/flow_await.h"
#include "common/board_decrypt_helper.h"
#include "common/http_headers.h"
#include "common/json_string_member.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/strict_codec.h"
#include "common/text_keys.h"
#include "subscription/download_error.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_transfer.h"
#include "subscription/subscription_url_helper.h"

namespace kestivo::subscription {

using account::BoardConfig;

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("encrypted_subscription_service"));
    return instance;
}

QString withArg(TextKey key, const QString& arg)
{
    return localizedText(key).replace(QStringLiteral("{0}"), arg);
}

QString errorText(const std::exception_ptr& error)
{
    return DownloadError::textOf(error);
}

// Nothing is caught here: an exception from the wait or the panel passes to
// getEncryptedSubscriptionFromLogin(), which turns it into a failure result.
QCoro::Task<QString> askPanelForSubscribeUrl()
{
    co_await account::ensureSdkReadyByPolling();
    const QString url = co_await boardsdk::BoardSDK::instance().subscription().getSubscribeUrl();
    co_return url;
}

QCoro::Task<std::optional<QString>> askBuiltinProxy()
{
    const std::optional<QString> url = co_await account::builtinProxyUrl();
    co_return url;
}

/// The fetch of last resort: the downloader's whole chain (direct, the
/// built-in proxy, direct retries, the running core).
QCoro::Task<DataResult> viaFallbacks(QString address, QString reason)
{
    logger().warning(
        QStringLiteral("[数据获取] 🛟 直连失败,改走兜底线路(内置代理 / 本机内核)"));
    std::exception_ptr failure;
    try {
        // Stays empty when fallbackProxyUrl holds no function or yields nothing; the downloader is
        // called all the same.
        std::optional<QString> proxy;
        if (EncryptedSubscriptionService::fallbackProxyUrl)
            proxy = co_await EncryptedSubscriptionService::fallbackProxyUrl();
        const SubscriptionFetchResult fetched = co_await SubscriptionDownloader::fetchForUpdate(address, proxy);
        // The downloader gives the usage as numbers. They are written out as text, such as
        // "upload=1; download=2; total=10; expire=0", so that subscriptionUserinfo is a text on
        // this route as on the direct one.
        std::optional<QString> userinfo;
        if (fetched.info)
            userinfo = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                           .arg(fetched.info->upload)
                           .arg(fetched.info->download)
                           .arg(fetched.info->total)
                           .arg(fetched.info->expire);
        co_return EncryptedSubscriptionService::parseBody(QString::fromUtf8(fetched.bytes), userinfo);
    } catch (...) {
        failure = std::current_exception();
    }
    // The fallback's own error goes to the log only. The result carries the reason handed in,
    // which tells why the direct attempts failed.
    logger().error(QStringLiteral("[数据获取] 兜底线路也失败: ") + errorText(failure));
    co_return DataResult::failure(reason);
}

// Splitting keeps empty parts, so the count is the number of line breaks plus one: "a\n\nb\n"
// gives 4 lines, 2 of them not blank, and an empty text gives 1 and 0.
int lineCount(const QString& text, bool nonBlankOnly)
{
    int count = 0;
    const auto lines = QStringView(text).split(u'\n');
    for (const auto line : lines)
        if (!nonBlankOnly || !line.trimmed().isEmpty())
            ++count;
    return count;
}

/// The section's address for the token, raced over its hosts when asked.
QCoro::Task<std::optional<QString>> chooseAddress(QString token, bool race, bool encrypt, bool fallBackToBuilt)
{
    // Precondition: the section exists. Both callers test subscriptionInfo() right before the
    // call, because the value is dereferenced below without a further test.
    const std::optional<account::SubscriptionInfo> section = BoardConfig::subscriptionInfo();
    if (race && section->urls.size() >= 2) {
        std::optional<QString> fastest = co_await BoardConfig::getFastestSubscriptionUrl(token, encrypt);
        // When no host wins the race, the encrypted route (fallBackToBuilt true) still gets the
        // built address; the plain route passes false, gets none and reports that no address could
        // be built.
        if (!fastest && fallBackToBuilt)
            fastest = section->buildSubscriptionUrl(token, encrypt);
        if (fastest)
            logger().info(QStringLiteral("竞速选中订阅地址: ") + maskUrl(*fastest));
        co_return fastest;
    }
    co_return section->buildSubscriptionUrl(token, encrypt);
}

} // namespace

// Both functions can be exchanged at run time. loginSubscribeUrl must hold one, as it is called
// without a test; fallbackProxyUrl may be empty.
std::function<QCoro::Task<QString>()> EncryptedSubscriptionService::loginSubscribeUrl = askPanelForSubscribeUrl;
std::function<QCoro::Task<std::optional<QString>>()> EncryptedSubscriptionService::fallbackProxyUrl = askBuiltinProxy;

SubscriptionResult SubscriptionResult::succeeded(QString data, bool encryption, std::optional<QString> keyUsed,
                                                 std::optional<QString> userinfo)
{
    SubscriptionResult result;
    result.success = true;
    result.data = std::move(data);
    result.encryption = encryption;
    result.keyUsed = std::move(keyUsed);
    result.subscriptionUserinfo = std::move(userinfo);
    return result;
}

// Leaves data, key and usage unset and both flags false, so a caller must look at success before
// it reads data.
SubscriptionResult SubscriptionResult::failure(QString error)
{
    SubscriptionResult result;
    result.error = std::move(error);
    return result;
}

QString SubscriptionResult::toString() const
{
    return QStringLiteral("SubscriptionResult(success: %1, encryption: %2, keyUsed: %3)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"),
             encryption ? QStringLiteral("true") : QStringLiteral("false"),
             keyUsed ? QStringLiteral("<set>") : QStringLiteral("null"));
}

DataResult DataResult::succeeded(QString data, std::optional<QString> userinfo)
{
    DataResult result;
    result.success = true;
    result.data = std::move(data);
    result.subscriptionUserinfo = std::move(userinfo);
    return result;
}

DataResult DataResult::failure(QString error)
{
    DataResult result;
    result.error = std::move(error);
    return result;
}

// Returned by reference and read afresh in each attempt, so a change also reaches a fetch already
// running, from its next attempt or wait on.
EncryptedSubscriptionService::Timings& EncryptedSubscriptionService::timings()
{
    static Timings instance;
    return instance;
}

QCoro::Task<SubscriptionResult> EncryptedSubscriptionService::getSubscriptionSmart(std::optional<QString> token,
                                                                                   bool race, bool encrypt)
{
    std::exception_ptr failure;
    try {
        if (!token || token->isEmpty()) {
            logger().info(QStringLiteral("未提供token，从登录数据获取"));
            SubscriptionResult result = co_await getEncryptedSubscriptionFromLogin(race, encrypt);
            co_return result;
        }
        if (!encrypt) {
            SubscriptionResult result = co_await fallbackToNormalSubscription(*token, race);
            co_return result;
        }
        SubscriptionResult result = co_await getEncryptedSubscription(*token, race, true);
        // The failed result goes back as it is. A plain download happens here only when the caller
        // passed encrypt as false, so a wrong key or flag shows as an error and not as a silent
        // change of route.
        if (!result.success)
            logger().error(QStringLiteral("加密订阅失败(不做明文兜底,疑似 flag/key 失配): ")
                           + result.error.value_or(QString()));
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return SubscriptionResult::failure(QStringLiteral("智能订阅获取失败: ") + errorText(failure));
}

QCoro::Task<SubscriptionResult> EncryptedSubscriptionService::getEncryptedSubscriptionFromLogin(bool race, bool encrypt)
{
    std::exception_ptr failure;
    try {
        const QString url = co_await loginSubscribeUrl();
        if (url.isEmpty())
            co_return SubscriptionResult::failure(localizedText(msg::esUrlEmpty));
        logger().info(QStringLiteral("登录数据中的订阅地址: ") + maskUrl(url));
        // Only the token is taken from the panel's address. The address that is fetched is built
        // anew from the configuration section, so its hosts and the race apply here too.
        const std::optional<QString> token = SubscriptionUrlHelper::extractTokenFromSubscriptionUrl(url);
        if (!token)
            co_return SubscriptionResult::failure(withArg(TextKey("esTokenExtractFailed"), maskUrl(url)));
        logger().info(QStringLiteral("提取到 token: ") + maskToken(*token));
        SubscriptionResult result = co_await getEncryptedSubscription(*token, race, encrypt);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    logger().error(QStringLiteral("从登录数据获取订阅失败: ") + errorText(failure));
    co_return SubscriptionResult::failure(QStringLiteral("从登录数据获取订阅失败: ") + errorText(failure));
}

// The token is taken by value, because a reference could dangle while the coroutine is suspended.
// Each step returns its own failure, so the error text tells which one stopped the chain.
QCoro::Task<SubscriptionResult> EncryptedSubscriptionService::getEncryptedSubscription(QString token, bool race,
                                                                                       bool encrypt)
{
    std::exception_ptr failure;
    try {
        logger().info(QStringLiteral("获取加密订阅: token=%1, race=%2")
                          .arg(maskToken(token), race ? QStringLiteral("true") : QStringLiteral("false")));
        if (!BoardConfig::subscriptionInfo())
            co_return SubscriptionResult::failure(localizedText(msg::esNoSubscriptionConfig));
        const std::optional<QString> address = co_await chooseAddress(token, race, encrypt, true);
        if (!address || address->isEmpty())
            co_return SubscriptionResult::failure(localizedText(msg::esBuildUrlFailed));
        const DataResult fetched = co_await fetchEncryptedData(*address);
        if (!fetched.success)
            co_return SubscriptionResult::failure(fetched.error.value_or(QString()));
        const DecryptResult decrypted = BoardDecryptHelper::smartDecryptWithXorKey(fetched.data);
        if (!decrypted.success) {
            logger().error(QStringLiteral("解密失败: ") + decrypted.message);
            co_return SubscriptionResult::failure(withArg(TextKey("esDecryptFailed"), decrypted.message));
        }
        logger().info(QStringLiteral("解密成功: %1 字符, %2 行, %3 非空行")
                          .arg(decrypted.content.size())
                          .arg(lineCount(decrypted.content, false))
                          .arg(lineCount(decrypted.content, true)));
        co_return SubscriptionResult::succeeded(decrypted.content, true, decrypted.keyUsed,
                                                fetched.subscriptionUserinfo);
    } catch (...) {
        failure = std::current_exception();
    }
    logger().error(QStringLiteral("处理过程异常: ") + errorText(failure));
    co_return SubscriptionResult::failure(QStringLiteral("获取加密订阅异常: ") + errorText(failure));
}

QCoro::Task<SubscriptionResult> EncryptedSubscriptionService::fallbackToNormalSubscription(QString token, bool race)
{
    std::exception_ptr failure;
    try {
        logger().info(QStringLiteral("回退到普通订阅模式"));
        if (!BoardConfig::subscriptionInfo())
            co_return SubscriptionResult::failure(localizedText(msg::esNoSubscriptionConfig));
        const std::optional<QString> address = co_await chooseAddress(token, race, false, false);
        if (!address || address->isEmpty())
            co_return SubscriptionResult::failure(QStringLiteral("无法构建普通订阅URL"));
        const DataResult fetched = co_await fetchEncryptedData(*address);
        if (!fetched.success)
            co_return SubscriptionResult::failure(fetched.error.value_or(QString()));
        // The payload is passed on without decryption, hence no key; parseBody() has already taken
        // off a JSON wrapper.
        co_return SubscriptionResult::succeeded(fetched.data, false, std::nullopt, fetched.subscriptionUserinfo);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return SubscriptionResult::failure(QStringLiteral("普通订阅获取失败: ") + errorText(failure));
}

// Each attempt ends in a parsed body, a status other than 200, or an exception. Statuses from 400
// to 499 stop the loop at once, other statuses are tried again, and the fallback chain is entered
// only when the last attempt threw. So a 404 takes one request, 503 three times fails without a
// fallback, and 503, 503, time-out goes on to viaFallbacks().
QCoro::Task<DataResult> EncryptedSubscriptionService::fetchEncryptedData(QString address)
{
    constexpr int kAttempts = 3;
    logger().info(QStringLiteral("[数据获取] 开始获取加密数据，最大重试次数: 3"));
    for (int n = 1; n <= kAttempts; ++n) {
        TransferRequest request;
        request.address = SubscriptionUrlHelper::ensureZuviFlagAndWrap(address);
        request.userAgent = account::UserAgentConfig::get(account::UserAgentScenario::subscription);
        request.headers = { { "accept", "*/*" } };
        request.headTimeout = timings().head;
        // The body is bounded too: a server that trickles it must not hold
        // the import for ever.
        request.bodyTimeout = timings().body;
        request.bodyTimeoutMessage = QStringLiteral("读取超时");
        // Accepts every status, so that a refusal comes back as a response and not as an
        // exception; the choice below between giving up and trying again needs the number.
        request.acceptStatus = [](int) { return true; };

        // co_await is not allowed inside a catch handler, so the exception is kept here, and the
        // wait and the fallback happen after the handler.
        std::exception_ptr failure;
        std::optional<DataResult> parsed;
        int status = 0;
        try {
            const TransferResponse response = co_await SubscriptionTransfer::get(request);
            status = response.status;
            // Decoding and parsing sit inside the try as well: an exception there counts as a
            // failed attempt and is retried like a broken connection.
            if (status == 200) {
                const QString body = SubscriptionTransfer::decodeUtf8(response.body);
                parsed = parseBody(body, readSubscriptionUserinfo(response.headers));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (parsed)
            co_return *parsed;
        if (!failure) {
            const QString refused = QStringLiteral("HTTP请求失败: %1").arg(status);
            // A 4xx status blames the request itself, so it is not repeated unchanged.
            if (status >= 400 && status <= 499)
                co_return DataResult::failure(refused);
            if (n == kAttempts) {
                logger().error(QStringLiteral("[数据获取] 最终状态 %1").arg(status));
                co_return DataResult::failure(refused);
            }
            logger().warning(QStringLiteral("[数据获取] 第 %1 次: 状态 %2，稍后重试").arg(n).arg(status));
        } else {
            // Rethrown only to learn the kind. A time-out changes the log line and the reason
            // text, not the number of attempts.
            bool timedOut = false;
            try {
                std::rethrow_exception(failure);
            } catch (const DownloadError& e) {
                timedOut = e.kind() == DownloadError::Kind::timeout;
            } catch (...) {
                // Not a DownloadError: so not a time-out.
            }
            if (n == kAttempts) {
                if (timedOut) {
                    logger().error(QStringLiteral("[数据获取] 💥 请求最终超时，已达到最大重试次数"));
                    DataResult result = co_await viaFallbacks(address, QStringLiteral("请求超时"));
                    co_return result;
                }
                logger().error(QStringLiteral("[数据获取] 请求最终失败: ") + errorText(failure));
                DataResult result = co_await viaFallbacks(address, QStringLiteral("请求异常: ") + errorText(failure));
                co_return result;
            }
            logger().warning(QStringLiteral("[数据获取] 第 %1 次失败: %2").arg(n).arg(errorText(failure)));
        }
        // With the default step this waits 2000 ms after the first attempt and 4000 ms after the
        // second. The third returns above and does not wait.
        co_await sleepFor(timings().retryStep * n);
    }
    co_return DataResult::failure(QStringLiteral("请求异常"));
}

DataResult EncryptedSubscriptionService::parseBody(const QString& body, const std::optional<QString>& userinfo)
{
    // Only a body whose first character after white space is '{' is tried as JSON. Other text is
    // returned untouched, white space included: trimmed() serves the test alone.
    if (!body.trimmed().startsWith(u'{'))
        return DataResult::succeeded(body, userinfo);
    if (const auto data = jsonStringMember(body.toStdString(), "data", kMaxStrictJsonDepth))
        return DataResult::succeeded(QString::fromStdString(*data), userinfo);
    // A '{' body that yields no "data" text is kept whole, so parseBody() never reports a failure;
    // on the encrypted route the decryption then decides.
    return DataResult::succeeded(body, userinfo);
}

} // namespace kestivo::subscription
