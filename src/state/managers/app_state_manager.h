#pragma once

// Turns lifecycle events, brightness changes, pointer movement and a few
// derived state changes into actions: saving the preferences, recording the
// brightness, resuming rendering, re-probing the core's providers after a
// long absence, the tray's speed line, exit-address checks and dropping
// measured item extents when the layout changes.

#include "common/async/owner_token.h"
#include "common/enum_traits.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/app_state.h"
#include "models/traffic.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kestivo {

class GlobalState;
class HolderContainer;
class PortalBrightness;

KESTIVO_ENUM(AppLifecycleState, resumed, inactive, hidden, paused, detached)

class AppStateManager : public QObject {
    Q_OBJECT
public:
    /// What this asks of neighbours.
    struct Services {
        using UpdateTraffic = void(std::optional<Traffic>);

        /// The tray's speed line; none shows zero rates.
        Required<UpdateTraffic> updateTraffic;
        /// The system DNS hook.
        // optional: the system DNS is left alone (this platform has no such hook)
        std::function<QCoro::Task<>(bool restore)> setSystemDns;
        /// Starts an exit-address check after its own debounce.
        Required<void()> startExitAddressCheck;
        /// Asks the running core to health-check its providers; answers how many.
        Required<QCoro::Task<int>()> refreshProviderHealthChecks;
        /// Gives paused frame rendering back.
        Required<void()> resumeRender;
        // optional: the steady clock (tests move time by hand)
        std::function<std::chrono::steady_clock::time_point()> clock;
    };
    /// The core facade and the render controller, with the application's
    /// tray speed line and exit-address check.
    static Services defaultServices(std::function<Services::UpdateTraffic> updateTraffic,
                                    std::function<void()> startExitAddressCheck);

    static constexpr std::chrono::seconds kReprobeAfter { 30 };

    AppStateManager(HolderContainer& holders, GlobalState& global, Services services, QObject* parent = nullptr);
    ~AppStateManager() override;

    /// Follows QGuiApplication's state.
    void attachToApplication();
    /// Follows the platform's brightness as the portal reports it.
    void attachBrightness(PortalBrightness& source);

    void didChangeAppLifecycleState(AppLifecycleState state);
    void didChangePlatformBrightness(std::optional<Brightness> brightness);
    /// Any pointer hover over the window.
    void onPointerHover();

private:
    QCoro::Task<> reprobeProviders();
    void queueSystemDns(bool restore);
    QCoro::Task<> drainSystemDns();

    HolderContainer& m_holders;
    GlobalState& m_global;
    Services m_services;
    std::optional<std::chrono::steady_clock::time_point> m_backgroundSince;
    std::deque<bool> m_dnsCalls;
    bool m_dnsRunning = false;
    std::vector<reactive::Subscription> m_subscriptions;
    OwnerToken m_owner;
};

} // namespace kestivo
