/*
 * Builds the adapter of each API family that fits the panel kind. Every create method names its
 * XBoard class, its V2Board class and the interface to return, and forKind makes one of the two
 * over the shared transport. The order of the template arguments matters: a swapped pair would
 * still compile, as both classes convert to the same interface.
 */
#include "boardsdk/api_factory.h"

#include "boardsdk/auth_adapter.h"
#include "boardsdk/config_adapter.h"
#include "boardsdk/invite_adapter.h"
#include "boardsdk/notice_adapter.h"
#include "boardsdk/order_adapter.h"
#include "boardsdk/payment_adapter.h"
#include "boardsdk/plan_adapter.h"
#include "boardsdk/subscription_adapter.h"
#include "boardsdk/ticket_adapter.h"
#include "boardsdk/user_adapter.h"

namespace kestivo::boardsdk {

namespace {
/// The XBoard family's class for xboard, the V2Board family's for the others.
template <typename XBoard, typename V2Board, typename Api>
std::unique_ptr<Api> forKind(PanelType type, const std::shared_ptr<HttpService>& http)
{
    // A plain test, not a switch: a kind added to PanelType later would take the V2Board class
    // without any hint from the compiler.
    if (type == PanelType::xboard)
        return std::make_unique<XBoard>(http);
    return std::make_unique<V2Board>(http);
}
} // namespace

std::unique_ptr<AuthApi> ApiFactory::createAuthApi() const
{
    // The interface must be written out, since a type that appears only in the return type cannot
    // be deduced.
    return forKind<XBoardAuthAdapter, V2BoardAuthAdapter, AuthApi>(m_type, m_http);
}

std::unique_ptr<UserApi> ApiFactory::createUserApi() const
{
    return forKind<XBoardUserAdapter, V2BoardUserAdapter, UserApi>(m_type, m_http);
}

std::unique_ptr<SubscriptionApi> ApiFactory::createSubscriptionApi() const
{
    return forKind<XBoardSubscriptionAdapter, V2BoardSubscriptionAdapter, SubscriptionApi>(m_type, m_http);
}

std::unique_ptr<ConfigApi> ApiFactory::createConfigApi() const
{
    return forKind<XBoardConfigAdapter, V2BoardConfigAdapter, ConfigApi>(m_type, m_http);
}

std::unique_ptr<NoticeApi> ApiFactory::createNoticeApi() const
{
    return forKind<XBoardNoticeAdapter, V2BoardNoticeAdapter, NoticeApi>(m_type, m_http);
}

std::unique_ptr<PlanApi> ApiFactory::createPlanApi() const
{
    return forKind<XBoardPlanAdapter, V2BoardPlanAdapter, PlanApi>(m_type, m_http);
}

std::unique_ptr<PaymentApi> ApiFactory::createPaymentApi() const
{
    return forKind<XBoardPaymentAdapter, V2BoardPaymentAdapter, PaymentApi>(m_type, m_http);
}

std::unique_ptr<OrderApi> ApiFactory::createOrderApi() const
{
    return forKind<XBoardOrderAdapter, V2BoardOrderAdapter, OrderApi>(m_type, m_http);
}

std::unique_ptr<InviteApi> ApiFactory::createInviteApi() const
{
    return forKind<XBoardInviteAdapter, V2BoardInviteAdapter, InviteApi>(m_type, m_http);
}

std::unique_ptr<TicketApi> ApiFactory::createTicketApi() const
{
    // The factory keeps no pointer to what it made, so the caller alone decides how long the
    // object lives.
    return forKind<XBoardTicketAdapter, V2BoardTicketAdapter, TicketApi>(m_type, m_http);
}

} // namespace kestivo::boardsdk
