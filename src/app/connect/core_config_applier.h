#pragma once

// Turns the current profile and settings into a running core configuration:
// the full set-up of a connect (with the re-download of a profile whose body
// is not valid, the TUN authorisation and the check for real nodes), its
// debounced form for settings pages, and the quiet return to the
// disconnected state when a background set-up finds the connected core dead.

#include "chains/proxy_chain_injector.h"
#include "common/humanize_error.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace kestivo {

class AppController;

class CoreConfigApplier {
public:
    explicit CoreConfigApplier(AppController& controller);

    /// The full set-up; a body that cannot be decoded is healed by a
    /// re-import when possible. Fails with SubscriptionRefreshFailed,
    /// ProfileHasNoNodes, CoreSetupException or the error of a step. Answers
    /// what the set-up made of the user's chains, nothing when it injected
    /// none.
    QCoro::Task<std::optional<ProxyChainApplyResult>> setupClashConfig();
    /// The set-up proper; answers as setupClashConfig.
    QCoro::Task<std::optional<ProxyChainApplyResult>> setupClashConfigInner();
    void setupClashConfigDebounce();
    /// Logs a failed background rebuild; when connected with a dead core,
    /// disconnects (directly when already on the serial chain). Never fails.
    QCoro::Task<> resetIfConnectedCoreDead(QString tag, std::exception_ptr error, bool insideLock = false);

    /// The effective TUN switch for the wish (the controller's TUN
    /// authorisation). Sets RealTunEnable to the answer.
    QCoro::Task<bool> requestAdmin(bool enable);

private:
    AppController& m_controller;
};

/// Whether the error comes from text that does not decode or parse (a
/// profile body that does not decrypt, malformed JSON or YAML).
bool isFormatError(const std::exception_ptr& error);

} // namespace kestivo
