/*
 * Holds the sign-in form and joins it to the panel start-up, the session and the saved
 * credentials. start sets the page going: it picks up a failure already present, fills the form,
 * queues the start-up and asks for an expiry notice. The start-up's state feeds the banner and
 * locks the button until it is ready or failed. submit leads through login to the session and, on
 * success, to storage. Work that may outlast the page holds a QPointer to it and its own copies of
 * what it needs.
 */
#include "views/signin/login_page_model.h"

#include "account/config/board_config.h"
#include "account/config/remote_config_manager.h"
#include "account/panel/login_copy.h"
#include "account/panel/panel_diagnosis.h"
#include "account/services/oss_mode_manager.h"
#include "account/storage/board_storage_service.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/text_keys.h"
#include "l10n/localization.h"
#include "ui/board_notification.h"
#include "ui/zuvi_ui_skin.h"

#include <QPointer>
#include <QTimer>

namespace kestivo {

using account::InitializationStatus;

LoginPageModel::LoginPageModel(LoginPageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Hooks left empty get their standard versions before any getter or watch can call them.
    // session, init, storage and modes may stay null and are tested before use.
    if (!m_deps.diagnose)
        m_deps.diagnose = [] { return account::PanelDiagnosis::diagnosePanelUnreachable(); };
    if (!m_deps.verdictText)
        m_deps.verdictText = [](NetVerdict verdict) { return netDiagnosisMessage(verdict); };
    if (!m_deps.supportAvailable)
        m_deps.supportAvailable = [] { return account::BoardConfig::hasCustomerService(); };
    if (!m_deps.mailLoginAvailable)
        m_deps.mailLoginAvailable = [] { return account::BoardConfig::isMailLoginEnabled(); };
    // Every text of the page follows the interface language.
    connect(&Localization::instance(), &Localization::languageChanged, this, &LoginPageModel::changed);
    if (m_deps.init) {
        m_initWatch = reactive::watch(m_deps.init->source(), [this](const auto&, const auto&) {
            // Runs before the signal, so a banner read in answer to it already sees the check as
            // running.
            syncInitDiag();
            Q_EMIT changed();
        });
    }
    m_unreadableListener
        = account::RemoteConfigManager::configUnreadable().listen([this](const bool&) { Q_EMIT changed(); });
}

LoginPageModel::~LoginPageModel()
{
    // The flag belongs to RemoteConfigManager and not to the page; a listener left behind would
    // call into a destroyed object.
    account::RemoteConfigManager::configUnreadable().unlisten(m_unreadableListener);
}

void LoginPageModel::setEmail(const QString& email)
{
    if (email == m_email)
        return;
    m_email = email;
    // An edit clears the field's complaint until the next sign-in checks it.
    m_emailError.clear();
    Q_EMIT changed();
}

void LoginPageModel::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    m_passwordError.clear();
    // The address is usually complete once a password is being typed, so the route lookup can
    // start before the sign-in is pressed.
    if (!m_password.isEmpty())
        prefetchRoute();
    Q_EMIT changed();
}

void LoginPageModel::setRemember(bool remember)
{
    if (remember == m_remember)
        return;
    m_remember = remember;
    Q_EMIT changed();
}

void LoginPageModel::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    Q_EMIT changed();
}

QString LoginPageModel::title() const
{
    return account::loginTitle(localizedText(msg::welcomeBack));
}

QString LoginPageModel::subtitle() const
{
    return account::loginSubtitle(
        localizedText(TextKey("loginToContinueAccount")).replace(QStringLiteral("{0}"), QStringLiteral("Kestivo")));
}

bool LoginPageModel::supportVisible() const
{
    return m_deps.supportAvailable();
}

bool LoginPageModel::mailLoginVisible() const
{
    return m_deps.mailLoginAvailable();
}

QUrl LoginPageModel::skinLayout() const
{
    const QUrl own = ZuviUi::byId().component(SkinSlot::login);
    // A skin that gives no login layout of its own falls back to the default one.
    return own.isEmpty() ? QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/DefaultLoginLayout.qml")) : own;
}

QColor LoginPageModel::accentLight() const
{
    return QColor::fromRgba(ZuviUi::byId().accent(false));
}

QColor LoginPageModel::accentDark() const
{
    return QColor::fromRgba(ZuviUi::byId().accent(true));
}

bool LoginPageModel::initFailed() const
{
    return m_deps.init && m_deps.init->state().status == InitializationStatus::failed;
}

bool LoginPageModel::initLoading() const
{
    if (!m_deps.init)
        return false;
    const InitializationStatus status = m_deps.init->state().status;
    // Every status but the two final ones counts as loading, so a status added later would lock
    // the button until it is handled here. Without a start-up object nothing locks it.
    return status != InitializationStatus::ready && status != InitializationStatus::failed;
}

bool LoginPageModel::loading() const
{
    return m_deps.session && m_deps.session->isLoading();
}

QString LoginPageModel::buttonLabel() const
{
    return initLoading() ? localizedText(msg::xboardLoadingConfig) : localizedText(msg::xboardLogin);
}

bool LoginPageModel::buttonEnabled() const
{
    // A failed start-up does not lock the button: initLoading is false then, and a sign-in can
    // still be tried.
    return !initLoading() && !loading();
}

QString LoginPageModel::bannerKind() const
{
    // One banner shows at a time, and a failed start-up outranks an unreadable configuration.
    if (initFailed())
        return QStringLiteral("failure");
    if (account::RemoteConfigManager::configUnreadable().state())
        return QStringLiteral("unreadable");
    return QStringLiteral("none");
}

QString LoginPageModel::bannerText() const
{
    const QString kind = bannerKind();
    if (kind == QLatin1String("unreadable"))
        return localizedText(msg::ossConfigUnreadable);
    if (kind != QLatin1String("failure"))
        return {};
    account::InitFailInputs in;
    in.diagnosing = m_running;
    in.checkingText = localizedText(msg::netDiagChecking);
    in.connFailedText = localizedText(msg::errConnFailed);
    in.diagnosis = m_diagnosis;
    if (m_diagnosis)
        in.diagnosisMessage = m_deps.verdictText(m_diagnosis->verdict);
    in.fallbackText = localizedText(msg::checkNetwork);
    // init is set here, because the kind is "failure" only when initFailed has found it so.
    in.errorMessage = m_deps.init->state().errorMessage;
    in.translate = [](const QString& raw) { return translateInfraError(raw).value_or(raw); };
    return safeUserText(account::initFailText(in));
}

// Starts one diagnosis per failure. m_armed records that the present failure has been taken up, so
// further state changes while it lasts start nothing more; leaving the failed state disarms it,
// and the next failure is checked afresh.
void LoginPageModel::syncInitDiag()
{
    const bool failed = initFailed();
    if (failed && !m_armed) {
        m_armed = true;
        // Ties a result to its failure. If the first failure gets 1, recovery raises the count to
        // 2 and a second failure to 3; the first check, coming back late with 1, no longer matches
        // and is dropped.
        const int generation = ++m_generation;
        m_running = true;
        QPointer<LoginPageModel> self(this);
        // Captures nothing and takes its data as parameters: those are kept in the coroutine
        // frame, while captures would die with the lambda object when this method returns.
        auto run = [](QPointer<LoginPageModel> page, int started,
                      std::function<QCoro::Task<NetDiagnosis>()> diagnose) -> QCoro::Task<> {
            std::optional<NetDiagnosis> result;
            try {
                result = co_await diagnose();
            } catch (...) {
                // A check that throws counts as no diagnosis, and m_running still drops below, so
                // the banner does not stay on the checking state.
                result.reset();
            }
            if (!page || page->m_generation != started)
                co_return;
            page->m_diagnosis = result;
            page->m_running = false;
            Q_EMIT page->changed();
        };
        detachTask(run(self, generation, m_deps.diagnose));
    } else if (!failed && m_armed) {
        m_armed = false;
        ++m_generation;
        m_diagnosis.reset();
        m_running = false;
    }
}

void LoginPageModel::prefetchRoute()
{
    const QString email = m_email.trimmed();
    // Typing eight characters of a password for one address asks once. Only the last address is
    // remembered, so going back to an earlier one asks again.
    if (email.isEmpty() || m_lastPrefetched == email)
        return;
    m_lastPrefetched = email;
    if (m_deps.modes)
        m_deps.modes->prefetchForEmail(email);
}

void LoginPageModel::initializePanel()
{
    if (!m_deps.init)
        return;
    // The shared pointer is a parameter, so the start-up can run to its end after the page is
    // gone.
    auto run = [](std::shared_ptr<account::BoardInitializationNotifier> init) -> QCoro::Task<> {
        try {
            co_await init->initialize();
        } catch (...) {
            // The start-up logs its failure and publishes it in its state, which the page shows.
        }
    };
    // After the first frame: the page shows before the start-up runs.
    QTimer::singleShot(0, this, [this, run] { detachTask(run(m_deps.init)); });
}

void LoginPageModel::start()
{
    // The watch was only registered in the constructor; a failure that was already in the state
    // then is picked up here.
    syncInitDiag();
    detachTask(loadSavedCredentials());
    initializePanel();
    explainExpiry();
}

void LoginPageModel::explainExpiry()
{
    if (!m_deps.session)
        return;
    // On the next turn of the loop: the dialog opens over this page, once
    // the route change that brought it is done.
    QTimer::singleShot(0, this, [this] {
        // Asked inside the callback and not before it: if the page is destroyed first, the
        // callback is dropped and the notice has not been taken.
        if (m_deps.session->takeExpiryNotice())
            detachTask(m_deps.showExpiryNotice());
    });
}

void LoginPageModel::retry()
{
    if (!m_deps.init)
        return;
    // Starts at once, unlike initializePanel, as the page is already on screen. The outcome comes
    // back through the watch on the start-up's state.
    auto run = [](std::shared_ptr<account::BoardInitializationNotifier> init) -> QCoro::Task<> {
        try {
            co_await init->refresh();
        } catch (...) {
            // The start-up logs its failure and publishes it in its state, which the page shows.
        }
    };
    detachTask(run(m_deps.init));
}

QCoro::Task<> LoginPageModel::loadSavedCredentials()
{
    if (!m_deps.storage)
        co_return;
    QPointer<LoginPageModel> self(this);
    // Copied so that the three reads have a live object even when the page closes between them.
    auto storage = m_deps.storage;
    try {
        const std::optional<QString> email = co_await storage->getSavedEmail();
        const std::optional<QString> password = co_await storage->getSavedPassword();
        const bool remember = co_await storage->getRememberPassword();
        if (!self)
            co_return;
        if (email && !email->isEmpty()) {
            m_email = *email;
            prefetchRoute();
        }
        // The address comes back whenever one was saved, the password only when remembering was
        // on. An empty saved value leaves the field as it is.
        if (password && !password->isEmpty() && remember)
            m_password = *password;
        m_remember = remember;
        Q_EMIT changed();
    } catch (...) {
        // The form stays empty, as with nothing saved.
        logIgnoredFailure(u"login");
    }
}

void LoginPageModel::submit()
{
    // login does not repeat this check, so code that calls it directly must make sure that no
    // attempt is running.
    if (!buttonEnabled())
        return;
    detachTask([](QPointer<LoginPageModel> page) -> QCoro::Task<> {
        if (page)
            co_await page->login();
    }(QPointer<LoginPageModel>(this)));
}

QCoro::Task<bool> LoginPageModel::login()
{
    // Looser than the pattern of the password reset page: "a@b" passes here, and only a text
    // without an @ is stopped.
    m_emailError = m_email.isEmpty() || !m_email.contains(u'@') ? localizedText(msg::xboardEmail) : QString();
    m_passwordError = m_password.isEmpty() ? localizedText(msg::xboardPassword) : QString();
    Q_EMIT changed();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty() || !m_deps.session)
        co_return false;

    QPointer<LoginPageModel> self(this);
    auto session = m_deps.session;
    auto storage = m_deps.storage;
    // The form can be edited while the request runs. These copies make sure that the credentials
    // saved afterwards are the ones that signed in.
    const QString email = m_email;
    const QString password = m_password;
    const bool remember = m_remember;
    // The attempt is started first and awaited later, so changed goes out in between and the page
    // can show the session's loading state.
    auto attempt = session->login(email, password);
    if (self)
        Q_EMIT changed();
    const bool ok = co_await std::move(attempt);
    // Done before the page check, so a sign-in that closes the page still stores its credentials.
    // Without remember the address is saved and the password is not passed on.
    if (ok && storage) {
        const QString kept = remember ? password : QString();
        co_await storage->saveCredentials(email, kept, remember);
    }
    if (!self)
        co_return ok;
    Q_EMIT changed();
    if (ok) {
        m_deps.successToast(localizedText(msg::xboardLoginSuccess));
    } else if (const auto message = session->errorMessage(); message) {
        m_deps.showFailure(*message);
    }
    co_return ok;
}

void LoginPageModel::openRegister()
{
    // open is copied into the coroutine and so outlives the page, which is checked again after
    // each wait.
    detachTask([](QPointer<LoginPageModel> page, std::function<QCoro::Task<>()> open) -> QCoro::Task<> {
        co_await open();
        if (!page)
            co_return;
        // Credentials saved while the other page was open appear in the form this way; the
        // start-up is queued only after they are read.
        co_await page->loadSavedCredentials();
        if (page)
            page->initializePanel();
    }(QPointer<LoginPageModel>(this), m_deps.openRegister.function()));
}

void LoginPageModel::openForgotPassword()
{
    // The form is not read from storage again here, so the typed address and password stay; only
    // the start-up is queued once more.
    detachTask([](QPointer<LoginPageModel> page, std::function<QCoro::Task<>()> open) -> QCoro::Task<> {
        co_await open();
        if (page)
            page->initializePanel();
    }(QPointer<LoginPageModel>(this), m_deps.openForgotPassword.function()));
}

void LoginPageModel::openMailLogin(double viewWidth)
{
    // Asked again at the press, because the answer may have changed since the layout was drawn.
    if (mailLoginVisible())
        m_deps.openMailLogin(m_email.trimmed(), viewWidth);
}

void LoginPageModel::openSupport()
{
    if (supportVisible())
        m_deps.openSupport();
}

} // namespace kestivo
