/*
 * Serves the whole UserApi from two owned clients, one for the account and one for check-ins. The
 * panel kind is chosen only by which subclass is constructed: it picks the account client, and the
 * calls themselves run through the shared base. Both clients are built on the same HttpService
 * pointer.
 */
#pragma once

// UserApi over one panel kind's user client and the shared check-in client.

#include "boardsdk/checkin_api.h"
#include "boardsdk/user_panel_apis.h"

#include <memory>

namespace kestivo::boardsdk {

class UserAdapter : public UserApi {
public:
    QCoro::Task<UserModel> getUserInfo() override;
    QCoro::Task<bool> updateUserInfo(Json fields) override;
    QCoro::Task<bool> resetSecurity() override;
    QCoro::Task<QString> getQuickLoginUrl() override;
    QCoro::Task<QList<ActiveSession>> getActiveSessions() override;
    QCoro::Task<bool> removeActiveSession(QString sessionId) override;
    QCoro::Task<std::optional<OnlineDevices>> getOnlineDevices() override;
    QCoro::Task<CheckinStatus> getCheckinStatus() override;
    QCoro::Task<CheckinResult> doCheckin() override;

protected:
    // Protected so that an adapter is built through a subclass that picks the client. Neither
    // pointer may be null: the methods dereference them without a check.
    UserAdapter(std::unique_ptr<UserInfoApi> user, std::unique_ptr<CheckinApi> checkin)
        : m_user(std::move(user))
        , m_checkin(std::move(checkin))
    { }

private:
    std::unique_ptr<UserInfoApi> m_user;
    std::unique_ptr<CheckinApi> m_checkin;
};

class V2BoardUserAdapter : public UserAdapter {
public:
    explicit V2BoardUserAdapter(const std::shared_ptr<HttpService>& http)
        : UserAdapter(std::make_unique<V2BoardUserInfoApi>(http), std::make_unique<CheckinApi>(http))
    { }
};

class XBoardUserAdapter : public UserAdapter {
public:
    explicit XBoardUserAdapter(const std::shared_ptr<HttpService>& http)
        : UserAdapter(std::make_unique<XBoardUserInfoApi>(http), std::make_unique<CheckinApi>(http))
    { }
};

} // namespace kestivo::boardsdk
