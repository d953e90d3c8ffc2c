#pragma once

// The configuration-source mode: which sources and key the running remote
// configuration was built for. Mode 0 reads the start-up settings' sources
// with the default key; mode 1 the built-in list with its own key and the
// User-Agent override "zuvi". The routing backend says which mode an account
// belongs to; the manager decides it for a sign-in or a registration (with
// short-lived memories and fallbacks for an unreachable backend), switches
// the whole account stack over and rolls back when the new mode cannot be
// brought up, and records a new account's mode.

#include "account/config/config_settings.h"
#include "account/services/routing_backend.h"
#include "account/storage/board_storage_service.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/enum_traits.h"
#include "common/required.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(OssModeReason, userRecord, pendingSync, noRecordDefault, cachedFallback, defaultFallback)

struct OssModeDecision {
    int mode = 0;
    OssModeReason reason = OssModeReason::defaultFallback;
};

class OssModeManager {
public:
    static constexpr const char* kModeKey = "xboard_oss_mode";
    static constexpr const char* kModeOneKey = "OSS_MODE1_KEY";
    static constexpr const char* kModeOneUserAgent = "zuvi";
    static constexpr qint64 kLoginMemoMs = 60 * 1000;
    static constexpr qint64 kRegistrationMemoMs = 600 * 1000;
    static constexpr int kRegistrationMemoLimit = 64;

    /// 0 or 1; read by the configuration snapshot, the panel whitelist and the
    /// subscription address flag. Set at start-up and by every switch.
    static inline int currentMode = 0;
    /// How long a backend decision may take before the fallback applies.
    static inline std::chrono::milliseconds lookupLimit { 8000 };
    /// routingBackend none: the hosted backend. clearSubscribeUrlPool empties
    /// the subscription address pool, whose addresses a switch leaves behind.
    OssModeManager(std::shared_ptr<BoardStorageService> storage, std::shared_ptr<RoutingBackend> routingBackend,
                   Required<QCoro::Task<>()> clearSubscribeUrlPool);

    /// Milliseconds since the epoch; the wall clock by default.
    std::function<qint64()> clock;

    static QCoro::Task<ConfigSettings> applyPersistedModeAtStartup(ConfigSettings settings);
    static void activateModeSideEffects(int mode);
    /// Throws std::logic_error for mode 1 without a built-in list.
    static ConfigSettings buildSettings(const ConfigSettings& settings, int mode);

    QCoro::Task<OssModeDecision> resolveModeForEmail(QString email);
    void prefetchForEmail(const QString& text);
    /// None: the mode cannot be decided now.
    QCoro::Task<std::optional<int>> resolveModeForRegistration(QString email);
    QCoro::Task<> syncUserAfterRegister(QString email, int mode);
    /// Fails with the error that stopped the switch, after the roll-back.
    QCoro::Task<> switchTo(int mode);
    QCoro::Task<> clearMode();

private:
    struct LoginMemo {
        QString key;
        std::shared_ptr<Completer<OssModeDecision>> decision;
        std::optional<qint64> freshUntil;
    };
    struct RegistrationMemo {
        qint64 at = 0;
        int mode = 0;
    };

    static QString emailKey(const QString& email);
    QCoro::Task<> ensureHydrated();
    QCoro::Task<OssModeDecision> resolveFresh(QString email);
    QCoro::Task<OssModeDecision> lookupDecision(QString email);
    QCoro::Task<std::optional<int>> lookupRegistration(QString email);
    QCoro::Task<OssModeDecision> cachedDecision();
    QCoro::Task<std::optional<int>> degradedRegistrationMode();
    QCoro::Task<std::optional<int>> pendingFor(QString email);
    QCoro::Task<> clearPendingIfMatches(QString email);
    QCoro::Task<> flushPending(QString email, int mode);
    void pruneRegistrationMemos();
    QCoro::Task<> doSwitch(int mode);
    QCoro::Task<> rollback(ConfigSettings settings, int previous);
    QCoro::Task<> rebuildPanelClient();

    std::shared_ptr<BoardStorageService> m_storage;
    std::shared_ptr<RoutingBackend> m_backend;
    std::optional<int> m_hydrated;
    std::shared_ptr<Completer<bool>> m_switching;
    QHash<QString, RegistrationMemo> m_registrations;
    std::optional<LoginMemo> m_login;
    Required<QCoro::Task<>()> m_clearSubscribeUrlPool;
    // Last: goes first, so that no await resumes into the members above.
    OwnerToken m_owner;
};

} // namespace kestivo::account
