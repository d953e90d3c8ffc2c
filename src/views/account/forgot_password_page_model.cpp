/*
 * Drives a two-step password reset: the first step checks an e-mail address and has a code sent to
 * it, the second sends the code with a new password. Both requests run as detached coroutines that
 * share m_busy, which is set before the first suspension, so one request at a time is in flight.
 * The model can be destroyed while a request waits, so each coroutine works on copies and looks at
 * a QPointer to itself before it touches members again. changed() announces the new state to the
 * view.
 */
#include "views/account/forgot_password_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"

#include <QPointer>
#include <QRegularExpression>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return localizedText(TextKey(key));
}

} // namespace

ForgotPasswordPageModel::ForgotPasswordPageModel(ForgotPasswordDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // From here on the form services can be called without testing them. The exception is close,
    // which has no default and is tested in close().
    m_deps.form.fillDefaults();
}

void ForgotPasswordPageModel::setField(QString& field, QString& error, const QString& text)
{
    // Setting the same text again keeps the field's error on show; only a real edit clears it.
    if (field == text)
        return;
    field = text;
    error.clear();
    Q_EMIT changed();
}

QString ForgotPasswordPageModel::sentToText() const
{
    return text("verificationCodeSentTo").replace(QStringLiteral("{0}"), m_email);
}

bool ForgotPasswordPageModel::isValidEmail(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A[\w.+-]+@([\w-]+\.)+[A-Za-z]{2,}\z)"));
    return pattern.match(text).hasMatch();
}

void ForgotPasswordPageModel::goBackToSendCode()
{
    // A running request finishes by changing the step or closing the page, so the step must not
    // move under it.
    if (m_busy)
        return;
    // m_email stays, so another code can be requested for the same address, while everything typed
    // in the second step is dropped with its errors.
    m_step = ResetPasswordStep::sendCode;
    m_code.clear();
    m_password.clear();
    m_repeat.clear();
    m_codeError.clear();
    m_passwordError.clear();
    m_repeatError.clear();
    Q_EMIT changed();
}

void ForgotPasswordPageModel::back()
{
    if (resetStep())
        goBackToSendCode();
    else
        close();
}

void ForgotPasswordPageModel::close()
{
    if (m_deps.form.close)
        m_deps.form.close();
}

void ForgotPasswordPageModel::sendCode()
{
    if (!m_busy)
        detachTask(sendVerificationCode());
}

void ForgotPasswordPageModel::submit()
{
    if (!m_busy)
        detachTask(resetPassword());
}

QCoro::Task<> ForgotPasswordPageModel::sendVerificationCode()
{
    // Emptiness is tested before the pattern, since an empty text would fail the pattern too and
    // get the wrong message.
    m_emailError = m_email.isEmpty() ? text("pleaseEnterEmail")
        : !isValidEmail(m_email)     ? text("pleaseEnterValidEmail")
                                     : QString();
    Q_EMIT changed();
    if (!m_emailError.isEmpty())
        co_return;
    // Everything needed after a suspension is copied into the coroutine's frame; reading m_deps or
    // m_email there would be invalid once the model is destroyed.
    QPointer<ForgotPasswordPageModel> self(this);
    const ForgotPasswordDeps deps = m_deps;
    const QString email = m_email;
    m_busy = true;
    Q_EMIT changed();
    // Best effort: any failure leaves the client on the panel it talks to.
    if (deps.moveToAccountSource) {
        try {
            co_await deps.moveToAccountSource(email.trimmed());
        } catch (...) { }
    }
    std::exception_ptr failure;
    try {
        co_await deps.form.ensureReady();
        if (!self)
            co_return;
        // Holds its own copy of the guarded pointer, so the captcha step can ask whether the page
        // still exists even after the model is destroyed.
        auto shown = [self] { return !self.isNull(); };
        const account::CaptchaGateResult gate = co_await deps.form.passCaptcha(shown);
        // A gate result without fields sends no code and shows no message; the coroutine goes on
        // to clear the busy state.
        if (gate.fields && self) {
            const Json fields = PanelFormServices::toJson(*gate.fields);
            const bool sent = co_await deps.form.sendCode(email, fields);
            if (self && sent) {
                m_step = ResetPasswordStep::resetPassword;
                deps.form.toast(text("verificationCodeSent"), ToastKind::success);
            } else if (self) {
                QString message = text("sendCodeFailed") + QStringLiteral(": ") + text("sendFailed");
                if (const auto hint = account::CaptchaGate::captchaFailOpenHint(gate))
                    message += u'\n' + *hint;
                deps.form.toast(message, ToastKind::error);
            }
        }
    } catch (...) {
        // Kept until after the try block, so the one check of self below covers success and
        // failure alike; with the model gone, the failure is not shown.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        deps.form.showFailure(text("sendCodeFailed") + QStringLiteral(": ") + humanizeError(failure), failure,
                              text("sendCodeFailed"));
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<> ForgotPasswordPageModel::resetPassword()
{
    // All three fields are checked before returning, so each one shows its own error at once.
    // Lengths are in UTF-16 units: a three-character code is refused, a four-character one goes
    // through.
    m_codeError = m_code.isEmpty() ? text("pleaseEnterVerificationCode")
        : m_code.size() < 4        ? text("pleaseEnterValidVerificationCode")
                                   : QString();
    m_passwordError = m_password.isEmpty() ? text("pleaseEnterNewPassword")
        : m_password.size() < 6            ? text("passwordMinLength")
                                           : QString();
    m_repeatError = m_repeat.isEmpty() ? text("pleaseConfirmNewPassword")
        : m_repeat != m_password       ? text("passwordMismatch")
                                       : QString();
    Q_EMIT changed();
    if (!m_codeError.isEmpty() || !m_passwordError.isEmpty() || !m_repeatError.isEmpty() || !m_deps.resetPassword)
        co_return;
    QPointer<ForgotPasswordPageModel> self(this);
    const ForgotPasswordDeps deps = m_deps;
    const QString email = m_email;
    const QString password = m_password;
    const QString code = m_code;
    m_busy = true;
    Q_EMIT changed();
    try {
        const bool ok = co_await deps.resetPassword(email, password, code);
        if (self && ok) {
            deps.form.toast(text("passwordResetSuccessful"), ToastKind::success);
            // Busy is cleared before close(), and the coroutine returns right after it, so no
            // member is touched once the callback has run.
            m_busy = false;
            close();
            co_return;
        }
        if (self) {
            // The message falls back to the general text in two cases: no errorMessage function
            // was given, or it returned none.
            const QString message = deps.errorMessage ? deps.errorMessage().value_or(text("resetPasswordFailed"))
                                                      : text("resetPasswordFailed");
            deps.form.showFailure(text("passwordResetFailed") + QStringLiteral(": ") + message,
                                  deps.lastError ? deps.lastError() : nullptr, text("passwordResetFailed"));
        }
    } catch (...) {
        if (self)
            deps.form.toast(text("passwordResetFailed") + QStringLiteral(": ")
                                + humanizeError(std::current_exception()),
                            ToastKind::error);
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace kestivo
