#pragma once

// A password change and what it leaves of the sign-in. Some panels end every
// session when the password changes: the session is probed once after the
// change and, when the panel refuses it, signed in again with the new
// password.

#include "common/enum_traits.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo::usercentre {

/// sessionKept: the session works, or its state could not be told;
/// sessionRestored: it was refused and a new sign-in succeeded;
/// needRelogin: it was refused and the new sign-in failed or was not tried.
KESTIVO_ENUM(PasswordChangeOutcome, sessionKept, sessionRestored, needRelogin)

/// The longest password sent, in UTF-16 units: no panel takes a longer one.
inline constexpr qsizetype kMaxPasswordLength = 256;

/// The first local check that fails, as its message key, in the order
/// empty, too long (any field beyond kMaxPasswordLength: "entryTooLong",
/// whose argument is that length), mismatch, too short (fewer than 8 UTF-16
/// units); none when the fields may be sent. A field is never cut: a cut new
/// password would not be the one typed at the next sign-in.
std::optional<QString> passwordFieldsProblem(const QString& current, const QString& next, const QString& confirm);

/// probe fails when the session is not usable; relogin gives true when a new
/// session was obtained. Only a refusal (an AuthException, or an ApiException
/// with the status 401 or 403) leads to the re-login. Never fails.
QCoro::Task<PasswordChangeOutcome> recoverSessionAfterPasswordChange(std::function<QCoro::Task<>()> probe,
                                                                     std::function<QCoro::Task<bool>()> relogin);

} // namespace kestivo::usercentre
