#pragma once

// Brings the panel side up once per process: takes the panel addresses from
// the stored configuration snapshot or the remote configuration (with a last
// direct object-storage fetch), races the panel domains, records the winner,
// has the panel client built and publishes each phase. Afterwards it keeps
// the reachable domains that failover and subscription mirrors use, follows
// configuration changes, and moves the client off a domain the newest list
// dropped. A failed start writes the diagnostic file.

#include "account/config/domain_racer.h"
#include "account/panel/domain_status.h"
#include "account/panel/initialization_state.h"
#include "account/services/panel_domain_state.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

class BoardInitializationNotifier : public PanelDomainState {
public:
    /// How long the full path waits for the remote configuration, and for
    /// the direct object-storage fetch (which goes on after the bound).
    static inline std::chrono::milliseconds configRefreshLimit { 20000 };
    static inline std::chrono::milliseconds directFetchLimit { 15000 };
    /// Reconciles the selected node line with the new configuration; nothing
    /// until the profiles side installs it.
    static inline std::function<void()> reconcileNodeLines;

    explicit BoardInitializationNotifier(std::shared_ptr<DomainStatusNotifier> domainStatus);
    ~BoardInitializationNotifier() override;
    BoardInitializationNotifier(const BoardInitializationNotifier&) = delete;
    BoardInitializationNotifier& operator=(const BoardInitializationNotifier&) = delete;

    /// Single-flight start; fails with the run's error.
    QCoro::Task<> initialize(bool bypassCache = false);
    /// A forced start from the remote source, without the snapshot.
    QCoro::Task<> refresh();
    /// True when the client was moved to a domain of the newest list.
    QCoro::Task<bool> switchAwayFromRetiredDomain();
    /// Accepts background race results only for the current generation.
    bool applyReachableDomains(int generation, const QList<DomainRacingResult>& results);
    static QList<DomainRacingResult> dedupeByDomain(QList<DomainRacingResult> results);
    /// The built-in proxy as a one-element list, or none. Never fails.
    static QCoro::Task<QStringList> racingProxyUrls();
    void resubscribeConfigChanges();
    /// Drops the reachable domains and refuses results of races started
    /// before.
    void resetRacing();

    // What the panel client and the configuration-source switch read.
    QString currentDomain() const override;
    void setCurrentDomain(const QString& domain) override;
    QList<DomainRacingResult> reachableDomains() const override { return m_reachable; }
    /// resetRacing() and resubscribeConfigChanges(): a switch of the
    /// configuration source starts from a clean slate.
    void resetReachableDomains() override;

    const InitializationState& state() const { return m_state->get(); }
    const std::shared_ptr<reactive::Source<InitializationState>>& source() const { return m_state; }
    /// True exactly while the status is ready.
    const std::shared_ptr<reactive::Computed<bool>>& isInitializedProvider() const { return m_isInitialized; }
    int racingGeneration() const { return m_generation; }
    const std::optional<QSet<QString>>& lastKnownPanelUrls() const { return m_lastKnown; }

private:
    QCoro::Task<> fullInitialize();
    QCoro::Task<> runDomainAndSdk();
    QCoro::Task<> refreshInBackground();
    QCoro::Task<bool> doSwitchAway();
    void onConfigChanged();
    void publish(InitializationState next);
    void publishStep(const QString& step);
    void startCollectRace(QStringList urls, QStringList proxies, int generation, bool requireAllowed);

    std::shared_ptr<DomainStatusNotifier> m_domainStatus;
    std::shared_ptr<reactive::Source<InitializationState>> m_state;
    std::shared_ptr<reactive::Computed<bool>> m_isInitialized;
    std::optional<QSet<QString>> m_lastKnown;
    QList<DomainRacingResult> m_reachable;
    int m_generation = 0;
    QObject m_changeContext;
    QMetaObject::Connection m_changeConnection;
    std::shared_ptr<Completer<bool>> m_inFlightInit;
    std::shared_ptr<Completer<bool>> m_inFlightSwitch;
    OwnerToken m_owner;
};

} // namespace kestivo::account
