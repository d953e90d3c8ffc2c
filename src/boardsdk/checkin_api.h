#pragma once

// The daily check-in, one client for both panel kinds. Its requests never end
// the sign-in: a panel without the feature, or one that refuses the token for
// it, simply does not offer check-in.

#include "boardsdk/http_service.h"
#include "boardsdk/user_api.h"

#include <memory>

namespace kestivo::boardsdk {

class CheckinApi {
public:
    explicit CheckinApi(std::shared_ptr<HttpService> http)
        : m_http(std::move(http))
    { }

    /// Never fails: any failure gives the not-offered status.
    QCoro::Task<CheckinStatus> getStatus();
    QCoro::Task<CheckinResult> checkin();

private:
    std::shared_ptr<HttpService> m_http;
};

} // namespace kestivo::boardsdk
