/*
 * Runs the mail-link sign-in as two coroutines: one requests the mail, the other signs in with the
 * code taken from the link field. The invokable slots start them detached and drop a repeated call
 * while the matching busy flag is up. Both work on a copy of the dependencies and a guarded
 * pointer to the model, because the sheet can be gone when a wait ends; members are touched after
 * a wait only once that pointer was checked.
 */
#include "views/signin/mail_login_sheet_model.h"

#include "account/models/board_exception.h"
#include "account/panel/mail_login_token.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/text_keys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return localizedText(TextKey(key));
}

/// A panel's own message, made safe to show; anything else the fallback.
QString humanize(const std::exception_ptr& error, const QString& fallback)
{
    // Rethrowing lets the catch clauses pick by type; the pointer must hold an exception, since
    // rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const account::BoardException& e) {
        return safeUserText(e.message());
    } catch (...) {
        return fallback;
    }
}

} // namespace

MailLoginSheetModel::MailLoginSheetModel(QString email, MailLoginDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_email(std::move(email))
{
    // Must happen here, before a coroutine copies m_deps, or the copy would carry empty services.
    m_deps.form.fillDefaults();
    if (!m_deps.clipboardText) {
        m_deps.clipboardText = [] {
            const QClipboard* clipboard = QGuiApplication::clipboard();
            return clipboard ? clipboard->text() : QString();
        };
    }
}

void MailLoginSheetModel::setEmail(const QString& text)
{
    // Once a link was sent the address stays fixed, because signIn() passes it along with the
    // code; requestAgain() unlocks it.
    if (m_sent || text == m_email)
        return;
    m_email = text;
    Q_EMIT changed();
}

void MailLoginSheetModel::setLink(const QString& text)
{
    if (text == m_link)
        return;
    m_link = text;
    Q_EMIT changed();
}

void MailLoginSheetModel::send()
{
    // The guard sits here, not in sendLink(), which raises the flag before its first wait, so a
    // second click already finds it set.
    if (!m_sending)
        detachTask(sendLink());
}

void MailLoginSheetModel::submit()
{
    if (!m_submitting)
        detachTask(signIn());
}

void MailLoginSheetModel::paste()
{
    setLink(m_deps.clipboardText().trimmed());
}

void MailLoginSheetModel::requestAgain()
{
    // The link text is kept, so after another send tryClipboard() leaves a field that is not blank
    // alone.
    if (m_sending || !m_sent)
        return;
    m_sent = false;
    Q_EMIT changed();
}

void MailLoginSheetModel::tryClipboard()
{
    try {
        const QString clip = m_deps.clipboardText().trimmed();
        // The code is only tested for here; the whole text goes into the field, and signIn()
        // extracts the code again.
        if (clip.isEmpty() || !account::extractMailLoginToken(clip) || !m_link.trimmed().isEmpty())
            return;
        m_link = clip;
        Q_EMIT changed();
        m_deps.form.toast(text("mailLoginPastedFromClipboard"), ToastKind::success);
    } catch (...) {
        // Only a peek for a link to offer: an unreadable clipboard holds none.
    }
}

QCoro::Task<> MailLoginSheetModel::sendLink()
{
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        m_deps.form.toast(text("pleaseEnterEmailAddress"), ToastKind::error);
        co_return;
    }
    // Only a rough check: "a@" passes and is left to the panel to judge.
    if (!email.contains(u'@')) {
        m_deps.form.toast(text("pleaseEnterValidEmail"), ToastKind::error);
        co_return;
    }
    QPointer<MailLoginSheetModel> self(this);
    const MailLoginDeps deps = m_deps;
    m_sending = true;
    Q_EMIT changed();
    // Best effort: any failure leaves the client on the panel it talks to.
    try {
        co_await deps.moveToAccountSource(email);
    } catch (...) {
        logIgnoredFailure(u"mailLogin");
    }
    // Kept until after the self check below, so that success and failure share one exit for a
    // closed sheet.
    std::exception_ptr failure;
    try {
        co_await deps.form.ensureReady();
        const boardsdk::MailLinkSendResult result = co_await deps.sendLink(email);
        if (!self)
            co_return;
        switch (result.outcome) {
        case boardsdk::MailLinkSendOutcome::tooFrequent:
            // m_sent stays false here, so the sheet remains in its request state and the user can
            // try again.
            deps.form.toast(result.message.value_or(text("mailLoginTooFrequent")), ToastKind::error);
            break;
        case boardsdk::MailLinkSendOutcome::unavailable:
            deps.form.toast(text("mailLoginUnavailable"), ToastKind::error);
            // Reset before close(), after which no member is touched, in case closing destroys the
            // model.
            m_sending = false;
            deps.form.close();
            co_return;
        case boardsdk::MailLinkSendOutcome::sent:
            m_sent = true;
            deps.form.toast(text("mailLoginSent"), ToastKind::success);
            tryClipboard();
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A BoardException shows its own message; any other failure shows the "sendFailed" text, which
    // is also the title.
    if (failure)
        deps.form.showFailure(humanize(failure, text("sendFailed")), failure, text("sendFailed"));
    m_sending = false;
    Q_EMIT changed();
}

QCoro::Task<> MailLoginSheetModel::signIn()
{
    // Checked before the busy flag goes up, so this early return has nothing to reset.
    const std::optional<QString> code = account::extractMailLoginToken(m_link);
    if (!code) {
        m_deps.form.toast(text("mailLoginBadLink"), ToastKind::error);
        co_return;
    }
    QPointer<MailLoginSheetModel> self(this);
    const MailLoginDeps deps = m_deps;
    const QString email = m_email.trimmed();
    m_submitting = true;
    Q_EMIT changed();
    try {
        const bool ok = co_await deps.signIn(email, *code);
        if (!self)
            co_return;
        if (ok) {
            m_submitting = false;
            deps.form.close();
            deps.form.toast(text("xboardLoginSuccess"), ToastKind::success);
            co_return;
        }
        // A refusal comes back as false, not as an exception; its reason is read from the session,
        // with the bad-link text as fallback.
        const QString message = deps.errorMessage().value_or(text("mailLoginBadLink"));
        deps.showFailure(message, deps.lastError(), deps.errorDetail());
    } catch (...) {
        if (self)
            deps.form.toast(humanize(std::current_exception(), text("operationFailed")), ToastKind::error);
    }
    if (!self)
        co_return;
    m_submitting = false;
    Q_EMIT changed();
}

} // namespace kestivo
