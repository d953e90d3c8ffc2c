#pragma once

// Stands between the user's TUN switch and the core: TUN needs the helper
// service installed and running. Switching TUN on installs the service with
// the user's consent (one administrator confirmation); a declined, failed or
// not-starting installation leaves TUN off and asks no more until the user
// switches TUN on again. A helper installed earlier that no longer answers
// is offered for reinstallation, and the component can be removed, after
// which a user-mode core takes over.

#include "enum/enums.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class AppController;
template <typename T> class Completer;

class TunAuthorizer {
public:
    /// The helper service's side; empty members go to the desktop's helper
    /// client and installer (none there: not running, error, false).
    struct Helper {
        std::function<QCoro::Task<bool>()> checkIsAdmin;
        std::function<QCoro::Task<AuthorizeCode>()> authorizeCore;
        std::function<QCoro::Task<bool>()> uninstallHelper;
        std::function<QCoro::Task<bool>()> stopCoreByHelper;
        /// A helper key file is in the home directory (it was installed
        /// from here once).
        std::function<bool()> hasHelperAuthMarker;
        /// Why the last helper check failed; none when unknown.
        std::function<std::optional<QString>()> lastPingFailure;
        /// The pause between the upgrade offer's helper checks.
        std::chrono::milliseconds upgradeCheckPause { 1000 };
    };

    explicit TunAuthorizer(AppController& controller);

    void setHelper(Helper helper) { m_helper = std::move(helper); }

    /// The effective TUN switch for the wish, also written to RealTunEnable.
    /// One runs at a time: a caller meanwhile gets its answer. Never fails.
    QCoro::Task<bool> requestAdmin(bool enable);
    /// The tray's and hotkey's TUN toggle.
    void updateTun();
    void resetTunAdminDenied() { m_tunAdminDenied = false; }
    QCoro::Task<> offerHelperUpgradeIfNeeded();
    /// Removes the helper service and restarts the core in user mode; true
    /// when the helper is gone.
    QCoro::Task<bool> uninstallTunComponent();

    bool tunAdminDenied() const { return m_tunAdminDenied; }

private:
    QCoro::Task<bool> decide(bool enable);
    QCoro::Task<bool> install();
    QCoro::Task<bool> checkIsAdmin();
    QCoro::Task<> confirmUpgrade();
    void notice(const QString& key, int kind) const;
    QString text(const QString& key) const;

    AppController& m_controller;
    Helper m_helper;
    bool m_tunAdminDenied = true;
    std::shared_ptr<Completer<bool>> m_requestAdminInFlight;
    bool m_tunInstallPreconfirmed = false;
    bool m_helperUpgradeOffered = false;
    bool m_helperUpgradeChecking = false;
};

/// The hint, then "\n\n(", the reason ("install" when absent or empty), ")".
QString tunInstallFailureText(const QString& hint, const std::optional<QString>& reason);

} // namespace kestivo
