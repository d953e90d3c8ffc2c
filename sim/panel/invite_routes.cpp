/*
 * Answers invite, commission, withdrawal and transfer calls for one panel kind. The dispatcher
 * finds the caller's account by email before it matches a route, so without an account every route
 * here comes back as nullopt. Codes and commission history are kept in memory by email, while the
 * balances belong to the shared account object, which withdraw and transfer change in place. Each
 * changing route makes its checks first and returns on the first failure, so a refused call leaves
 * codes and balances as they were.
 */
#include "invite_routes.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace sim {

namespace {

// The seeded demo account starts with two codes, so it can create three more before save refuses.
constexpr int kMaxCodes = 5;

QString randomCode()
{
    // I, O, 0 and 1 are absent, which leaves 32 characters. The array size counts the closing
    // null, hence the minus one: indexes run from 0 to 31.
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return code;
}

} // namespace

InviteRoutes::InviteRoutes(PanelAccounts& accounts, PanelKind kind)
    : m_accounts(accounts)
    , m_kind(kind)
{
    const QString demo = QStringLiteral("demo@kestivo.test");
    m_codes[demo] = { { QStringLiteral("KST2024A"), 1714003600 }, { QStringLiteral("KST2024B"), 1714007200 } };
    // 23 entries: two full pages of ten and a short third page.
    Json entries = Json::array();
    // The status runs through 0 to 3 by i % 4, and each entry is a day later than the one before.
    // Entry 23 gets id 123, trade number 20240123, get_amount 223 and status 3.
    for (int i = 1; i <= 23; ++i)
        entries.push_back(Json { { "id", 100 + i },
                                 { "order_amount", 1999 },
                                 { "trade_no", "20240" + std::to_string(100 + i) },
                                 { "get_amount", 200 + i },
                                 { "commission_status", i % 4 },
                                 { "created_at", 1714000000 + i * 86400 } });
    m_commission[demo] = entries;
}

std::optional<PanelReply> InviteRoutes::handle(const PanelCall& call)
{
    Account* account = m_accounts.edit(call.email);
    if (!account)
        return std::nullopt;
    if (call.is("GET", "/user/invite/fetch"))
        return fetch(*account);
    if (call.is("GET", "/user/invite/save"))
        return save(*account);
    if (call.is("GET", "/user/invite/details"))
        return details(call);
    if (call.is("POST", "/user/ticket/withdraw"))
        return withdraw(*account, call.body);
    if (call.is("POST", "/user/transfer"))
        return transfer(*account, call.body);
    return std::nullopt;
}

PanelReply InviteRoutes::fetch(const Account& account)
{
    const bool x = m_kind == PanelKind::xboard;
    // value() gives an empty list for an account without codes and adds no entry to the hash. The
    // reference keeps the returned temporary alive for the whole function.
    const auto& codes = m_codes.value(account.email);
    Json list = Json::array();
    for (int i = 0; i < codes.size(); ++i) {
        Json code { { "user_id", account.id }, { "code", codes.at(i).code.toStdString() } };
        // XBoard codes gain a view count (12, 24, ...). For V2Board the object is rebuilt with an
        // id from 50 up; the old code text is read before the assignment replaces it.
        if (x)
            code["pv"] = 12 * (i + 1);
        else
            code = Json { { "id", 50 + i }, { "user_id", account.id }, { "code", code["code"] } };
        code["status"] = 0;
        code["created_at"] = codes.at(i).createdAt;
        code["updated_at"] = codes.at(i).createdAt;
        list.push_back(code);
    }
    const qint64 pending = 200;
    const qint64 total = 1500;
    // The available commission sits at index 1 for XBoard and at index 4 for V2Board, so a client
    // has to know the kind before it reads the array.
    Json stat = Json::array({ codes.isEmpty() ? 0 : 3 });
    if (x)
        stat.insert(stat.end(), { Json(account.commissionBalanceCents), Json(pending), Json(10) });
    else
        stat.insert(stat.end(), { Json(total), Json(pending), Json(10), Json(account.commissionBalanceCents) });
    return success(m_kind, Json { { "codes", list }, { "stat", stat } });
}

PanelReply InviteRoutes::save(const Account& account)
{
    // operator[] creates the list on an account's first save. Appending keeps the oldest code
    // first.
    auto& codes = m_codes[account.email];
    if (codes.size() >= kMaxCodes)
        return failure(m_kind, 400, QStringLiteral("已达到创建数量上限"));
    codes.append({ randomCode(), QDateTime::currentSecsSinceEpoch() });
    return success(m_kind, true);
}

// Pages count from 1. With current=3 and page_size=10 the loop covers indexes 20 to 22 of the 23
// seeded entries. A missing or non-numeric value parses as 0 and is raised to 1, and a page past
// the end gives an empty list with the full total.
PanelReply InviteRoutes::details(const PanelCall& call) const
{
    const int page = std::max(1, call.queryValue(QStringLiteral("current")).toInt());
    const int size = std::max(1, call.queryValue(QStringLiteral("page_size")).toInt());
    const Json all = m_commission.value(call.email, Json::array());
    Json slice = Json::array();
    for (int i = (page - 1) * size; i < std::min<int>(page * size, int(all.size())); ++i)
        slice.push_back(all.at(i));
    // Both kinds send commission pages without their envelope.
    return PanelReply::json(200, Json { { "data", slice }, { "total", all.size() } });
}

PanelReply InviteRoutes::withdraw(Account& account, const Json& body)
{
    const QString method = textMember(body, "withdraw_method");
    if (!kWithdrawMethods.contains(method))
        return failure(m_kind, 422, QStringLiteral("不支持的提现方式"));
    if (textMember(body, "withdraw_account").isEmpty())
        return failure(m_kind, 422, QStringLiteral("提现账号不能为空"));
    // The threshold is in cents: exactly 500 passes, 499 is refused.
    if (account.commissionBalanceCents < 500)
        return failure(m_kind, 400, QStringLiteral("当前系统要求的提现门槛佣金需为5"));
    // A withdrawal takes the whole commission balance; the request carries no amount.
    account.commissionBalanceCents = 0;
    return success(m_kind, true);
}

PanelReply InviteRoutes::transfer(Account& account, const Json& body)
{
    // A missing member becomes null and fails the integer test below, as do strings and fractions.
    const Json amount = body.value("transfer_amount", Json());
    if (!amount.is_number_integer() || amount.get<qint64>() <= 0)
        return failure(m_kind, 422, QStringLiteral("划转金额不能为空"));
    // The full balance may be moved. With 1000 cents of commission, 1000 passes and 1001 is
    // refused; the amount then leaves one balance and enters the other, so their sum stays the
    // same.
    if (amount.get<qint64>() > account.commissionBalanceCents)
        return failure(m_kind, 400, QStringLiteral("推广佣金余额不足"));
    account.commissionBalanceCents -= amount.get<qint64>();
    account.balanceCents += amount.get<qint64>();
    return success(m_kind, true);
}

} // namespace sim
