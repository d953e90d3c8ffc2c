#pragma once

// The connect control's guard over the process-wide subscription guard: the
// guard's verdicts as the texts the control shows, and the renewal prompt
// for the verdict that blocked last.

#include "subscription/subscription_guard_service.h"
#include "views/home/connect_guard.h"

#include <optional>

namespace kestivo {

class SubscriptionConnectGuard : public ConnectGuard {
public:
    explicit SubscriptionConnectGuard(subscription::SubscriptionGuardService& guard)
        : m_guard(guard)
    { }

    std::optional<ConnectVerdict> checkBeforeConnect() override;
    QCoro::Task<std::optional<ConnectVerdict>> checkBeforeConnectFresh() override;
    void promptBlockedConnect(const ConnectVerdict& verdict) override;
    void startGuard() override { m_guard.startGuard(); }
    void stopGuard() override { m_guard.stopGuard(); }

private:
    std::optional<ConnectVerdict> remember(std::optional<subscription::SubscriptionStatusResult> result);

    subscription::SubscriptionGuardService& m_guard;
    std::optional<subscription::SubscriptionStatusResult> m_lastBlock;
};

} // namespace kestivo
