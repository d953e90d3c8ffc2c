#pragma once

// Whether the tunnel leaves private and special address ranges outside it,
// and the routes it captures when it does.

#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace kestivo {

class Preferences;

class LanBypass {
public:
    static inline const QString kKey = QStringLiteral("zuvi_lan_bypass");

    explicit LanBypass(Preferences& preferences);

    /// Reads the stored switch (default on); a failed read keeps the current one.
    QCoro::Task<> load();
    bool enabled() { return m_enabled->get(); }
    const std::shared_ptr<reactive::Source<bool>>& enabledValue() const { return m_enabled; }

private:
    Preferences& m_preferences;
    std::shared_ptr<reactive::Source<bool>> m_enabled = reactive::Source<bool>::make(true);
};

/// The process-wide switch over the application's preferences.
LanBypass& lanBypass();

/// Every IPv4 block outside the private and special ranges, in ascending
/// order, then the tunnel's own /30 and the IPv6 global, NAT64 and tunnel
/// ranges: the routes the tunnel captures with the bypass on.
QStringList lanBypassRoutes();

} // namespace kestivo
