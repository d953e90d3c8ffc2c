/*
 * Shapes subscription figures and VPN options into the forms passed outside the application.
 */
#include "models/core_records.h"

namespace kestivo {

Json CoreSubscriptionInfoCodec::write(const std::optional<SubscriptionInfo>& info)
{
    // No subscription is written as null, not as zero figures.
    if (!info)
        return Json();
    return Json {
        { "Upload", info->upload }, { "Download", info->download }, { "Total", info->total }, { "Expire", info->expire }
    };
}

AndroidVpnOptions externalCoreVpnOptions(const AccessControl& accessControl, bool ipv6, int mtu,
                                         const QStringList& lanBypassRoutes)
{
    AndroidVpnOptions options;
    options.enable = true;
    options.port = 0;
    options.accessControl = accessControl;
    options.allowBypass = false;
    options.systemProxy = false;
    options.ipv4Address = QStringLiteral("172.19.0.1/30");
    // An empty address marks IPv6 as off.
    options.ipv6Address = ipv6 ? QStringLiteral("fdfe:dcba:9876::1/126") : QString();
    options.routeAddress = lanBypassRoutes;
    options.dnsServerAddress = QStringLiteral("172.19.0.2");
    options.mtu = mtu;
    return options;
}

QString androidVpnOptionsJson(const AndroidVpnOptions& options, TunStack stack)
{
    Json j = options.toJson();
    // The stack is not a member of the options record, so it is added after toJson.
    j["stack"] = enumName(stack);
    return QString::fromStdString(j.dump());
}

} // namespace kestivo
