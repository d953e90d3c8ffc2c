#include "account/session/board_user_auth_notifier.h"

#include "account/session/sign_in_messages.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_auth_events.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/storage/app_home.h"

#include <QDateTime>

namespace kestivo::account {

BoardUserAuthNotifier::BoardUserAuthNotifier(HolderContainer& holders, std::shared_ptr<BoardStorageService> storage,
                                             std::shared_ptr<StorageInterface> preferences,
                                             std::shared_ptr<OssModeManager> modes)
    : m_holders(holders)
    , m_storageService(std::move(storage))
    , m_preferences(std::move(preferences))
    , m_modes(std::move(modes))
    , m_state(UserAuthState {})
{
    const bool initialToken = m_holders.get(initialTokenProvider).state();
    // A rejected token while signed in ends the session at once; signed out,
    // or while a sign-out is already ending the session (its token is gone,
    // so reads still in flight are refused), the event means nothing.
    m_unauthorized
        = QObject::connect(&boardsdk::BoardAuthEvents::instance(), &boardsdk::BoardAuthEvents::onUnauthorized, [this] {
              if (!state().isAuthenticated || m_sessionsEnding > 0)
                  return;
              m_log.warning(QStringLiteral("SDK 检测到 401/403，token 已失效，自动登出并跳登录页"));
              // Nobody told the user on this road: the sign-in page will.
              m_expiryNoticeDue = true;
              detachTask(handleTokenExpired());
          });
    UserAuthState initial;
    initial.isAuthenticated = initialToken;
    initial.isInitialized = true;
    m_state.setState(initial);
}

BoardUserAuthNotifier::~BoardUserAuthNotifier()
{
    QObject::disconnect(m_unauthorized);
}

void BoardUserAuthNotifier::publish(const std::function<void(UserAuthState&)>& change)
{
    m_state.setState(state().copyWith(change));
}

void BoardUserAuthNotifier::setUser(const std::optional<DomainUser>& user)
{
    m_holders.get(userInfoProvider).setState(user);
}

void BoardUserAuthNotifier::setSubscription(const std::optional<DomainSubscription>& subscription)
{
    m_holders.get(subscriptionInfoProvider).setState(subscription);
}

void BoardUserAuthNotifier::hold(bool on)
{
    try {
        if (m_services.holdBootstrapCore)
            m_services.holdBootstrapCore(on);
    } catch (const std::exception&) { }
}

QString BoardUserAuthNotifier::homeDir() const
{
    return m_services.homeDir ? m_services.homeDir() : appHomeDir();
}

qint64 BoardUserAuthNotifier::nowMs() const
{
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void BoardUserAuthNotifier::writeDiagnostic(const QString& id, qint64 elapsedMs, const QString& email,
                                            const std::exception_ptr& error, const std::optional<QString>& stack)
{
    std::optional<QString> baseUrl;
    auto& sdk = boardsdk::BoardSDK::instance();
    if (sdk.isInitialized())
        baseUrl = sdk.currentBaseUrl();
    m_log.error(fullDiagnosticText(id, elapsedMs, email, baseUrl, error, stack));
}

bool BoardUserAuthNotifier::sameAccountEmail(const QString& a, const QString& b)
{
    return a.trimmed().toLower() == b.trimmed().toLower();
}

void BoardUserAuthNotifier::clearTokenExpiredError()
{
    if (state().errorMessage == kTokenExpired)
        publish([](UserAuthState& s) { s.errorMessage.reset(); });
}

QCoro::Task<> BoardUserAuthNotifier::handleTokenExpired()
{
    // Once the session has ended, a later report of the same expiry has
    // nothing to end: without the e-mail it would clean up the whole account.
    if (m_handlingTokenExpiry || !state().isAuthenticated)
        co_return;
    m_handlingTokenExpiry = true;
    const OwnerWatch watch = m_owner.watch();
    m_log.info(QStringLiteral("处理token过期，执行完整账户清理"));
    try {
        LogoutOptions options;
        options.tokenExpired = true;
        co_await logout(options);
    } catch (...) {
        if (!watch.gone())
            m_handlingTokenExpiry = false;
        throw;
    }
    m_handlingTokenExpiry = false;
}

} // namespace kestivo::account
