#pragma once

// The signed-in session of the account side: sign-in, registration and
// password reset; the cold-start restore from the cache with a background
// token check; refreshes of the account records; token expiry; and the
// sign-out that removes everything the account left behind. One instance
// for the process. Background work captures the session generation, which
// every real sign-out raises, and publishes nothing once it moved.

#include "account/providers/session_holders.h"
#include "account/providers/state_holder.h"
#include "account/services/oss_mode_manager.h"
#include "account/session/session_services.h"
#include "account/session/user_auth_state.h"
#include "account/storage/board_storage_service.h"
#include "common/async/owner_token.h"
#include "common/holder_container.h"
#include "common/log/file_logger.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestivo::account {

struct LogoutOptions {
    /// Local clean-up only; the session (token, state, records) stays.
    bool keepSession = false;
    /// None: true exactly for an expired token while an e-mail is known.
    std::optional<bool> sessionOnly;
    bool tokenExpired = false;
};

class BoardUserAuthNotifier {
public:
    BoardUserAuthNotifier(HolderContainer& holders, std::shared_ptr<BoardStorageService> storage,
                          std::shared_ptr<StorageInterface> preferences, std::shared_ptr<OssModeManager> modes);
    ~BoardUserAuthNotifier();
    BoardUserAuthNotifier(const BoardUserAuthNotifier&) = delete;
    BoardUserAuthNotifier& operator=(const BoardUserAuthNotifier&) = delete;

    const UserAuthState& state() const { return m_state.state(); }
    std::shared_ptr<reactive::Value<UserAuthState>> node() const { return m_state.node(); }
    /// The last failure of sign-in, registration or reset, for the failure notification.
    std::exception_ptr lastError() const { return m_lastError; }
    /// The neighbours the session calls, filled by the application after
    /// the notifier is made.
    SessionServices& services() { return m_services; }
    /// The configuration-source chooser the session signs in through.
    std::shared_ptr<OssModeManager> modes() const { return m_modes; }

    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> loginWithMailVerify(QString email, QString mailVerify);
    /// Registration ("register" is a keyword here); does not sign in.
    QCoro::Task<bool> registerAccount(QString email, QString password, std::optional<QString> inviteCode,
                                      QString emailCode, std::optional<Json> verification = std::nullopt);
    QCoro::Task<bool> resetPassword(QString email, QString password, QString emailCode);

    /// With a token from the last run: starts the cache load and the token
    /// check and returns true at once; without one false.
    QCoro::Task<bool> quickAuth();
    /// A failed read keeps the plan record as it was; subscriptionReads()
    /// counts the reads that got through, so that a caller can tell "the
    /// panel said the same again" from "the panel was not reached".
    QCoro::Task<> refreshSubscriptionInfo(bool reimportProfile = true, bool silent = false);
    quint64 subscriptionReads() const { return m_subscriptionReads; }
    QCoro::Task<> refreshSubscriptionInfoAfterPayment();
    QCoro::Task<> refreshUserInfo();
    /// Single-flight sign-out after an expired token.
    QCoro::Task<> handleTokenExpired();
    void clearTokenExpiredError();
    /// True once after the panel refused the token of a running session and
    /// the session ended for it without a word to the user; the sign-in page
    /// owes the explanation. The home's expiry dialog, which explains before
    /// it signs out, leaves none.
    bool takeExpiryNotice() { return std::exchange(m_expiryNoticeDue, false); }
    /// The profile import has just succeeded: fills traffic and expiry from
    /// the subscription header when the panel gave none.
    void profileImportSucceeded();

    QCoro::Task<> logout(LogoutOptions options = {});
    /// After a sign-out cancelled an import that had already applied its profile.
    QCoro::Task<> undoAppliedAfterLogout();
    static QCoro::Task<> purgeHelperRunDirAfterLogout();
    static bool sameAccountEmail(const QString& a, const QString& b);

    /// Timing, settable for tests.
    std::chrono::milliseconds tokenCheckWait { 20000 };
    std::chrono::milliseconds tokenCheckPoll { 1000 };
    std::chrono::milliseconds cacheReadLimit { 3000 };
    std::chrono::milliseconds recordRetryStep { 500 };
    std::chrono::milliseconds ossRefreshSpacing { 600000 };
    /// Milliseconds since the epoch.
    std::function<qint64()> clock;

private:
    struct FreshRecords {
        std::optional<DomainUser> user;
        std::optional<DomainSubscription> subscription;
        /// The session ended while reading: nothing to publish.
        bool gone = false;
    };
    QCoro::Task<FreshRecords> readFreshRecords(int generation);
    QCoro::Task<bool> signIn(QString email, QString password, QString mailVerify);
    QCoro::Task<bool> signInSteps(QString email, QString password, QString mailVerify, bool reentry);
    QCoro::Task<> backgroundImport(QString url, int generation);
    /// The deferred clean-up check and the stored e-mail, for the account
    /// that signed in.
    QCoro::Task<> settleSignedInAccount(QString email);
    QCoro::Task<> runDeferredCleanupIfAccountChanged(QString email);

    QCoro::Task<> backgroundTokenValidation();
    QCoro::Task<> loadCachedDataInBackground();
    QCoro::Task<> silentUpdateUserData();
    QCoro::Task<> refreshAndProbeOnExpired(QString url);
    QCoro::Task<> refreshOss();
    QCoro::Task<> reimportAfterRefresh(QString url);
    void applyProfileSubscriptionFallback();

    QCoro::Task<> logoutSteps(bool keepSession, bool sessionOnly, bool tokenExpired);
    QCoro::Task<> cleanCoreFiles();

    void publish(const std::function<void(UserAuthState&)>& change);
    void setUser(const std::optional<DomainUser>& user);
    void setSubscription(const std::optional<DomainSubscription>& subscription);
    void hold(bool on);
    void writeDiagnostic(const QString& id, qint64 elapsedMs, const QString& email, const std::exception_ptr& error,
                         const std::optional<QString>& stack);
    QString homeDir() const;
    qint64 nowMs() const;

    HolderContainer& m_holders;
    std::shared_ptr<BoardStorageService> m_storageService;
    std::shared_ptr<StorageInterface> m_preferences;
    std::shared_ptr<OssModeManager> m_modes;
    SessionServices m_services;
    StateHolder<UserAuthState> m_state;
    FileLogger m_log { QStringLiteral("board_user_provider") };

    bool m_loginInFlight = false;
    bool m_lineSwitchRetrying = false;
    bool m_handlingTokenExpiry = false;
    bool m_expiryNoticeDue = false;
    std::exception_ptr m_lastError;
    std::optional<qint64> m_lastOssRefreshAt;
    quint64 m_subscriptionReads = 0;
    int m_sessionGeneration = 0;
    /// Sign-outs ending the session that are still running.
    int m_sessionsEnding = 0;
    QMetaObject::Connection m_unauthorized;
    OwnerToken m_owner;
};

} // namespace kestivo::account
