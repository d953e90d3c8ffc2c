#pragma once

// Start-up values of the global state: the stored configuration with its
// migrations, the fallbacks used until (or instead of) the real values, the
// initial application state, the record of the version that ran last and
// the interface language.

#include "common/package_info.h"
#include "common/utils.h"
#include "models/app_state.h"
#include "models/config.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace kestivo {

class Preferences;

class AppBootstrap {
public:
    /// Over the process-wide preferences.
    AppBootstrap();
    explicit AppBootstrap(Preferences& preferences);

    /// The configuration to start with; the service process skips the
    /// migrations. A stored document that does not decode is first copied
    /// aside (so that the next save cannot lose it), then its error raised.
    QCoro::Task<Config> loadConfig(bool isService);
    /// Moves the legacy core patch into the configuration. A legacy value that
    /// does not decode is logged and left in place; loading goes on.
    QCoro::Task<Config> migrateOldData(Config config);
    /// Replaces outdated stored defaults; any failure gives the input back.
    QCoro::Task<Config> migrateStaleDefaults(Config config);
    /// A delay-test address still at a default (the built-in one, or the
    /// shipped one an earlier start put in place) becomes the shipped
    /// default of this build; an address the user chose stays. Saves nothing
    /// of the configuration: only which shipped address it follows, so that
    /// a build whose address changed (a demo panel on another port) or is
    /// gone moves it on.
    QCoro::Task<Config> followShippedTestUrl(Config config);

    /// The delay-test address this build ships as the default: the build
    /// value DELAY_TEST_URL when it is a usable http(s) address, else the
    /// built-in default.
    static QString shippedTestUrl();
    static constexpr const char* kShippedTestUrlKey = "DELAY_TEST_URL";

    static Config fallbackConfig();
    static PackageInfo fallbackPackageInfo();
    static AppState createInitialAppState(int osVersion);

    /// Stores the running version and flags an upgrade for a re-import.
    /// Never raises.
    QCoro::Task<> recordVersionAndDetectUpgrade(QString version);
    static bool isUpgrade(const std::optional<QString>& previous, const QString& current);

    static LocaleTag resolveDefaultLocale(const Config& config);
    /// Loads the message catalogue of resolveDefaultLocale(config).
    QCoro::Task<> loadLocalizations(Config config);

    Preferences& preferences() const { return m_preferences; }
    /// Whether the last loadConfig() read a stored configuration (not the
    /// defaults a first start or an undecodable document gives): only then
    /// does it name every profile whose body is on disk.
    bool configCameFromStore() const { return m_configFromStore; }

    static constexpr qsizetype kMaxLogs = 500;
    static constexpr qsizetype kMaxRequests = 500;
    static constexpr qsizetype kMaxTraffics = 30;

private:
    Preferences& m_preferences;
    bool m_configFromStore = false;
};

/// The single instance, created on first use.
AppBootstrap& appBootstrap();

} // namespace kestivo
