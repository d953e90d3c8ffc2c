/*
 * Builds the start-up settings in three steps: read the asset's bytes, parse them as YAML into
 * settings with defaults for absent keys, then lay the build values on top. A second path hands
 * out the asset as plain JSON, from which the helper class takes the subscription preference.
 * Parsing reports faults by exception, and the loading coroutines catch and log them and return a
 * substitute. Nothing is cached: each load reads the asset again from a path shared by the whole
 * process, so a changed path has to be set before the load it is meant for.
 */
#include "account/config/config_file_loader.h"

#include "account/config/yaml_asset.h"
#include "common/build_values.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"

#include <QFile>

#include <stdexcept>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("ConfigLoader"));
    return instance;
}

// Holds the one path that assetPath() copies out and setAssetPath() overwrites through the
// returned reference. As a function-local static it is built on first use, whatever the
// initialisation order of other globals.
QString& assetPathSetting()
{
    static QString path = QStringLiteral(":/assets/config/config.yaml");
    return path;
}

[[noreturn]] void wrongKind(const std::string& key, const char* expected)
{
    throw std::invalid_argument("config asset: \"" + key + "\" must be " + expected);
}

// Treats a non-map, a missing key and a null value alike, so a key written with a null value gets
// the default, not a wrong-kind error. The pointer refers into the given map and must not outlive
// it.
const Json* member(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> textAt(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "a text");
    return value->get<QString>();
}

// A number with a fraction part, such as 3.0, and a text such as "3" both throw; neither is
// converted.
std::optional<qint64> intAt(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongKind(key, "an integer");
    return value->get<qint64>();
}

std::optional<bool> boolAt(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key, "a boolean");
    return value->get<bool>();
}

// An absent section becomes an empty map, so lookups inside it simply fall through to their
// defaults and callers need no check of their own.
Json mapAt(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    if (!value)
        return Json::object();
    if (!value->is_object())
        wrongKind(key, "a map");
    return *value;
}

Json listAt(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    if (!value)
        return Json::array();
    if (!value->is_array())
        wrongKind(key, "a list");
    return *value;
}

std::optional<QByteArray> readAsset()
{
    QFile file(ConfigFileLoader::assetPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The asset is a few hundred bytes; anything far larger is not ours.
    constexpr qint64 limit = 1024 * 1024;
    // Asking for one byte more than the limit tells a full-size file from a larger one without
    // reading the rest: 1048576 bytes are accepted, 1048577 are refused.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

Json parseAsset(const QByteArray& bytes)
{
    return yamlAssetToJson(bytes);
}

} // namespace

QString ConfigFileLoader::assetPath()
{
    return assetPathSetting();
}

void ConfigFileLoader::setAssetPath(const QString& path)
{
    assetPathSetting() = path;
}

ConfigSettings ConfigFileLoader::parseYamlString(const QString& text)
{
    try {
        const Json document = yamlAssetToJson(text.toUtf8());
        if (!document.is_object())
            throw std::invalid_argument("config asset: the document is not a map");

        ConfigSettings settings;
        // "panel_type" wins over "provider", and "xboard" applies when neither is present. An
        // empty "panel_type" is still present and therefore wins. Both keys are read in every
        // case, because value_or() evaluates its argument first, so a "provider" of the wrong kind
        // fails the asset even beside a good "panel_type".
        settings.provider
            = textAt(document, "panel_type").value_or(textAt(document, "provider").value_or(QStringLiteral("xboard")));
        settings.apiPrefix = textAt(document, "api_prefix").value_or(QStringLiteral("/api/v1"));

        const Json remote = mapAt(document, "remote_config");
        const Json sources = listAt(remote, "sources");
        logger().info(QStringLiteral("解析远程配置源: %1 个源").arg(sources.size()));
        // Counts from zero and serves both the error text and the substitute name: a second source
        // without a name becomes "source_1".
        int position = 0;
        for (const auto& item : sources) {
            if (!item.is_object())
                wrongKind("remote_config.sources[" + std::to_string(position) + "]", "a map");
            RemoteSourceConfig source;
            source.name = textAt(item, "name").value_or(QString());
            if (source.name.isEmpty())
                source.name = QStringLiteral("source_%1").arg(position);
            source.url = textAt(item, "url").value_or(QString());
            // Tested separately because mapAt() returns an empty map for absent headers too; this
            // way absent headers stay unset while an empty map given in the asset is kept as one.
            if (member(item, "headers")) {
                const Json headers = mapAt(item, "headers");
                QMap<QString, QString> map;
                for (auto it = headers.begin(); it != headers.end(); ++it) {
                    if (!it.value().is_string())
                        wrongKind("headers." + it.key(), "a text");
                    map.insert(QString::fromStdString(it.key()), it.value().get<QString>());
                }
                source.headers = map;
            }
            if (const auto seconds = intAt(item, "timeout_seconds"))
                source.timeout = std::chrono::seconds(*seconds);
            settings.remoteConfig.sources << source;
            ++position;
        }
        logger().info(QStringLiteral("成功解析 %1 个配置源").arg(settings.remoteConfig.sources.size()));
        for (const auto& source : settings.remoteConfig.sources)
            logger().info(QStringLiteral("- %1: %2").arg(source.name, maskUrl(source.url)));
        // Ranges are not checked while parsing: a "max_retries" of -1 is stored as it is and only
        // shows up in validate() and getValidationErrors().
        settings.remoteConfig.maxRetries = int(intAt(remote, "max_retries").value_or(3));
        settings.remoteConfig.timeout = std::chrono::seconds(intAt(remote, "timeout_seconds").value_or(10));
        settings.remoteConfig.retryDelay = std::chrono::seconds(intAt(remote, "retry_delay_seconds").value_or(2));

        settings.subscription.preferEncrypt = boolAt(mapAt(document, "subscription"), "prefer_encrypt").value_or(false);
        const Json log = mapAt(document, "log");
        settings.log.enabled = boolAt(log, "enabled").value_or(true);
        settings.log.level = textAt(log, "level").value_or(QStringLiteral("info"));
        settings.log.prefix = textAt(log, "prefix").value_or(QStringLiteral("[Kestivo]"));
        return settings;
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("解析 YAML 配置失败"), LogError::fromException(e));
        // Rethrows the same exception after logging, so a fault met through loadFromFile() is
        // logged a second time there under its own heading.
        throw;
    }
}

// Works on its own copy of the settings and returns it. Only sources, panel kind and API prefix
// can change; time-outs, retries, subscription and log settings pass through untouched.
ConfigSettings ConfigFileLoader::applyBuildDefineOverrides(ConfigSettings settings)
{
    const auto& values = BuildValues::instance();
    QStringList urls;
    // Blank slots are skipped and the rest move up: with only OSS_URL_2 and OSS_URL_4 set, the
    // list holds two addresses, which become "source_0" and "source_1" below.
    for (int i = 1; i <= 4; ++i) {
        const QString url = values.value(QStringLiteral("OSS_URL_%1").arg(i)).trimmed();
        if (!url.isEmpty())
            urls << url;
    }
    // An empty build value keeps the asset's panel kind or prefix.
    const QString panelType = values.value(QStringLiteral("PANEL_TYPE"), settings.provider);
    const QString apiPrefix = values.value(QStringLiteral("API_PREFIX"), settings.apiPrefix);
    logger().info(QStringLiteral("编译期 OSS 地址 %1 个, PANEL_TYPE=%2, API_PREFIX=%3")
                      .arg(urls.size())
                      .arg(panelType, apiPrefix));
    for (int i = 0; i < urls.size(); ++i) {
        const QString& url = urls.at(i);
        const QString shown = url.size() > 30 ? url.left(30) + QStringLiteral("...") : url;
        logger().info(QStringLiteral("OSS_URL_%1: %2").arg(i + 1).arg(shown));
    }
    if (!urls.isEmpty()) {
        logger().info(QStringLiteral("使用编译期 OSS 地址 %1 个, 面板类型 %2").arg(urls.size()).arg(panelType));
        QList<RemoteSourceConfig> sources;
        // One build address is enough to replace the asset's whole source list; the two are not
        // merged. The new sources carry no headers, time-out or key of their own.
        for (int i = 0; i < urls.size(); ++i)
            sources << RemoteSourceConfig { QStringLiteral("source_%1").arg(i), urls.at(i), {}, {}, {} };
        settings.remoteConfig.sources = sources;
    } else {
        logger().info(QStringLiteral("未设置编译期 OSS 地址, 面板类型 %1, API 前缀 %2").arg(panelType, apiPrefix));
    }
    if (!panelType.isEmpty())
        settings.provider = panelType;
    if (!apiPrefix.isEmpty())
        settings.apiPrefix = apiPrefix;
    return settings;
}

QCoro::Task<ConfigSettings> ConfigFileLoader::loadFromFile()
{
    try {
        const auto bytes = readAsset();
        // An asset that cannot be opened and one beyond the size limit both arrive here as an
        // empty optional and end in the same error.
        if (!bytes)
            throw std::runtime_error("cannot read " + assetPath().toStdString());
        ConfigSettings settings = parseYamlString(QString::fromUtf8(*bytes));
        logger().info(QStringLiteral("从 assets 加载配置: ") + QLatin1String(kAssetName));
        co_return applyBuildDefineOverrides(std::move(settings));
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("加载配置文件失败"), LogError::fromException(e));
    }
    co_return ConfigSettings::fallback();
}

// Does not apply the build values, so what it returns can differ from the settings loadFromFile()
// gives for the same asset.
QCoro::Task<Json> ConfigFileLoader::loadExtendedConfig()
{
    try {
        const auto bytes = readAsset();
        if (!bytes)
            throw std::runtime_error("cannot read " + assetPath().toStdString());
        Json document = parseAsset(*bytes);
        if (document.is_object())
            co_return document;
        throw std::invalid_argument("the asset is not a map");
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("加载扩展配置失败"), LogError::fromException(e));
    }
    co_return Json::object();
}

// An unreadable asset arrives as an empty map and yields false by default. The catch is for a
// readable asset whose "subscription" is not a map or whose "prefer_encrypt" is not a boolean,
// since those lookups throw.
QCoro::Task<SubscriptionSettings> ConfigFileLoaderHelper::getSubscriptionSettings()
{
    SubscriptionSettings settings;
    try {
        const Json document = co_await ConfigFileLoader::loadExtendedConfig();
        settings.preferEncrypt = boolAt(mapAt(document, "subscription"), "prefer_encrypt").value_or(false);
    } catch (const std::exception&) {
        settings.preferEncrypt = false;
    }
    co_return settings;
}

QCoro::Task<bool> ConfigFileLoaderHelper::getPreferEncrypt()
{
    const QString build = BuildValues::instance().value(QStringLiteral("PREFER_ENCRYPT")).trimmed().toLower();
    // Only a refusal is decided here, without reading the asset. Any other build value, "true" and
    // "1" included, leaves the choice to the asset. Blanks and letter case do not matter: " No "
    // also refuses.
    if (build == QLatin1String("no") || build == QLatin1String("false") || build == QLatin1String("0"))
        co_return false;
    const SubscriptionSettings settings = co_await getSubscriptionSettings();
    co_return settings.preferEncrypt;
}

// Built from constants alone; the asset is not consulted.
Json ConfigFileLoaderHelper::getCertificateConfig()
{
    return Json { { "path", "assets/cer/client-cert.crt" }, { "enabled", false } };
}

} // namespace kestivo::account
