#include "state/holders/app_config_notifier.h"

#include "state/global_state.h"

namespace kestivo {

AppConfigNotifier::AppConfigNotifier(GlobalState& global)
    : m_global(global)
    , m_state(reactive::Source<Config>::make(global.config()))
{ }

void AppConfigNotifier::updateConfig(const std::function<Config(const Config&)>& fn)
{
    Config next = fn(state());
    if (next == state())
        return;
    // Watchers run at the end of the batch, when the mirror already holds
    // the new record.
    reactive::Batch batch;
    m_state->set(next);
    m_global.setConfig(std::move(next));
}

} // namespace kestivo
