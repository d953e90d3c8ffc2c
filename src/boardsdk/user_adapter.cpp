/*
 * Forwards each account call to the panel client and each check-in call to the check-in client,
 * awaiting the answer so that their exceptions reach the caller from here. Two results are
 * tightened on the way: a missing account record becomes an exception, and a reset counts only
 * with a usable link.
 */
#include "boardsdk/user_adapter.h"

#include <stdexcept>

namespace kestivo::boardsdk {

QCoro::Task<UserModel> UserAdapter::getUserInfo()
{
    const auto user = co_await m_user->getUserInfo();
    if (!user)
        throw std::runtime_error("User info is null");
    co_return *user;
}

QCoro::Task<bool> UserAdapter::updateUserInfo(Json fields)
{
    co_return co_await m_user->updateUserInfo(std::move(fields));
}

QCoro::Task<bool> UserAdapter::resetSecurity()
{
    const auto result = co_await m_user->resetSubscriptionLink();
    // A V2Board answer with "data": "" arrives as succeeded with an empty link, so the link is
    // checked too.
    co_return result.succeeded&& result.link && !result.link->isEmpty();
}

QCoro::Task<QString> UserAdapter::getQuickLoginUrl()
{
    co_return co_await m_user->getQuickLoginUrl();
}

QCoro::Task<QList<ActiveSession>> UserAdapter::getActiveSessions()
{
    co_return co_await m_user->getActiveSessions();
}

QCoro::Task<bool> UserAdapter::removeActiveSession(QString sessionId)
{
    co_return co_await m_user->removeActiveSession(std::move(sessionId));
}

QCoro::Task<std::optional<OnlineDevices>> UserAdapter::getOnlineDevices()
{
    co_return co_await m_user->getOnlineDevices();
}

QCoro::Task<CheckinStatus> UserAdapter::getCheckinStatus()
{
    co_return co_await m_checkin->getStatus();
}

QCoro::Task<CheckinResult> UserAdapter::doCheckin()
{
    co_return co_await m_checkin->checkin();
}

} // namespace kestivo::boardsdk
