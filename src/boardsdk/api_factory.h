/*
 * Holds the panel kind and the HTTP transport and hands out API objects as interfaces, so callers
 * need not name a panel's concrete class. The create methods are const and independent of each
 * other, so they can be called in any order.
 */
#pragma once

// Picks each API family's implementation for the panel kind; creates a fresh
// object on every call over the one transport.

#include "boardsdk/auth_api.h"
#include "boardsdk/config_api.h"
#include "boardsdk/http_service.h"
#include "boardsdk/invite_api.h"
#include "boardsdk/notice_api.h"
#include "boardsdk/order_api.h"
#include "boardsdk/panel_type.h"
#include "boardsdk/payment_api.h"
#include "boardsdk/plan_api.h"
#include "boardsdk/subscription_api.h"
#include "boardsdk/ticket_api.h"
#include "boardsdk/user_api.h"

#include <memory>

namespace kestivo::boardsdk {

class ApiFactory {
public:
    ApiFactory(PanelType type, std::shared_ptr<HttpService> http)
        : m_type(type)
        , m_http(std::move(http))
    { }

    std::unique_ptr<AuthApi> createAuthApi() const;
    std::unique_ptr<UserApi> createUserApi() const;
    std::unique_ptr<TicketApi> createTicketApi() const;
    std::unique_ptr<InviteApi> createInviteApi() const;
    std::unique_ptr<OrderApi> createOrderApi() const;
    std::unique_ptr<PaymentApi> createPaymentApi() const;
    std::unique_ptr<PlanApi> createPlanApi() const;
    std::unique_ptr<NoticeApi> createNoticeApi() const;
    std::unique_ptr<ConfigApi> createConfigApi() const;
    std::unique_ptr<SubscriptionApi> createSubscriptionApi() const;

private:
    // Read anew on each create call, but no method changes it: another panel kind needs another
    // factory.
    PanelType m_type;
    // Shared ownership keeps the transport alive at least as long as the factory.
    std::shared_ptr<HttpService> m_http;
};

} // namespace kestivo::boardsdk
