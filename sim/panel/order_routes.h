#pragma once

// Orders, checkout, payment methods and coupons. The demo account starts with
// orders that are unpaid, cancelled, completed and discounted and a top-up,
// so that it can buy once the unpaid one is cleared; the busy account keeps
// an order that is being activated, which refuses every new order as real
// panels do. V2Board panels answer a checkout with "type" and "data" at the
// top of the answer; XBoard panels put both inside the answer's "data".
// Stock XBoard panels take no top-up orders.

#include "panel_accounts.h"
#include "panel_call.h"

#include <QList>

namespace sim {

class OrderRoutes : public RouteFamily {
public:
    OrderRoutes(PanelAccounts& accounts, PanelKind kind);
    std::optional<PanelReply> handle(const PanelCall& call) override;
    /// POST /_sim/settle?trade_no=T[&to=3]: the payment of the order arrives,
    /// moving it one step (unpaid -> being activated -> completed) or straight
    /// to `to`; a completed top-up credits its owner's balance.
    PanelReply settle(const QString& tradeNo, std::optional<int> to);

private:
    Json* findOrder(const QString& email, const QString& tradeNo);
    Json orderView(const Json& order) const;
    PanelReply save(const PanelCall& call);
    PanelReply checkout(const PanelCall& call);
    PanelReply cancel(const PanelCall& call);
    PanelReply paymentMethods(const PanelCall& call) const;
    PanelReply checkCoupon(const PanelCall& call) const;
    void add(const QString& email, const QString& tradeNo, int planId, const QString& period, qint64 total, int status,
             qint64 createdAt);

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    /// Each order with its owner under "email".
    QList<Json> m_orders;
    int m_nextTrade = 1;
};

} // namespace sim
