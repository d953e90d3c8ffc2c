#pragma once

// The reaction to remote-configuration changes: a burst of changes re-checks
// for updates 2 s after its last event and checks the built-in fallback
// node 1 s after it (the pre-login core follows the new node; a connected
// core is set up again when its node changed).

#include "common/async/scheduler.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kestivo {

class RemoteConfigWatch : public QObject {
    Q_OBJECT
public:
    struct Actions {
        /// Null: the system clock and timers.
        Scheduler* scheduler = nullptr;
        std::function<void()> recheckUpdates;
        std::function<void()> checkFallbackNode;
    };

    static constexpr std::chrono::milliseconds kUpdateRecheckDelay { 2000 };
    static constexpr std::chrono::milliseconds kFallbackCheckDelay { 1000 };

    explicit RemoteConfigWatch(Actions actions, QObject* parent = nullptr);
    ~RemoteConfigWatch() override;

    /// Listens to the remote configuration's change relay (it survives the
    /// configuration's resets).
    void listenToRemoteConfig();
    /// One change event.
    void onChanged();

private:
    Scheduler& scheduler() const;

    Actions m_actions;
    std::shared_ptr<ScheduledCall> m_updateRecheck;
    std::shared_ptr<ScheduledCall> m_fallbackCheck;
};

} // namespace kestivo
