#pragma once

// Sign-in by a mailed link, the same for both panel kinds.

#include "boardsdk/auth_api.h"
#include "boardsdk/http_service.h"

#include <memory>

namespace kestivo::boardsdk {

class MailLinkApi {
public:
    explicit MailLinkApi(std::shared_ptr<HttpService> http)
        : m_http(std::move(http))
    { }
    QCoro::Task<MailLinkSendResult> sendLoginMailLink(QString email);
    QCoro::Task<std::optional<QString>> loginWithMailVerify(QString code);

private:
    std::shared_ptr<HttpService> m_http;
};

} // namespace kestivo::boardsdk
