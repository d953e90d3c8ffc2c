#pragma once

// What the panel client provider and the configuration-source switch read and
// reset of panel initialisation: the panel address in use and the reachable
// domains of the last race (fastest first). Panel initialisation owns the
// real state; until it installs its own, the memory form holds it.

#include "account/config/domain_racer.h"

#include <QList>
#include <QString>

#include <memory>

namespace kestivo::account {

class PanelDomainState {
public:
    virtual ~PanelDomainState() = default;
    virtual QString currentDomain() const = 0;
    virtual void setCurrentDomain(const QString& domain) = 0;
    virtual QList<DomainRacingResult> reachableDomains() const = 0;
    /// Forgets the reachable domains and follows configuration changes again.
    virtual void resetReachableDomains() = 0;
};

class MemoryPanelDomainState : public PanelDomainState {
public:
    QString currentDomain() const override { return m_domain; }
    void setCurrentDomain(const QString& domain) override { m_domain = domain; }
    QList<DomainRacingResult> reachableDomains() const override { return m_reachable; }
    void setReachableDomains(QList<DomainRacingResult> reachable) { m_reachable = std::move(reachable); }
    void resetReachableDomains() override { m_reachable.clear(); }

private:
    QString m_domain;
    QList<DomainRacingResult> m_reachable;
};

} // namespace kestivo::account
