#include "account_page_routes.h"

#include "invite_routes.h"

#include <QDateTime>

namespace sim {

namespace {

qint64 today()
{
    return QDateTime::currentSecsSinceEpoch() / 86400;
}

} // namespace

bool AccountPageSwitches::set(const QString& name, bool on)
{
    if (name == QLatin1String("checkin"))
        checkin = on;
    else if (name == QLatin1String("checkin-refused"))
        checkinRefused = on;
    else if (name == QLatin1String("fork-gift-card"))
        forkGiftCard = on;
    else if (name == QLatin1String("password-ends-sessions"))
        passwordEndsSessions = on;
    else
        return false;
    return true;
}

std::optional<PanelReply> AccountPageRoutes::handle(const PanelCall& call)
{
    if (call.is("POST", "/user/changePassword"))
        return changePassword(call);
    if (call.is("GET", "/user/comm/config"))
        return success(m_kind,
                       Json { { "is_telegram", 1 },
                              { "telegram_discuss_link", "https://t.me/kestivo_demo" },
                              { "stripe_pk", Json() },
                              { "withdraw_methods", withdrawMethodsJson() },
                              { "withdraw_close", 0 },
                              { "currency", "CNY" },
                              { "currency_symbol", "¥" },
                              { "commission_distribution_enable", 0 } });
    if (m_kind == PanelKind::xboard && call.is("POST", "/user/gift-card/redeem"))
        return redeem(call, textMember(call.body, "code"));
    if (m_switches.forkGiftCard && call.is("POST", "/user/redeemgiftcard"))
        return redeem(call, textMember(call.body, "giftcard"));
    if (m_switches.checkin && call.is("GET", "/user/checkin"))
        return checkinStatus(call);
    if (m_switches.checkin && call.is("POST", "/user/checkin"))
        return checkin(call);
    return std::nullopt;
}

PanelReply AccountPageRoutes::changePassword(const PanelCall& call)
{
    const QString oldPassword = textMember(call.body, "old_password");
    const QString newPassword = textMember(call.body, "new_password");
    if (!m_accounts.checkPassword(call.email, oldPassword))
        return failure(m_kind, 400, QStringLiteral("旧密码有误"));
    if (newPassword.size() < 8 || newPassword.size() > 256)
        return failure(m_kind, 422, QStringLiteral("密码必须大于8个字符"));
    m_accounts.setPassword(call.email, newPassword);
    if (m_switches.passwordEndsSessions)
        m_accounts.revoke(call.email);
    return success(m_kind, true);
}

PanelReply AccountPageRoutes::redeem(const PanelCall& call, const QString& code)
{
    if (code.isEmpty())
        return failure(m_kind, 422, QStringLiteral("请输入礼品卡"));
    if (m_usedCodes.contains(code))
        return failure(m_kind, 400, QStringLiteral("该礼品卡已被使用"));
    if (code != kValidGiftCode)
        return failure(m_kind, 400, QStringLiteral("礼品卡无效"));
    Account* account = m_accounts.edit(call.email);
    if (!account)
        return signedOut(m_kind);
    m_usedCodes.insert(code);
    account->balanceCents += kGiftCents;
    return success(m_kind, true);
}

PanelReply AccountPageRoutes::checkinStatus(const PanelCall& call)
{
    const CheckinDay day = m_checkins.value(call.email);
    const bool checked = day.day == today();
    return success(m_kind,
                   Json { { "enabled", true },
                          { "checked_today", checked },
                          { "streak", day.day >= today() - 1 ? day.streak : 0 },
                          { "reason", Json() } });
}

PanelReply AccountPageRoutes::checkin(const PanelCall& call)
{
    if (m_switches.checkinRefused)
        return success(m_kind, Json { { "success", false }, { "message", "签到活动暂未开放" } });
    CheckinDay& day = m_checkins[call.email];
    if (day.day == today())
        return success(m_kind, Json { { "success", false }, { "message", "今日已签到" } });
    day.streak = day.day == today() - 1 ? day.streak + 1 : 1;
    day.day = today();
    return success(m_kind, Json { { "success", true }, { "streak", day.streak }, { "traffic", "100 MB" } });
}

} // namespace sim
