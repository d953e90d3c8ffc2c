#pragma once

// The one path of every connect and disconnect started from the home screen.
// The toggle mirrors whether the core runs (its run time), takes a press at
// most once in 500 ms, checks the subscription before a connect (a blocking
// local verdict asks the panel again, then prompts), and hands the request to
// the controller after a 300 ms debounce. Whatever the request's outcome,
// even a failure thrown out of it, the flags are cleared and the toggle is
// set again from the run time, so it can never show on while disconnected.
//
// A host (the live connect binding of a skin, the classic power button) owns
// one; it lives as long as the host is shown.

#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "ui/connect_toggle.h"
#include "views/home/connect_guard.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct ConnectToggleDeps {
    /// Milliseconds since the connection started; none while disconnected.
    std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime;
    /// Panel initialisation is ready.
    std::shared_ptr<reactive::Value<bool>> initReady;
    /// A current profile exists.
    std::shared_ptr<reactive::Value<bool>> hasProfile;
    std::shared_ptr<ConnectGuard> guard;
    /// The controller's request: connect (true) or disconnect (false).
    Required<QCoro::Task<>(bool isStart)> updateStatus;
    /// Runs a request after the shared 300 ms debounce.
    // optional: the process-wide debouncer under the status tag when empty (tests debounce on their clock)
    std::function<void(std::function<void()>)> debounce = {};
    /// The 500 ms press lock's clock; null means the system one.
    Scheduler* scheduler = nullptr;
};

class HolderContainer;

/// The toggle's inputs from the state layer: the run time, panel
/// initialisation reaching ready, the current profile, and the process-wide
/// debouncer and clock.
ConnectToggleDeps connectToggleDeps(HolderContainer& holders, std::shared_ptr<ConnectGuard> guard,
                                    std::function<QCoro::Task<>(bool isStart)> updateStatus);

class ConnectToggleMixin : public ConnectToggle {
public:
    explicit ConnectToggleMixin(ConnectToggleDeps deps);
    ~ConnectToggleMixin() override;
    ConnectToggleMixin(const ConnectToggleMixin&) = delete;
    ConnectToggleMixin& operator=(const ConnectToggleMixin&) = delete;

    ConnectToggleFlags flags() const override;
    void handleSwitchStart() override;

    bool isStart() const { return m_isStart; }
    bool checkingSubscription() const { return m_checkingSubscription; }
    /// Initialisation not ready, or no current profile.
    bool isNotReady() const;

    /// Called with the new value each time the toggle's position changes
    /// (a press, the run time, a re-sync); the button runs its ripple by it.
    void setOnConnectStateChanged(std::function<void(bool)> hook) { m_hook = std::move(hook); }

private:
    void setStart(bool value);
    void startConnect();
    void syncWithRuntime();
    void debounced(std::function<void()> fn);
    // Both outlive the host, to clear the shared "connecting" mark and log
    // a failure: they touch the host only while its watch says it is there.
    static QCoro::Task<> recheckThenConnect(ConnectToggleMixin* self, std::shared_ptr<ConnectGuard> guard,
                                            OwnerWatch owner);
    static QCoro::Task<> runRequest(ConnectToggleMixin* self, std::function<QCoro::Task<>(bool)> updateStatus,
                                    bool isStart, OwnerWatch owner);

    ConnectToggleDeps m_deps;
    Scheduler& m_scheduler;
    std::function<void(bool)> m_hook;
    reactive::Subscription m_runTimeWatch;
    reactive::Subscription m_initWatch;
    reactive::Subscription m_profileWatch;
    std::shared_ptr<ScheduledCall> m_unlock;

    bool m_isStart = false;
    bool m_switchLocked = false;
    bool m_connecting = false;
    bool m_stopping = false;
    bool m_checkingSubscription = false;
    OwnerToken m_owner;
};

} // namespace kestivo
