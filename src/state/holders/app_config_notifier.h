#pragma once

// The holder of the whole configuration and its per-field holders. Every
// change goes through AppConfigNotifier::updateConfig: an equal result
// changes nothing; a different one is published, mirrored into
// GlobalState::config and re-derived by the field holders whose field
// changed. No holder writes storage: saving reacts to the assembled
// configuration (the application state manager).

#include "common/reactive.h"
#include "models/config.h"
#include "state/holders/holder_container.h"
#include "state/holders/record_field.h"

#include <functional>

namespace kestivo {

class AppConfigNotifier {
public:
    /// Starts from global.config().
    explicit AppConfigNotifier(GlobalState& global);

    const Config& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<Config>> node() const { return m_state; }

    /// next = fn(current). A throwing fn leaves everything as it was.
    void updateConfig(const std::function<Config(const Config&)>& fn);

private:
    GlobalState& m_global;
    std::shared_ptr<reactive::Source<Config>> m_state;
};

inline const Provider<AppConfigNotifier> appConfigProvider { "appConfigProvider", [](HolderContainer& c) {
                                                                return std::make_shared<AppConfigNotifier>(c.global());
                                                            } };

/// One field of the configuration.
template <typename T>
class ConfigField : public RecordField<AppConfigNotifier, Config, &AppConfigNotifier::updateConfig, T> {
public:
    using RecordField<AppConfigNotifier, Config, &AppConfigNotifier::updateConfig, T>::RecordField;
};

/// A field holder whose writers replace it through a function of its value.
template <typename T> class UpdatableConfigField : public ConfigField<T> {
public:
    using ConfigField<T>::ConfigField;
    void updateState(const std::function<T(const T&)>& fn) { this->updateField(fn); }
};

/// A field holder whose writers set a new value.
template <typename T> class SettableConfigField : public ConfigField<T> {
public:
    using ConfigField<T>::ConfigField;
    void setValue(const T& value) { this->setField(value); }
};

template <typename H, typename T> Provider<H> configFieldProvider(const char* name, T Config::*member)
{
    return { name, [member](HolderContainer& c) { return std::make_shared<H>(c.get(appConfigProvider), member); } };
}

using AppSetting = UpdatableConfigField<AppSettingProps>;
using HotKeyActions = ConfigField<QList<HotKeyAction>>;
using CurrentProfileId = SettableConfigField<std::optional<QString>>;
using OverrideDns = ConfigField<bool>;
using AppDAVSetting = ConfigField<std::optional<DAV>>;
using NetworkSetting = UpdatableConfigField<NetworkProps>;
using VpnSetting = UpdatableConfigField<VpnProps>;
using ThemeSetting = UpdatableConfigField<ThemeProps>;
using ProxiesStyleSetting = ConfigField<ProxiesStyle>;
using WindowSetting = UpdatableConfigField<WindowProps>;
using PatchClashConfig = UpdatableConfigField<ClashConfig>;
using ScriptState = ConfigField<ScriptProps>;

inline const auto appSettingProvider = configFieldProvider<AppSetting>("appSettingProvider", &Config::appSetting);
inline const auto hotKeyActionsProvider
    = configFieldProvider<HotKeyActions>("hotKeyActionsProvider", &Config::hotKeyActions);
inline const auto currentProfileIdProvider
    = configFieldProvider<CurrentProfileId>("currentProfileIdProvider", &Config::currentProfileId);
inline const auto overrideDnsProvider = configFieldProvider<OverrideDns>("overrideDnsProvider", &Config::overrideDns);
inline const auto appDAVSettingProvider = configFieldProvider<AppDAVSetting>("appDAVSettingProvider", &Config::dav);
inline const auto networkSettingProvider
    = configFieldProvider<NetworkSetting>("networkSettingProvider", &Config::networkProps);
inline const auto vpnSettingProvider = configFieldProvider<VpnSetting>("vpnSettingProvider", &Config::vpnProps);
inline const auto themeSettingProvider = configFieldProvider<ThemeSetting>("themeSettingProvider", &Config::themeProps);
inline const auto proxiesStyleSettingProvider
    = configFieldProvider<ProxiesStyleSetting>("proxiesStyleSettingProvider", &Config::proxiesStyle);
inline const auto windowSettingProvider
    = configFieldProvider<WindowSetting>("windowSettingProvider", &Config::windowProps);
inline const auto patchClashConfigProvider
    = configFieldProvider<PatchClashConfig>("patchClashConfigProvider", &Config::patchClashConfig);
inline const auto scriptStateProvider = configFieldProvider<ScriptState>("scriptStateProvider", &Config::scriptProps);

} // namespace kestivo
