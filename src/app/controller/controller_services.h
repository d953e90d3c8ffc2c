#pragma once

// What the application controller asks of its neighbours: the interface
// shell (toasts and dialogs), the subscription and session side, the
// profile updates, the exit sequence, the window and start at login, boot
// diagnostics. Issue reports go to the crash reporter only, which scrubs
// every text it sends. The controller's own parts (profile updates, groups,
// exit, tray, helper) are members a test may stand in for; left empty, the
// controller fills them with its own.

#include "common/required.h"
#include "models/profile.h"
#include "state/app_controller_port.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

/// The subscription's say on connections.
struct ConnectGate {
    /// Whether the subscription allows a connection.
    Required<QCoro::Task<bool>(bool userInitiated)> enforceBeforeConnect;
    /// The guard watches the subscription while connected.
    Required<void()> startGuard;
    Required<void()> stopGuard;
};

struct ControllerServices {
    // Interface shell.
    /// A transient toast; the controller asks none for an empty text.
    Required<void(const QString& text, ToastKind kind, bool passive)> showNotifier;
    /// A modal message; true when confirmed, none when dismissed.
    Required<QCoro::Task<std::optional<bool>>(QString title, QString message, std::optional<QString> confirmText,
                                              bool cancelable)>
        showMessage;
    /// The disclaimer dialog; true when agreed.
    Required<QCoro::Task<bool>()> showDisclaimer;
    /// Another program holds the mixed port: shows the message with a way to
    /// the port setting, without waiting for the answer.
    Required<void(const QString& message)> offerMixedPortChange;

    // Subscription and session.
    ConnectGate gate;
    /// The signed-in user's subscription address; none while there is none.
    Required<std::optional<QString>()> subscribeUrl;
    /// Imports the subscription as the current profile; false when it failed.
    Required<QCoro::Task<bool>(QString url, bool forceRefresh)> importSubscription;

    // Profiles: the controller's own parts.
    /// Downloads the profile again when its body is not valid and it has a
    /// source address; download errors pass on.
    // optional: the controller's profile updater when empty (a test stands in for it)
    std::function<QCoro::Task<>(Profile profile)> checkAndUpdate = {};
    /// Reads the core's groups and providers into the state.
    // optional: the controller's groups reader when empty (a test stands in for it)
    std::function<QCoro::Task<>()> updateGroups = {};
    // optional: the controller's groups reader when empty (a test stands in for it)
    std::function<QCoro::Task<>()> updateProviders = {};
    // optional: the controller's groups reader when empty (a test stands in for it)
    std::function<void()> updateGroupsDebounce = {};
    // optional: the controller's profile updater when empty (a test stands in for it)
    std::function<QCoro::Task<>()> autoUpdateProfiles = {};
    /// Downloads the profile again and applies it when its content changed.
    // optional: the controller's profile updater when empty (a test stands in for it)
    std::function<QCoro::Task<>(Profile profile)> updateProfile = {};
    /// The reaction to a change of the profile, script or DNS override.
    // optional: the controller's profile imports when empty (a test stands in for it)
    std::function<void()> handleChangeProfile = {};
    /// Patches the running core with the hot-update settings, debounced.
    // optional: the controller's proxy changes when empty (a test stands in for it)
    std::function<void()> updateClashConfigDebounce = {};

    // Exit, tray and helper: the controller's own parts.
    // optional: the controller's exit when empty (a test stands in for it)
    std::function<QCoro::Task<>()> handleExit = {};
    // optional: the controller's tray update when empty (a test stands in for it)
    std::function<QCoro::Task<>()> updateTray = {};
    // optional: the controller's helper offer when empty (a test stands in for it)
    std::function<QCoro::Task<>()> offerHelperUpgradeIfNeeded = {};
    /// The helper service is installed and running.
    // optional: the desktop's helper installer when empty, false without one (tests without a helper)
    std::function<QCoro::Task<bool>()> checkIsAdmin = {};

    // Desktop.
    Required<QCoro::Task<>()> showWindow;
    Required<QCoro::Task<>()> hideWindow;
    /// Start at login follows the setting.
    Required<QCoro::Task<>(bool enabled)> updateAutoLaunch;
    /// Where the switch-on of IPv6 is registered for the automatic check.
    Required<void(std::function<QCoro::Task<>()>)> registerIpv6AutoEnable;

    // Diagnostics.
    /// A boot-diagnostics error entry (tag, error, stack); it scrubs what it
    /// writes.
    Required<void(const QString& tag, const QString& error, const QString& stack)> bootDiagnosticsError;
};

} // namespace kestivo
