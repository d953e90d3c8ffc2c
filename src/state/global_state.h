#pragma once

// The process-wide state every layer reads without going through the
// reactive holders: the current configuration and application state (kept
// current by their holders), the running build's identity, the controller,
// the list layout caches and the User-Agent.

#include "common/package_info.h"
#include "enum/enums.h"
#include "models/app_state.h"
#include "models/config.h"
#include "state/app_controller_port.h"
#include "state/holders/fixed_map.h"

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class AppBootstrap;
class Preferences;

class GlobalState {
public:
    /// What start-up asks of neighbours.
    struct Services {
        /// Reads the LAN-bypass and QUIC-block switches from the preferences.
        // optional: no switches are loaded (the background service entry runs no pipeline that reads them)
        std::function<QCoro::Task<>()> loadNetworkSwitches;
        /// The running build's identity; none when it cannot be read.
        // optional: the identity this build carries (tests give another version)
        std::function<std::optional<PackageInfo>()> readPackageInfo;
    };

    GlobalState();
    explicit GlobalState(AppBootstrap& bootstrap);

    void setServices(Services services) { m_services = std::move(services); }
    /// The preferences the start-up values came from.
    Preferences& preferences() const;
    /// What loaded them (and knows whether a stored configuration was read).
    AppBootstrap& bootstrap() const { return m_bootstrap; }

    /// Per list, the last scroll offset; -1 keeps the list at its end.
    QHash<CacheTag, double> listScrollCache;
    /// Per list, measured item extents by item key.
    QHash<CacheTag, std::shared_ptr<FixedMap<QString, double>>> itemExtentCache;
    /// The process runs the background service entry instead of the interface.
    bool serviceMode = false;
    /// While true the window carries a "PRE" corner banner.
    bool showPreBanner = true;

    /// Reading one of these before it was set is a programming error
    /// (std::logic_error).
    const Config& config() const;
    void setConfig(Config config) { m_config = std::move(config); }
    const AppState& appState() const;
    void setAppState(AppState state) { m_appState = std::move(state); }
    const PackageInfo& packageInfo() const;
    void setPackageInfo(PackageInfo info) { m_packageInfo = std::move(info); }

    AppControllerPort* appController() const { return m_appController; }
    /// Stores the controller and marks it ready: from now on application log
    /// lines also reach the in-app log list.
    void setAppController(AppControllerPort* controller);
    bool controllerReady() const { return m_controllerReady; }

    /// The User-Agent of HTTP requests: the override, else the core patch's
    /// global one, else "Zuvi/v" + version; printable ASCII only, "Zuvi" when
    /// nothing is left.
    QString ua() const;
    const std::optional<QString>& userAgentOverride() const { return m_userAgentOverride; }
    /// Empty or none clears the override.
    void setUaOverride(const std::optional<QString>& value);

    /// Fills every field for the interface process: fallbacks first, so that
    /// all fields are readable even when a later step fails; then init().
    QCoro::Task<> initApp(int osVersion);
    /// Package information, run version, configuration, network switches and
    /// messages. Raises what its steps raise; the steps after a failing one do
    /// not run.
    QCoro::Task<> init();

private:
    AppBootstrap& m_bootstrap;
    Services m_services;
    std::optional<Config> m_config;
    std::optional<AppState> m_appState;
    std::optional<PackageInfo> m_packageInfo;
    AppControllerPort* m_appController = nullptr;
    bool m_controllerReady = false;
    std::optional<QString> m_userAgentOverride;
};

/// The single instance, created on first use.
GlobalState& globalState();

} // namespace kestivo
