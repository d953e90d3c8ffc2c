#pragma once

// The one panel address the account side uses now. Panel start-up and the
// configuration-source switch set it; the panel client reads it as its base
// address. The service beside it makes sure the remote configuration facade
// is initialised.

#include "common/async/owner_token.h"
#include "common/enum_traits.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(DomainStatus, checking, success, failed)

struct DomainStatusState {
    DomainStatus status = DomainStatus::checking;
    std::optional<QString> currentDomain;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastChecked;
    QStringList availableDomains;

    bool isReady() const { return status == DomainStatus::success && currentDomain.has_value(); }
    bool hasError() const { return errorMessage.has_value(); }
    QString toString() const;
    bool operator==(const DomainStatusState&) const = default;
};

class DomainStatusService {
public:
    /// Initialises the remote configuration with its defaults unless it
    /// already is; rethrows its failure.
    QCoro::Task<> initialize();
    void dispose();
    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

class DomainStatusNotifier {
public:
    /// Starts initialising the service without waiting.
    explicit DomainStatusNotifier(std::shared_ptr<DomainStatusService> service);
    ~DomainStatusNotifier();
    DomainStatusNotifier(const DomainStatusNotifier&) = delete;
    DomainStatusNotifier& operator=(const DomainStatusNotifier&) = delete;

    void setDomain(const QString& domain);

    const DomainStatusState& state() const { return m_state->get(); }
    /// The published state; watchers hear each new record.
    const std::shared_ptr<reactive::Source<DomainStatusState>>& source() const { return m_state; }
    /// The current domain, empty until the first setDomain.
    const std::shared_ptr<reactive::Computed<std::optional<QString>>>& currentDomainProvider() const
    {
        return m_currentDomain;
    }
    /// Completes when the service's initialisation has ended (either way).
    QCoro::Task<> initialized();

private:
    QCoro::Task<> start();

    std::shared_ptr<DomainStatusService> m_service;
    std::shared_ptr<reactive::Source<DomainStatusState>> m_state;
    std::shared_ptr<reactive::Computed<std::optional<QString>>> m_currentDomain;
    std::shared_ptr<void> m_started;
    OwnerToken m_owner;
};

} // namespace kestivo::account
