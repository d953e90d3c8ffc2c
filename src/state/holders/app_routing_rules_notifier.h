#pragma once

// The per-application routing rules: process name -> outbound. A change
// asks the controller to rebuild the core configuration.

#include "state/holders/app_config_notifier.h"

namespace kestivo {

class AppRoutingRulesNotifier : public ConfigField<OrderedMap<QString, QString>> {
public:
    AppRoutingRulesNotifier(AppConfigNotifier& whole, GlobalState& global)
        : ConfigField(whole, &Config::appRoutingRules)
        , m_global(global)
    { }

    /// Sets or changes the rule of a process; none or an empty outbound
    /// removes it. A call that changes nothing asks for nothing.
    void setRule(const QString& processName, const std::optional<QString>& outbound);

private:
    GlobalState& m_global;
};

inline const Provider<AppRoutingRulesNotifier> appRoutingRulesProvider {
    "appRoutingRulesProvider",
    [](HolderContainer& c) { return std::make_shared<AppRoutingRulesNotifier>(c.get(appConfigProvider), c.global()); }
};

} // namespace kestivo
