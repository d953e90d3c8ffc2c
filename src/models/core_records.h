#pragma once

// What passes between the application and the proxy core: a full setup, the
// settings changed while the core runs, the state a VPN service needs, a node
// switch, the core's messages, delays and providers. Keys are the core's own.

#include "common/date_time.h"
#include "common/record.h"
#include "enum/enums.h"
#include "models/clash_config.h"
#include "models/config.h"
#include "models/profile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// The input of a full (re)configuration of the core.
struct SetupParams {
    /// The core configuration document.
    Json config = Json::object();
    /// Group name -> remembered node, smart groups left out.
    OrderedMap<QString, QString> selectedMap;
    QString testUrl;
    /// The user's IPv6 wish, not whether IPv6 is usable now.
    /// The user's IPv6 wish; none when the request carries none.
    std::optional<bool> ipv6Intent;
    KESTIVO_RECORD(SetupParams, KESTIVO_FIELD(config), KESTIVO_FIELD_AS(selectedMap, "selected-map"),
                   KESTIVO_FIELD_AS(testUrl, "test-url"), KESTIVO_FIELD_AS(ipv6Intent, "ipv6-intent"))
};

/// The settings a running core takes in one patch.
struct UpdateParams {
    Tun tun;
    int mixedPort = 0;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::strict;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = false;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = false;
    KESTIVO_RECORD(UpdateParams, KESTIVO_REQUIRED(tun), KESTIVO_REQUIRED_AS(mixedPort, "mixed-port"),
                   KESTIVO_REQUIRED_AS(allowLan, "allow-lan"),
                   KESTIVO_REQUIRED_AS(findProcessMode, "find-process-mode"), KESTIVO_REQUIRED(mode),
                   KESTIVO_REQUIRED_AS(logLevel, "log-level"), KESTIVO_REQUIRED(ipv6),
                   KESTIVO_REQUIRED_AS(tcpConcurrent, "tcp-concurrent"),
                   KESTIVO_REQUIRED_AS(externalController, "external-controller"),
                   KESTIVO_REQUIRED_AS(unifiedDelay, "unified-delay"))

    /// A copy whose TUN settings are changed by change(Tun&).
    template <typename Change> [[nodiscard]] UpdateParams copyWithTun(Change&& change) const
    {
        return copyWith([&](UpdateParams& p) { p.tun = p.tun.copyWith(change); });
    }
};

/// Application-side state handed to a VPN service.
struct CoreState {
    VpnProps vpnProps;
    bool onlyStatisticsProxy = false;
    QString currentProfileName;
    QStringList bypassDomain;
    KESTIVO_RECORD(CoreState, KESTIVO_FIELD_AS(vpnProps, "vpn-props"),
                   KESTIVO_FIELD_AS(onlyStatisticsProxy, "only-statistics-proxy"),
                   KESTIVO_FIELD_AS(currentProfileName, "current-profile-name"),
                   KESTIVO_FIELD_AS(bypassDomain, "bypass-domain"))
};

struct ChangeProxyParams {
    QString groupName;
    QString proxyName;
    KESTIVO_RECORD(ChangeProxyParams, KESTIVO_FIELD_AS(groupName, "group-name"),
                   KESTIVO_FIELD_AS(proxyName, "proxy-name"))
};

/// One event of the core's message stream; data is a log entry, a delay, a
/// connection or a text, by type.
struct AppMessage {
    AppMessageType type = AppMessageType::log;
    Json data;
    KESTIVO_RECORD(AppMessage, KESTIVO_REQUIRED(type), KESTIVO_FIELD(data))
};

/// The latency of one proxy for one test address.
struct Delay {
    QString name;
    QString url;
    /// None: not tested; 0: testing; -1: failed or timed out; else milliseconds.
    std::optional<int> value;
    KESTIVO_RECORD(Delay, KESTIVO_REQUIRED(name), KESTIVO_REQUIRED(url), KESTIVO_FIELD(value))
};

/// Subscription figures in the core's provider form ("Upload", "Download",
/// "Total", "Expire"), so that a written provider reads back the same.
struct CoreSubscriptionInfoCodec {
    static Json write(const std::optional<SubscriptionInfo>& info);
    static std::optional<SubscriptionInfo> read(const Json& j) { return subscriptionInfoFormCore(j); }
};

/// One proxy provider of the running core.
struct ExternalProvider {
    QString name;
    QString type;
    std::optional<QString> path;
    int count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool isUpdating = false;
    QString vehicleType;
    DateTime updateAt;
    KESTIVO_RECORD(ExternalProvider, KESTIVO_REQUIRED(name), KESTIVO_REQUIRED(type), KESTIVO_FIELD(path),
                   KESTIVO_REQUIRED(count),
                   KESTIVO_FIELD_CODEC(subscriptionInfo, "subscription-info", CoreSubscriptionInfoCodec),
                   KESTIVO_FIELD(isUpdating), KESTIVO_REQUIRED_AS(vehicleType, "vehicle-type"),
                   KESTIVO_REQUIRED_AS(updateAt, "update-at"))
};

/// Options of the mobile VPN service (never started by the desktop build).
struct AndroidVpnOptions {
    bool enable = false;
    int port = 0;
    AccessControl accessControl;
    bool allowBypass = false;
    bool systemProxy = false;
    QStringList bypassDomain;
    QString ipv4Address;
    QString ipv6Address;
    QStringList routeAddress;
    QString dnsServerAddress;
    int mtu = 0;
    KESTIVO_RECORD(AndroidVpnOptions, KESTIVO_FIELD(enable), KESTIVO_FIELD(port), KESTIVO_FIELD(accessControl),
                   KESTIVO_FIELD(allowBypass), KESTIVO_FIELD(systemProxy), KESTIVO_FIELD(bypassDomain),
                   KESTIVO_FIELD(ipv4Address), KESTIVO_FIELD(ipv6Address), KESTIVO_FIELD(routeAddress),
                   KESTIVO_FIELD(dnsServerAddress), KESTIVO_FIELD(mtu))
};

/// The VPN options for an external core. lanBypassRoutes are the routes of
/// the LAN bypass while it is on (empty while it is off).
AndroidVpnOptions externalCoreVpnOptions(const AccessControl& accessControl, bool ipv6, int mtu,
                                         const QStringList& lanBypassRoutes = {});
/// The options' JSON text with "stack" (the stack's member name) added last.
QString androidVpnOptionsJson(const AndroidVpnOptions& options, TunStack stack);

} // namespace kestivo
