#pragma once

// Small probes of the machine's network: usable IPv6 (a global unicast
// address, or a route to one when interfaces cannot be listed), a physical
// network other than a VPN, and switching the user's IPv6 setting on once
// for a subscription of IPv6 nodes.

#include "common/async/scheduler.h"
#include "common/config_document.h"
#include "common/json.h"
#include "desktop/connectivity_manager.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>

#include <functional>
#include <optional>

namespace kestivo {

class Preferences;

class Ipv6Probe {
public:
    /// The IPv6 addresses of the machine's interfaces; none when they cannot
    /// be listed.
    using AddressLister = std::function<std::optional<QList<QHostAddress>>()>;

    /// Over getifaddrs and a UDP route probe unless given.
    explicit Ipv6Probe(AddressLister lister = {}, std::function<QCoro::Task<bool>()> routeProbe = {});

    /// Never fails.
    QCoro::Task<bool> hasUsableIpv6();
    /// Some address lies in 2000::/3.
    static bool hasGlobalUnicast(const QList<QHostAddress>& addresses);
    /// Whether one byte to a documentation address can leave over IPv6.
    static QCoro::Task<bool> hasRouteToGlobalIpv6();
    static std::optional<QList<QHostAddress>> interfaceIpv6Addresses();

private:
    AddressLister m_lister;
    std::function<QCoro::Task<bool>()> m_routeProbe;
};

class Ipv6AutoEnable {
public:
    static inline const QString kUserChoiceKey = QStringLiteral("ipv6_user_choice_v1");
    static inline const QString kGuideShownKey = QStringLiteral("ipv6_nodes_guide_shown_v1");
    /// Switches the user's IPv6 setting on and saves it.
    using Hook = std::function<QCoro::Task<>()>;

    /// Logs to the application log unless `log` is given.
    explicit Ipv6AutoEnable(Preferences& preferences, LogFn log = {});

    /// The application controller installs it; none before.
    void setHook(Hook hook) { m_hook = std::move(hook); }
    /// True when the hook ran and IPv6 is now on: the profile has IPv6 nodes,
    /// IPv6 is off and the user never touched the switch. Never fails.
    QCoro::Task<bool> maybeEnable(Json config, bool ipv6);
    /// The user flipped the IPv6 switch: no automatic enabling from now on.
    QCoro::Task<> markUserChoice();

    static bool profileHasIpv6Nodes(const Json& config);
    /// An IPv6 address text, maybe in brackets, with blanks or a zone index.
    static bool isIpv6Literal(const Json& value);

private:
    Preferences& m_preferences;
    LogFn m_log;
    Hook m_hook;
};

/// The process-wide instance over the application's preferences.
Ipv6AutoEnable& ipv6AutoEnable();

/// Some kind is neither none nor VPN.
bool hasPhysicalIn(const QList<ConnectivityKind>& kinds);
/// Reads the connection kinds (from sysfs unless given) for at most 3 s; a
/// failure or time-out answers true.
QCoro::Task<bool> hasPhysicalNetwork(std::function<QCoro::Task<QList<ConnectivityKind>>()> kinds = {},
                                     Scheduler& scheduler = Scheduler::system());

} // namespace kestivo
