/*
 * Simulates the order side of a subscription panel, with orders held in memory as Json objects,
 * newest first, each tagged with its owner's e-mail. handle() picks the route, and the panel kind
 * fixed at construction shapes the replies. A purchase starts in save(), which prices it and takes
 * what it can from the balance in the shared PanelAccounts. checkout() then records a payment
 * method and settle() plays the arriving payment, while cancel() gives the balance back instead.
 * Status 0 is unpaid, 1 being activated, 2 cancelled and 3 completed; only 0 and 1 count as open.
 */
#include "order_routes.h"

#include "plan_routes.h"

#include <QDateTime>

namespace sim {

namespace {

// One coupon of the fixed list. An empty planIds or periods means no limit of that sort, not that
// nothing is allowed.
struct Coupon {
    const char* code;
    int type;
    // Its unit depends on type: 500 with type 1 takes off 500 cents, 10 with type 2 takes off 10
    // percent.
    int value;
    QList<int> planIds;
    QStringList periods = {};
};

// The list is built on the first call and shared from then on, so the returned reference stays
// valid for later callers.
const QList<Coupon>& coupons()
{
    // type 1: cents off; type 2: percent off.
    static const QList<Coupon> list { { "SAVE10", 2, 10, {} },
                                      { "MINUS500", 1, 500, { 1, 2 } },
                                      { "YEAR20", 2, 20, {}, { QStringLiteral("year_price") } } };
    return list;
}

// Searches the catalog of the given panel kind and gives an empty name when no plan has this id,
// so the caller needs no error path.
QString planName(PanelKind kind, int planId)
{
    for (const Json& p : planCatalog(kind)) {
        if (p.at("id") == planId)
            return QString::fromStdString(p.at("name").get<std::string>());
    }
    return {};
}

/// The panels' refusal of a coupon for a plan or a period it is not for;
/// none when it may be used.
std::optional<QString> couponRefusal(const Coupon& coupon, int planId, const QString& period)
{
    if (!coupon.planIds.isEmpty() && !coupon.planIds.contains(planId))
        return QStringLiteral("该优惠券无法用于该订阅");
    // An empty period passes even a coupon limited to certain periods, so a coupon check sent
    // without a period still succeeds. save() has already found a price for its period before it
    // asks.
    if (!coupon.periods.isEmpty() && !period.isEmpty() && !coupon.periods.contains(period))
        return QStringLiteral("该优惠券无法用于该付款周期");
    return std::nullopt;
}

} // namespace

// Fills the list with sample orders. add() puts each one in front, so these calls must run from
// oldest to newest for a fetch to list the newest first.
OrderRoutes::OrderRoutes(PanelAccounts& accounts, PanelKind kind)
    : m_accounts(accounts)
    , m_kind(kind)
{
    const QString demo = QStringLiteral("demo@kestivo.test");
    add(demo, QStringLiteral("2024050112000001"), 1, QStringLiteral("year_price"), 17999, 3, 1714564800);
    add(demo, QStringLiteral("2024060112000002"), 1, QStringLiteral("month_price"), 1999, 4, 1717243200);
    // This trade number holds a space, an ampersand and a plus sign, which have special meanings
    // in a query string. A client has to escape them to ask for this order's details.
    add(demo, QStringLiteral("T 2024&07+03"), 2, QStringLiteral("onetime_price"), 29900, 2, 1719835200);
    // A top-up has plan id 0, which makes orderView() leave out the plan.
    add(demo, QStringLiteral("2024080112000004"), 0, QStringLiteral("deposit"), 5000, 3, 1722513600);
    add(QStringLiteral("busy@kestivo.test"), QStringLiteral("2024090112000005"), 1, QStringLiteral("quarter_price"),
        5499, 1, 1725192000);
    // This unpaid order blocks save() for the demo account until it is cancelled or completed.
    add(demo, QStringLiteral("2024100112000006"), 1, QStringLiteral("month_price"), 1999, 0, 1727784000);
}

// Stores the order at the front of the list. save() relies on that position to reach the order it
// has just added. The amount is in cents.
void OrderRoutes::add(const QString& email, const QString& tradeNo, int planId, const QString& period, qint64 total,
                      int status, qint64 createdAt)
{
    m_orders.prepend(Json { { "email", email.toStdString() },
                            { "plan_id", planId },
                            { "trade_no", tradeNo.toStdString() },
                            { "total_amount", total },
                            { "period", period.toStdString() },
                            { "status", status },
                            { "payment_id", status == 0 ? Json() : Json(1) },
                            { "created_at", createdAt } });
}

// Matches owner and trade number together, so another account's order looks the same as an unknown
// one: both give null. The e-mail is compared exactly, without folding case. The pointer leads
// into m_orders and must not be kept across add(), which can move the elements.
Json* OrderRoutes::findOrder(const QString& email, const QString& tradeNo)
{
    for (Json& order : m_orders) {
        if (order.at("email") == email.toStdString() && order.at("trade_no") == tradeNo.toStdString())
            return &order;
    }
    return nullptr;
}

// Builds what the client sees from a copy: the owner's e-mail is taken out and, for a plan order,
// a plan summary is put in. The stored order stays as it was, so findOrder() can still match its
// owner.
Json OrderRoutes::orderView(const Json& order) const
{
    Json out = order;
    out.erase("email");
    const int planId = order.at("plan_id").get<int>();
    if (planId > 0) {
        // A plan without a one-time price gets a null here, so the member is present either way.
        const auto onetime = planPrice(m_kind, planId, QStringLiteral("onetime_price"));
        const Json price = onetime ? centsJson(m_kind, *onetime) : Json();
        out["plan"] = Json { { "id", planId },
                             { "name", planName(m_kind, planId).toStdString() },
                             { "onetime_price", price },
                             { "content", "plan summary" } };
    }
    return out;
}

// Tries each route in turn and returns no value when none matches, which tells the caller that the
// call was not handled here. settle() is not reached from here; it is a public method of its own.
std::optional<PanelReply> OrderRoutes::handle(const PanelCall& call)
{
    if (call.is("GET", "/user/order/fetch")) {
        Json list = Json::array();
        for (const Json& order : m_orders) {
            // The list holds the orders of every account, so each answer has to be filtered by
            // owner.
            if (order.at("email") == call.email.toStdString())
                list.push_back(orderView(order));
        }
        return success(m_kind, list);
    }
    if (call.is("GET", "/user/order/detail")) {
        const Json* order = findOrder(call.email, call.queryValue(QStringLiteral("trade_no")));
        if (!order)
            return failure(m_kind, 400, QStringLiteral("订单不存在或已过期"));
        return success(m_kind, orderView(*order));
    }
    if (call.is("POST", "/user/order/save"))
        return save(call);
    if (call.is("POST", "/user/order/checkout"))
        return checkout(call);
    if (call.is("POST", "/user/order/cancel"))
        return cancel(call);
    if (call.is("GET", "/user/order/getPaymentMethod"))
        return paymentMethods(call);

    if (call.is("POST", "/user/coupon/check"))
        return checkCoupon(call);
    return std::nullopt;
}

// Creates an unpaid order and answers with its trade number. Every refusal returns before the
// balance is touched, so a failed request costs nothing; keep new checks above that point.
PanelReply OrderRoutes::save(const PanelCall& call)
{
    // Allows an account one open order at a time, whether unpaid or being activated. The other
    // statuses do not block a new one.
    for (const Json& order : m_orders) {
        const bool open = order.at("status") == 0 || order.at("status") == 1;
        if (order.at("email") == call.email.toStdString() && open)
            return failure(m_kind, 400, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
    }
    const Json& body = call.body;
    const int planId = body.value("plan_id", -1);
    const QString period = textMember(body, "period");
    qint64 total = 0;
    // Stock XBoard validates the period against the plan prices and knows no
    // deposit amount.
    if (period == QLatin1String("deposit") && m_kind == PanelKind::xboard)
        return failure(m_kind, 422, QStringLiteral("订阅周期有误"));
    if (period == QLatin1String("deposit")) {
        // The amount must be a whole number of cents above zero; a missing amount, a text or a
        // fraction such as 10.5 is refused.
        const Json deposit = body.value("deposit_amount", Json());
        if (!deposit.is_number_integer() || deposit.get<qint64>() <= 0)
            return failure(m_kind, 422, QStringLiteral("充值金额无效"));
        total = deposit.get<qint64>();
    } else {
        // No price for this plan and period means it is not on sale. A missing plan_id arrives
        // here as -1.
        const auto price = planPrice(m_kind, planId, period);
        if (!price)
            return failure(m_kind, 400, QStringLiteral("该订阅周期无法进行购买，请选择其他周期"));
        total = *price;
        const QString code = textMember(body, "coupon_code");
        if (!code.isEmpty()) {
            // Tells an unknown code, refused after the loop, from a known one that does not fit
            // the plan or period, refused inside it with its own message.
            bool found = false;
            for (const Coupon& coupon : coupons()) {
                // The comparison is case-sensitive: "save10" does not match "SAVE10".
                if (code != QLatin1String(coupon.code))
                    continue;
                if (const auto refusal = couponRefusal(coupon, planId, period))
                    return failure(m_kind, 400, *refusal);
                // Integer division drops the fraction of the reduction. At a total of 1999, SAVE10
                // takes off 1999 * 10 / 100 = 199 and leaves 1800, while MINUS500 leaves 1499.
                total -= coupon.type == 1 ? coupon.value : total * coupon.value / 100;
                found = true;
            }
            if (!found)
                return failure(m_kind, 400, QStringLiteral("优惠券无效"));
        }
        // A fixed reduction can exceed the price: 300 less 500 gives -200, which becomes 0 here,
        // before the later steps use it.
        total = std::max<qint64>(total, 0);
    }
    // As the panels do: the VIP discount comes off a plan's price after the
    // coupon, then the balance pays what it can (refunded on cancel).
    Account* owner = m_accounts.edit(call.email);
    // The percentage applies to what the coupon left. A top-up is excluded, as its total is also
    // the sum credited later.
    if (owner && owner->discount && period != QLatin1String("deposit"))
        total -= total * *owner->discount / 100;
    qint64 balanceUsed = 0;
    // The balance must be above zero, because std::min would pick a negative one and subtracting
    // it would raise the total. Top-ups are not paid from the balance they are meant to fill.
    if (owner && owner->balanceCents > 0 && total > 0 && period != QLatin1String("deposit")) {
        // With a balance of 1250 and a total of 1999, 1250 is used, the balance drops to 0 and 749
        // remains to pay.
        balanceUsed = std::min(owner->balanceCents, total);
        owner->balanceCents -= balanceUsed;
        total -= balanceUsed;
    }
    // Joins 2025, the current seconds and a counter padded to four digits. The counter keeps two
    // orders made within the same second apart.
    const QString tradeNo = QStringLiteral("2025%1%2")
                                .arg(QDateTime::currentSecsSinceEpoch())
                                .arg(m_nextTrade++, 4, 10, QLatin1Char('0'));
    add(call.email, tradeNo, planId, period, std::max<qint64>(total, 0), 0, QDateTime::currentSecsSinceEpoch());
    // add() has just put the new order first. The amount is kept with the order so that cancel()
    // can return exactly what was taken.
    m_orders.first()["balance_amount"] = balanceUsed;
    return success(m_kind, tradeNo.toStdString());
}

// Accepts only an unpaid order. Choosing a method leaves the status at 0, so the client may check
// out again with another method until settle() moves the order on.
PanelReply OrderRoutes::checkout(const PanelCall& call)
{
    Json* order = findOrder(call.email, textMember(call.body, "trade_no"));
    if (!order)
        return failure(m_kind, 400, QStringLiteral("订单不存在或已过期"));
    if (order->at("status") != 0)
        return failure(m_kind, 400, QStringLiteral("订单已支付或已取消"));
    const QString method = textMember(call.body, "method");
    int type = 0;
    Json data;
    // Nothing is left to pay, for instance when the balance covered the price, so the order
    // completes at once and the method is not looked at. Top-ups cannot get here, since save()
    // refuses amounts below 1, so no balance needs crediting.
    if (order->at("total_amount") == 0) {
        type = -1;
        data = true;
        (*order)["status"] = 3;
    } else if (method == QLatin1String("1")) {
        type = 0;
        data = "https://qr.alipay.com/bax0" + order->at("trade_no").get<std::string>();
    } else if (method == QLatin1String("2")) {
        type = 1;
        data = "https://checkout.stripe.test/pay/" + order->at("trade_no").get<std::string>();
    } else {
        return failure(m_kind, 400, QStringLiteral("支付方式不可用"));
    }
    // An order that cost nothing keeps its null payment_id. The branches above let only "1" and
    // "2" through, so toInt() cannot fail here.
    if (type != -1)
        (*order)["payment_id"] = method.toInt();
    if (m_kind == PanelKind::v2board)
        return PanelReply::json(200, Json { { "type", type }, { "data", data } });
    return success(m_kind, Json { { "type", type }, { "data", data } });
}

// Cancels an unpaid order and refunds the balance that save() took. Setting status 2 makes a
// second cancel fail the check above it, so the refund happens once.
PanelReply OrderRoutes::cancel(const PanelCall& call)
{
    Json* order = findOrder(call.email, textMember(call.body, "trade_no"));
    if (!order)
        return failure(m_kind, 400, QStringLiteral("订单不存在或已过期"));
    if (order->at("status") != 0)
        return failure(m_kind, 400, QStringLiteral("只可以取消待支付订单"));
    (*order)["status"] = 2;
    // Seeded orders have no balance_amount, so the default of 0 refunds nothing for them.
    if (Account* owner = m_accounts.edit(call.email))
        owner->balanceCents += order->value("balance_amount", qint64(0));
    return success(m_kind, true);
}

// Finds the order by trade number alone, whoever owns it.
PanelReply OrderRoutes::settle(const QString& tradeNo, std::optional<int> to)
{
    for (Json& order : m_orders) {
        if (order.at("trade_no") != tradeNo.toStdString())
            continue;
        const int status = order.at("status").get<int>();
        if (status != 0 && status != 1)
            return PanelReply::json(409, Json { { "message", "the order is not open" } });
        // Without a target the order moves one step: 0 becomes 1, and 1 becomes 3, because 2 means
        // cancelled and has to be skipped.
        const int next = to.value_or(status + 1 == 2 ? 3 : status + 1);
        if (next != 1 && next != 3)
            return PanelReply::json(400, Json { { "message", "an order settles to 1 or 3" } });
        order["status"] = next;
        // An order can be settled without a checkout; it then gets method 1, so a settled order
        // always names a payment method.
        if (order.at("payment_id").is_null())
            order["payment_id"] = 1;
        // The credit comes only with completion. Status 3 is refused at the next call, so a top-up
        // of 5000 adds 5000 cents once.
        if (next == 3 && order.at("period") == "deposit") {
            const QString email = QString::fromStdString(order.at("email").get<std::string>());
            if (Account* owner = m_accounts.edit(email))
                owner->balanceCents += order.at("total_amount").get<qint64>();
        }
        return PanelReply::json(200, Json { { "status", next } });
    }
    return PanelReply::json(404, Json { { "message", "unknown order" } });
}

// Lists two methods whose ids match the values checkout() accepts. The icon address is made by
// cutting the subscribe path off the end of subscribeBase, which must therefore end with that
// path.
PanelReply OrderRoutes::paymentMethods(const PanelCall& call) const
{
    // The icon is the stand-in's own, beside its API (served to anyone, as
    // the guide's pictures are): a demo asks nothing outside the machine.
    const std::string icon
        = (call.subscribeBase.chopped(int(qstrlen("/client/subscribe"))) + QStringLiteral("/guide/stripe.svg"))
              .toStdString();
    Json methods = Json::array();
    if (m_kind == PanelKind::v2board) {
        methods.push_back(Json { { "id", 1 },
                                 { "name", "支付宝" },
                                 { "payment", "AlipayF2F" },
                                 { "icon", Json() },
                                 { "handling_fee_fixed", Json() },
                                 { "handling_fee_percent", "0.6" } });
        methods.push_back(Json { { "id", 2 },
                                 { "name", "Stripe" },
                                 { "payment", "StripeCheckout" },
                                 { "icon", icon },
                                 { "handling_fee_fixed", 100 },
                                 { "handling_fee_percent", Json() } });
        return success(m_kind, methods);
    }
    // This shape differs from the one above in members and types, such as a fee as text in one
    // entry and as a number in the other, so clients must read both.
    methods.push_back(Json { { "id", 1 },
                             { "name", "Alipay" },
                             { "payment", "AlipayF2F" },
                             { "icon", Json() },
                             { "handling_fee_fixed", "0" },
                             { "fee_percent", 0.6 },
                             { "is_available", true },
                             { "min_amount", 1 },
                             { "max_amount", 5000 } });
    methods.push_back(Json { { "id", 2 },
                             { "name", "Stripe" },
                             { "payment", "StripeCheckout" },
                             { "icon", icon },
                             { "handling_fee_fixed", 100 },
                             { "handling_fee_percent", 2.5 },
                             { "config", Json { { "currency", "usd" } } },
                             { "description", "Cards" } });
    return success(m_kind, methods);
}

// Only looks a coupon up: it neither reserves nor counts a use, and save() runs the same
// couponRefusal() again when the order is made.
PanelReply OrderRoutes::checkCoupon(const PanelCall& call) const
{
    const QString code = textMember(call.body, "code");
    const int planId = call.body.value("plan_id", -1);
    for (const Coupon& coupon : coupons()) {
        if (code != QLatin1String(coupon.code))
            continue;
        if (const auto refusal = couponRefusal(coupon, planId, textMember(call.body, "period")))
            return failure(m_kind, 400, *refusal);
        const bool x = m_kind == PanelKind::xboard;
        // Stays null for a coupon without a plan limit. For plans 1 and 2, XBoard gets a list of
        // the texts "1" and "2", and V2Board the single text "1, 2".
        Json limits = Json();
        if (!coupon.planIds.isEmpty()) {
            if (x) {
                limits = Json::array();
                for (int id : coupon.planIds)
                    limits.push_back(std::to_string(id));
            } else {
                QStringList ids;
                for (int id : coupon.planIds)
                    ids << QString::number(id);
                limits = ids.join(QStringLiteral(", ")).toStdString();
            }
        }
        Json periods = Json();
        if (!coupon.periods.isEmpty()) {
            periods = Json::array();
            for (const QString& period : coupon.periods)
                periods.push_back(period.toStdString());
        }
        // V2Board panels send several numbers as text.
        return success(m_kind,
                       Json { { "id", coupon.type },
                              { "name", std::string(coupon.code) + " coupon" },
                              { "code", coupon.code },
                              { "type", x ? Json(coupon.type) : Json(std::to_string(coupon.type)) },
                              { "value", x ? Json(coupon.value) : Json(std::to_string(coupon.value)) },
                              { "limit_use", Json() },
                              { "limit_use_with_user", x ? Json(1) : Json("1") },
                              { "limit_plan_ids", limits },
                              { "limit_period", periods },
                              { "started_at", 1700000000 },
                              { "ended_at", x ? Json(1900000000) : Json("1900000000") },
                              { "show", x ? Json(true) : Json(1) },
                              { "created_at", 1700000000 },
                              { "updated_at", 1700000000 } });
    }
    return failure(m_kind, 400, QStringLiteral("优惠券无效"));
}

} // namespace sim
