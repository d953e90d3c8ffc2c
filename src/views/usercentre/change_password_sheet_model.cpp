#include "views/usercentre/change_password_sheet_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/ignored_failure.h"
#include "l10n/app_localizations.h"

namespace kestivo {

namespace {

QString text(const QString& key)
{
    return appLocalizations().text(key);
}

QCoro::Task<bool> signInAgain(std::function<QCoro::Task<bool>(QString, QString)> signIn, QString email,
                              QString password)
{
    if (email.isEmpty() || !signIn)
        co_return false;
    co_return co_await signIn(email, password);
}

} // namespace

ChangePasswordSheetModel::ChangePasswordSheetModel(ChangePasswordDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

void ChangePasswordSheetModel::setText(QString& field, const QString& text)
{
    // Kept whole: an over-long entry is refused when sent, never cut.
    if (text == field)
        return;
    field = text;
    Q_EMIT changed();
}

void ChangePasswordSheetModel::setCurrent(const QString& text)
{
    setText(m_current, text);
}

void ChangePasswordSheetModel::setNext(const QString& text)
{
    setText(m_next, text);
}

void ChangePasswordSheetModel::setConfirm(const QString& text)
{
    setText(m_confirm, text);
}

void ChangePasswordSheetModel::setHideCurrent(bool on)
{
    if (std::exchange(m_hideCurrent, on) != on)
        Q_EMIT changed();
}

void ChangePasswordSheetModel::setHideNext(bool on)
{
    if (std::exchange(m_hideNext, on) != on)
        Q_EMIT changed();
}

void ChangePasswordSheetModel::setHideConfirm(bool on)
{
    if (std::exchange(m_hideConfirm, on) != on)
        Q_EMIT changed();
}

void ChangePasswordSheetModel::submitNow()
{
    detachTask(submit());
}

QCoro::Task<> ChangePasswordSheetModel::submit()
{
    return submitSteps(this);
}

QCoro::Task<> ChangePasswordSheetModel::rememberNewPassword(ChangePasswordDeps deps, QString accountEmail,
                                                            QString password)
{
    // A remembered sign-in keeps working with the new password; a failure
    // here leaves the change as reported.
    try {
        const auto saved = co_await deps.savedCredentials();
        if (!saved.isSuccess() || !saved.data().rememberPassword)
            co_return;
        const QString email = saved.data().email.value_or(accountEmail);
        co_await deps.saveCredentials(email, password, true);
    } catch (...) {
        logIgnoredFailure(u"changePassword");
    }
}

QCoro::Task<> ChangePasswordSheetModel::submitSteps(QPointer<ChangePasswordSheetModel> self)
{
    if (self->m_busy)
        co_return;
    const QString current = self->m_current;
    const QString next = self->m_next;
    const QString confirm = self->m_confirm;
    const auto deps = self->m_deps;
    if (const auto problem = usercentre::passwordFieldsProblem(current, next, confirm)) {
        deps.toast(appLocalizations().text(*problem, { usercentre::kMaxPasswordLength }), ToastKind::error);
        co_return;
    }
    self->m_busy = true;
    Q_EMIT self->changed();
    std::exception_ptr failure;
    try {
        co_await deps.ensureReady();
        // Both sent exactly as typed: a password may begin or end with blanks.
        const Json body { { "old_password", current.toStdString() }, { "new_password", next.toStdString() } };
        const Json reply = co_await deps.post(QStringLiteral("/user/changePassword"), body);
        const auto data = reply.is_object() ? reply.find("data") : reply.end();
        const bool changedAtPanel = reply.is_object() && data != reply.end() && data->is_boolean() && data->get<bool>();
        if (changedAtPanel) {
            const QString email = deps.accountEmail();
            auto relogin = [signIn = deps.signIn, email, next] { return signInAgain(signIn.function(), email, next); };
            const usercentre::PasswordChangeOutcome outcome
                = co_await usercentre::recoverSessionAfterPasswordChange(deps.probe.function(), relogin);
            co_await rememberNewPassword(deps, email, next);
            if (self) {
                self->m_lastOutcome = outcome;
                deps.close();
                if (outcome == usercentre::PasswordChangeOutcome::needRelogin)
                    deps.toast(text(QStringLiteral("minePasswordChangedRelogin")), ToastKind::info);
                else
                    deps.toast(text(QStringLiteral("minePasswordChangeSuccess")), ToastKind::success);
            }
        } else if (self) {
            const auto message = reply.is_object() ? reply.find("message") : reply.end();
            const bool hasText = reply.is_object() && message != reply.end() && message->is_string();
            deps.toast(hasText ? QString::fromStdString(message->get<std::string>())
                               : text(QStringLiteral("minePasswordChangeFailed")),
                       ToastKind::error);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        deps.toast(text(QStringLiteral("minePasswordChangeFailed")) + QStringLiteral(": ") + humanizeError(failure),
                   ToastKind::error);
    self->m_busy = false;
    Q_EMIT self->changed();
}

} // namespace kestivo
