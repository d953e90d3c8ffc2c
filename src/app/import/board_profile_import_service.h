#pragma once

#include <memory>

// Turns one subscription address into the applied current profile: download
// (the encrypted variant, the subscribe-address pool's race, or a direct
// download with mirrors on other panel origins), refuse a body without real
// nodes, carry the user's choices over, add the profile, make it current and
// apply it (rolled back when the core refuses the content), then remove the
// other subscription profiles. Every failure ends in one user message and,
// by rule, one issue report; nothing is thrown to the caller.

#include "app/import/import_state.h"
#include "common/async/owner_token.h"
#include "common/cancel_token.h"
#include "common/required.h"
#include "models/profile.h"
#include "subscription/subscribe_download_attempt.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

class BoardProfileImportService {
public:
    /// The profile list, the controller, the account's records and the
    /// panel's settings (importServicesFor the controller).
    struct AppSide {
        Required<QList<Profile>()> profiles;
        Required<std::optional<QString>()> currentProfileId;
        Required<void(const std::optional<QString>&)> setCurrentProfileId;
        /// Adds the profile, or replaces the one with its id.
        Required<void(const Profile&)> setProfile;
        Required<void(const QString& id)> deleteProfileById;
        Required<void(bool)> setImportInProgress;
        /// Applies the current profile to the core, silently; failures pass on.
        Required<QCoro::Task<>()> applyProfile;
        Required<bool()> coreHasGroups;
        Required<QString(const QString& id)> profilePath;
        /// Forgets a profile's favourites and deletes its files; not awaited.
        Required<QCoro::Task<>(QString id)> clearEffect;
        /// The controller's removal of a profile (a new current one, or none).
        Required<QCoro::Task<>(QString id)> deleteProfile;
        Required<QCoro::Task<>(QString fromId, QString toId)> inheritFavorites;
        /// The account subscription's expiry, whole seconds since the epoch.
        Required<std::optional<qint64>()> accountExpiry;
        Required<bool()> accountBanned;
        Required<QCoro::Task<bool>()> preferEncrypt;
        Required<QCoro::Task<std::optional<QString>>()> fallbackProxyUrl;
        Required<void(QString type, QString detail)> reportIssue;
    };

    /// The subscribe-address pool, the node change watcher, the local
    /// verdict and the panel origins (the subscription wiring).
    struct SubscriptionSide {
        /// Panel origins found reachable, fastest first.
        Required<QStringList()> reachableOrigins;
        /// Adopts the address, then races the pool's URLs; none when the
        /// pool has none.
        Required<QCoro::Task<std::optional<subscription::SubscribeDownloadResult>>(QString url, QString proxy)>
            poolRace;
        Required<void(QString url)> poolReportContentInvalid;
        Required<void()> rebase;
        Required<void()> commitRebase;
        Required<void()> discardRebase;
        /// The local verdict already refuses a connect.
        Required<bool()> subscriptionBlockedLocally;
    };

    /// What the import needs of its neighbours, each side filled by the one
    /// that has it.
    struct Services {
        AppSide app;
        SubscriptionSide subscription;
        /// The session's undo of an import that a sign-out overtook.
        Required<QCoro::Task<>()> undoAppliedAfterLogout;
    };

    struct Timings {
        std::chrono::milliseconds download { 120000 };
        std::chrono::milliseconds oneDownload { 90000 };
        std::chrono::milliseconds apply { 75000 };
        std::chrono::milliseconds reapplyWait { 5000 };
    };

    explicit BoardProfileImportService(Services services);
    BoardProfileImportService(Services services, Timings timings);

    QCoro::Task<ImportResult> importSubscription(QString url, std::function<bool()> isCancelled,
                                                 std::function<void(ImportStatus, QString)> onProgress);

    /// The new profile with the user's choices of the previous one.
    static Profile inheritUserState(const Profile& fresh, const std::optional<Profile>& previous);
    /// "key_mismatch", "format_guide", "generic_base64", "no_real_nodes",
    /// "download_deadline", or none.
    static std::optional<QString> importFailureReason(const QString& text);
    static ImportErrorType classifyError(const QString& text);
    static QString userFriendlyMessage(const QString& text, ImportErrorType type);
    static bool isTransportError(const QString& text);

    static constexpr const char* kDeadlineText = "下载配置超时(120s)";
    static constexpr const char* kNoRealNodesText
        = "订阅返回的配置无有效节点(proxies/proxy-providers 均空或仅剩兜底),已保留原有配置";

private:
    struct Attempt;
    QCoro::Task<ImportResult> runAttempt(QString url, std::function<bool()> isCancelled,
                                         std::function<void(ImportStatus, QString)> onProgress);
    QCoro::Task<Profile> downloadAndValidate(QString url, std::shared_ptr<bool> abandoned, CancelToken cancel);
    QCoro::Task<Profile> downloadWithMirrors(QString url, std::optional<QString> proxy, CancelToken cancel);
    QCoro::Task<Profile> downloadOnce(QString address, std::optional<QString> proxy, CancelToken cancel);
    QCoro::Task<Profile> downloadEncrypted(QString url);
    QCoro::Task<Profile> materialize(subscription::SubscribeDownloadResult result);
    /// Applies the current profile; past the apply deadline it fails as a timeout.
    QCoro::Task<> applyWithinDeadline();
    QCoro::Task<> addProfile(Profile profile);
    void cleanOldUrlProfilesExcept(const QString& keep);
    std::optional<Profile> currentProfile() const;
    QCoro::Task<> deleteBody(QString id);

    Services m_services;
    Timings m_timings;
    QSet<QString> m_inFlight;
    /// An import resumed after a session took the service away touches
    /// nothing of it. Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
