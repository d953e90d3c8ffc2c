/*
 * Lets panel kinds differ only in the clients they construct. AuthAdapter owns the clients and
 * implements the whole account interface on them, while each derived class adds just a constructor
 * that picks its set. A call therefore takes the same path for both kinds until it reaches a
 * client.
 */
#pragma once

// AuthApi over one panel kind's clients and the shared mail-link client.

#include "boardsdk/auth_api.h"
#include "boardsdk/auth_panel_apis.h"
#include "boardsdk/mail_link_api.h"

#include <memory>

namespace kestivo::boardsdk {

class AuthAdapter : public AuthApi {
public:
    QCoro::Task<std::optional<QString>> login(QString email, QString password) override;
    QCoro::Task<bool> registerAccount(QString email, QString password, Json extraFields, QString emailCode,
                                      std::optional<QString> inviteCode) override;
    QCoro::Task<bool> sendEmailVerifyCode(QString email, Json extraFields) override;
    QCoro::Task<bool> forgotPassword(QString email, QString emailCode, QString newPassword) override;
    QCoro::Task<bool> logout() override;
    QCoro::Task<MailLinkSendResult> sendLoginMailLink(QString email) override;
    QCoro::Task<std::optional<QString>> loginWithMailVerify(QString code) override;

protected:
    // Protected, so an adapter is made through a derived class that supplies a matching set of
    // clients.
    AuthAdapter(std::unique_ptr<LoginApi> login, std::unique_ptr<RegisterApi> registration,
                std::unique_ptr<SendEmailCodeApi> sendCode, std::unique_ptr<ResetPasswordApi> reset,
                std::unique_ptr<MailLinkApi> mailLink);

private:
    // Sole ownership: the clients end with the adapter, which cannot be copied because of it.
    std::unique_ptr<LoginApi> m_login;
    std::unique_ptr<RegisterApi> m_register;
    std::unique_ptr<SendEmailCodeApi> m_sendCode;
    std::unique_ptr<ResetPasswordApi> m_reset;
    std::unique_ptr<MailLinkApi> m_mailLink;
};

class V2BoardAuthAdapter : public AuthAdapter {
public:
    // Being explicit, it keeps a transport pointer from turning into an adapter unasked.
    explicit V2BoardAuthAdapter(const std::shared_ptr<HttpService>& http);
};

class XBoardAuthAdapter : public AuthAdapter {
public:
    explicit XBoardAuthAdapter(const std::shared_ptr<HttpService>& http);
};

} // namespace kestivo::boardsdk
