#pragma once

// The account's read operations, one provider each. Pages and notifiers read
// the panel through these and never call the client themselves; each
// publishes the panel client's own model. A provider lives while somebody
// holds it and is made afresh (a new request) after that; a family has one
// per argument.

#include "account/providers/panel_read.h"
#include "boardsdk/board_sdk.h"
#include "common/holder_container.h"

#include <QList>

#include <optional>

namespace kestivo::account {

namespace panel_read_detail {
template <typename T> using Auto = AutoProvider<PanelRead<T>>;
template <typename T, typename Arg> using ByArg = Family<PanelRead<T>, Arg>;
} // namespace panel_read_detail

extern const panel_read_detail::Auto<boardsdk::UserModel> getUserInfoProvider;
extern const panel_read_detail::Auto<boardsdk::SubscriptionModel> getSubscriptionProvider;
extern const panel_read_detail::Auto<QList<boardsdk::OrderModel>> getOrdersProvider;
extern const panel_read_detail::Auto<QList<boardsdk::PaymentMethodModel>> getPaymentMethodsProvider;
extern const panel_read_detail::Auto<QList<boardsdk::PlanModel>> getPlansProvider;
/// None when the panel knows no plan with that identifier.
extern const panel_read_detail::ByArg<std::optional<boardsdk::PlanModel>, qint64> getPlanProvider;
extern const panel_read_detail::Auto<QList<boardsdk::NoticeModel>> getNoticesProvider;
extern const panel_read_detail::Auto<QList<boardsdk::TicketModel>> getTicketsProvider;
extern const panel_read_detail::ByArg<boardsdk::TicketDetailModel, qint64> getTicketProvider;
extern const panel_read_detail::Auto<boardsdk::InviteInfoModel> getInviteInfoProvider;
/// First page 1.
extern const panel_read_detail::ByArg<QList<boardsdk::CommissionDetailModel>, int> getCommissionDetailsProvider;

} // namespace kestivo::account
