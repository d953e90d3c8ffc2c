/*
 * Drives the registration form from its first configuration read to a stored account. After
 * start(), the fields, the address and the checks follow the guest configuration held in m_config.
 * Both the code request and the registration first move to the source chosen for the address, then
 * talk to the panel. These coroutines can outlive the page, so they copy the callbacks before the
 * first await and test a QPointer before they touch a member again. Two flags, m_sending and
 * m_busy, keep a second click from starting the same work twice.
 */
#include "views/signin/register_page_model.h"

#include "account/config/board_config.h"
#include "account/panel/guest_config_provider.h"
#include "account/panel/panel_diagnosis.h"
#include "account/storage/board_storage_service.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return localizedText(TextKey(key));
}

QString sendFailedText(const QString& reason)
{
    return text("sendVerificationCodeFailed").replace(QStringLiteral("{0}"), reason);
}

} // namespace

// Only the optional callbacks get a default here; the Required ones must come from the caller. The
// defaults are set before any method can run, so the rest of the class calls them without testing
// for empty.
RegisterPageModel::RegisterPageModel(RegisterPageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.readConfig)
        m_deps.readConfig = [] { return account::configProvider().read(); };
    if (!m_deps.invalidateConfig)
        m_deps.invalidateConfig = [] { account::configProvider().invalidate(); };
    if (!m_deps.fixedInviteCode)
        m_deps.fixedInviteCode = [] { return account::BoardConfig::fixedInviteCode(); };
    if (!m_deps.watchConfig) {
        m_deps.watchConfig = [](QObject* context, std::function<void()> onChange) {
            account::BoardConfig::onStateChange(context, [onChange](account::ConfigAccessorState) { onChange(); });
        };
    }
    m_deps.form.fillDefaults();
}

void RegisterPageModel::setField(QString& field, QString& error, const QString& text)
{
    // changed() is emitted only for a real edit, so a QML binding that writes the same text back
    // does not start another round of updates.
    if (editFormField(field, error, text))
        Q_EMIT changed();
}

void RegisterPageModel::setSuffixIndex(int index)
{
    // With no suffix list the size is 0 and every index is refused. So is -1, which means "no
    // choice yet" and comes back only when loadConfig() finds a different list.
    if (index == m_suffixIndex || index < 0 || index >= suffixes().size())
        return;
    m_suffixIndex = index;
    Q_EMIT changed();
}

void RegisterPageModel::setInvite(const QString& text)
{
    if (inviteFixed() || text == m_invite)
        return;
    m_invite = text;
    Q_EMIT changed();
}

bool RegisterPageModel::inviteFixed() const
{
    return !m_deps.fixedInviteCode().isEmpty();
}

void RegisterPageModel::syncInviteFromConfig()
{
    const QString fixed = m_deps.fixedInviteCode();
    // An empty fixed code leaves the field alone: after a withdrawal the last fixed code stays in
    // it, and setInvite() accepts edits again.
    if (!fixed.isEmpty() && m_invite != fixed) {
        m_invite = fixed;
        Q_EMIT changed();
    }
}

void RegisterPageModel::start()
{
    syncInviteFromConfig();
    m_deps.watchConfig(this, [this] {
        syncInviteFromConfig();
        // The fixed code may also have been withdrawn.
        Q_EMIT changed();
    });
    detachTask(loadConfig());
}

QCoro::Task<> RegisterPageModel::loadConfig()
{
    QPointer<RegisterPageModel> self(this);
    // The callback is copied into the coroutine frame because m_deps goes away with the model,
    // possibly while the read is still running.
    auto read = m_deps.readConfig;
    std::optional<boardsdk::ConfigModel> config;
    try {
        config = co_await read();
    } catch (...) {
        // A failed read counts as an answer without a configuration, so m_configRead is still set
        // below and the page leaves its loading state.
        config.reset();
    }
    if (!self)
        co_return;
    // Must be taken before m_config is replaced, since suffixes() reads from it. An unchanged list
    // keeps the user's choice.
    const QStringList before = suffixes();
    m_config = std::move(config);
    m_configRead = true;
    // A new list of suffixes starts the choice afresh.
    if (suffixes() != before)
        m_suffixIndex = -1;
    Q_EMIT changed();
}

QString RegisterPageModel::composeEmail() const
{
    const QStringList list = suffixes();
    if (list.isEmpty())
        return m_email.trimmed();
    // Without a valid choice the first suffix counts. Name part " ann " with suffixes "a" and "b"
    // and index -1 gives "ann@a". An empty name part gives "@a", which is why the callers also
    // reject a leading @.
    const QString suffix = m_suffixIndex >= 0 && m_suffixIndex < list.size() ? list.at(m_suffixIndex) : list.first();
    return m_namePart.trimmed() + u'@' + suffix;
}

bool RegisterPageModel::validate()
{
    // Every check runs even after one has failed, so all complaints show together. With a suffix
    // list the user types only the name part, and there an @ is the mistake rather than the
    // requirement.
    if (suffixes().isEmpty()) {
        m_emailError = formFieldError(m_email, "pleaseEnterEmailAddress", !m_email.contains(u'@'),
                                      "pleaseEnterValidEmailAddress");
    } else {
        m_emailError = formFieldError(m_namePart.trimmed(), "pleaseEnterEmailAddress", m_namePart.contains(u'@'),
                                      "pleaseEnterValidEmailAddress");
    }
    m_passwordError = formFieldError(m_password, "pleaseEnterPassword", m_password.size() < 8, "passwordMin8Chars");
    m_repeatError = formFieldError(m_repeat, "pleaseConfirmPassword", m_repeat != m_password, "passwordsDoNotMatch");
    // Cleared first, because a complaint from an earlier check must not block the form once the
    // panel no longer asks for a code.
    m_codeError.clear();
    if (emailVerify()) {
        m_codeError
            = formFieldError(m_code, "pleaseEnterEmailVerificationCode", m_code.size() != 6, "verificationCode6Digits");
    }
    Q_EMIT changed();
    return m_emailError.isEmpty() && m_passwordError.isEmpty() && m_repeatError.isEmpty() && m_codeError.isEmpty();
}

QCoro::Task<bool> RegisterPageModel::switchToRegistrationChain(QString email)
{
    // False means the user has already been told, provided the page is still open, so callers just
    // stop.
    QPointer<RegisterPageModel> self(this);
    auto resolve = m_deps.resolveMode;
    auto switchMode = m_deps.switchMode;
    auto invalidate = m_deps.invalidateConfig;
    auto toast = m_deps.form.toast;
    const std::optional<int> mode = co_await resolve(email);
    if (!mode) {
        if (self && toast)
            toast(text("checkNetwork"), ToastKind::error);
        co_return false;
    }
    bool switched = true;
    try {
        co_await switchMode(*mode);
    } catch (...) {
        switched = false;
    }
    if (!switched) {
        if (self && toast)
            toast(text("loadFailedCheckNetwork"), ToastKind::error);
        co_return false;
    }
    // Runs only after a completed switch, and even when the page is gone: a configuration kept
    // from the previous source would otherwise answer the next read.
    invalidate();
    co_return true;
}

void RegisterPageModel::sendCode()
{
    // A QCoro task runs at once up to its first suspension, so m_sending is already set when
    // detachTask() returns and a second click is ignored.
    if (!m_sending)
        detachTask(sendEmailCode());
}

QCoro::Task<> RegisterPageModel::sendEmailCode()
{
    const QString email = composeEmail();
    if (email.isEmpty() || email.startsWith(u'@')) {
        m_deps.form.toast(text("pleaseEnterEmailAddress"), ToastKind::error);
        co_return;
    }
    if (!email.contains(u'@')) {
        m_deps.form.toast(text("pleaseEnterValidEmailAddress"), ToastKind::error);
        co_return;
    }
    QPointer<RegisterPageModel> self(this);
    const RegisterPageDeps deps = m_deps;
    m_sending = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        const bool onChain = co_await switchToRegistrationChain(email);
        if (onChain) {
            // Tells the request whether the page still exists, so it can stop when the user leaves
            // during the verification.
            auto shown = [self] { return !self.isNull(); };
            const QString sentText = text("verificationCodeSentCheckEmail");
            const QString refusedText = sendFailedText(text("sendFailed"));
            // The result is not needed, as requestEmailCode() toasts both the sent and the refused
            // outcome itself.
            co_await PanelFormServices::requestEmailCode(deps.form, email, shown, sentText, refusedText);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && deps.form.showFailure)
        deps.form.showFailure(sendFailedText(humanizeError(failure)), failure, text("sendFailed"));
    m_sending = false;
    Q_EMIT changed();
}

void RegisterPageModel::submit()
{
    if (!m_busy)
        detachTask(registerAccount());
}

QCoro::Task<> RegisterPageModel::registerAccount()
{
    const QString email = composeEmail();
    if (email.isEmpty() || email.startsWith(u'@') || !email.contains(u'@')) {
        // Called only for its complaints: without an address no source can be chosen.
        validate();
        co_return;
    }
    QPointer<RegisterPageModel> self(this);
    const RegisterPageDeps deps = m_deps;
    m_busy = true;
    Q_EMIT changed();
    const bool onChain = co_await switchToRegistrationChain(email);
    std::optional<boardsdk::ConfigModel> fresh;
    if (onChain) {
        try {
            // Read after the switch, so the demands below are those of the source that will
            // receive the registration.
            fresh = co_await deps.readConfig();
        } catch (...) {
            fresh.reset();
        }
    }
    if (!self)
        co_return;
    // Lowered for the checks below, which may hand the form back to the user, and raised again
    // once they pass.
    m_busy = false;
    if (onChain && fresh) {
        // The form follows the configuration of the source it now talks to.
        m_config = fresh;
        m_configRead = true;
    }
    Q_EMIT changed();
    if (!onChain)
        co_return;

    // When the fresh read failed, neither demand is made here, but validate() still goes by the
    // configuration held from before.
    const bool inviteRequired = fresh && fresh->isInviteForce;
    const bool verifyEmail = fresh && fresh->isEmailVerify;
    const QString fixed = deps.fixedInviteCode();
    const QString invite = !fixed.isEmpty() ? fixed : m_invite.trimmed();
    if (inviteRequired && invite.isEmpty()) {
        deps.showInviteRequired();
        co_return;
    }
    if (verifyEmail && m_code.trimmed().isEmpty()) {
        deps.form.toast(text("pleaseEnterVerificationCode"), ToastKind::error);
        co_return;
    }
    if (!validate())
        co_return;

    m_busy = true;
    Q_EMIT changed();
    // Password and code are copied before the verification, so edits made while it is open do not
    // change what is sent.
    const QString password = m_password;
    const QString code = verifyEmail ? m_code : QString();
    try {
        auto shown = [self] { return !self.isNull(); };
        const account::CaptchaGateResult gate = co_await deps.form.passCaptcha(shown);
        // No fields means the verification did not pass. The attempt ends without a toast and the
        // form can be used again.
        if (!gate.fields) {
            if (self) {
                m_busy = false;
                Q_EMIT changed();
            }
            co_return;
        }
        if (!self)
            co_return;
        const std::optional<QString> inviteArg = invite.isEmpty() ? std::nullopt : std::optional<QString>(invite);
        const std::optional<Json> fields = PanelFormServices::toJson(*gate.fields);
        const bool ok = co_await deps.registerAccount(email, password, inviteArg, code, fields);
        if (!self)
            co_return;
        if (ok) {
            if (deps.storage)
                co_await deps.storage->saveCredentials(email, password, true);
            // Saving suspends as well, so the page has to be tested once more before the toast and
            // the timer use it.
            if (!self)
                co_return;
            deps.form.toast(text("xboardRegisterSuccess"), ToastKind::success);
            // The model is the timer's context, so a page closed earlier by hand cancels the
            // delayed close.
            QTimer::singleShot(deps.closeDelay, this, [this] { close(); });
        } else {
            QString message = deps.errorMessage().value_or(text("xboardRegisterFailed"));
            if (account::CaptchaGate::looksLikeCaptchaError(message)) {
                deps.showCaptchaBlocked(message);
            } else {
                // The verification's hint is added only when the failure is not a network one,
                // where it would point to the wrong cause.
                const std::exception_ptr last = deps.lastError();
                if (const auto hint = account::CaptchaGate::captchaFailOpenHint(gate);
                    hint && !account::PanelDiagnosis::isNetworkFailure(last))
                    message += u'\n' + *hint;
                if (deps.form.showFailure)
                    deps.form.showFailure(message, last, text("xboardRegisterFailed"));
            }
        }
    } catch (const std::exception& e) {
        if (self) {
            static const QRegularExpression leading(QStringLiteral("^Exception: "));
            deps.form.toast(QString::fromUtf8(e.what()).remove(leading), ToastKind::error);
        }
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

void RegisterPageModel::close()
{
    m_deps.form.close();
}

} // namespace kestivo
