#pragma once

// Runs one update check on request and publishes its outcome as a new
// state record. The state lives as long as the notifier; a check that
// outlives it publishes nothing.

#include "common/async/owner_token.h"
#include "updates/update_check_state.h"
#include "updates/update_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

class UpdateCheckNotifier {
public:
    explicit UpdateCheckNotifier(std::shared_ptr<const UpdateService> service);
    UpdateCheckNotifier(const UpdateCheckNotifier&) = delete;
    UpdateCheckNotifier& operator=(const UpdateCheckNotifier&) = delete;

    const UpdateCheckState& state() const { return m_state; }
    /// Heard after every new state.
    void setListener(std::function<void(const UpdateCheckState&)> listener) { m_listener = std::move(listener); }
    const UpdateService& service() const { return *m_service; }

    /// Never fails: a failure becomes the failed state.
    QCoro::Task<> checkForUpdates();

private:
    void publish(UpdateCheckState next);
    /// The state and the log line of a check that ended with a known failure.
    void publishProblem(const UpdateCheckProblem& problem);

    std::shared_ptr<const UpdateService> m_service;
    UpdateCheckState m_state;
    std::function<void(const UpdateCheckState&)> m_listener;
    OwnerToken m_owner;
};

} // namespace kestivo
