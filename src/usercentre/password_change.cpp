/*
 * Checks the three password fields before a change and finds out afterwards whether the session
 * outlived it. The check gives a message key or none; the recovery awaits the caller's probe and
 * turns to the caller's relogin only after a refusal. Neither function changes the password
 * itself, so that step belongs to the caller, between the two.
 */
#include "usercentre/password_change.h"

#include "boardsdk/board_exceptions.h"

namespace kestivo::usercentre {

std::optional<QString> passwordFieldsProblem(const QString& current, const QString& next, const QString& confirm)
{
    if (current.isEmpty() || next.isEmpty() || confirm.isEmpty())
        return QStringLiteral("minePasswordEmpty");
    if (current.size() > kMaxPasswordLength || next.size() > kMaxPasswordLength || confirm.size() > kMaxPasswordLength)
        return QStringLiteral("entryTooLong");
    if (next != confirm)
        return QStringLiteral("minePasswordMismatch");
    // Comes after the comparison, so testing next alone covers confirm as well.
    if (next.size() < 8)
        return QStringLiteral("minePasswordTooShort");
    return std::nullopt;
}

QCoro::Task<PasswordChangeOutcome> recoverSessionAfterPasswordChange(std::function<QCoro::Task<>()> probe,
                                                                     std::function<QCoro::Task<bool>()> relogin)
{
    // C++ allows no co_await inside a catch handler, so the handlers only note the refusal and the
    // relogin is awaited after them.
    bool refused = false;
    try {
        co_await probe();
        co_return PasswordChangeOutcome::sessionKept;
    } catch (const boardsdk::AuthException&) {
        refused = true;
    } catch (const boardsdk::ApiException& e) {
        refused = e.code() == 401 || e.code() == 403;
    } catch (...) {
        // Any other failure says nothing against the session: it is taken as kept.
    }
    if (!refused)
        co_return PasswordChangeOutcome::sessionKept;
    bool restored = false;
    try {
        restored = co_await relogin();
    } catch (...) {
        restored = false;
    }
    co_return restored ? PasswordChangeOutcome::sessionRestored : PasswordChangeOutcome::needRelogin;
}

} // namespace kestivo::usercentre
