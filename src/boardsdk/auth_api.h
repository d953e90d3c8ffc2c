#pragma once

// The authentication family: password sign-in, registration, the e-mail code,
// password reset, sign-out and sign-in by a mailed link, for both panel kinds.
// It never stores a token; its callers do.

#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

/// The answer of the password sign-in.
struct LoginData {
    std::optional<QString> token;
    std::optional<QString> authData;
    /// A read-only map of the panel's user fields.
    std::optional<Json> user;

    /// strictUser: a "user" member that is present must be a map (XBoard);
    /// otherwise anything but a map counts as absent (V2Board).
    static LoginData fromJson(const Json& json, bool strictUser);
    Json toJson() const;
    QString toString() const;
    bool operator==(const LoginData&) const = default;
};
size_t qHash(const LoginData& value, size_t seed = 0);

/// The answer of sending the e-mail code.
struct VerificationCodeResponse {
    bool success = false;
    std::optional<QString> message;

    /// "success" must be a boolean.
    static VerificationCodeResponse fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const VerificationCodeResponse&) const = default;
};
size_t qHash(const VerificationCodeResponse& value, size_t seed = 0);

enum class MailLinkSendOutcome { sent, unavailable, tooFrequent };

struct MailLinkSendResult {
    MailLinkSendOutcome outcome = MailLinkSendOutcome::sent;
    /// The panel's message; only for tooFrequent.
    std::optional<QString> message;
};

class AuthApi {
public:
    virtual ~AuthApi() = default;
    /// The authorization text, or nothing.
    virtual QCoro::Task<std::optional<QString>> login(QString email, QString password) = 0;
    /// True when the panel answered with a token.
    virtual QCoro::Task<bool> registerAccount(QString email, QString password, Json extraFields = Json::object(),
                                              QString emailCode = {}, std::optional<QString> inviteCode = std::nullopt)
        = 0;
    virtual QCoro::Task<bool> sendEmailVerifyCode(QString email, Json extraFields = Json::object()) = 0;
    virtual QCoro::Task<bool> forgotPassword(QString email, QString emailCode, QString newPassword) = 0;
    /// Always true; clearing the stored token is the caller's step.
    virtual QCoro::Task<bool> logout() = 0;
    virtual QCoro::Task<MailLinkSendResult> sendLoginMailLink(QString email) = 0;
    /// The authorization text from a mailed link's code.
    virtual QCoro::Task<std::optional<QString>> loginWithMailVerify(QString code) = 0;
};

} // namespace kestivo::boardsdk
