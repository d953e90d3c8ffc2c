/*
 * Produces the values the application starts with and keeps the stored ones up to date. Loading
 * reads the configuration and, outside the service process, passes it through three migrations in
 * turn, each taking the result of the one before. Small markers in the preferences record which
 * steps are done, which shipped address is followed and which version ran last. Those markers are
 * written after the change they stand for, so an interrupted step is tried again at the next
 * start.
 */
#include "state/app_bootstrap.h"

#include "common/build_values.h"
#include "common/constant.h"
#include "common/log/common_print.h"
#include "l10n/app_localizations.h"
#include "state/holders/fixed_list.h"
#include "state/preferences.h"

#include <QUrl>

namespace kestivo {

namespace {
// These texts are the keys under which the markers are stored. Changing one loses the old marker:
// a new kMigratedTestUrl, for instance, would make the one-time test address step run again.
const QString kLastRunVersion = QStringLiteral("zuvi_last_run_version");
const QString kPendingUpgradeReimport = QStringLiteral("zuvi_pending_upgrade_reimport");
const QString kMigratedTestUrl = QStringLiteral("migrated_test_url_cloudflare_v1");
/// The shipped delay-test address the configuration follows while the user
/// has not chosen one.
const QString kFollowedTestUrl = QStringLiteral("zuvi_shipped_test_url_v1");
constexpr qsizetype kMaxTestUrlLength = 2048;
const QString kFallbackVersion = QStringLiteral("0.0.0");

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}
} // namespace

// The qualified name is needed because the member preferences() would otherwise be found first.
AppBootstrap::AppBootstrap()
    : AppBootstrap(kestivo::preferences())
{ }

// Only a reference is kept, so the preferences must outlive this object.
AppBootstrap::AppBootstrap(Preferences& preferences)
    : m_preferences(preferences)
{ }

AppBootstrap& appBootstrap()
{
    static AppBootstrap instance;
    return instance;
}

QCoro::Task<Config> AppBootstrap::loadConfig(bool isService)
{
    std::optional<Config> stored;
    // The error is carried out of the handler in this pointer because co_await is not allowed
    // inside a catch block, and setting the text aside has to be awaited.
    std::exception_ptr failure;
    QString reason;
    // Cleared before the read, so a load that fails does not leave the answer of an earlier one.
    m_configFromStore = false;
    try {
        stored = co_await m_preferences.getConfig();
    } catch (const std::exception& error) {
        failure = std::current_exception();
        reason = errorText(error);
    }
    if (failure) {
        // Start-up goes on with the default configuration, whose next save
        // would replace the stored text and every profile in it: keep the
        // text apart first.
        std::optional<QString> kept;
        QString keepError;
        try {
            kept = co_await m_preferences.setAsideStoredConfig();
        } catch (const std::exception& error) {
            keepError = errorText(error);
        }
        if (keepError.isEmpty())
            commonPrint().log(QStringLiteral("stored configuration does not decode (%1); kept aside at %2")
                                  .arg(reason, kept.value_or(QStringLiteral("(nothing stored)"))));
        else
            commonPrint().log(QStringLiteral("stored configuration does not decode (%1); keeping it aside failed: %2")
                                  .arg(reason, keepError));
        // The caller gets the decoding error even when keeping the text aside failed as well; that
        // second failure is only logged.
        std::rethrow_exception(failure);
    }
    m_configFromStore = stored.has_value();
    Config config = stored ? *stored : fallbackConfig();
    if (!isService) {
        config = co_await migrateOldData(config);
        config = co_await migrateStaleDefaults(config);
        config = co_await followShippedTestUrl(config);
        // The mobile TUN-stack step leaves the configuration as it is here.
    }
    co_return config;
}

QCoro::Task<Config> AppBootstrap::migrateOldData(Config config)
{
    std::optional<ClashConfig> legacy;
    try {
        legacy = co_await m_preferences.getClashConfig();
    } catch (const std::exception& error) {
        commonPrint().log(QStringLiteral("legacy core patch does not decode, left in place: %1").arg(errorText(error)));
        legacy.reset();
    }
    if (!legacy)
        co_return config;
    Config migrated = config.copyWith([&](Config& c) { c.patchClashConfig = *legacy; });
    // The legacy value is cleared only once the merged configuration is saved. If the save reports
    // false, this run still uses the merged result and the next start finds the legacy value
    // again.
    const bool saved = co_await m_preferences.saveConfig(migrated);
    if (saved)
        co_await m_preferences.clearClashConfig();
    co_return migrated;
}

QCoro::Task<Config> AppBootstrap::migrateStaleDefaults(Config config)
{
    try {
        Config result = config.copyWith(
            [](Config& c) { c.patchClashConfig.geoXUrl = migrateGeoXUrl(c.patchClashConfig.geoXUrl); });
        const bool testUrlDone = co_await m_preferences.getFlag(kMigratedTestUrl);
        // Runs once per store. After the flag is set, a user who picks the old address again keeps
        // it.
        if (!testUrlDone && isLegacyDefaultTestUrl(result.appSetting.testUrl))
            result.appSetting.testUrl = AppSettingProps {}.testUrl;
        // Saves only when something changed. If the save reports false the input goes back and the
        // flag stays unset, so the step is repeated at the next start.
        if (!(result == config) && !co_await m_preferences.saveConfig(result))
            co_return config;
        if (!testUrlDone)
            co_await m_preferences.setFlag(kMigratedTestUrl, true);
        co_return result;
    } catch (const std::exception&) {
        co_return config;
    }
}

QCoro::Task<Config> AppBootstrap::followShippedTestUrl(Config config)
{
    const QString shipped = shippedTestUrl();
    try {
        const std::optional<QString> followed = co_await m_preferences.getStringValue(kFollowedTestUrl);
        const QString current = config.appSetting.testUrl.trimmed();
        // Say an earlier build shipped A and this one ships B. A stored A equals the record and
        // becomes B, while an address C the user typed matches neither test and stays. An empty
        // record is ignored, so a blank address is not mistaken for a followed one.
        if (current == config_defaults::testUrl || (followed && !followed->isEmpty() && current == *followed))
            config.appSetting.testUrl = shipped;
        // Without a shipped address of its own the build has nothing to follow, so the record
        // goes. Otherwise it is updated even when the user's own address was kept.
        if (shipped == config_defaults::testUrl) {
            if (followed)
                co_await m_preferences.removeValue(kFollowedTestUrl);
        } else if (followed != shipped) {
            co_await m_preferences.setStringValue(kFollowedTestUrl, shipped);
        }
    } catch (const std::exception&) {
        // The store is unreadable: the address stays as it was loaded.
    }
    co_return config;
}

// Falls back to the built-in address unless the trimmed value is at most 2048 characters, parses
// strictly, has an http or https scheme and a host, and carries no user name or password.
QString AppBootstrap::shippedTestUrl()
{
    const QString value = BuildValues::instance().value(QString::fromLatin1(kShippedTestUrlKey)).trimmed();
    if (value.isEmpty() || value.size() > kMaxTestUrlLength)
        return config_defaults::testUrl;
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return config_defaults::testUrl;
    return value;
}

Config AppBootstrap::fallbackConfig()
{
    return Config {};
}

PackageInfo AppBootstrap::fallbackPackageInfo()
{
    return PackageInfo { QString(), kFallbackVersion, QStringLiteral("0") };
}

AppState AppBootstrap::createInitialAppState(int osVersion)
{
    AppState state;
    state.requests = Identity<FixedList<Connection>>::make(kMaxRequests);
    state.version = osVersion;
    state.logs = Identity<FixedList<Log>>::make(kMaxLogs);
    state.traffics = Identity<FixedList<Traffic>>::make(kMaxTraffics);
    return state;
}

QCoro::Task<> AppBootstrap::recordVersionAndDetectUpgrade(QString version)
{
    // The fallback version means the real one is unknown. Recording it would make the next proper
    // start look like an upgrade.
    if (version.isEmpty() || version == kFallbackVersion)
        co_return;
    try {
        const auto previous = co_await m_preferences.getStringValue(kLastRunVersion);
        // The flag is written before the version. If writing it fails, the old version stays on
        // record and the next start detects the change again.
        if (isUpgrade(previous, version))
            co_await m_preferences.setFlag(kPendingUpgradeReimport, true);
        co_await m_preferences.setStringValue(kLastRunVersion, version);
    } catch (const std::exception&) { }
}

bool AppBootstrap::isUpgrade(const std::optional<QString>& previous, const QString& current)
{
    if (current.isEmpty() || current == kFallbackVersion)
        return false;
    // Any difference counts, so going from 1.3.0 back to 1.2.0 is flagged too. A first run has no
    // previous version and is not.
    return previous && !previous->isEmpty() && *previous != current;
}

// Tries the configured locale, then zh_CN through the same lookup, and last a tag built by hand,
// so there is a result even when both lookups fail.
LocaleTag AppBootstrap::resolveDefaultLocale(const Config& config)
{
    if (auto locale = utils().getLocaleForString(config.appSetting.locale))
        return *locale;
    if (auto locale = utils().getLocaleForString(QStringLiteral("zh_CN")))
        return *locale;
    return LocaleTag { QStringLiteral("zh"), std::nullopt, QStringLiteral("CN") };
}

QCoro::Task<> AppBootstrap::loadLocalizations(Config config)
{
    AppLocalizations::load(resolveDefaultLocale(config));
    co_return;
}

} // namespace kestivo
