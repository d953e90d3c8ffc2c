/*
 * Drives a two-step password reset form. sendVerificationCode checks the address, moves the client
 * to the account's source, requests the code and advances the step; resetPassword then checks the
 * other three fields and closes the page on success. sendCode and submit start these coroutines
 * detached and drop a press while m_busy is set. Both coroutines copy the dependencies and inputs
 * before their first wait and hold a QPointer, since the page may be gone when they resume.
 */
#include "views/signin/forgot_password_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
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
    m_deps.form.fillDefaults();
}

void ForgotPasswordPageModel::setField(QString& field, QString& error, const QString& text)
{
    if (editFormField(field, error, text))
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
    // Keeps a running request from having its step and fields reset under it.
    if (m_busy)
        return;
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
    // On the second step the press is ignored while busy. On the first step the page closes even
    // during a send, which the coroutine's QPointer allows for.
    if (resetStep())
        goBackToSendCode();
    else
        close();
}

void ForgotPasswordPageModel::close()
{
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
    m_emailError = formFieldError(m_email, "pleaseEnterEmail", !isValidEmail(m_email), "pleaseEnterValidEmail");
    Q_EMIT changed();
    if (!m_emailError.isEmpty())
        co_return;
    QPointer<ForgotPasswordPageModel> self(this);
    const ForgotPasswordDeps deps = m_deps;
    const QString email = m_email;
    // Set before the first wait, so a second press is dropped while this request runs.
    m_busy = true;
    Q_EMIT changed();
    // Best effort: any failure leaves the client on the panel it talks to.
    try {
        co_await deps.moveToAccountSource(email.trimmed());
    } catch (...) {
        logIgnoredFailure(u"forgotPassword");
    }
    // The exception is kept for later, so that sent, refused and failed requests share one page
    // check and one reset of m_busy.
    std::exception_ptr failure;
    bool sent = false;
    try {
        // Captures the QPointer by value, so it can still be asked after the page is destroyed.
        auto shown = [self] { return !self.isNull(); };
        const QString sentText = text("verificationCodeSent");
        const QString refusedText = text("sendCodeFailed") + QStringLiteral(": ") + text("sendFailed");
        sent = co_await PanelFormServices::requestEmailCode(deps.form, email, shown, sentText, refusedText);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A refusal without an exception keeps the first step and shows nothing here: its text was
    // handed to requestEmailCode.
    if (sent)
        m_step = ResetPasswordStep::resetPassword;
    if (failure)
        deps.form.showFailure(text("sendCodeFailed") + QStringLiteral(": ") + humanizeError(failure), failure,
                              text("sendCodeFailed"));
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<> ForgotPasswordPageModel::resetPassword()
{
    // All three checks run before the return, so every wrong field is marked at once. A code needs
    // 4 characters and a password 6: "123" is refused as a code, "1234" goes on.
    m_codeError
        = formFieldError(m_code, "pleaseEnterVerificationCode", m_code.size() < 4, "pleaseEnterValidVerificationCode");
    m_passwordError = formFieldError(m_password, "pleaseEnterNewPassword", m_password.size() < 6, "passwordMinLength");
    m_repeatError = formFieldError(m_repeat, "pleaseConfirmNewPassword", m_repeat != m_password, "passwordMismatch");
    Q_EMIT changed();
    if (!m_codeError.isEmpty() || !m_passwordError.isEmpty() || !m_repeatError.isEmpty())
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
            m_busy = false;
            // Closing may destroy the page, so the coroutine returns right after it and touches no
            // member again.
            close();
            co_return;
        }
        if (self) {
            const QString message = deps.errorMessage().value_or(text("resetPasswordFailed"));
            deps.form.showFailure(text("passwordResetFailed") + QStringLiteral(": ") + message, deps.lastError(),
                                  text("passwordResetFailed"));
        }
    } catch (...) {
        // A thrown failure gets a toast, a plain refusal the failure dialog. Both go on to the
        // reset of m_busy, so the form can be sent again.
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
