/*
 * Splits the sign-in family into one class per operation, each working for either panel kind. A
 * common base holds the shared transport and a reference to the dialect, and the operations read
 * their texts and rules from there. The macro at the end derives the concrete classes, whose
 * constructors take just the transport and fix the dialect. Behaviour therefore belongs in the
 * operation classes, and differences between kinds belong in AuthDialect.
 */
#pragma once

// The per-kind panel clients of the authentication family. Both kinds share
// the routes; they differ in how strictly answers are read and in the
// prefixes of their failure messages.

#include "boardsdk/auth_api.h"
#include "boardsdk/http_service.h"

#include <memory>

namespace kestivo::boardsdk {

/// Failure prefixes and reading rules of one panel kind.
struct AuthDialect {
    // Makes the login read "user" strictly and selects where the e-mail code answer keeps its
    // verdict.
    bool xboard = false;
    QString loginFailed;
    // Names the operation when the login answer's map is extracted; the other texts are prefixes
    // passed to guarded.
    QString loginLabel;
    QString registerFailed;
    QString sendCodeFailed;
    QString resetFailed;

    // Both return function-local statics, which live until the program ends, so clients can keep
    // plain references to them.
    static const AuthDialect& v2board();
    static const AuthDialect& xboardKind();
};

class AuthClientBase {
public:
    AuthClientBase(std::shared_ptr<HttpService> http, const AuthDialect& dialect)
        : m_http(std::move(http))
        , m_dialect(dialect)
    { }

protected:
    // Shared ownership: the transport lives at least as long as any client that holds it.
    std::shared_ptr<HttpService> m_http;
    // Not owned. A dialect built on the fly would dangle here once the constructor call is over;
    // pass one that outlives the client.
    const AuthDialect& m_dialect;
};

class LoginApi : public AuthClientBase {
public:
    using AuthClientBase::AuthClientBase;
    QCoro::Task<std::optional<QString>> login(QString email, QString password);
};

class RegisterApi : public AuthClientBase {
public:
    using AuthClientBase::AuthClientBase;
    QCoro::Task<bool> registerAccount(QString email, QString password, Json extraFields, QString emailCode,
                                      std::optional<QString> inviteCode);
};

class SendEmailCodeApi : public AuthClientBase {
public:
    using AuthClientBase::AuthClientBase;
    // A refusal by the panel can come back as success == false with a message, so callers must
    // look at the result even when nothing is thrown.
    QCoro::Task<VerificationCodeResponse> sendEmailCode(QString email, Json extraFields);
};

class ResetPasswordApi : public AuthClientBase {
public:
    using AuthClientBase::AuthClientBase;
    QCoro::Task<bool> resetPassword(QString email, QString emailCode, QString newPassword);
};

// The third argument is the name of a static AuthDialect function: v2board expands to
// AuthDialect::v2board(). The expansion ends in a semicolon, so uses take none.
#define KESTIVO_AUTH_CLIENT(Name, Base, dialect)                                                                       \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(std::shared_ptr<HttpService> http)                                                               \
            : Base(std::move(http), AuthDialect::dialect())                                                            \
        { }                                                                                                            \
    };

// Each operation needs one line per kind; a new operation class is added to both groups.
KESTIVO_AUTH_CLIENT(V2BoardLoginApi, LoginApi, v2board)
KESTIVO_AUTH_CLIENT(V2BoardRegisterApi, RegisterApi, v2board)
KESTIVO_AUTH_CLIENT(V2BoardSendEmailCodeApi, SendEmailCodeApi, v2board)
KESTIVO_AUTH_CLIENT(V2BoardResetPasswordApi, ResetPasswordApi, v2board)
KESTIVO_AUTH_CLIENT(XBoardLoginApi, LoginApi, xboardKind)
KESTIVO_AUTH_CLIENT(XBoardRegisterApi, RegisterApi, xboardKind)
KESTIVO_AUTH_CLIENT(XBoardSendEmailCodeApi, SendEmailCodeApi, xboardKind)
KESTIVO_AUTH_CLIENT(XBoardResetPasswordApi, ResetPasswordApi, xboardKind)

#undef KESTIVO_AUTH_CLIENT

} // namespace kestivo::boardsdk
