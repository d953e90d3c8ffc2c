#pragma once

// The per-kind panel clients of the user family. Both kinds share the routes;
// they differ in how the account record and the reset answer are read, in
// the shape of the session list and in their failure prefixes.

#include "boardsdk/http_service.h"
#include "boardsdk/user_api.h"

#include <memory>

namespace kestivo::boardsdk {

struct UserDialect {
    bool xboard = false;
    QString userInfoFailed;
    QString updateFailed;
    QString resetFailed;
    QString sessionsFailed;
    QString removeSessionFailed;

    static const UserDialect& v2board();
    static const UserDialect& xboardKind();
};

/// The answer of the subscription-link reset.
struct ResetSecurityResult {
    bool succeeded = false;
    std::optional<QString> link;
};

class UserInfoApi {
public:
    UserInfoApi(std::shared_ptr<HttpService> http, const UserDialect& dialect)
        : m_http(std::move(http))
        , m_dialect(dialect)
    { }

    /// Nothing when the panel sends no record.
    QCoro::Task<std::optional<UserModel>> getUserInfo();
    QCoro::Task<bool> updateUserInfo(Json fields);
    QCoro::Task<ResetSecurityResult> resetSubscriptionLink();
    QCoro::Task<QString> getQuickLoginUrl();
    QCoro::Task<QList<ActiveSession>> getActiveSessions();
    QCoro::Task<bool> removeActiveSession(QString sessionId);
    QCoro::Task<std::optional<OnlineDevices>> getOnlineDevices();

private:
    std::shared_ptr<HttpService> m_http;
    const UserDialect& m_dialect;
};

class V2BoardUserInfoApi : public UserInfoApi {
public:
    explicit V2BoardUserInfoApi(std::shared_ptr<HttpService> http)
        : UserInfoApi(std::move(http), UserDialect::v2board())
    { }
};

class XBoardUserInfoApi : public UserInfoApi {
public:
    explicit XBoardUserInfoApi(std::shared_ptr<HttpService> http)
        : UserInfoApi(std::move(http), UserDialect::xboardKind())
    { }
};

} // namespace kestivo::boardsdk
