/*
 * Defines one named provider per panel read, each a thin call into a service of the SDK.
 * panelRead() builds those without an argument and panelReadBy() those keyed by one; both store a
 * lambda and fetch nothing themselves. The SDK arrives as the lambda's parameter, so defining a
 * provider at program start does not need a ready client. These are namespace-scope objects, so
 * static initializers elsewhere must not rely on them being built.
 */
#include "account/providers/account_data_providers.h"

namespace kestivo::account {

namespace {

using boardsdk::BoardSDK;

// T has to be written out at each use, as it cannot be deduced from call. The container goes
// unused: these reads take nothing from other providers.
template <typename T, typename Fn> AutoProvider<PanelRead<T>> panelRead(const char* name, Fn call)
{
    return { name, [call](HolderContainer&) { return PanelRead<T>::make(call); } };
}

template <typename T, typename Arg, typename Fn> Family<PanelRead<T>, Arg> panelReadBy(const char* name, Fn call)
{
    // arg is a reference that may end with this call, so the inner lambda keeps its own copy. For
    // getTicketProvider with 42, the stored lambda runs call(sdk, 42), which asks getTicket(42).
    return { name, [call](HolderContainer&, const Arg& arg) {
                return PanelRead<T>::make([call, arg](BoardSDK& sdk) { return call(sdk, arg); });
            } };
}

} // namespace

const panel_read_detail::Auto<boardsdk::UserModel> getUserInfoProvider
    = panelRead<boardsdk::UserModel>("getUserInfoProvider", [](BoardSDK& sdk) { return sdk.user().getUserInfo(); });
const panel_read_detail::Auto<boardsdk::SubscriptionModel> getSubscriptionProvider
    = panelRead<boardsdk::SubscriptionModel>("getSubscriptionProvider",
                                             [](BoardSDK& sdk) { return sdk.subscription().getSubscription(); });
const panel_read_detail::Auto<QList<boardsdk::OrderModel>> getOrdersProvider = panelRead<QList<boardsdk::OrderModel>>(
    "getOrdersProvider", [](BoardSDK& sdk) { return sdk.order().getOrders(); });
const panel_read_detail::Auto<QList<boardsdk::PaymentMethodModel>> getPaymentMethodsProvider
    = panelRead<QList<boardsdk::PaymentMethodModel>>("getPaymentMethodsProvider",
                                                     [](BoardSDK& sdk) { return sdk.payment().getPaymentMethods(); });
const panel_read_detail::Auto<QList<boardsdk::PlanModel>> getPlansProvider
    = panelRead<QList<boardsdk::PlanModel>>("getPlansProvider", [](BoardSDK& sdk) { return sdk.plan().getPlans(); });
// The result is optional: an id may yield no plan, which a caller has to handle apart from a
// failed read.
const panel_read_detail::ByArg<std::optional<boardsdk::PlanModel>, qint64> getPlanProvider
    = panelReadBy<std::optional<boardsdk::PlanModel>, qint64>(
        "getPlanProvider", [](BoardSDK& sdk, qint64 id) { return sdk.plan().getPlan(id); });
const panel_read_detail::Auto<QList<boardsdk::NoticeModel>> getNoticesProvider
    = panelRead<QList<boardsdk::NoticeModel>>("getNoticesProvider",
                                              [](BoardSDK& sdk) { return sdk.notice().getNotices(); });
const panel_read_detail::Auto<QList<boardsdk::TicketModel>> getTicketsProvider
    = panelRead<QList<boardsdk::TicketModel>>("getTicketsProvider",
                                              [](BoardSDK& sdk) { return sdk.ticket().getTickets(); });
const panel_read_detail::ByArg<boardsdk::TicketDetailModel, qint64> getTicketProvider
    = panelReadBy<boardsdk::TicketDetailModel, qint64>(
        "getTicketProvider", [](BoardSDK& sdk, qint64 id) { return sdk.ticket().getTicket(id); });
const panel_read_detail::Auto<boardsdk::InviteInfoModel> getInviteInfoProvider = panelRead<boardsdk::InviteInfoModel>(
    "getInviteInfoProvider", [](BoardSDK& sdk) { return sdk.invite().getInviteInfo(); });
// The page number is the key and is passed on unchanged, with no range check here.
const panel_read_detail::ByArg<QList<boardsdk::CommissionDetailModel>, int> getCommissionDetailsProvider
    = panelReadBy<QList<boardsdk::CommissionDetailModel>, int>(
        "getCommissionDetailsProvider",
        [](BoardSDK& sdk, int page) { return sdk.invite().getCommissionDetails(page); });

} // namespace kestivo::account
