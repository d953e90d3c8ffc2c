/*
 * Turns the toggle's flags and the run time's presence into one visual and signals when it
 * differs. The toggle's callback and the run-time watch both end in update(), while tap() passes
 * the other way, into the toggle.
 */
#include "ui/live_connect_binding.h"

#include "state/holders/app_state_notifier.h"

namespace kestivo {

LiveConnectBinding::LiveConnectBinding(HolderContainer& holders, std::unique_ptr<ConnectToggle> toggle, QObject* parent)
    : LiveConnectBinding(holders.get(runTimeProvider).node(), std::move(toggle), parent)
{ }

LiveConnectBinding::LiveConnectBinding(std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime,
                                       std::unique_ptr<ConnectToggle> toggle, QObject* parent)
    : QObject(parent)
    , m_runTime(std::move(runTime))
    , m_toggle(std::move(toggle))
{
    Q_ASSERT(m_toggle);
    m_toggle->setOnChanged([this] { update(); });
    m_watch = reactive::watch(m_runTime, [this](const auto&, const auto&) { update(); });
    m_visual = connectVisual(m_toggle->flags(), m_runTime->get().has_value());
}

void LiveConnectBinding::tap()
{
    if (m_visual.tappable)
        m_toggle->handleSwitchStart();
}

void LiveConnectBinding::update()
{
    const auto next = connectVisual(m_toggle->flags(), m_runTime->get().has_value());
    // A run time moving from 1000 to 2000 is still present, so the visual stays equal and no
    // signal goes out.
    if (next == m_visual)
        return;
    m_visual = next;
    Q_EMIT visualChanged();
}

} // namespace kestivo
