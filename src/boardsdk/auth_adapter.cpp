/*
 * Forwards each account action except logout to the client that carries it out; the two
 * constructors at the end choose those clients for their panel kind. Arguments arrive by value and
 * are moved on, so a suspended call does not depend on the caller's strings. Errors thrown by a
 * client pass through, as nothing is caught here.
 */
#include "boardsdk/auth_adapter.h"

namespace kestivo::boardsdk {

// Takes over the five clients. The methods below use them without a null test, so each one must be
// set.
AuthAdapter::AuthAdapter(std::unique_ptr<LoginApi> login, std::unique_ptr<RegisterApi> registration,
                         std::unique_ptr<SendEmailCodeApi> sendCode, std::unique_ptr<ResetPasswordApi> reset,
                         std::unique_ptr<MailLinkApi> mailLink)
    : m_login(std::move(login))
    , m_register(std::move(registration))
    , m_sendCode(std::move(sendCode))
    , m_reset(std::move(reset))
    , m_mailLink(std::move(mailLink))
{ }

QCoro::Task<std::optional<QString>> AuthAdapter::login(QString email, QString password)
{
    co_return co_await m_login->login(std::move(email), std::move(password));
}

QCoro::Task<bool> AuthAdapter::registerAccount(QString email, QString password, Json extraFields, QString emailCode,
                                               std::optional<QString> inviteCode)
{
    co_return co_await m_register->registerAccount(std::move(email), std::move(password), std::move(extraFields),
                                                   std::move(emailCode), std::move(inviteCode));
}

QCoro::Task<bool> AuthAdapter::sendEmailVerifyCode(QString email, Json extraFields)
{
    const auto response = co_await m_sendCode->sendEmailCode(std::move(email), std::move(extraFields));
    // Only the success flag is passed on; the data of the answer is dropped.
    co_return response.success;
}

QCoro::Task<bool> AuthAdapter::forgotPassword(QString email, QString emailCode, QString newPassword)
{
    co_return co_await m_reset->resetPassword(std::move(email), std::move(emailCode), std::move(newPassword));
}

QCoro::Task<bool> AuthAdapter::logout()
{
    // No request is sent and no stored token is touched, so true says nothing about the panel's
    // own list of sessions.
    co_return true;
}

QCoro::Task<MailLinkSendResult> AuthAdapter::sendLoginMailLink(QString email)
{
    co_return co_await m_mailLink->sendLoginMailLink(std::move(email));
}

QCoro::Task<std::optional<QString>> AuthAdapter::loginWithMailVerify(QString code)
{
    co_return co_await m_mailLink->loginWithMailVerify(std::move(code));
}

// All five clients receive the same transport.
V2BoardAuthAdapter::V2BoardAuthAdapter(const std::shared_ptr<HttpService>& http)
    : AuthAdapter(std::make_unique<V2BoardLoginApi>(http), std::make_unique<V2BoardRegisterApi>(http),
                  std::make_unique<V2BoardSendEmailCodeApi>(http), std::make_unique<V2BoardResetPasswordApi>(http),
                  std::make_unique<MailLinkApi>(http))
{ }

// Four clients differ from the V2Board set; MailLinkApi is the same class for both kinds.
XBoardAuthAdapter::XBoardAuthAdapter(const std::shared_ptr<HttpService>& http)
    : AuthAdapter(std::make_unique<XBoardLoginApi>(http), std::make_unique<XBoardRegisterApi>(http),
                  std::make_unique<XBoardSendEmailCodeApi>(http), std::make_unique<XBoardResetPasswordApi>(http),
                  std::make_unique<MailLinkApi>(http))
{ }

} // namespace kestivo::boardsdk
