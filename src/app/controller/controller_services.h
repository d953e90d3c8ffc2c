#pragma once

// What the application controller asks of its neighbours: the interface
// shell (toasts and dialogs), the subscription and session side, the
// profile updates, the exit sequence, the window and start at login, boot
// diagnostics. Issue reports go to the crash reporter only, which scrubs
// every text it sends. An empty member is a neighbour that
// is not there: the controller skips the call, or takes the answer named
// on the member.

#include "models/profile.h"
#include "state/app_controller_port.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

struct ControllerServices {
    // Interface shell.
    /// A transient toast; nothing for an empty text. Empty: not shown.
    std::function<void(const QString& text, ToastKind kind, bool passive)> showNotifier;
    /// A modal message; true when confirmed. Empty: answers none.
    std::function<QCoro::Task<std::optional<bool>>(QString title, QString message, std::optional<QString> confirmText,
                                                   bool cancelable)>
        showMessage;
    /// The disclaimer dialog; true when agreed. Empty: answers true.
    std::function<QCoro::Task<bool>()> showDisclaimer;
    /// Another program holds the mixed port: shows the message with a way to
    /// the port setting, without waiting for the answer. Empty: the message
    /// comes as an error toast.
    std::function<void(const QString& message)> offerMixedPortChange;

    // Subscription and session.
    /// Whether the subscription allows a connection. Empty: it does.
    std::function<QCoro::Task<bool>(bool userInitiated)> enforceBeforeConnect;
    std::function<void()> startGuard;
    std::function<void()> stopGuard;
    /// The signed-in user's subscription address. Empty: none.
    std::function<std::optional<QString>()> subscribeUrl;
    /// Imports the subscription as the current profile. Empty: false.
    std::function<QCoro::Task<bool>(QString url, bool forceRefresh)> importSubscription;

    // Profiles.
    /// Downloads the profile again when its body is not valid and it has a
    /// source address; download errors pass on. Empty: nothing to do.
    std::function<QCoro::Task<>(Profile profile)> checkAndUpdate;
    /// Reads the core's groups and providers into the state.
    std::function<QCoro::Task<>()> updateGroups;
    std::function<QCoro::Task<>()> updateProviders;
    std::function<void()> updateGroupsDebounce;
    std::function<QCoro::Task<>()> autoUpdateProfiles;
    /// Downloads the profile again and applies it when its content changed.
    std::function<QCoro::Task<>(Profile profile)> updateProfile;
    /// The reaction to a change of the profile, script or DNS override.
    std::function<void()> handleChangeProfile;
    /// Patches the running core with the hot-update settings, debounced.
    std::function<void()> updateClashConfigDebounce;

    // Exit, tray and helper.
    std::function<QCoro::Task<>()> handleExit;
    std::function<QCoro::Task<>()> updateTray;
    std::function<QCoro::Task<>()> offerHelperUpgradeIfNeeded;
    /// The helper service is installed and running. Empty: false.
    std::function<QCoro::Task<bool>()> checkIsAdmin;

    // Desktop.
    std::function<QCoro::Task<>()> showWindow;
    std::function<QCoro::Task<>()> hideWindow;
    /// Start at login follows the setting. Empty: not offered here.
    std::function<QCoro::Task<>(bool enabled)> updateAutoLaunch;
    /// Where the switch-on of IPv6 is registered for the automatic check.
    std::function<void(std::function<QCoro::Task<>()>)> registerIpv6AutoEnable;

    // Diagnostics.
    /// A boot-diagnostics error entry (tag, error, stack); it scrubs what it
    /// writes.
    std::function<void(const QString& tag, const QString& error, const QString& stack)> bootDiagnosticsError;
};

} // namespace kestivo
