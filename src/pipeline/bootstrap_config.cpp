// The core's document before any profile exists: direct mode and only the
// panel fallback node with its loopback inbound.

#include "common/api_fallback.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/template_fixups.h"

namespace kestivo {

// The node list starts empty and IPv6 off; bootstrapConfig sets IPv6 and has the fallback node
// injected afterwards. The two name servers are taken by position from the default list, so its
// order matters here.
Json ClashSetupPipeline::bootstrapSkeleton(const QString& externalController)
{
    const auto& resolvers = clash_defaults::defaultNameserver();
    return Json {
        { "mode", "direct" },
        { "allow-lan", false },
        { "ipv6", false },
        { "log-level", "warning" },
        { "find-process-mode", "off" },
        { "external-controller", externalController },
        { "external-ui", "" },
        { "profile", { { "store-selected", false }, { "store-fake-ip", false } } },
        { "dns",
          { { "enable", true },
            { "ipv6", false },
            { "enhanced-mode", "normal" },
            { "nameserver", Json::array({ resolvers.value(0), resolvers.value(1) }) } } },
        { "proxies", Json::array() },
    };
}

// The node fixes patchRawConfig ends with, less the health-check clamp and the log lines. They
// edit existing nodes, so they have to come after the injection.
void ClashSetupPipeline::finishBootstrapNodes(Json& config)
{
    applyIpVersionPreference(config);
    ensureRealityFingerprint(config);
    pinLegacyIpStack(config);
}

// Recognised by content: at least one node, each with an internal name, and no proxy providers. A
// single ordinary or nameless node makes it a normal configuration, and so does an empty node
// list.
bool ClashSetupPipeline::isBootstrapConfig(const Json& config)
{
    if (const auto* providers = doc::childMap(const_cast<Json&>(config), "proxy-providers");
        providers && !providers->empty())
        return false;
    const auto* proxies = doc::childList(config, "proxies");
    if (!proxies || proxies->empty())
        return false;
    for (const auto& node : *proxies) {
        if (!node.is_object())
            return false;
        const auto name = doc::textAt(node, "name");
        if (!name || !ApiFallback::isInternalName(*name))
            return false;
    }
    return true;
}

QCoro::Task<std::optional<Json>> ClashSetupPipeline::bootstrapConfig(ClashConfig clashConfig)
{
    // A missing text (remote configuration not ready) and a blank one both end here, before the
    // network is probed.
    const auto nodeText = currentApiFallbackNodeYaml();
    if (!nodeText || nodeText->trimmed().isEmpty())
        co_return std::nullopt;
    Json config = bootstrapSkeleton(enumJsonName(clashConfig.externalController));
    bool ipv6 = false;
    // The probe is awaited only when the user wants IPv6; otherwise the value stays false.
    if (clashConfig.ipv6)
        ipv6 = co_await carryFlow(m_owner, m_services.network.hasUsableIpv6());
    config["ipv6"] = ipv6;
    const bool injected = co_await carryFlow(m_owner, m_services.apiFallback->inject(config, nodeText));
    if (!injected)
        co_return std::nullopt;
    finishBootstrapNodes(config);
    co_return config;
}

} // namespace kestivo
