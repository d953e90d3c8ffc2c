#pragma once

// Small rewrites that make profiles written for many clients and core
// versions behave well with this client and core: foreign encrypted DNS
// through the main group, clone nodes out of automatic groups, sane
// health-check intervals, REALITY fingerprints, the gvisor stack for tunnel
// nodes and an IP-version preference.

#include "common/config_document.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestivo {

/// The target of the document's last MATCH rule, unless that is a built-in.
std::optional<std::string> mainProxyGroup(const Json& config);
/// The server text routed through the group, or nothing when it stays.
std::optional<std::string> foreignDnsViaProxy(std::string_view server, std::string_view group);
/// Number of server entries rewritten.
int routeForeignDnsViaProxy(Json& config);
/// Number of members removed.
int dedupeCloneNodesInAutoGroups(Json& config);
void clampHealthCheckInterval(Json& config, const LogFn& log);
/// Number of nodes changed.
int ensureRealityFingerprint(Json& config);
int pinLegacyIpStack(Json& config);
void applyIpVersionPreference(Json& config);

/// The address provider health checks use when a profile names none.
inline constexpr std::string_view defaultHealthCheckUrl = "http://cp.cloudflare.com/generate_204";

} // namespace kestivo
