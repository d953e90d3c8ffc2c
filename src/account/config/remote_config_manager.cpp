/*
 * Downloads the configuration from several sources concurrently, turns each outcome into a
 * ConfigResult and picks two good ones. fromSettings builds the sources, fetchAllConfigs runs a
 * round through runRound, and each OssConfigSource downloads, deciphers and parses its own
 * document. Fetch failures travel as result values rather than exceptions, with an unreadable mark
 * separating bad data from network trouble. That mark feeds the process-wide flag, which all
 * managers share.
 */
#include "account/config/remote_config_manager.h"

#include "account/config/remote_data_cipher.h"
#include "common/async/flow_await.h"
#include "common/failure_markers.h"
#include "common/log/file_logger.h"
#include "common/strict_codec.h"
#include "subscription/socks_proxy_url.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("RemoteConfigManager"));
    return instance;
}

/// The document is JSON but not an object.
class DocumentTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The readable name of an exception's type ("std::runtime_error").
QString typeNameOf(const std::exception& e)
{
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it is released with free; a non-zero status
    // falls back to the mangled name.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(typeid(e).name());
}

void setUnreadable(bool value)
{
    auto& flag = RemoteConfigManager::configUnreadable();
    // Sets the state only on a real change, so repeated rounds with the same outcome give
    // listeners nothing new.
    if (flag.state() != value)
        flag.setState(value);
}

} // namespace

ConfigResult ConfigResult::succeeded(Json data, QString source)
{
    ConfigResult result;
    result.success = true;
    result.data = std::move(data);
    result.source = std::move(source);
    result.status = RemoteConfigStatus::success;
    return result;
}

ConfigResult ConfigResult::failure(QString error, QString source, bool unreadable)
{
    ConfigResult result;
    result.error = std::move(error);
    result.source = std::move(source);
    result.unreadable = unreadable;
    return result;
}

QString MultiConfigResult::toString() const
{
    return QStringLiteral("MultiConfigResult{primary: %1, backup: %2}")
        .arg(enumText(primary.status), enumText(backup.status));
}

OssConfigSource::OssConfigSource(std::shared_ptr<ConfigTextClient> client, QString url, QString name,
                                 std::chrono::seconds timeout, std::optional<QString> key)
    : m_client(std::move(client))
    , m_url(std::move(url))
    , m_name(std::move(name))
    , m_timeout(timeout)
    , m_key(std::move(key))
{ }

// Every std::exception ends in a failure result, which lets runRound await its tasks one after
// another without one failure abandoning the rest. Members are read after the download resumes, so
// the source must outlive the task.
QCoro::Task<ConfigResult> OssConfigSource::fetchConfig()
{
    logger().info(QStringLiteral("获取 OSS 配置 (%1)").arg(m_name));
    QString message;
    bool unreadable = false;
    try {
        const std::optional<QString> body = co_await m_client->getString(m_url, m_timeout);
        // A missing or blank body is a plain failure, not unreadable data, so it cannot raise the
        // flag.
        if (!body || body->trimmed().isEmpty()) {
            message = QStringLiteral("OSS 配置数据为空");
        } else {
            // With a wrong key smartDecrypt hands back the raw text and the parse below then
            // fails; a parse_error marks the result unreadable.
            const std::string text = RemoteDataCipher::smartDecrypt(*body, m_key).toStdString();
            Json document = strictJsonParse(text);
            // Valid JSON such as [1, 2] also counts as unreadable: it parses, but is not an
            // object.
            if (!document.is_object())
                throw DocumentTypeError("the document is not a JSON object");
            logger().info(QStringLiteral("OSS 配置获取成功 (%1)").arg(m_name));
            co_return ConfigResult::succeeded(std::move(document), m_name);
        }
    } catch (const Json::parse_error&) {
        unreadable = true;
    } catch (const DocumentTypeError&) {
        unreadable = true;
    } catch (const subscription::SocksProxyUrlError&) {
        message = QStringLiteral("OSS 地址不可达（请检查网络或URL是否正确）");
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        // Format markers are tested first, so a text matching both groups counts as unreadable. An
        // unrecognised error reports its type name, not its text.
        if (failure_markers::containsAny(what, failure_markers::kFormatErrors))
            unreadable = true;
        else if (failure_markers::containsAny(what, failure_markers::kSocketErrors)
                 || failure_markers::isHostNotFound(what) || what.contains(QLatin1String("Connection")))
            message = QStringLiteral("OSS 地址不可达（请检查网络或URL是否正确）");
        else
            message = QStringLiteral("OSS 配置源异常: ") + typeNameOf(e);
    }
    if (unreadable)
        message = QStringLiteral("OSS 配置解密/解析失败（XOR密钥不匹配或文件内容异常）");
    logger().error(QStringLiteral("%1 (%2)").arg(message, m_name));
    co_return ConfigResult::failure(message, m_name, unreadable);
}

RemoteConfigManager::RemoteConfigManager(QList<std::shared_ptr<ConfigSource>> sources, int maxRetries,
                                         std::chrono::seconds retryDelay)
    : m_sources(std::move(sources))
    , m_maxRetries(maxRetries)
    , m_retryDelay(retryDelay)
{ }

std::shared_ptr<RemoteConfigManager> RemoteConfigManager::fromSettings(const RemoteConfigSettings& settings,
                                                                       ConfigTextClientFactory clients)
{
    if (!clients)
        clients = [] { return std::make_shared<DirectConfigTextClient>(); };
    QList<std::shared_ptr<ConfigSource>> sources;
    for (const auto& source : settings.sources) {
        // A source's own timeout wins over the shared one; an unset key goes through as it is, and
        // smartDecrypt then uses the default key.
        sources << std::make_shared<OssConfigSource>(clients(), source.url, source.name,
                                                     source.timeout.value_or(settings.timeout), source.key);
    }
    return std::make_shared<RemoteConfigManager>(sources, settings.maxRetries, settings.retryDelay);
}

StateHolder<bool>& RemoteConfigManager::configUnreadable()
{
    static StateHolder<bool> flag(false);
    return flag;
}

bool RemoteConfigManager::isUnreadableRound(const QList<ConfigResult>& results)
{
    if (results.isEmpty())
        return false;
    // One success settles the round as readable: an unreadable result beside a network failure
    // gives true, beside a success false, and network failures alone give false.
    bool anyUnreadable = false;
    for (const auto& result : results) {
        if (result.success)
            return false;
        anyUnreadable = anyUnreadable || result.unreadable;
    }
    return anyUnreadable;
}

QCoro::Task<QList<ConfigResult>> RemoteConfigManager::runRound()
{
    std::vector<QCoro::Task<ConfigResult>> pending;
    pending.reserve(size_t(m_sources.size()));
    // QCoro tasks start running when called, so this loop launches every fetch before the first
    // await below. Awaiting in list order keeps the results in source order even when a later
    // source finishes first.
    for (const auto& source : m_sources)
        pending.push_back(source->fetchConfig());
    QList<ConfigResult> results;
    for (auto& task : pending) {
        ConfigResult result = co_await std::move(task);
        results << std::move(result);
    }
    co_return results;
}

QCoro::Task<MultiConfigResult> RemoteConfigManager::fetchAllConfigs()
{
    if (m_sources.isEmpty())
        throw std::runtime_error("没有可用的配置源，请在 config.yaml 中配置 remote_config.sources");

    const ConfigResult placeholder = ConfigResult::failure(QStringLiteral("未配置"), QStringLiteral("none"));
    std::optional<ConfigResult> primary;
    std::optional<ConfigResult> backup;
    QStringList failures;

    QList<ConfigResult> results = co_await runRound();
    // With results failed, good, good, good, the second source becomes primary, the third backup,
    // and the fourth is ignored.
    for (const auto& result : results) {
        if (!result.success) {
            const QString error = result.error.value_or(QString());
            failures << result.source + QStringLiteral(": ") + error;
            logger().warning(QStringLiteral("[RemoteConfigManager] ❌ %1 失败: %2").arg(result.source, error));
        } else if (!primary) {
            primary = result;
            logger().info(QStringLiteral("[RemoteConfigManager] ✅ 主源成功: ") + result.source);
        } else if (!backup) {
            backup = result;
            logger().info(QStringLiteral("[RemoteConfigManager] ✅ 备源成功: ") + result.source);
        }
    }

    // m_maxRetries acts as a switch here: 1 and 3 both lead to one further round, after the delay.
    // One success is enough to skip it, even if the backup slot is empty.
    if (!primary && m_maxRetries > 0) {
        logger().info(
            QStringLiteral("[RemoteConfigManager] 首轮全失败，并发重试所有 %1 个源...").arg(m_sources.size()));
        co_await sleepFor(m_retryDelay);
        // Replaces the first round's results, so the unreadable verdict rests on this round alone,
        // while failures still lists the first round's errors.
        results = co_await runRound();
        for (const auto& result : results) {
            if (!result.success)
                continue;
            if (!primary) {
                primary = result;
                logger().info(QStringLiteral("[RemoteConfigManager] ✅ 重试主源成功: ") + result.source);
            } else if (!backup) {
                backup = result;
                logger().info(QStringLiteral("[RemoteConfigManager] ✅ 重试备源成功: ") + result.source);
            }
        }
    }

    if (!primary) {
        logger().warning(
            QStringLiteral("[RemoteConfigManager] 所有配置源均失败: [%1]").arg(failures.join(QStringLiteral(", "))));
        // A failed round without unreadable data leaves the flag as it was, so a network outage
        // does not lower a raised one.
        if (isUnreadableRound(results))
            setUnreadable(true);
    } else {
        setUnreadable(false);
    }
    co_return MultiConfigResult { primary.value_or(placeholder), backup.value_or(placeholder) };
}

} // namespace kestivo::account
