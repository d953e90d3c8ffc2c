/*
 * Holds two switches that start as false, developer mode and the TUN fallback, and publishes them
 * to watchers. Developer mode is read from the preferences by a detached task that create starts,
 * and later changes are published first and stored after. The fallback flag is kept in memory
 * only, and its turning on is announced through the controller.
 */
#include "state/holders/dev_mode_notifier.h"

#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/preferences.h"

namespace kestivo {

namespace {
const QString kDeveloperMode = QStringLiteral("developer_mode");
}

DevModeNotifier::DevModeNotifier(Preferences& preferences)
    : m_preferences(preferences)
    , m_state(reactive::Source<bool>::make(false))
{ }

std::shared_ptr<DevModeNotifier> DevModeNotifier::create(Preferences& preferences)
{
    auto holder = std::make_shared<DevModeNotifier>(preferences);
    detachTask(holder->load());
    return holder;
}

QCoro::Task<> DevModeNotifier::load()
{
    // The read can outlast the holder, so after the wait only this weak pointer is used to reach
    // it. It needs a shared owner, which is why create makes the holder before calling load.
    std::weak_ptr<DevModeNotifier> weak = weak_from_this();
    Preferences& preferences = m_preferences;
    const bool stored = co_await preferences.getFlag(kDeveloperMode);
    if (auto self = weak.lock())
        self->m_state->set(stored);
}

QCoro::Task<> DevModeNotifier::enable()
{
    if (state())
        co_return;
    m_state->set(true);
    co_await m_preferences.setFlag(kDeveloperMode, true);
}

QCoro::Task<> DevModeNotifier::disable()
{
    if (!state())
        co_return;
    m_state->set(false);
    co_await m_preferences.setFlag(kDeveloperMode, false);
}

const Provider<DevModeNotifier> devModeProvider { "devModeProvider", [](HolderContainer& c) {
                                                     return DevModeNotifier::create(c.global().preferences());
                                                 } };

TunFallback::TunFallback(GlobalState& global)
    : m_global(global)
    , m_state(reactive::Source<bool>::make(false))
{ }

void TunFallback::onFallback(bool active)
{
    // Taken before the new value is set, because only a step from false to true shows the notice;
    // a repeated true stays silent.
    const bool was = state();
    m_state->set(active);
    if (active && !was) {
        if (auto* controller = m_global.appController())
            controller->showNotifier(appLocalizations().text(QStringLiteral("tunFallbackToSystemProxy")));
    }
}

const Provider<TunFallback> tunFallbackProvider { "tunFallbackProvider", [](HolderContainer& c) {
                                                     return std::make_shared<TunFallback>(c.global());
                                                 } };

} // namespace kestivo
