#pragma once

// Applying a profile makes the running core use the current profile: the
// core configuration is rebuilt and loaded, then the core's groups and
// providers are read back. A stored body that cannot be decoded is healed by
// re-importing the user's subscription (three attempts, 0, 5 and 20 s after
// the start).

#include "chains/proxy_chain_injector.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class AppController;

/// How an automatic re-import of the subscription ended.
struct ReimportResult {
    bool done = false;
    /// What the set-up after it made of the user's chains; nothing when it
    /// injected none.
    std::optional<ProxyChainApplyResult> chains;
};

class ProfileApplier {
public:
    explicit ProfileApplier(AppController& controller);

    /// The apply, then the debounced exit-address check. No page mounts a
    /// loading scaffold here, so both forms run the apply directly.
    QCoro::Task<> applyProfile(bool silence);
    /// Set-up, groups and providers. A body that does not decode takes the
    /// re-import path and a time-out one toast, both without an error;
    /// ProfileHasNoNodes and every other error pass on.
    QCoro::Task<> applyProfileInner();
    /// Nothing without a current profile; failures go to the core-dead
    /// reset. Never fails.
    QCoro::Task<> applyProfileInBackground(bool silence);
    void applyProfileDebounce(bool silence);
    QCoro::Task<ReimportResult> tryAutoReimportSubscription();
    /// Re-downloads the current profile (at most 300 s); failures pass on.
    QCoro::Task<> refreshCurrentProfileIfChanged();
    /// Length of the content signature, ":" and its SHA-256; none for a
    /// missing, empty or unreadable body.
    QCoro::Task<std::optional<QString>> profileFingerprint(QString profileId);

    void setImportingProfile(bool importing) { m_importingProfile = importing; }
    bool importingProfile() const { return m_importingProfile; }

private:
    QCoro::Task<> refreshGroupsAndProviders();

    AppController& m_controller;
    bool m_importingProfile = false;
};

} // namespace kestivo
