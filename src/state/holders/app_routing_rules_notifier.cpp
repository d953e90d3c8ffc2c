/*
 * Edits one process's entry in a copy of the rule map, stores the copy through the configuration
 * holder, and only then asks the controller, if one is set, to rebuild the core configuration.
 */
#include "state/holders/app_routing_rules_notifier.h"

#include "state/global_state.h"

namespace kestivo {

void AppRoutingRulesNotifier::setRule(const QString& processName, const std::optional<QString>& outbound)
{
    OrderedMap<QString, QString> rules = state();
    if (outbound && !outbound->isEmpty()) {
        if (const QString* current = rules.find(processName); current && *current == *outbound)
            return;
        rules.insert(processName, *outbound);
    } else if (!rules.remove(processName)) {
        return;
    }
    setField(rules);
    if (auto* controller = m_global.appController())
        controller->setupClashConfigDebounce();
}

} // namespace kestivo
