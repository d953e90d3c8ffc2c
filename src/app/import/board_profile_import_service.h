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
    /// What the import needs of its neighbours. A member left empty is a
    /// neighbour not there yet: its step is skipped.
    struct Services {
        // The profile list and the controller.
        std::function<QList<Profile>()> profiles;
        std::function<std::optional<QString>()> currentProfileId;
        std::function<void(const std::optional<QString>&)> setCurrentProfileId;
        /// Adds the profile, or replaces the one with its id.
        std::function<void(const Profile&)> setProfile;
        std::function<void(const QString& id)> deleteProfileById;
        std::function<void(bool)> setImportInProgress;
        /// Applies the current profile to the core, silently; failures pass on.
        std::function<QCoro::Task<>()> applyProfile;
        std::function<bool()> coreHasGroups;
        std::function<QString(const QString& id)> profilePath;
        /// Forgets a profile's favourites and deletes its files; not awaited.
        std::function<QCoro::Task<>(QString id)> clearEffect;
        /// The controller's removal of a profile (a new current one, or none).
        std::function<QCoro::Task<>(QString id)> deleteProfile;
        std::function<QCoro::Task<>()> undoAppliedAfterLogout;
        std::function<QCoro::Task<>(QString fromId, QString toId)> inheritFavorites;

        // The account and the panel.
        /// The account subscription's expiry, whole seconds since the epoch.
        std::function<std::optional<qint64>()> accountExpiry;
        std::function<bool()> accountBanned;
        /// Panel origins found reachable, fastest first.
        std::function<QStringList()> reachableOrigins;
        std::function<QCoro::Task<bool>()> preferEncrypt;
        std::function<QCoro::Task<std::optional<QString>>()> fallbackProxyUrl;

        // The subscribe-address pool: adopt the address, then race its URLs;
        // none when the pool has none.
        std::function<QCoro::Task<std::optional<subscription::SubscribeDownloadResult>>(QString url, QString proxy)>
            poolRace;
        std::function<void(QString url)> poolReportContentInvalid;

        // The node change watcher and the local verdict.
        std::function<void()> rebase;
        std::function<void()> commitRebase;
        std::function<void()> discardRebase;
        /// The local verdict already refuses a connect.
        std::function<bool()> subscriptionBlockedLocally;
        std::function<void(QString type, QString detail)> reportIssue;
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
