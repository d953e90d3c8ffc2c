/*
 * Holds the state shared across the process and brings it up in order. The configuration,
 * application state and package information start unset, and their getters throw until initApp has
 * filled them. initApp puts fallbacks in place first, then init replaces the package information
 * and the configuration with real values and loads the interface language.
 */
#include "state/global_state.h"

#include "common/log/in_app_log.h"
#include "state/app_bootstrap.h"

#include <stdexcept>

namespace kestivo {

namespace {
const QString kProductWord = QStringLiteral("Zuvi");

// Turns a read that comes too early into an exception naming the field, instead of undefined
// behaviour on an empty optional.
template <typename T> const T& setField(const std::optional<T>& field, const char* name)
{
    if (!field)
        throw std::logic_error(std::string("GlobalState.") + name + " read before it was set");
    return *field;
}
} // namespace

GlobalState::GlobalState()
    : GlobalState(appBootstrap())
{ }

GlobalState::GlobalState(AppBootstrap& bootstrap)
    : m_bootstrap(bootstrap)
{ }

GlobalState& globalState()
{
    static GlobalState instance;
    return instance;
}

Preferences& GlobalState::preferences() const
{
    return m_bootstrap.preferences();
}

const Config& GlobalState::config() const
{
    return setField(m_config, "config");
}

const AppState& GlobalState::appState() const
{
    return setField(m_appState, "appState");
}

const PackageInfo& GlobalState::packageInfo() const
{
    return setField(m_packageInfo, "packageInfo");
}

void GlobalState::setAppController(AppControllerPort* controller)
{
    m_appController = controller;
    m_controllerReady = true;
    setAppReady(true);
}

// The override wins, then the configured globalUa, then the product word with the version, such as
// Zuvi/v1.2.0. Characters other than tab and printable ASCII are dropped, and if nothing remains
// the product word alone is returned.
QString GlobalState::ua() const
{
    QString chosen;
    if (m_userAgentOverride)
        chosen = *m_userAgentOverride;
    else if (m_config && m_config->patchClashConfig.globalUa)
        chosen = *m_config->patchClashConfig.globalUa;
    else
        chosen = kProductWord + QStringLiteral("/v") + (m_packageInfo ? m_packageInfo->version : QString());
    QString printable;
    printable.reserve(chosen.size());
    for (const QChar c : chosen) {
        if (c == u'\t' || (c.unicode() >= 0x20 && c.unicode() <= 0x7E))
            printable.append(c);
    }
    return printable.isEmpty() ? kProductWord : printable;
}

void GlobalState::setUaOverride(const std::optional<QString>& value)
{
    // An empty text clears the override just as no value does.
    if (!value || value->isEmpty())
        m_userAgentOverride.reset();
    else
        m_userAgentOverride = value;
}

QCoro::Task<> GlobalState::initApp(int osVersion)
{
    showPreBanner = false;
    // These fallbacks keep the getters usable while init() is suspended, and the configuration
    // stays at its default if loading raises.
    m_appState = AppBootstrap::createInitialAppState(osVersion);
    m_packageInfo = AppBootstrap::fallbackPackageInfo();
    m_config = AppBootstrap::fallbackConfig();
    // There is no accent-colour service to ask on this platform.
    co_await init();
}

QCoro::Task<> GlobalState::init()
{
    const auto info = m_services.readPackageInfo ? m_services.readPackageInfo() : kestivo::packageInfo();
    if (!info)
        throw std::runtime_error("package information cannot be read");
    m_packageInfo = *info;
    // Comes before loadConfig, which can raise, so the version is recorded even when the stored
    // configuration does not decode.
    if (!serviceMode)
        co_await m_bootstrap.recordVersionAndDetectUpgrade(m_packageInfo->version);
    m_config = co_await m_bootstrap.loadConfig(serviceMode);
    if (m_services.loadNetworkSwitches)
        co_await m_services.loadNetworkSwitches();
    // Needs the loaded configuration, since the language is chosen from its settings.
    co_await m_bootstrap.loadLocalizations(*m_config);
}

} // namespace kestivo
