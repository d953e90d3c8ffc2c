/*
 * Translates the subscription guard's results into the title and message the connect control
 * shows. Both checks pass through remember(), which keeps the full result so that a later prompt
 * can hand it back to the guard. A check that blocks nothing clears it, and a prompt after that
 * does nothing.
 */
#include "views/home/subscription_connect_guard.h"

namespace kestivo {

std::optional<ConnectVerdict>
SubscriptionConnectGuard::remember(std::optional<subscription::SubscriptionStatusResult> result)
{
    m_lastBlock = std::move(result);
    if (!m_lastBlock)
        return std::nullopt;
    return ConnectVerdict { m_lastBlock->title(), m_lastBlock->getDetailMessage().value_or(QString()) };
}

std::optional<ConnectVerdict> SubscriptionConnectGuard::checkBeforeConnect()
{
    return remember(m_guard.checkBeforeConnect());
}

QCoro::Task<std::optional<ConnectVerdict>> SubscriptionConnectGuard::checkBeforeConnectFresh()
{
    auto result = co_await m_guard.checkBeforeConnectFresh();
    co_return remember(std::move(result));
}

void SubscriptionConnectGuard::promptBlockedConnect(const ConnectVerdict& verdict)
{
    // The guard prompts by the verdict's kind, which only the result it
    // gave last still carries.
    if (m_lastBlock && m_lastBlock->title() == verdict.title)
        m_guard.promptBlockedConnect(*m_lastBlock);
}

} // namespace kestivo
